// The whole drive search (walk plus filling the result list, the window offscreen) over a
// generated tree, against find -xdev -type f, bfs -type f, fd -u -t f and the bare getdents64
// walk on one thread and on N in the same run; the search also on one thread
// (MORVENIC_THREADS=1); then a million lines through the result list, with its memory per
// line.
//
//   bench_search ROOT [--runs N] [--lines N] [--only-search N] [--process-only] [--floor]
//                [--before PROGRAM] [--cold]
// --floor times only the command line's whole process against the bare walk with a
// descriptor table a thread (--before PROGRAM: an older morvenic in the same rounds).
// ROOT is a tree made by bench/make-tree (bench/run-search.sh makes it). --cold drops the
// page cache before each timed program (root only: it writes /proc/sys/vm/drop_caches).
#include "BenchUtil.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BareWalk.h"
#include "finder/ui/Drvcombo.h"
#include "finder/core/Globals.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/TestHooks.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/Application.h"
#include "platform/core/DriveWalk.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "platform/core/MessageBox.h"
#include "tests/support/OneDrive.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Runs a program with its output thrown away; its wall time in seconds (-1 on failure).
double TimeProgram(const std::vector<std::string>& argv) {
    auto t0 = Clock::now();
    bool ok = benchutil::RunQuiet(argv);
    auto t1 = Clock::now();
    return ok ? Seconds(t0, t1) : -1;
}

using benchutil::Median;

// Runs a program with its output in a scratch file: the lines and bytes it wrote and, when
// `peakKb` is given, its peak resident size in KiB as GNU time reports it (the kernel's
// count for a child of this large process would start at this process's own size); false
// when it cannot be run.
bool ProcessPeak(const std::vector<std::string>& args, long* peakKb, long long& lines, long long& bytes) {
    char path[] = "/tmp/morvenic-bench-out-XXXXXX", report[] = "/tmp/morvenic-bench-rss-XXXXXX";
    const int out = mkstemp(path);
    if (out < 0) return false;
    const int rss = peakKb ? mkstemp(report) : -1;
    std::vector<std::string> a;
    if (peakKb) a = {"/usr/bin/time", "-f", "%M", "-o", report};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    bool ok = false;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid;
        lines = bytes = 0;
        lseek(out, 0, SEEK_SET);
        char buf[65536];
        ssize_t n;
        while ((n = read(out, buf, sizeof buf)) > 0) {
            lines += std::count(buf, buf + n, '\n');
            bytes += n;
        }
        if (peakKb) {
            char text[64] = {};
            ok = ok && pread(rss, text, sizeof text - 1, 0) > 0 && std::sscanf(text, "%ld", peakKb) == 1;
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    close(out);
    unlink(path);
    if (rss >= 0) {
        close(rss);
        unlink(report);
    }
    return ok;
}

// The lines a program writes on standard output; -1 when it cannot be run.
long long OutputLines(const std::vector<std::string>& args) {
    long long lines = 0, bytes = 0;
    return ProcessPeak(args, nullptr, lines, bytes) ? lines : -1;
}

long RssKb() {
    long pages = 0, rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// Peak resident size in KiB since the last ResetPeak (VmHWM).
long PeakKb() {
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}
void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Drops the page cache, dentries and inodes; false when that is refused.
bool DropCaches() {
    sync();
    FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f) return false;
    bool ok = std::fputs("3", f) >= 0;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// The machine's load average over the last minute (the figures' company).
double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// fd is installed as fdfind on Debian.
std::string FdProgram() {
    for (const char* name : {"fd", "fdfind"})
        if (benchutil::RunQuiet({name, "--version"})) return name;
    return "";
}

// Clicks Search and runs the event loop until the search has ended.
void SearchToEnd(Morvenic::TMainFrm* frm) {
    QEventLoop loop;
    QObject::connect(frm, &Morvenic::TMainFrm::SearchEnded, &loop, &QEventLoop::quit);
    frm->findChild<QToolButton*>("SearchBtn")->click();
    if (frm->Searching()) loop.exec();
}

// Sets the window's Search Options through their dialog, as a user does.
void SetSearchOptions(Morvenic::TMainFrm* frm, const Morvenic::TSearchOptions& o) {
    if (frm->SearchOptions() == o) return;
    QTimer::singleShot(0, [o] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        dlg->findChild<QCheckBox*>("AnyCaseBox")->setChecked(o.AnyCase);
        dlg->findChild<QCheckBox*>("TodaysTypesBox")->setChecked(o.TodaysTypes);
        dlg->findChild<QPushButton*>("OKBtn")->click();
    });
    frm->findChild<QAction*>("SearchOptions1")->trigger();
    if (!(frm->SearchOptions() == o)) {
        std::fprintf(stderr, "the Search Options could not be set\n");
        std::exit(1);
    }
}

// The DOS paths ("C:\\...\\") of the folders below `root` that hold a file the search lists
// under `options`, as the walk names them to its hook.
std::unordered_set<std::string> FoldersWithHits(const std::string& root, const Morvenic::TSearchOptions& options) {
    std::unordered_set<std::string> out;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
        if (ec || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (!Morvenic::PassesSearchTest(it->path().filename().string(), options)) continue;
        std::string rel = fs::relative(it->path().parent_path(), root).string();
        std::string dos = "C:\\";
        if (rel != ".") {
            std::replace(rel.begin(), rel.end(), '/', '\\');
            dos += rel + "\\";
        }
        out.insert(dos);
    }
    return out;
}

// How long after the walk first opens a folder holding a hit the list is first painted
// with a line in it: an upper bound on the time from the walk's first hit to the first row
// painted (the hit comes during that folder's read). Seconds; -1 when nothing was painted.
double FirstRowPainted(Morvenic::TMainFrm* frm, const std::unordered_set<std::string>& hitFolders) {
    struct Watch : QObject {
        Morvenic::TListBox* box;
        Clock::time_point painted{};
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && painted == Clock::time_point{} && box->model()->rowCount() > 0)
                painted = Clock::now();
            return false;
        }
    } watch;
    watch.box = &frm->List();
    auto opened = std::make_shared<std::atomic<int64_t>>(0);
    platform::testhooks::SetDriveWalkHook([opened, &hitFolders](const std::string& dos) {
        if (opened->load(std::memory_order_relaxed) != 0 || !hitFolders.count(dos)) return;
        int64_t none = 0;
        opened->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    });
    frm->List().viewport()->installEventFilter(&watch);
    SearchToEnd(frm);
    frm->List().viewport()->removeEventFilter(&watch);
    platform::testhooks::SetDriveWalkHook({});
    QCoreApplication::processEvents();
    if (watch.painted == Clock::time_point{} || opened->load() == 0) return -1;
    return Seconds(Clock::time_point(Clock::duration(opened->load())), watch.painted);
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [--runs N] [--lines N] [--only-search N] [--process-only] [--floor] [--before PROGRAM] [--cold]\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    long long lines = 1000000;
    int runs = 3;
    bool onlySearch = false;  // --only-search N: the search alone, N times (for a profiler)
    bool cold = false;
    bool processOnly = false;  // --process-only: the command line's whole process alone
    bool floorOnly = false;    // --floor: that process against the per-thread-table floor alone
    std::string before;        // --before PROGRAM: an older morvenic timed beside this one
    for (int i = 2; i < argc; ++i) {
        std::string o = argv[i];
        if (o == "--cold") {
            cold = true;
            continue;
        }
        if (o == "--process-only") {
            processOnly = true;
            continue;
        }
        if (o == "--floor") {
            floorOnly = true;
            continue;
        }
        if (i + 1 >= argc) break;
        if (o == "--only-search") {
            onlySearch = true;
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (o == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (o == "--lines") {
            lines = std::atoll(argv[i + 1]);
        } else if (o == "--before") {
            before = argv[i + 1];
        }
        ++i;
    }
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s is not a folder (make it with bench/make-tree)\n", root.c_str());
        return 2;
    }
    if (cold && !DropCaches()) {
        std::fprintf(stderr, "--cold: dropping the page cache was refused (%s); measuring warm\n",
                     geteuid() == 0 ? "not allowed here" : "needs root");
        cold = false;
    }

    // --floor: the command line's whole process (default options, and both options on)
    // against the bare walk on N threads with a descriptor table each, nothing else, in
    // interleaved rounds; the load average beside the figures.
    if (floorOnly) {
        const int threads = platform::WalkThreadCount();
        struct rlimit rl;
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            setrlimit(RLIMIT_NOFILE, &rl);
        }
        setenv("DOSDRIVES", ("C=" + root).c_str(), 1);
        const std::vector<std::string> proc{MORVENIC_PROGRAM, "--search", "C:"};
        const std::vector<std::string> procBoth{MORVENIC_PROGRAM, "--search", "C:", "--any-case", "--todays-types"};
        auto older = [&before](std::vector<std::string> a) {
            a[0] = before;
            return a;
        };
        auto timed = [cold](const std::function<double()>& f) {
            if (cold) DropCaches();
            return f();
        };
        uint64_t files = bench::ParallelBareWalkOwnTables(root, threads);  // also warms the cache
        if (files == 0) {
            std::fprintf(stderr, "the floor cannot run here (unshare or openat2 refused)\n");
            return 1;
        }
        // Where the process's time goes: the search's walk alone in this process (its lines
        // sorted by its workers and dropped), and the whole search into a list in this process.
        auto walkOnly = [] {
            platform::TDriveWalk::Options o;
            o.Accept = Morvenic::SearchNameTest({});
            o.LeaveOut = Morvenic::LineBreakingBytes;
            o.Tally = Morvenic::SearchNameTest({true, true});
            o.Less = Morvenic::ResultLineLess;
            platform::TDriveWalk w("C:\\", o);
            auto t0 = Clock::now();
            w.Start();
            w.Wait();
            const double t = Seconds(t0, Clock::now());
            w.TakeBatches();
            return t;
        };
        auto searchHere = [] {
            Morvenic::TResultList list;
            list.SetSorted(true);
            auto t0 = Clock::now();
            Morvenic::SearchDirectory("C:\\", list, {});
            return Seconds(t0, Clock::now());
        };
        const double loadBefore = LoadAverage();
        const std::vector<std::string> floorProcess{BARE_WALK_PROGRAM, root, std::to_string(threads)};
        std::vector<double> tProc, tBoth, tFloor, tBefore, tBeforeBoth, tWalk, tHere, tFloorProcess;
        for (int r = 0; r < runs; ++r) {
            tWalk.push_back(timed(walkOnly));
            tHere.push_back(timed(searchHere));
            tFloorProcess.push_back(timed([&] { return TimeProgram(floorProcess); }));
            tProc.push_back(timed([&] { return TimeProgram(proc); }));
            if (!before.empty()) tBefore.push_back(timed([&] { return TimeProgram(older(proc)); }));
            tFloor.push_back(timed([&] {
                auto t0 = Clock::now();
                files = bench::ParallelBareWalkOwnTables(root, threads);
                return Seconds(t0, Clock::now());
            }));
            tBoth.push_back(timed([&] { return TimeProgram(procBoth); }));
            if (!before.empty()) tBeforeBoth.push_back(timed([&] { return TimeProgram(older(procBoth)); }));
        }
        const double loadAfter = LoadAverage();
        if (*std::min_element(tProc.begin(), tProc.end()) < 0 || *std::min_element(tBoth.begin(), tBoth.end()) < 0) {
            std::fprintf(stderr, "%s --search C: failed\n", MORVENIC_PROGRAM);
            return 1;
        }
        const double p = Median(tProc), b = Median(tBoth), f = Median(tFloor);
        const double target = cold ? 1.0 : 1.2;
        std::printf("tree %s (%s cache), %llu files, %d threads, load %.1f to %.1f, median of %d interleaved rounds:\n",
                    root.c_str(), cold ? "cold" : "warm", static_cast<unsigned long long>(files), threads, loadBefore,
                    loadAfter, runs);
        std::printf("  floor (bare walk, a table each) %.4f s; in this process: the search's walk %.4f s (%.2f x), "
                    "the search into a list %.4f s (%.2f x)\n",
                    f, Median(tWalk), Median(tWalk) / f, Median(tHere), Median(tHere) / f);
        const double fp = Median(tFloorProcess);
        std::printf("  the floor as a process of its own (bench/bare-walk) %.4f s; morvenic --search %.2f x it, "
                    "both options on %.2f x\n",
                    fp, Median(tProc) / fp, Median(tBoth) / fp);
        std::printf("  morvenic --search %.4f s: %.2f x the floor (target: <= %.1f): %s\n", p, p / f, target,
                    p <= target * f ? "met" : "NOT MET");
        std::printf("  morvenic --search --any-case --todays-types %.4f s: %.2f x the floor (target: <= %.1f): %s\n", b,
                    b / f, target, b <= target * f ? "met" : "NOT MET");
        if (!before.empty())
            std::printf("  %s: %.4f s, both options on %.4f s (this one %.2f and %.2f of it)\n", before.c_str(),
                        Median(tBefore), Median(tBeforeBoth), p / Median(tBefore), b / Median(tBeforeBoth));
        return 0;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The window's Search Options as they are by default, whatever the user running it set:
    // the settings are in the benchmark's own configuration folder (TOwnXdgFolders).
    int qargc = 1;
    platform::TApplication app(qargc, argv);
    // C: is the tree; the working folder (Viewer.CFG) a scratch folder of its own.
    char work[] = "/tmp/morvenic-bench-work-XXXXXX";
    if (!mkdtemp(work)) return 1;
    if (chdir(work) != 0) return 1;
    testsupport::MapDriveC(root, "BENCH");
    platform::SetMessageBoxHandler([](const platform::TMessageBoxRequest&) { return int(platform::mbOK); });
    Morvenic::CreateForms();
    Morvenic::TMainFrm* frm = Morvenic::MainFrm;
    frm->findChild<Morvenic::TDrvComboBox*>("DrvComboBox")->SetSelectedDrive('c');
    struct RemoveWork {
        const char* dir;
        ~RemoveWork() {
            std::string cfg = std::string(dir) + "/Viewer.CFG";
            unlink(cfg.c_str());
            rmdir(dir);
        }
    } removeWork{work};

    if (onlySearch) {
        for (int r = 0; r < runs; ++r) {
            if (cold) DropCaches();
            auto t0 = Clock::now();
            SearchToEnd(frm);
            std::printf("search %.3f s, %d lines\n", Seconds(t0, Clock::now()), frm->List().Count());
        }
        Morvenic::DestroyForms();
        return 0;
    }
    // The walks count regular files, as find -type f does.
    auto bareWalk = [&root] {
        long long files = 0;
        bench::BareWalk(root, [&files](const char*, unsigned char type) { files += type == DT_REG; });
        return files;
    };
    const int threads = platform::WalkThreadCount();
    const std::string fd = FdProgram();
    // Room for the N-thread bare walk's open folders.
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    auto search = [&frm](int n) {
        if (n > 0) setenv("MORVENIC_THREADS", std::to_string(n).c_str(), 1);
        auto t0 = Clock::now();
        SearchToEnd(frm);
        double t = Seconds(t0, Clock::now());
        unsetenv("MORVENIC_THREADS");
        return t;
    };
    // Each measure is taken after the cache is dropped (cold) or as it is (warm).
    auto timed = [cold](const std::function<double()>& f) {
        if (cold) DropCaches();
        return f();
    };
    long long bareFiles = bareWalk();  // also warms the cache
    long long parallelFiles = 0;
    std::vector<double> tBare, tBareN, tFind, tBfs, tFd, tSearch, tSearch1;
    for (int r = 0; r < (processOnly ? 0 : runs); ++r) {
        tBare.push_back(timed([&] {
            auto t0 = Clock::now();
            bareFiles = bareWalk();
            return Seconds(t0, Clock::now());
        }));
        tBareN.push_back(timed([&] {
            auto t0 = Clock::now();
            parallelFiles = static_cast<long long>(bench::ParallelBareWalk(root, threads));
            return Seconds(t0, Clock::now());
        }));
        tFind.push_back(timed([&] { return TimeProgram({"find", root, "-xdev", "-type", "f"}); }));
        tBfs.push_back(timed([&] { return TimeProgram({"bfs", root, "-type", "f"}); }));
        if (!fd.empty()) tFd.push_back(timed([&] { return TimeProgram({fd, "-u", "-t", "f", ".", root}); }));
        tSearch1.push_back(timed([&] { return search(1); }));
        tSearch.push_back(timed([&] { return search(0); }));
    }
    double bare = Median(tBare), bareN = Median(tBareN), find = Median(tFind), bfs = Median(tBfs),
           fdT = Median(tFd), srch = Median(tSearch), srch1 = Median(tSearch1);
    int count = frm->List().Count();
    if (!processOnly) {
    std::printf("tree %s (%s cache): %lld files (%lld by the N-thread walk), %d list lines (ImageCount %u)\n",
                root.c_str(), cold ? "cold" : "warm", bareFiles, parallelFiles, count, Morvenic::Finder().ImageCount);
    std::printf("median of %d runs: search %.3f s, bare walk %.3f s, find %.3f s, bfs %.3f s\n", runs, srch, bare,
                find, bfs);
    std::printf("median of %d runs: search on 1 thread %.3f s, bare walk on %d threads %.3f s, %s %.3f s\n", runs,
                srch1, threads, bareN, fd.empty() ? "fd (not installed)" : (fd + " -u -t f").c_str(), fdT);
    std::printf("ratios: search/bfs %.2f, search/bare %.2f, search/find %.2f, bfs/find %.2f\n", srch / bfs,
                srch / bare, srch / find, bfs / find);
    std::printf("ratios: search/bare on %d threads %.2f, search on 1 thread/bare walk %.2f, search/fd %.2f\n",
                threads, srch / bareN, srch1 / bare, fd.empty() ? 0.0 : srch / fdT);
    if (cold)
        std::printf("targets (cold): search/fd <= 0.60: %s\n", !fd.empty() && srch <= 0.6 * fdT ? "met" : "NOT MET");
    else
        std::printf("targets (warm): search/bfs <= 0.35: %s; search/bare on %d threads <= 1.5: %s; "
                    "search on 1 thread/bare walk <= 1.15: %s\n",
                    srch <= 0.35 * bfs ? "met" : "NOT MET", threads, srch <= 1.5 * bareN ? "met" : "NOT MET",
                    srch1 <= 1.15 * bare ? "met" : "NOT MET");
    }
    // The command line's whole process against the peers given the same job: the files whose
    // first dot is followed by a window of the packed extensions, as a regular expression. The
    // floors: the bare walk on N threads with one descriptor table, and with one a thread.
    {
        const std::string packed = Morvenic::ImageExtensions;
        std::set<std::string> windows;
        for (size_t i = 0; i + 3 <= packed.size(); ++i) windows.insert(packed.substr(i, 3));
        std::string alternatives;
        for (const std::string& w : windows) alternatives += (alternatives.empty() ? "" : "|") + w;
        const std::string nameRe = "[^/.]*\\.(" + alternatives + ")[^/]*";
        const std::vector<std::string> proc{MORVENIC_PROGRAM, "--search", "C:"};
        const std::vector<std::string> procBoth{MORVENIC_PROGRAM, "--search", "C:", "--any-case", "--todays-types"};
        const std::vector<std::string> bfsRe{"bfs", root, "-type", "f", "-regextype", "posix-extended", "-regex",
                                             ".*/" + nameRe};
        const std::vector<std::string> findRe{"find", root, "-xdev", "-type", "f", "-regextype", "posix-extended",
                                              "-regex", ".*/" + nameRe};
        const std::vector<std::string> fdRe{fd, "-u", "-t", "f", "^" + nameRe + "$", root};
        setenv("DOSDRIVES", ("C=" + root).c_str(), 1);
        // Line for line: the peers list as many files as the search, which adds its summary line.
        const long long ours = OutputLines(proc) - 1, byBfs = OutputLines(bfsRe), byFind = OutputLines(findRe),
                        byFd = fd.empty() ? -1 : OutputLines(fdRe);
        std::vector<double> tProc, tProcBoth, tBefore, tBeforeBoth, tFdRe, tBfsRe, tFindRe, tShared, tOwn;
        uint64_t sharedFiles = 0, ownFiles = 0;
        auto older = [&before](const std::vector<std::string>& args) {
            std::vector<std::string> a = args;
            a[0] = before;
            return a;
        };
        for (int r = 0; r < runs; ++r) {
            tProc.push_back(timed([&] { return TimeProgram(proc); }));
            if (!before.empty()) tBefore.push_back(timed([&] { return TimeProgram(older(proc)); }));
            tProcBoth.push_back(timed([&] { return TimeProgram(procBoth); }));
            if (!before.empty()) tBeforeBoth.push_back(timed([&] { return TimeProgram(older(procBoth)); }));
            tBfsRe.push_back(timed([&] { return TimeProgram(bfsRe); }));
            tFindRe.push_back(timed([&] { return TimeProgram(findRe); }));
            if (!fd.empty()) tFdRe.push_back(timed([&] { return TimeProgram(fdRe); }));
            tShared.push_back(timed([&] {
                auto t0 = Clock::now();
                sharedFiles = bench::ParallelBareWalk(root, threads);
                return Seconds(t0, Clock::now());
            }));
            tOwn.push_back(timed([&] {
                auto t0 = Clock::now();
                ownFiles = bench::ParallelBareWalkOwnTables(root, threads);
                return Seconds(t0, Clock::now());
            }));
        }
        const double p = Median(tProc), b = Median(tBfsRe), f = Median(tFindRe), d = Median(tFdRe),
                     fs = Median(tShared), fo = Median(tOwn), pb = Median(tProcBoth);
        std::printf("\nthe whole process, the same job: morvenic --search %lld lines, bfs -regex %lld, find -regex %lld, "
                    "fd regex %lld%s\n",
                    ours, byBfs, byFind, byFd, ours == byBfs && ours == byFind && (fd.empty() || ours == byFd)
                                                   ? " (the same count)"
                                                   : " (COUNTS DIFFER)");
        std::printf("median of %d runs: morvenic --search %.3f s, bfs %.3f s, find %.3f s, fd %.3f s; "
                    "bare walk on %d threads, one table %.3f s (%llu files), a table each %.3f s (%llu files)\n",
                    runs, p, b, f, d, threads, fs, static_cast<unsigned long long>(sharedFiles), fo,
                    static_cast<unsigned long long>(ownFiles));
        std::printf("ratios: process/bfs %.2f, process/fd %.2f, process/floor (a table each) %.2f, "
                    "process/floor (one table) %.2f, floor a table each/one table %.2f\n",
                    p / b, fd.empty() ? 0.0 : p / d, fo > 0 ? p / fo : 0.0, p / fs, fs > 0 ? fo / fs : 0.0);
        std::printf("both options on: morvenic --search --any-case --todays-types %.3f s: process/floor (a table "
                    "each) %.2f, (one table) %.2f\n",
                    pb, fo > 0 ? pb / fo : 0.0, pb / fs);
        if (!before.empty())
            std::printf("against %s in the same rounds: %.3f s (this one %.2f of it), both options on %.3f s "
                        "(this one %.2f of it)\n",
                        before.c_str(), Median(tBefore), p / Median(tBefore), Median(tBeforeBoth),
                        pb / Median(tBeforeBoth));
        // Peak resident size a listed line beyond its text: the process's peak less that of
        // the same program answering --version (its code and libraries), over its lines.
        if (access("/usr/bin/time", X_OK) != 0) {
            std::printf("peak memory: not measured (GNU time, /usr/bin/time, is not installed)\n");
        } else {
            long base = 0, peak = 0;
            long long n = 0, bytes = 0;
            ProcessPeak({MORVENIC_PROGRAM, "--version"}, &base, n, bytes);
            auto perLine = [&](const std::vector<std::string>& args, const char* what) {
                std::vector<double> beyond;
                for (int r = 0; r < 3; ++r) {
                    if (!ProcessPeak(args, &peak, n, bytes) || n == 0) return;
                    beyond.push_back((double(peak - base) * 1024.0 - double(bytes - n)) / double(n));
                }
                std::printf("peak memory (%s, %s): %.1f bytes a listed line beyond its %.1f of text "
                            "(peak %ld KiB less %ld KiB at --version, %lld lines; target: <= 100): %s\n",
                            args[0].c_str(), what, Median(beyond), double(bytes - n) / double(n), peak, base, n,
                            Median(beyond) <= 100 ? "met" : "NOT MET");
            };
            perLine(proc, "default options");
            perLine(procBoth, "both options on");
            if (!before.empty()) {
                ProcessPeak({before, "--version"}, &base, n, bytes);
                perLine(older(proc), "default options");
                perLine(older(procBoth), "both options on");
            }
        }
        unsetenv("DOSDRIVES");
    }
    if (processOnly) {
        Morvenic::DestroyForms();
        return 0;
    }
    // What counting the pictures the options leave out costs the default search: the walk
    // with the search's own test, with and without the count, in interleaved runs.
    {
        auto walk = [](bool count, int threads) {
            platform::TDriveWalk::Options o;
            o.Threads = threads;
            o.Accept = Morvenic::SearchNameTest({});
            o.LeaveOut = Morvenic::LineBreakingBytes;
            if (count) o.Tally = Morvenic::SearchNameTest({true, true});
            platform::TDriveWalk w("C:\\", o);
            auto t0 = Clock::now();
            w.Start();
            w.Wait();
            double t = Seconds(t0, Clock::now());
            w.TakeBatches();
            return std::make_pair(t, w.Tallied());
        };
        for (int n : {threads, 1}) {
            std::vector<double> with, without;
            uint64_t more = 0;
            for (int r = 0; r < std::max(runs, 7); ++r) {
                without.push_back(timed([&] { return walk(false, n).first; }));
                with.push_back(timed([&] {
                    auto [t, c] = walk(true, n);
                    more = c;
                    return t;
                }));
            }
            const double w1 = Median(with), w0 = Median(without), base = n == 1 ? srch1 : srch;
            std::printf("options (%d thread%s): the walk with the count of pictures the defaults leave out %.3f s, "
                        "without %.3f s (%llu counted): %+.1f ms, %+.1f%% of the search (target: <= 5%%): %s\n",
                        n, n == 1 ? "" : "s", w1, w0, static_cast<unsigned long long>(more), (w1 - w0) * 1e3,
                        100.0 * (w1 - w0) / base, w1 - w0 <= 0.05 * base ? "met" : "NOT MET");
        }
        // The count's own work, free of the walk's noise: the test that counts, run over the
        // names of the tree's regular files that the default test leaves out, on one thread.
        {
            std::vector<std::string> names;
            bench::BareWalk(root, [&names](const char* name, unsigned char type) {
                if (type == DT_REG) names.emplace_back(name);
            });
            const Morvenic::NameTest accept = Morvenic::SearchNameTest({}), tally = Morvenic::SearchNameTest({true, true});
            std::vector<std::string> left;
            for (const std::string& n : names)
                if (!accept(n.data(), n.size())) left.push_back(n);
            uint64_t counted = 0;
            std::vector<double> t;
            for (int r = 0; r < 15; ++r) {
                auto t0 = Clock::now();
                uint64_t c = 0;
                for (const std::string& n : left) c += tally(n.data(), n.size());
                t.push_back(Seconds(t0, Clock::now()));
                counted = c;
            }
            const double cost = Median(t);
            std::printf("options: the count's test over the %zu names the default test leaves out %.1f ms "
                        "(%.1f ns a name, %llu counted): %.1f%% of the search on 1 thread, %.1f%% of the search on "
                        "%d threads with the work spread over them (target: <= 5%%): %s\n",
                        left.size(), cost * 1e3, cost * 1e9 / std::max<size_t>(left.size(), 1),
                        static_cast<unsigned long long>(counted), 100.0 * cost / srch1,
                        100.0 * cost / threads / srch, threads,
                        cost <= 0.05 * srch1 && cost / threads <= 0.05 * srch ? "met" : "NOT MET");
        }
        // The search without a window under the default options and with both on.
        auto core = [](const Morvenic::TSearchOptions& o) {
            Morvenic::TResultList list;
            list.SetSorted(true);
            auto t0 = Clock::now();
            Morvenic::SearchDirectory("C:\\", list, o);
            return std::make_pair(Seconds(t0, Clock::now()), list.Count());
        };
        std::vector<double> def, both;
        int defLines = 0, bothLines = 0;
        for (int r = 0; r < runs; ++r) {
            def.push_back(timed([&] {
                auto [t, n] = core({});
                defLines = n;
                return t;
            }));
            both.push_back(timed([&] {
                auto [t, n] = core({true, true});
                bothLines = n;
                return t;
            }));
        }
        std::printf("options: the search without a window %.3f s (%d lines), with both options on %.3f s (%d lines): "
                    "ratio %.2f\n",
                    Median(def), defLines, Median(both), bothLines, Median(both) / Median(def));
    }
    {
        const Morvenic::TResultList& list = frm->List().Items();
        size_t text = 0;
        for (int i = 0; i < list.Count(); ++i) text += list.Line(i).size();
        std::printf("search list: %d lines, %.1f bytes a line beyond the text\n", list.Count(),
                    count ? double(list.MemoryBytes() - text) / count : 0.0);
    }
    // Stop halfway through a search: how long the walk takes to end after the click.
    if (!cold) {
        auto stopLatency = [&frm](int n, double after, const char* what) {
            std::vector<double> lat;
            int midWalk = 0;
            for (int r = 0; r < 5; ++r) {
                Clock::time_point stopAt{};
                // A timer of this round only: one that has not fired when the search ends never
                // stops a later search.
                QTimer stop;
                stop.setSingleShot(true);
                QObject::connect(&stop, &QTimer::timeout, frm, [&] {
                    if (!frm->Searching()) return;
                    stopAt = Clock::now();
                    // The menu's Stop Search: it stops at once, where a click on the button
                    // this soon after the start would be taken for a double click's second.
                    frm->findChild<QAction*>("SearchforImageFiles1")->trigger();
                });
                stop.start(std::max(10, static_cast<int>(after * 1000)));
                if (n > 0) setenv("MORVENIC_THREADS", std::to_string(n).c_str(), 1);
                SearchToEnd(frm);
                unsetenv("MORVENIC_THREADS");
                if (stopAt != Clock::time_point{}) {
                    lat.push_back(Seconds(stopAt, Clock::now()));
                    midWalk += frm->List().Count() > 0 && frm->List().Line(0).find("stopped") != std::string::npos;
                }
                QCoreApplication::processEvents();
            }
            std::sort(lat.begin(), lat.end());
            std::printf("stop (%s%s, halfway): the search ended %.1f ms after Stop (median), %.1f ms at most; "
                        "%d of 5 stopped mid-walk (target: within 100 ms)\n",
                        n == 1 ? "1 thread" : "all threads", what, lat.empty() ? 0.0 : Median(lat) * 1e3,
                        lat.empty() ? 0.0 : lat.back() * 1e3, midWalk);
        };
        stopLatency(0, srch / 2, "");
        stopLatency(1, srch1 / 2, "");

        // The lines shown as they are found, under the default options and with both on:
        // the first row's delay; the search against the same search showing its lines only at
        // the end, all four in interleaved rounds; and Stop.
        const Morvenic::TSearchOptions kDefault{}, kBoth{true, true};
        auto use = [&frm](const Morvenic::TSearchOptions& o) { SetSearchOptions(frm, o); };
        for (const Morvenic::TSearchOptions& o : {kDefault, kBoth}) {
            use(o);
            const std::unordered_set<std::string> hitFolders = FoldersWithHits(root, o);
            std::vector<double> first;
            for (int r = 0; r < std::max(runs, 5); ++r) first.push_back(FirstRowPainted(frm, hitFolders));
            std::sort(first.begin(), first.end());
            const bool painted = !first.empty() && first.front() >= 0;
            std::printf("lines as found (%s): first row painted %.1f ms (median), %.1f ms at most, after the walk "
                        "opened the first folder with a hit (target: <= 100 ms): %s\n",
                        o.AnyCase ? "both options on" : "default options", Median(first) * 1e3,
                        first.back() * 1e3, painted && first.back() <= 0.1 ? "met" : "NOT MET");
        }
        std::vector<double> t[2][2];  // [both options][lines shown as found]
        int lineCount[2] = {0, 0};
        for (int r = 0; r < std::max(runs, 9); ++r)
            for (int both = 0; both < 2; ++both) {
                use(both ? kBoth : kDefault);
                for (int shown = 0; shown < 2; ++shown) {
                    Morvenic::testhooks::SetSearchShowsLinesAsFound(shown);
                    t[both][shown].push_back(search(0));
                    lineCount[both] = frm->List().Count();
                }
            }
        Morvenic::testhooks::SetSearchShowsLinesAsFound(true);
        const double d0 = Median(t[0][0]), d1 = Median(t[0][1]), b0 = Median(t[1][0]), b1 = Median(t[1][1]);
        std::printf("lines as found (default options): search %.3f s, with the lines shown only at the end %.3f s "
                    "(%d lines): ratio %.3f (target: <= 1.1): %s\n",
                    d1, d0, lineCount[0], d1 / d0, d1 <= 1.1 * d0 ? "met" : "NOT MET");
        std::printf("lines as found (both options on): search %.3f s, with the lines shown only at the end %.3f s "
                    "(%d lines): ratio %.3f; against the default search shown at the end %.3f and as found %.3f "
                    "(target: <= 1.1 of the default search): %s\n",
                    b1, b0, lineCount[1], b1 / b0, b1 / d0, b1 / d1, b1 <= 1.1 * d0 ? "met" : "NOT MET");
        use(kDefault);
        stopLatency(0, d1 / 2, ", lines as found");
        use(kBoth);
        stopLatency(0, b1 / 2, ", lines as found, both options on");
        use(kDefault);
    }
    frm->List().Clear();

    // A million lines in walk order through an update, as a search of a huge drive adds them.
    if (lines > 0) {
        std::vector<std::string> input;
        input.reserve(static_cast<size_t>(lines));
        std::mt19937 rng(42);
        char buf[96];
        for (long long i = 0; i < lines; ++i) {
            unsigned v = rng();
            std::snprintf(buf, sizeof buf, "C:\\DIR%u\\SUB%u\\LEAF%u\\F%07lld.%s", v % 10, (v / 10) % 10,
                          (v / 100) % 100, i, (i & 1) ? "GIF" : "jpg");
            input.emplace_back(buf);
        }
        size_t text = 0;
        for (const auto& s : input) text += s.size();
        long before = RssKb();
        ResetPeak();
        auto t0 = Clock::now();
        frm->List().BeginUpdate();
        for (const auto& s : input) frm->List().Add(s);
        frm->List().EndUpdate();
        double fill = Seconds(t0, Clock::now());
        long after = RssKb(), peak = PeakKb();
        const Morvenic::TResultList& list = frm->List().Items();
        bool sorted = true;
        for (int i = 1; i < list.Count() && sorted; ++i)
            sorted = Morvenic::CompareResultLines(list.Line(i - 1), list.Line(i)) <= 0;
        std::printf("%lld lines: filled and sorted in %.3f s (%s); %.1f bytes a line beyond the text "
                    "(list's own count); resident size grew %.1f and peaked %.1f bytes a line, "
                    "with %.1f of text\n",
                    lines, fill, sorted ? "in order" : "NOT IN ORDER",
                    double(list.MemoryBytes() - text) / double(lines),
                    double(after - before) * 1024.0 / double(lines),
                    double(peak - before) * 1024.0 / double(lines), double(text) / double(lines));
        // The view lays the lines out at the next pass of the event loop.
        t0 = Clock::now();
        QCoreApplication::processEvents();
        std::printf("view laid out %lld lines in %.3f s\n", lines, Seconds(t0, Clock::now()));
        // Adding one more line at its place with a million there.
        t0 = Clock::now();
        frm->List().Add("C:\\ONE\\MORE.GIF");
        std::printf("one sorted insertion into %lld lines: %.2f ms\n", lines, Seconds(t0, Clock::now()) * 1e3);
    }

    Morvenic::DestroyForms();
    return 0;
}
