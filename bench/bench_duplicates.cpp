// The duplicate finder against jdupes, fdupes and rdfind on the same files, in one run:
// identical files among 10,000 pictures (about 2 GB, a fifth of them copies), warm and
// (as root, --cold) with the page cache dropped before each program; and similar pictures
// among 2,000 JPEGs of which 200 are resized or recompressed copies, with the groups checked
// against what was made.
// It also tells the bytes of memory the run keeps for each file (its outcome) and the most it
// holds at once while it runs, from the allocator's count of bytes in use.
//   bench_duplicates FOLDER [--runs N] [--cold] [--files N] [--pictures N]
#include <malloc.h>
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

// Bytes the allocator has handed out and not had back.
size_t HeapInUse() { return mallinfo2().uordblks; }

void DropCaches() {
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// 8,000 files of 100 to 300 KB and 2,000 copies of some of them in other folders.
void MakeIdentical(const std::string& dir, int files) {
    if (fs::exists(dir + "/.done")) return;
    fs::remove_all(dir);
    std::mt19937_64 gen(42);
    const int originals = files - files / 5;
    std::vector<std::string> made;
    for (int i = 0; i < originals; ++i) {
        const std::string folder = dir + "/CAMERA/" + std::to_string(i / 500);
        fs::create_directories(folder);
        const size_t size = 100 * 1024 + gen() % (200 * 1024);
        std::string bytes(size, '\0');
        for (size_t k = 0; k + 8 <= size; k += 8) {
            const uint64_t v = gen();
            std::memcpy(&bytes[k], &v, 8);
        }
        bytes[0] = char(0xFF), bytes[1] = char(0xD8);  // JPEG's mark, as a camera's file has
        made.push_back(folder + "/IMG_" + std::to_string(1000 + i) + ".JPG");
        std::ofstream(made.back(), std::ios::binary).write(bytes.data(), std::streamsize(size));
    }
    for (int i = 0; i < files / 5; ++i) {
        const std::string folder = dir + "/BACKUP/" + std::to_string(i / 500);
        fs::create_directories(folder);
        fs::copy_file(made[gen() % made.size()], folder + "/COPY_" + std::to_string(i) + ".JPG");
    }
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

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_duplicates FOLDER [--runs N] [--cold] [--files N] [--pictures N]\n");
        return 2;
    }
    const std::string root = fs::absolute(argv[1]).string();
    int runs = 5, files = 10000, pictures = 2000;
    bool cold = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (a == "--pictures" && i + 1 < argc) pictures = std::atoi(argv[++i]);
        else if (a == "--cold") cold = true;
    }
    if (cold && ::geteuid() != 0) {
        std::fprintf(stderr, "--cold needs root (it drops the page cache)\n");
        return 2;
    }
    const std::string ident = root + "/identical-" + std::to_string(files);
    const std::string similar = root + "/similar-" + std::to_string(pictures);
    ::setenv("DOSDRIVES", ("C=" + ident + ";D=" + similar).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    std::printf("making the files (once, kept in %s)...\n", root.c_str());
    std::fflush(stdout);
    MakeIdentical(ident, files);
    MakeSimilar(similar, pictures);

    // Identical files.
    const std::vector<std::string> lines = LinesOf(ident);
    uint64_t bytes = 0;
    for (const auto& l : lines) bytes += fs::file_size(*platform::DosToHost(l));
    std::printf("\nidentical files: %zu files, %.2f GB, %s cache, median of %d runs, interleaved\n", lines.size(),
                double(bytes) / 1e9, cold ? "cold" : "warm", runs);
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
    for (const char* peer : {"jdupes", "fdupes"}) {
        const Groups theirs = PeerGroups(std::string(peer) + " -r -q " + ident + " 2>/dev/null");
        std::printf("groups: morvenic %zu, %s %zu: %s\n", ours.size(), peer, theirs.size(),
                    ours == theirs ? "the same" : "DIFFERENT");
    }

    struct Entry {
        const char* name;
        std::function<void()> run;
        std::vector<double> times;
    };
    std::vector<Entry> entries = {
        {"morvenic (the list's files)", [&] { (void)FindDuplicates(lines); }, {}},
        {"morvenic (search + files)",
         [&] {
             TResultList list;
             list.SetSorted(true);
             SearchDirectory("C:\\", list);
             std::vector<std::string> found;
             for (int i = 0; i < list.Count(); ++i) found.emplace_back(list.LineView(i));
             (void)FindDuplicates(found);
         },
         {}},
        {"jdupes -r", [&] { benchutil::RunQuiet({"jdupes", "-r", "-q", ident}); }, {}},
        {"fdupes -r", [&] { benchutil::RunQuiet({"fdupes", "-r", "-q", ident}); }, {}},
        {"rdfind -dryrun true",
         [&] { benchutil::RunQuiet({"rdfind", "-dryrun", "true", "-makeresultsfile", "false", ident}); }, {}},
    };
    for (int r = 0; r < runs; ++r)
        for (auto& e : entries) {
            if (cold) DropCaches();
            e.times.push_back(Seconds(e.run));
        }
    double fastestPeer = 1e300;
    for (size_t k = 2; k < entries.size(); ++k) fastestPeer = std::min(fastestPeer, Median(entries[k].times));
    for (auto& e : entries)
        std::printf("  %-30s %8.3f s   %5.2f x the fastest peer\n", e.name, Median(e.times),
                    Median(e.times) / fastestPeer);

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
