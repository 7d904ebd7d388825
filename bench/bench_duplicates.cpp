// The duplicate finder against jdupes, fdupes and rdfind on the same files, in one run:
// identical files among 10,000 pictures (about 2 GB, a fifth of them copies), warm and
// (as root, --cold) with the page cache dropped before each program; and similar pictures
// among 2,000 JPEGs of which 200 are resized or recompressed copies, with the groups checked
// against what was made.
// It also tells the bytes of memory the run keeps for each file (its outcome) and the most it
// holds at once while it runs, from the allocator's count of bytes in use.
//   bench_duplicates FOLDER [--runs N] [--cold] [--files N] [--pictures N]
#include <malloc.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "finder/core/Duplicates.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "finder/ui/PictureHash.h"
#include "platform/core/DosPath.h"

namespace fs = std::filesystem;
using namespace Morvenic;

namespace {

using Groups = std::set<std::set<std::string>>;

using benchutil::Median;
using benchutil::Seconds;

// Bytes the allocator has handed out and not had back: from its heaps, and the large blocks
// it maps one by one (a table of a million files is one of those).
size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void DropCaches() {
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// The originals (four fifths of `files`) and, for the last fifth, copies of some of them in
// other folders; 500 files a folder. An original's bytes come from its own seed, so that a
// copy is made again from it rather than read back. Files of 100 to 300 KB, or with `small`
// of 1,000 to 6,000 bytes (a million of them take about 4 GB).
void MakeIdentical(const std::string& dir, int files, bool small) {
    if (fs::exists(dir + "/.done")) return;
    fs::remove_all(dir);
    const int originals = files - files / 5;
    auto bytesOf = [small](int i) {
        std::mt19937_64 gen(uint64_t(i) * 7919 + 42);
        const size_t size = small ? 1000 + gen() % 5001 : 100 * 1024 + gen() % (200 * 1024);
        std::string bytes(size, '\0');
        for (size_t k = 0; k < size; k += 8) {
            const uint64_t v = gen();
            std::memcpy(&bytes[k], &v, std::min<size_t>(8, size - k));
        }
        bytes[0] = char(0xFF), bytes[1] = char(0xD8);  // JPEG's mark, as a camera's file has
        return bytes;
    };
    auto write = [](const std::string& folder, const std::string& name, const std::string& bytes) {
        if (!fs::exists(folder)) fs::create_directories(folder);
        std::ofstream(folder + "/" + name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    for (int i = 0; i < originals; ++i)
        write(dir + "/CAMERA/" + std::to_string(i / 500), "IMG_" + std::to_string(1000 + i) + ".JPG", bytesOf(i));
    std::mt19937_64 gen(42);
    for (int i = 0; i < files / 5; ++i)
        write(dir + "/BACKUP/" + std::to_string(i / 500), "COPY_" + std::to_string(i) + ".JPG",
              bytesOf(int(gen() % uint64_t(originals))));
    std::ofstream(dir + "/.done");
}

// Distinct pictures, each drawn from its own seed.
QImage Picture(unsigned seed, int w, int h) {
    std::mt19937 gen(seed);
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, gen() % w, gen() % h);
    g.setColorAt(0, QColor::fromHsv(int(gen() % 360), 200, 230));
    g.setColorAt(1, QColor::fromHsv(int(gen() % 360), 200, 60));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 25; ++i) {
        p.setBrush(QColor::fromHsv(int(gen() % 360), int(gen() % 256), int(gen() % 256)));
        const int x = int(gen() % unsigned(w)), y = int(gen() % unsigned(h));
        const int rw = w / 12 + int(gen() % unsigned(w / 4)), rh = h / 12 + int(gen() % unsigned(h / 4));
        if (gen() % 2) p.drawEllipse(x, y, rw, rh); else p.drawRect(x, y, rw, rh);
    }
    p.end();
    return img;
}

// 1,800 pictures and 200 copies: 100 resized to half, 100 recompressed at quality 40. The
// copy of picture i is named COPY_<i>.JPG.
void MakeSimilar(const std::string& dir, int pictures) {
    if (fs::exists(dir + "/.done")) return;
    fs::remove_all(dir);
    fs::create_directories(dir + "/PHOTOS");
    fs::create_directories(dir + "/MAIL");
    const int copies = pictures / 10;
    for (int i = 0; i < pictures - copies; ++i) {
        const QImage img = Picture(unsigned(i) + 1, 1024, 768);
        img.save(QString::fromStdString(dir + "/PHOTOS/P" + std::to_string(i) + ".JPG"), "JPEG", 90);
        if (i < copies / 2)
            img.scaled(512, 384, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .save(QString::fromStdString(dir + "/MAIL/COPY_" + std::to_string(i) + ".JPG"), "JPEG", 80);
        else if (i < copies)
            img.save(QString::fromStdString(dir + "/MAIL/COPY_" + std::to_string(i) + ".JPG"), "JPEG", 40);
    }
    std::ofstream(dir + "/.done");
}

std::vector<std::string> LinesOf(const std::string& dir) {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            lines.push_back(platform::HostToDos(e.path().string()));
    return lines;
}

Groups HostGroups(const TDupOutcome& o) {
    Groups out;
    for (const auto& g : o.Groups) {
        std::set<std::string> s;
        for (size_t i : g.Files) s.insert(o.Files[i].Host);
        out.insert(s);
    }
    return out;
}

// A peer's groups from its output: paths one a line, a blank line between groups.
Groups PeerGroups(const std::string& command) {
    Groups out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::set<std::string> cur;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty()) {
            if (cur.size() > 1) out.insert(cur);
            cur.clear();
        } else {
            cur.insert(fs::weakly_canonical(line).string());
        }
    }
    if (cur.size() > 1) out.insert(cur);
    ::pclose(p);
    return out;
}

// rdfind's groups from its results file: each file of a group carries the group's number, its
// first occurrence positive, the others negative.
Groups RdfindGroups(const std::string& dir) {
    char out[] = "/tmp/morvenic-bench-rdfind-XXXXXX";
    const int fd = ::mkstemp(out);
    if (fd < 0) return {};
    ::close(fd);
    benchutil::RunQuiet({"rdfind", "-dryrun", "true", "-outputname", out, dir});
    std::map<long, std::set<std::string>> byId;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // duptype id depth size device inode priority name
        std::istringstream fields(line);
        std::string type;
        long id = 0;
        std::string skip;
        fields >> type >> id;
        for (int k = 0; k < 5; ++k) fields >> skip;
        std::string name;
        std::getline(fields >> std::ws, name);
        byId[std::labs(id)].insert(fs::weakly_canonical(name).string());
    }
    ::unlink(out);
    Groups groups;
    for (auto& [id, g] : byId)
        if (g.size() > 1) groups.insert(g);
    return groups;
}

// Processor time in seconds, user and system: this process's (every thread), or that of its
// children that have ended.
double ProcessorSeconds(bool children) {
    struct rusage u {};
    ::getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is known, into a file too
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_duplicates FOLDER [--runs N] [--cold] [--files N] [--small] [--once PEER,...] "
                             "[--exact-only] [--pictures N]\n");
        return 2;
    }
    const std::string root = fs::absolute(argv[1]).string();
    int runs = 5, files = 10000, pictures = 2000;
    bool cold = false, small = false, exactOnly = false;
    std::string once;  // peers timed in the first round only (one that takes many minutes)
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (a == "--pictures" && i + 1 < argc) pictures = std::atoi(argv[++i]);
        else if (a == "--once" && i + 1 < argc) once = "," + std::string(argv[++i]) + ",";
        else if (a == "--cold") cold = true;
        else if (a == "--small") small = true;
        else if (a == "--exact-only") exactOnly = true;
    }
    if (cold && ::geteuid() != 0) {
        std::fprintf(stderr, "--cold needs root (it drops the page cache)\n");
        return 2;
    }
    const std::string ident = root + "/identical-" + (small ? "small-" : "") + std::to_string(files);
    const std::string similar = root + "/similar-" + std::to_string(pictures);
    ::setenv("DOSDRIVES", ("C=" + ident + ";D=" + similar).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    std::printf("making the files (once, kept in %s)...\n", root.c_str());
    std::fflush(stdout);
    MakeIdentical(ident, files, small);
    if (!exactOnly) MakeSimilar(similar, pictures);

    // Identical files.
    const std::vector<std::string> lines = LinesOf(ident);
    uint64_t bytes = 0;
    for (const auto& l : lines) bytes += fs::file_size(*platform::DosToHost(l));
    std::printf("\nidentical files: %zu files, %.2f GB, %s cache, median of %d runs, interleaved; load %s\n",
                lines.size(), double(bytes) / 1e9, cold ? "cold" : "warm", runs, LoadAverage().c_str());
    // The memory of a run: what its outcome keeps, and the most in use while it runs (looked
    // at every millisecond).
    Groups ours;
    {
        const size_t before = HeapInUse();
        std::atomic<size_t> peak{0};
        std::atomic<bool> done{false};
        std::thread watch([&] {
            while (!done) {
                peak = std::max(peak.load(), HeapInUse());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        TDupOutcome o = FindDuplicates(lines);
        done = true;
        watch.join();
        const size_t kept = HeapInUse() - before;
        std::printf("memory: %.0f bytes a file kept (%zu files taken, %zu groups), at most %.0f bytes a file "
                    "during the run\n",
                    double(kept) / double(o.Files.size()), o.Files.size(), o.Groups.size(),
                    double(std::max(peak.load(), before) - before) / double(o.Files.size()));
        ours = HostGroups(o);
    }
    {
        // The whole program prints the same groups, and so does every peer.
        auto report = [&](const char* name, const Groups& theirs) {
            std::printf("groups: morvenic %zu, %s %zu: %s\n", ours.size(), name, theirs.size(),
                        ours == theirs ? "the same" : "DIFFERENT");
        };
        report("morvenic --duplicates", PeerGroups(std::string(MORVENIC_PROGRAM) + " --search C: --duplicates --host-paths 2>/dev/null"));
        for (const char* peer : {"jdupes", "fdupes"})
            report(peer, PeerGroups(std::string(peer) + " -r -q " + ident + " 2>/dev/null"));
        report("rdfind", RdfindGroups(ident));
    }

    struct Entry {
        const char* name;
        std::function<void()> run;
        bool child;  // a program of its own: its processor time is its children's
        std::vector<double> times, cpu;
    };
    std::vector<Entry> entries = {
        {"morvenic (the list's files)", [&] { (void)FindDuplicates(lines); }, false, {}, {}},
        {"morvenic (one table)",
         [&] {
             TDupOptions shared;
             shared.OwnTables = false;
             (void)FindDuplicates(lines, shared);
         },
         false, {}, {}},
        {"morvenic (search + files)",
         [&] {
             TResultList list;
             list.SetSorted(true);
             SearchDirectory("C:\\", list);
             std::vector<std::string> found;
             for (int i = 0; i < list.Count(); ++i) found.emplace_back(list.LineView(i));
             (void)FindDuplicates(found);
         },
         false, {}, {}},
        {"morvenic --duplicates", [&] { benchutil::RunQuiet({MORVENIC_PROGRAM, "--search", "C:", "--duplicates"}); },
         true, {}, {}},
        {"jdupes -r", [&] { benchutil::RunQuiet({"jdupes", "-r", "-q", ident}); }, true, {}, {}},
        {"fdupes -r", [&] { benchutil::RunQuiet({"fdupes", "-r", "-q", ident}); }, true, {}, {}},
        {"rdfind -dryrun true",
         [&] { benchutil::RunQuiet({"rdfind", "-dryrun", "true", "-makeresultsfile", "false", ident}); }, true, {}, {}},
    };
    constexpr size_t kFirstPeer = 4;
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < entries.size(); ++k) {
            Entry& e = entries[k];
            const std::string word = std::string(e.name).substr(0, std::string(e.name).find(' '));
            if (r > 0 && k >= kFirstPeer && once.find("," + word + ",") != std::string::npos) continue;
            if (cold) DropCaches();
            const double cpu0 = ProcessorSeconds(e.child);
            e.times.push_back(Seconds(e.run));
            e.cpu.push_back(ProcessorSeconds(e.child) - cpu0);
        }
    double fastestPeer = 1e300, jdupes = 0, jdupesCpu = 0;
    for (size_t k = kFirstPeer; k < entries.size(); ++k) fastestPeer = std::min(fastestPeer, Median(entries[k].times));
    jdupes = Median(entries[kFirstPeer].times);
    jdupesCpu = Median(entries[kFirstPeer].cpu);
    std::printf("  %-30s %9s %7s %7s %9s %7s %s\n", "", "wall", "/fastest", "/jdupes", "processor", "/jdupes", "runs");
    for (auto& e : entries)
        std::printf("  %-30s %8.3fs %7.2f %7.2f %8.3fs %7.2f %zu\n", e.name, Median(e.times), Median(e.times) / fastestPeer,
                    Median(e.times) / jdupes, Median(e.cpu), Median(e.cpu) / jdupesCpu, e.times.size());
    std::printf("load after: %s\n", LoadAverage().c_str());
    if (exactOnly) return 0;

    // Similar pictures.
    const std::vector<std::string> pics = LinesOf(similar);
    TDupOptions options;
    options.PictureHash = PictureHashOn(TPreviewContext::Now());
    TDupOutcome outcome;
    // Wall time on every core, and the processor time the whole run took (one core's share).
    const std::clock_t cpu0 = std::clock();
    const double t = Seconds([&] { outcome = FindDuplicates(pics, options); });
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    // Every copy with its original, and no group holding two originals.
    int found = 0, falseGroups = 0, copies = 0;
    for (const auto& g : outcome.Groups) {
        std::set<std::string> originals;
        for (size_t i : g.Files) {
            const std::string name = fs::path(outcome.Files[i].Host).filename().string();
            originals.insert(name.rfind("COPY_", 0) == 0 ? "P" + name.substr(5) : name);
        }
        if (originals.size() > 1) ++falseGroups;
        else
            found += int(g.Files.size()) - 1;
    }
    for (const auto& l : pics) copies += l.find("COPY_") != std::string::npos;
    std::printf("\nsimilar pictures: %zu JPEGs of 1024 x 768, %d copies (half resized to 512 x 384, half at quality 40)\n",
                pics.size(), copies);
    std::printf("  copies found %d of %d, false groups %zu of %zu groups, %.2f s in all, %.2f ms a picture "
                "(%.2f ms of processor time a picture)\n",
                found, copies, size_t(falseGroups), outcome.Groups.size(), t, 1000 * t / double(pics.size()),
                1000 * cpu / double(pics.size()));
    return 0;
}
