// Walks a generated tree with the platform's enumeration alone (find-first / find-next over
// DOS paths, mask 63, subfolders entered after each folder's own enumeration, as the drive
// search does) and prints its time as a ratio to `find ROOT -xdev` and to a bare getdents64
// walk, all on the same tree in the same run (median of several rounds, warm cache).
//   bench_enumerate ROOT [ROUNDS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <string>
#include <vector>

#include "bench/BareWalk.h"
#include "bench/BenchUtil.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "platform/core/FindFile.h"
#include "tests/support/OneDrive.h"

namespace {

// Counts files and folders together, without "." and ".."; the root is never returned as an entry
// of its own, so it stays out. Enumerate only adds to it, so a walk whose total matters has to
// start from zero.
uint64_t g_entries = 0;

// The path must end in a backslash, because the mask and the names are appended as they are: "C:\"
// is searched as "C:\*.*", and its folder A is entered as "C:\A\".
void Enumerate(const std::string& path, platform::TSearchRec& rec) {
    std::vector<std::string> subdirs;
    int r = platform::FindFirst(path + "*.*", platform::faAnyFile, rec);
    while (r == 0) {
        // A reference into the record that FindNext refills, so a folder's name has to be copied
        // into subdirs before the loop moves on.
        const std::string& n = rec.Name;
        if (rec.Attr & platform::faDirectory) {
            if (n != "." && n != "..") {
                subdirs.push_back(n);
                ++g_entries;
            }
        } else {
            ++g_entries;
        }
        r = platform::FindNext(rec);
    }
    // Recursing only after the loop has ended lets all levels share one record: nothing in this
    // folder's search is still needed when a deeper call overwrites it.
    for (const auto& s : subdirs) Enumerate(path + s + "\\", rec);
}

using benchutil::Median;

bool Have(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_enumerate ROOT [ROUNDS]\n");
        return 2;
    }
    std::string root = argv[1];
    // Text that is no number reads as 0 and is raised to 1, so there is at least one round to take
    // a median of.
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    testsupport::MapDriveC(root);

    bench::TBareWalkResult bare = bench::BareWalk(root);  // warms the cache
    platform::TSearchRec rec;
    Enumerate("C:\\", rec);
    // The ratios mean something only if both walks met the same entries, so a differing count ends
    // the run before anything is timed.
    if (g_entries != bare.Entries) {
        std::fprintf(stderr, "enumeration saw %llu entries, the bare walk %llu\n",
                     static_cast<unsigned long long>(g_entries), static_cast<unsigned long long>(bare.Entries));
        return 1;
    }
    bool bfs = Have("bfs");
    auto tool = [](std::vector<std::string> argv) {
        // The arguments are captured by copy because the returned function runs long after this
        // call's parameter is gone.
        return [argv] {
            if (!benchutil::RunQuiet(argv, false, true)) {
                std::fprintf(stderr, "%s failed\n", argv[0].c_str());
                std::exit(2);
            }
        };
    };
    // The order here fixes the indexes into the times below: 0 bare walk, 1 enumeration, 2 find.
    // bfs is appended last, so index 3 exists only when it was found.
    std::vector<std::function<void()>> peers = {
        [&] { bench::BareWalk(root); },
        [&] {
            g_entries = 0;
            Enumerate("C:\\", rec);
        },
        tool({"find", root, "-xdev"}),
    };
    if (bfs) peers.push_back(tool({"bfs", root, "-xdev"}));
    const auto times = benchutil::Interleaved(rounds, peers);
    const std::vector<double>& tBare = times[0];
    const std::vector<double>& tEnum = times[1];
    const std::vector<double>& tFind = times[2];
    const std::vector<double> tBfs = bfs ? times[3] : std::vector<double>{};
    double bareS = Median(tBare), enumS = Median(tEnum), findS = Median(tFind);
    std::printf("tree: %s: %llu entries, %llu folders; median of %d rounds\n", root.c_str(),
                static_cast<unsigned long long>(bare.Entries), static_cast<unsigned long long>(bare.Folders), rounds);
    std::printf("  bare getdents64 walk   %8.3f s   1.00 x bare\n", bareS);
    std::printf("  find -xdev             %8.3f s   %.2f x bare\n", findS, findS / bareS);
    if (bfs) {
        double bfsS = Median(tBfs);
        std::printf("  bfs -xdev              %8.3f s   %.2f x bare\n", bfsS, bfsS / bareS);
    }
    // With 0.40 s here and 0.50 s for find the last ratio is 0.80, just within the goal. The goal
    // is only printed; missing it leaves the exit code at 0.
    std::printf("  enumeration            %8.3f s   %.2f x bare   %.2f x find (goal <= 0.80)\n", enumS,
                enumS / bareS, enumS / findS);
    return 0;
}
