// The floor of bench_search as a process of its own: bare-walk ROOT THREADS walks ROOT with
// a descriptor table a thread (bench::ParallelBareWalkOwnTables) and prints the regular
// files it met. No Qt, no list, no output but the count: what starting a program and its
// threads costs beside the walk itself.
#include <cstdio>
#include <cstdlib>

#include "BareWalk.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare-walk ROOT THREADS\n");
        return 2;
    }
    const unsigned long long files = bench::ParallelBareWalkOwnTables(argv[1], std::max(1, std::atoi(argv[2])));
    std::printf("%llu\n", files);
    return files > 0 ? 0 : 1;
}
