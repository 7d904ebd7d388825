#include "finder/core/SimilarGroups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <system_error>
#include <thread>

#include "finder/core/Duplicates.h"

namespace Morvenic {

void ParallelFor(size_t n, int threads, const std::atomic<bool>& stop, const std::function<void(size_t)>& fn) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            fn(i);
        }
    };
    std::vector<std::thread> pool;
    const size_t extra = std::min<size_t>(n > 0 ? n - 1 : 0, size_t(std::max(threads, 1) - 1));
    for (size_t t = 0; t < extra; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started, and this one, do the rest
        }
    }
    work();
    for (auto& t : pool) t.join();
}

std::string OrientationText(TOrientation o) {
    static const char* const texts[] = {"",         "turned 90\u00b0",           "turned 180\u00b0",
                                        "turned 270\u00b0", "mirrored",         "mirrored, turned 90\u00b0",
                                        "mirrored, turned 180\u00b0", "mirrored, turned 270\u00b0"};
    return texts[size_t(o) % kOrientations];
}

void Orient(const uint8_t* src, int n, TOrientation o, uint8_t* dst) {
    const int k = int(o) % 4;           // quarter turns clockwise
    const bool mirror = int(o) >= 4;    // mirrored left to right first
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The source sample that lands at (x, y): undo the turns, then the mirror.
            int sx = x, sy = y;
            for (int t = 0; t < k; ++t) {
                const int px = sy, py = n - 1 - sx;  // one quarter turn back (anticlockwise)
                sx = px;
                sy = py;
            }
            if (mirror) sx = n - 1 - sx;
            dst[y * n + x] = src[sy * n + sx];
        }
}

std::array<uint64_t, kOrientations> OrientedHashes(const uint8_t grey32x32[1024]) {
    std::array<uint64_t, kOrientations> out{};
    uint8_t turned[1024];
    for (int o = 0; o < kOrientations; ++o) {
        Orient(grey32x32, 32, TOrientation(o), turned);
        out[size_t(o)] = DctHash(turned);
    }
    return out;
}

void NormaliseFine(uint8_t samples[kFineSamples]) {
    double sum = 0, squares = 0;
    for (size_t i = 0; i < kFineSamples; ++i) {
        sum += samples[i];
        squares += double(samples[i]) * samples[i];
    }
    const double mean = sum / kFineSamples;
    const double spread = std::sqrt(std::max(0.0, squares / kFineSamples - mean * mean));
    const double scale = spread > 0.5 ? 48.0 / spread : 0.0;
    for (size_t i = 0; i < kFineSamples; ++i)
        samples[i] = uint8_t(std::clamp(std::lround(128.0 + (samples[i] - mean) * scale), 0l, 255l));
}

double FineDistance(const uint8_t a[kFineSamples], const uint8_t b[kFineSamples]) {
    size_t far = 0;
    for (size_t i = 0; i < kFineSamples; ++i) far += std::abs(int(a[i]) - int(b[i])) > kFineFar;
    return 1000.0 * double(far) / double(kFineSamples);
}

int THashIndex::PartsFor(size_t n, int maxBits) {
    // Each part costs its probes (every value within the radius: a read of the bucket's start,
    // mostly a cache miss, some 30 times a comparison) and the entries of those buckets (n in
    // 2^bits each). Few wide parts probe many buckets; many narrow ones scan long buckets.
    int best = maxBits + 1;
    double bestCost = 1e300;
    for (int parts = std::max(3, maxBits / 3 + 1); parts <= std::max(3, maxBits + 1); ++parts) {
        const int bits = 64 / parts, radius = maxBits / parts;
        const double probes = 1 + (radius >= 1 ? bits : 0) + (radius >= 2 ? bits * (bits - 1) / 2.0 : 0);
        const double cost = parts * probes * (30.0 + double(n) / std::ldexp(1.0, bits));
        if (cost < bestCost) bestCost = cost, best = parts;
    }
    return best;
}

THashIndex::THashIndex(const std::vector<uint64_t>& hashes, int maxBits, int parts) : maxBits_(maxBits) {
    if (parts <= 0) parts = PartsFor(hashes.size(), maxBits);
    // No part wider than 22 bits (its table of starts), and none searched beyond 2 bits.
    parts = std::clamp(std::max({parts, 3, maxBits / 3 + 1}), 1, 32);
    radius_ = maxBits / parts;
    parts_.resize(size_t(parts));
    int shift = 0;
    for (int p = 0; p < parts; ++p) {
        Part& part = parts_[size_t(p)];
        part.shift = shift;
        part.bits = 64 / parts + (p < 64 % parts ? 1 : 0);
        shift += part.bits;
        const uint64_t mask = (uint64_t{1} << part.bits) - 1;
        // A counting sort by the part's value.
        part.start.assign((size_t{1} << part.bits) + 1, 0);
        for (uint64_t h : hashes) ++part.start[((h >> part.shift) & mask) + 1];
        for (size_t v = 1; v < part.start.size(); ++v) part.start[v] += part.start[v - 1];
        part.hashes.resize(hashes.size());
        part.ids.resize(hashes.size());
        std::vector<uint32_t> at(part.start.begin(), part.start.end() - 1);
        for (size_t i = 0; i < hashes.size(); ++i) {
            const uint32_t slot = at[(hashes[i] >> part.shift) & mask]++;
            part.hashes[slot] = hashes[i];
            part.ids[slot] = uint32_t(i);
        }
    }
}

namespace {

// The comparisons are most of the work: made with the processor's population count where it
// has one (the baseline x86-64 has none, and a call to the library's would take the time).
// Chosen at run time by a plain test, not by an ifunc, whose resolver would run before a
// sanitizer's start.
template <class Out>
inline __attribute__((always_inline)) void ScanBody(const uint64_t* hashes, const uint32_t* ids, size_t from, size_t to,
                                                    uint64_t query, int maxBits, Out& out) {
    for (size_t k = from; k < to; ++k)
        if (__builtin_popcountll(hashes[k] ^ query) <= maxBits) out.push_back(ids ? ids[k] : uint32_t(k));
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void ScanFast(const uint64_t* hashes, const uint32_t* ids, size_t from, size_t to,
                                                uint64_t query, int maxBits, std::vector<uint32_t>& out) {
    ScanBody(hashes, ids, from, to, query, maxBits, out);
}
bool HasPopcount() {
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}
#else
void ScanFast(const uint64_t* hashes, const uint32_t* ids, size_t from, size_t to, uint64_t query, int maxBits,
              std::vector<uint32_t>& out) {
    ScanBody(hashes, ids, from, to, query, maxBits, out);
}
bool HasPopcount() { return true; }
#endif

// The entries [from, to) within maxBits of the query, by their ids (none given: their places).
void Scan(const uint64_t* hashes, const uint32_t* ids, size_t from, size_t to, uint64_t query, int maxBits,
          std::vector<uint32_t>& out) {
    if (HasPopcount())
        ScanFast(hashes, ids, from, to, query, maxBits, out);
    else
        ScanBody(hashes, ids, from, to, query, maxBits, out);
}

}  // namespace

void THashIndex::Near(uint64_t query, std::vector<uint32_t>& out) const {
    const size_t first = out.size();
    // Every bucket to read first, each fetched ahead: a bucket is mostly a cache miss, and
    // missing them one after another would make the reads wait in turn.
    struct Range {
        const Part* part;
        uint32_t from, to;
    };
    thread_local std::vector<Range> ranges;
    ranges.clear();
    for (const Part& part : parts_) {
        const uint64_t mask = (uint64_t{1} << part.bits) - 1;
        const uint64_t value = (query >> part.shift) & mask;
        auto add = [&](uint64_t v) {
            const uint32_t from = part.start[v], to = part.start[v + 1];
            if (from == to) return;
            __builtin_prefetch(&part.hashes[from]);
            ranges.push_back({&part, from, to});
        };
        // Every value within radius_ bits of the query's part.
        add(value);
        if (radius_ >= 1)
            for (int b1 = 0; b1 < part.bits; ++b1) {
                add(value ^ (uint64_t{1} << b1));
                if (radius_ >= 2)
                    for (int b2 = b1 + 1; b2 < part.bits; ++b2) add(value ^ (uint64_t{1} << b1) ^ (uint64_t{1} << b2));
            }
    }
    for (const Range& r : ranges) Scan(r.part->hashes.data(), r.part->ids.data(), r.from, r.to, query, maxBits_, out);
    // A hash near in several parts was found once in each.
    if (parts_.size() > 1) {
        std::sort(out.begin() + std::ptrdiff_t(first), out.end());
        out.erase(std::unique(out.begin() + std::ptrdiff_t(first), out.end()), out.end());
    }
}

std::vector<std::vector<size_t>> SortedMembers(const std::vector<TSimilarGroup>& groups) {
    std::vector<std::vector<size_t>> out;
    for (const TSimilarGroup& g : groups) {
        std::vector<size_t> m;
        for (const TSimilarMember& x : g.Members) m.push_back(x.Picture);
        std::sort(m.begin(), m.end());
        out.push_back(std::move(m));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint32_t> ReferenceOrder(const std::vector<TSimilarPicture>& pictures) {
    std::vector<uint32_t> order(pictures.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (pictures[a].Pixels != pictures[b].Pixels) return pictures[a].Pixels > pictures[b].Pixels;
        return pictures[a].MTimeNs < pictures[b].MTimeNs;
    });
    return order;
}

std::vector<std::vector<TCandidate>> SimilarCandidates(const std::vector<TSimilarPicture>& pictures, int maxBits,
                                                      int threads, const std::atomic<bool>& stop, bool pairwise) {
    const size_t n = pictures.size();
    std::vector<std::vector<TCandidate>> out(n);
    const std::vector<uint32_t> order = ReferenceOrder(pictures);
    std::vector<uint32_t> rank(n);
    for (size_t k = 0; k < n; ++k) rank[order[k]] = uint32_t(k);
    std::vector<uint64_t> asIs(n);
    for (size_t i = 0; i < n; ++i) asIs[i] = pictures[i].Hashes[0];
    std::unique_ptr<THashIndex> index;
    if (!pairwise) index = std::make_unique<THashIndex>(asIs, maxBits);
    // Each picture's own list is written by the one worker that takes it.
    constexpr size_t kChunk = 256;
    ParallelFor((n + kChunk - 1) / kChunk, threads, stop, [&](size_t chunk) {
        std::vector<uint32_t> near;
        for (size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r) {
            std::vector<TCandidate>& mine = out[r];
            for (int o = 0; o < kOrientations; ++o) {
                const uint64_t q = pictures[r].Hashes[size_t(o)];
                near.clear();
                if (index) {
                    index->Near(q, near);
                } else {
                    Scan(asIs.data(), nullptr, 0, n, q, maxBits, near);
                }
                for (uint32_t j : near) {
                    if (rank[j] <= rank[r]) continue;
                    if (std::any_of(mine.begin(), mine.end(), [&](const TCandidate& c) { return c.Picture == j; }))
                        continue;  // found in an earlier orientation
                    mine.push_back({j, TOrientation(o)});
                }
            }
            std::sort(mine.begin(), mine.end(), [](const TCandidate& a, const TCandidate& b) { return a.Picture < b.Picture; });
        }
    });
    return out;
}

std::vector<TSimilarGroup> GroupCandidates(const std::vector<TSimilarPicture>& pictures,
                                           const std::vector<std::vector<TCandidate>>& candidates,
                                           const ConfirmFn& confirm, int threads, const std::atomic<bool>& stop) {
    const size_t n = pictures.size();
    // Every pair confirmed first, on every core (the finer comparison is the costly part).
    std::vector<std::vector<uint8_t>> confirmed(n);
    ParallelFor(n, threads, stop, [&](size_t r) {
        confirmed[r].resize(candidates[r].size(), 1);
        if (confirm)
            for (size_t k = 0; k < candidates[r].size(); ++k)
                confirmed[r][k] = confirm(r, candidates[r][k].Picture, candidates[r][k].Orientation);
    });
    std::vector<TSimilarGroup> groups;
    if (stop.load()) return groups;
    std::vector<uint8_t> taken(n, 0);
    for (uint32_t r : ReferenceOrder(pictures)) {
        if (taken[r]) continue;
        taken[r] = 1;
        TSimilarGroup g;
        g.Reference = r;
        g.Members.push_back({r, TOrientation::AsIs});
        for (size_t k = 0; k < candidates[r].size(); ++k) {
            const TCandidate& c = candidates[r][k];
            if (taken[c.Picture] || !confirmed[r][k]) continue;
            taken[c.Picture] = 1;
            g.Members.push_back({c.Picture, c.Orientation});
        }
        if (g.Members.size() > 1) groups.push_back(std::move(g));
    }
    return groups;
}

}  // namespace Morvenic
