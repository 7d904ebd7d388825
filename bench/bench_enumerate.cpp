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
#include <fcntl.h>
#include <string>
#include <vector>

#include "bench/BareWalk.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "platform/core/FindFile.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t g_entries = 0;

void Enumerate(const std::string& path, platform::TSearchRec& rec) {
    std::vector<std::string> subdirs;
    int r = platform::FindFirst(path + "*.*", platform::faAnyFile, rec);
    while (r == 0) {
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
    for (const auto& s : subdirs) Enumerate(path + s + "\\", rec);
}

// Runs a program with its output thrown away; the time from start to exit.
double RunTool(const std::vector<std::string>& argv) {
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return s;
}

template <class F>
double Time(F&& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool Have(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_enumerate ROOT [ROUNDS]\n");
        return 2;
    }
    std::string root = argv[1];
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    platform::DriveInfo c;
    c.Letter = 'C';
    c.HostRoot = root;
    platform::testhooks::SetDriveTable(platform::DriveTable::FromDrives({c}));

    bench::BareWalkResult bare = bench::BareWalk(root);  // warms the cache
    platform::TSearchRec rec;
    Enumerate("C:\\", rec);
    if (g_entries != bare.Entries) {
        std::fprintf(stderr, "enumeration saw %llu entries, the bare walk %llu\n",
                     static_cast<unsigned long long>(g_entries), static_cast<unsigned long long>(bare.Entries));
        return 1;
    }
    bool bfs = Have("bfs");
    std::vector<double> tBare, tEnum, tFind, tBfs;
    for (int i = 0; i < rounds; ++i) {
        tBare.push_back(Time([&] { bench::BareWalk(root); }));
        tEnum.push_back(Time([&] {
            g_entries = 0;
            Enumerate("C:\\", rec);
        }));
        tFind.push_back(RunTool({"find", root, "-xdev"}));
        if (bfs) tBfs.push_back(RunTool({"bfs", root, "-xdev"}));
    }
    double bareS = Median(tBare), enumS = Median(tEnum), findS = Median(tFind);
    std::printf("tree: %s: %llu entries, %llu folders; median of %d rounds\n", root.c_str(),
                static_cast<unsigned long long>(bare.Entries), static_cast<unsigned long long>(bare.Folders), rounds);
    std::printf("  bare getdents64 walk   %8.3f s   1.00 x bare\n", bareS);
    std::printf("  find -xdev             %8.3f s   %.2f x bare\n", findS, findS / bareS);
    if (bfs) {
        double bfsS = Median(tBfs);
        std::printf("  bfs -xdev              %8.3f s   %.2f x bare\n", bfsS, bfsS / bareS);
    }
    std::printf("  enumeration            %8.3f s   %.2f x bare   %.2f x find (goal <= 0.80)\n", enumS,
                enumS / bareS, enumS / findS);
    return 0;
}
