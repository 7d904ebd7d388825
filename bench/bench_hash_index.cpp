// The similar pass's grouping at the scale of a photo library, over synthetic hashes: a
// million pictures (eight random orientation hashes each) of which a tenth have a planted
// copy a few bits off, as it is or turned, grouped through the index over the hashes on every
// core; and beside it the pairwise pass (every pair compared) at 100,000, with the index's
// time at that size (medians of 3 rounds, interleaved). Prints wall times; the groups of both
// ways are compared at 100,000.
//   bench_hash_index [PICTURES] [--bits N]
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "finder/core/Duplicates.h"
#include "finder/core/SimilarGroups.h"

using namespace Morvenic;

namespace {

std::vector<TSimilarPicture> Synthetic(size_t n, int maxBits, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::vector<TSimilarPicture> out;
    out.reserve(n);
    while (out.size() < n) {
        TSimilarPicture p;
        for (auto& h : p.Hashes) h = gen();
        p.Pixels = int64_t(gen() % 4) * 1000000;
        p.MTimeNs = int64_t(gen() % 1000000);
        out.push_back(p);
        if (out.size() % 10 == 0 && out.size() < n) {
            TSimilarPicture copy = p;
            uint64_t flips = 0;
            const int bits = int(gen() % uint64_t(maxBits + 1));
            while (std::popcount(flips) < bits) flips |= uint64_t{1} << (gen() % 64);
            copy.Hashes[0] = p.Hashes[gen() % 8] ^ flips;
            for (size_t o = 1; o < copy.Hashes.size(); ++o) copy.Hashes[o] = gen();
            copy.Pixels /= 2;
            out.push_back(copy);
        }
    }
    return out;
}

size_t Grouped(const std::vector<TSimilarPicture>& pictures, int maxBits, bool pairwise, int threads,
               std::vector<TSimilarGroup>* groups = nullptr) {
    const std::atomic<bool> stop{false};
    const auto candidates = SimilarCandidates(pictures, maxBits, threads, stop, pairwise);
    auto g = GroupCandidates(pictures, candidates, {}, stop);
    const size_t n = g.size();
    if (groups) *groups = std::move(g);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    size_t big = 1000000;
    int maxBits = SimilarLimits(TDupOptions::DefaultSimilar).MaxBits;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bits" && i + 1 < argc) maxBits = std::atoi(argv[++i]);
        else big = size_t(std::atoll(argv[i]));
    }
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("synthetic hashes, %d bits apart at most, %d threads\n", maxBits, threads);
    const auto large = Synthetic(big, maxBits, 1);
    size_t groups = 0;
    // Wall time, and the processor time over the threads: what the wall time is on a machine
    // that runs nothing else (a shared machine's load stretches the first).
    std::vector<double> walls, cpus;
    for (int r = 0; r < 3; ++r) {
        const std::clock_t c0 = std::clock();
        walls.push_back(benchutil::Seconds([&] { groups = Grouped(large, maxBits, false, threads); }));
        cpus.push_back(double(std::clock() - c0) / CLOCKS_PER_SEC / threads);
    }
    std::printf("  index,    %8zu pictures: %7.3f s (%.3f s of processor time a thread), %zu groups (%zu copies planted)\n",
                large.size(), benchutil::Median(walls), benchutil::Median(cpus), groups, large.size() / 11);
    const auto small = Synthetic(100000, maxBits, 2);
    std::vector<TSimilarGroup> a, b;
    const std::vector<double> t = benchutil::InterleavedMedians(
        3, {[&] { Grouped(small, maxBits, false, threads, &a); }, [&] { Grouped(small, maxBits, true, threads, &b); }});
    const double tIndex = t[0], tPairs = t[1];
    auto key = [](const std::vector<TSimilarGroup>& gs) { return SortedMembers(gs); };
    std::printf("  index,    %8zu pictures: %7.3f s, %zu groups\n", small.size(), tIndex, a.size());
    std::printf("  pairwise, %8zu pictures: %7.3f s, %zu groups (%s)\n", small.size(), tPairs, b.size(),
                key(a) == key(b) ? "the same groups" : "OTHER GROUPS");
    return key(a) == key(b) ? 0 : 1;
}
