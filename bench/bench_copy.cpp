// The copy component against `cp -p` and `rsync -a` (when installed), in the same process
// run, with the real progress window (offscreen):
//   small   20,000 files of 4 KB          limits: 1.5 x cp -p, 1.0 x rsync -a
//   large   1 GiB in 200 files of mixed sizes   limit: 1.1 x cp -p
//   sparse  one 5 GiB file holding 8 KiB of data   limits: the blocks cp -p allocates,
//           2 x cp -p's time
// Each copies into an empty folder on the file system of WORKDIR; the programs take turns
// going first, with the dirty pages written out before each run. Medians of the rounds
// are compared.
//
// A run that reports anything (a message box, an error escaping Execute, a peer program
// exiting with an error, a copy that differs) is a failure: it is printed and the bench
// exits with 2. A limit missed exits with 1.
//
//   bench_copy WORKDIR [ROUNDS] [small|large|sparse ...]   (5 rounds, all cases unless told)
// The window is offscreen unless QT_QPA_PLATFORM says otherwise.
#include "bench/BenchUtil.h"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "installer/core/CCopydlg.h"
#include "installer/ui/CCopy.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "tests/support/OneDrive.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Processor time (user and system) of this process, or of its finished children.
double CpuSeconds(int who) {
    struct rusage ru {};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Interleaved by the rounds below, which leave each copy's checks out of its time and let each
// program go first in turn.
using benchutil::Median;

// Everything that went wrong in a run; a bench with any of it fails.
std::vector<std::string> g_errors;

void Error(const std::string& text) {
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
    g_errors.push_back(text);
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    for (size_t start = 0; start <= p.size();) {
        const size_t end = std::min(p.find(':', start), p.size());
        const std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void Fresh(const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    sync();
}

void WriteSized(const std::string& path, int64_t size, const std::vector<char>& block) {
    if (fs::exists(path) && int64_t(fs::file_size(path)) == size) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int64_t left = size; left > 0;) {
        const int64_t n = std::min<int64_t>(left, int64_t(block.size()));
        out.write(block.data(), n);
        left -= n;
    }
}

std::vector<char> Block() {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31 + i / 4096);
    return block;
}

// One case: a source folder, its names, and the limits of the component's time.
struct Case {
    std::string name;
    std::string what;
    std::string src;
    std::vector<std::string> names;
    double limitCp = 0;     // component / cp -p, medians
    double limitRsync = 0;  // component / rsync -a, medians; 0: none
    bool sparse = false;    // compare the allocated blocks with cp -p's
};

Case SmallFiles(const std::string& work) {
    Case c{"small", "20,000 files of 4 KB", work + "/SRC-SMALL", {}, 1.5, 1.0};
    fs::create_directories(c.src);
    const std::vector<char> block = Block();
    for (int i = 0; i < 20000; ++i) {
        c.names.push_back("F" + std::to_string(i) + ".DAT");
        WriteSized(c.src + "/" + c.names.back(), 4096, block);
    }
    return c;
}

// Mixed sizes: a few empty and block-sized files, many small and middling ones, a few
// large; scaled so that they add up to exactly 1 GiB.
Case LargeFiles(const std::string& work) {
    constexpr int64_t kTotal = int64_t(1) << 30;
    constexpr int kFiles = 200;
    Case c{"large", "1 GiB in 200 files", work + "/SRC-LARGE", {}, 1.1, 0};
    std::vector<int64_t> sizes;
    uint64_t seed = 12345;
    auto next = [&] { seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; return seed >> 33; };
    std::vector<double> weights;
    for (int i = 0; i < kFiles - 4; ++i) {
        const double r = double(next() % 1000) / 1000.0;
        weights.push_back(std::pow(r, 4.0) + 0.0005);  // long tail: most files small
    }
    double sum = 0;
    for (double w : weights) sum += w;
    const int64_t fixed = 0 + 1 + 32768 + 65536;
    int64_t used = fixed;
    for (double w : weights) {
        sizes.push_back(int64_t(w / sum * double(kTotal - fixed)));
        used += sizes.back();
    }
    sizes.back() += kTotal - used;
    sizes.insert(sizes.begin(), {0, 1, 32768, 65536});
    fs::create_directories(c.src);
    const std::vector<char> block = Block();
    for (size_t i = 0; i < sizes.size(); ++i) {
        c.names.push_back("F" + std::to_string(i) + ".DAT");
        WriteSized(c.src + "/" + c.names.back(), sizes[i], block);
    }
    return c;
}

// 5 GiB long, 4 KiB of data at 1 GiB and 4 KiB at its end; holes elsewhere.
Case SparseFile(const std::string& work) {
    constexpr off_t kSize = off_t(5) << 30;
    Case c{"sparse", "a 5 GiB file with 8 KiB of data", work + "/SRC-SPARSE", {"SPARSE.DAT"}, 2.0, 0, true};
    fs::create_directories(c.src);
    const std::string path = c.src + "/SPARSE.DAT";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size == kSize) return c;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<char> data(4096, 'd');
    if (fd < 0 || pwrite(fd, data.data(), data.size(), off_t(1) << 30) != 4096 ||
        pwrite(fd, data.data(), data.size(), kSize - 4096) != 4096 || close(fd) != 0)
        Error("cannot make " + path);
    return c;
}

// The copy matches its source: size, modification time, and (small files) the bytes.
bool SameFiles(const std::string& a, const std::string& b, const std::vector<std::string>& names,
               bool content) {
    for (const auto& n : names) {
        struct stat sa {}, sb {};
        if (stat((a + "/" + n).c_str(), &sa) != 0 || stat((b + "/" + n).c_str(), &sb) != 0) return false;
        if (sa.st_size != sb.st_size || sa.st_mtim.tv_sec != sb.st_mtim.tv_sec ||
            sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec)
            return false;
        if (content && sa.st_size <= (1 << 20)) {
            std::ifstream fa(a + "/" + n, std::ios::binary), fb(b + "/" + n, std::ios::binary);
            std::string ca((std::istreambuf_iterator<char>(fa)), {}), cb((std::istreambuf_iterator<char>(fb)), {});
            if (ca != cb) return false;
        }
    }
    return true;
}

int64_t AllocatedBytes(const std::string& dir, const std::vector<std::string>& names) {
    int64_t total = 0;
    for (const auto& n : names) {
        struct stat st {};
        if (stat((dir + "/" + n).c_str(), &st) == 0) total += int64_t(st.st_blocks) * 512;
    }
    return total;
}

struct Results {
    bool over = false;
};

void RunCase(const Case& c, const std::string& work, int rounds, Results& results) {
    const bool haveRsync = OnPath("rsync");
    const std::string ours = work + "/OURS";
    const std::string cpDir = work + "/CP";
    const std::string rsyncDir = work + "/RSYNC";
    const std::string srcDos = "C:\\" + fs::path(c.src).filename().string();
    const size_t errorsBefore = g_errors.size();

    Brevanor::TCCopyBoxDlg dlg;
    dlg.ProgressFactory = Brevanor::CreateCopyBoxProgress;
    std::vector<double> cpuOurs, cpuCp;  // processor seconds, for a machine that is busy
    int64_t allocOurs = 0, allocCp = 0;  // bytes the copies of the last round hold
    auto runOurs = [&]() -> double {
        Fresh(ours);
        dlg.FileList = c.names;
        dlg.SourceDir = srcDos;
        dlg.TargetDir = "C:\\OURS";
        const auto t0 = Clock::now();
        const double c0 = CpuSeconds(RUSAGE_SELF);
        try {
            dlg.Execute();
        } catch (const std::exception& e) {
            Error(c.name + ": the copy failed: " + e.what());
        }
        const double t = Seconds(t0);
        cpuOurs.push_back(CpuSeconds(RUSAGE_SELF) - c0);
        if (dlg.Cancelled) Error(c.name + ": the copy was stopped");
        if (!dlg.Result().Complete()) Error(c.name + ": the copy did not copy every file");
        // Every run's copies are checked after its time is taken, and go, so that they take
        // no room from the next run.
        if (!SameFiles(c.src, ours, c.names, !c.sparse))
            Error(c.name + ": the component's copies differ from their sources");
        allocOurs = AllocatedBytes(ours, c.names);
        fs::remove_all(ours);
        return t;
    };
    std::vector<std::string> cpArgs = {"cp", "-p"};
    for (const auto& n : c.names) cpArgs.push_back(c.src + "/" + n);
    cpArgs.push_back(cpDir);
    auto runCp = [&]() -> double {
        Fresh(cpDir);
        const auto t0 = Clock::now();
        const double c0 = CpuSeconds(RUSAGE_CHILDREN);
        if (!benchutil::RunQuiet(cpArgs, false, true)) Error(c.name + ": cp -p failed");
        cpuCp.push_back(CpuSeconds(RUSAGE_CHILDREN) - c0);
        const double t = Seconds(t0);
        if (!SameFiles(c.src, cpDir, c.names, !c.sparse)) Error(c.name + ": cp's copies differ from their sources");
        allocCp = AllocatedBytes(cpDir, c.names);
        fs::remove_all(cpDir);
        return t;
    };
    auto runRsync = [&]() -> double {
        Fresh(rsyncDir);
        const auto t0 = Clock::now();
        if (!benchutil::RunQuiet({"rsync", "-a", c.src + "/", rsyncDir + "/"}, false, true)) Error(c.name + ": rsync -a failed");
        const double t = Seconds(t0);
        fs::remove_all(rsyncDir);
        return t;
    };

    std::printf("\n%s: %s\n", c.name.c_str(), c.what.c_str());
    std::vector<double> tOurs, tCp, tRsync;
    for (int round = 0; round < rounds; ++round) {
        // Each program goes first in turn.
        std::vector<std::function<void()>> order = {
            [&] { tOurs.push_back(runOurs()); }, [&] { tCp.push_back(runCp()); }};
        if (haveRsync) order.push_back([&] { tRsync.push_back(runRsync()); });
        std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()), order.end());
        for (auto& run : order) run();
        std::printf("  round %d: component %.3f s, cp -p %.3f s", round + 1, tOurs.back(), tCp.back());
        if (haveRsync) std::printf(", rsync -a %.3f s", tRsync.back());
        std::printf("\n");
        if (g_errors.size() != errorsBefore) break;
    }

    const double mOurs = Median(tOurs), mCp = Median(tCp);
    const double rCp = mOurs / mCp;
    const bool cpOk = rCp <= c.limitCp;
    std::printf("  median: component %.3f s, cp -p %.3f s: ratio %.2f (limit %.2f) %s\n", mOurs, mCp,
                rCp, c.limitCp, cpOk ? "OK" : "OVER");
    results.over |= !cpOk;
    std::printf("  processor time, median: component %.3f s, cp -p %.3f s: ratio %.2f\n",
                Median(cpuOurs), Median(cpuCp), Median(cpuOurs) / Median(cpuCp));
    if (haveRsync) {
        const double mRsync = Median(tRsync), rRs = mOurs / mRsync;
        const bool rsOk = c.limitRsync <= 0 || rRs <= c.limitRsync;
        std::printf("  median: rsync -a %.3f s: ratio %.2f", mRsync, rRs);
        if (c.limitRsync > 0) std::printf(" (limit %.2f) %s", c.limitRsync, rsOk ? "OK" : "OVER");
        std::printf("\n");
        results.over |= !rsOk;
    } else {
        std::printf("  rsync not installed: not compared\n");
    }
    if (c.sparse) {
        const int64_t a = allocOurs, b = allocCp;
        const bool ok = a == b;
        std::printf("  allocated: component %lld bytes, cp -p %lld bytes, source %lld bytes %s\n",
                    static_cast<long long>(a), static_cast<long long>(b),
                    static_cast<long long>(AllocatedBytes(c.src, c.names)),
                    ok ? "OK" : "OVER");
        results.over |= !ok;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // QT_QPA_PLATFORM=xcb: on a real X server
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [ROUNDS] [small|large|sparse ...]\n", argv[0]);
        return 2;
    }
    const std::string work = fs::absolute(argv[1]).string();
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    std::vector<std::string> only;
    for (int i = 3; i < argc; ++i) only.emplace_back(argv[i]);
    auto wanted = [&](const char* name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    int qargc = 1;
    platform::TApplication app(qargc, argv);

    fs::create_directories(work);
    testsupport::MapDriveC(work);
    fs::current_path(work);
    // Every box the component shows is something it reports: the run has failed.
    platform::SetMessageBoxHandler([](const platform::TMessageBoxRequest& r) {
        Error("the component reported: " + r.Text);
        return int(platform::mbNo);
    });

    // The installer has its windows up before it copies: the window system and the fonts are
    // ready then. One run with nothing to copy brings the process to that state.
    {
        fs::create_directories(work + "/WARM-SRC");
        fs::create_directories(work + "/WARM-DST");
        Brevanor::TCCopyBoxDlg warm;
        warm.ProgressFactory = Brevanor::CreateCopyBoxProgress;
        warm.SourceDir = "C:\\WARM-SRC";
        warm.TargetDir = "C:\\WARM-DST";
        warm.Execute();
    }

    Results results;
    std::vector<Case> cases;
    if (wanted("small")) cases.push_back(SmallFiles(work));
    if (wanted("large")) cases.push_back(LargeFiles(work));
    if (wanted("sparse")) cases.push_back(SparseFile(work));
    for (const Case& k : cases) {
        if (!g_errors.empty()) break;
        RunCase(k, work, rounds, results);
    }
    if (!g_errors.empty()) {
        std::printf("\nFAILED: %zu error(s); the first: %s\n", g_errors.size(), g_errors[0].c_str());
        return 2;
    }
    std::printf("\n%s\n", results.over ? "Some limit was missed." : "All limits met.");
    return results.over ? 1 : 0;
}
