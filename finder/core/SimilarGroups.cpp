#include "finder/core/SimilarGroups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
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

void Orient(const uint8_t* src, int n, TOrientation o, uint8_t* dst) { OrientRect(src, n, n, o, dst); }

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

int OrientRect(const uint8_t* src, int w, int h, TOrientation o, uint8_t* dst) {
    const int k = int(o) % 4;         // quarter turns clockwise
    const bool mirror = int(o) >= 4;  // mirrored left to right first
    const int ow = k % 2 ? h : w, oh = k % 2 ? w : h;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // The source sample that lands at (x, y): undo the turn, then the mirror.
            int sx, sy;
            switch (k) {
            case 1: sx = y, sy = h - 1 - x; break;
            case 2: sx = w - 1 - x, sy = h - 1 - y; break;
            case 3: sx = w - 1 - y, sy = x; break;
            default: sx = x, sy = y; break;
            }
            if (mirror) sx = w - 1 - sx;
            dst[size_t(y) * size_t(ow) + size_t(x)] = src[size_t(sy) * size_t(w) + size_t(sx)];
        }
    return ow;
}

std::vector<uint8_t> ShrinkGrey(const uint8_t* src, int w, int h, int tw, int th) {
    std::vector<uint8_t> out(size_t(tw) * size_t(th));
    if (tw == w && th == h) {
        std::copy(src, src + out.size(), out.begin());
        return out;
    }
    // One axis at a time: the weights of the source samples within [i * n / t, (i + 1) * n / t).
    auto axis = [](int n, int t) {
        std::vector<std::vector<std::pair<int, float>>> weights{size_t(t)};
        const double step = double(n) / t;
        for (int i = 0; i < t; ++i) {
            const double from = i * step, to = (i + 1) * step;
            for (int k = int(from); k < std::min(n, int(std::ceil(to))); ++k) {
                const double share = std::min(to, k + 1.0) - std::max(from, double(k));
                if (share > 1e-9) weights[size_t(i)].push_back({k, float(share / step)});
            }
        }
        return weights;
    };
    const auto wx = axis(w, tw), wy = axis(h, th);
    std::vector<float> rows(size_t(tw) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < tw; ++x) {
            float v = 0;
            for (auto [k, f] : wx[size_t(x)]) v += f * src[size_t(y) * size_t(w) + size_t(k)];
            rows[size_t(y) * size_t(tw) + size_t(x)] = v;
        }
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            float v = 0;
            for (auto [k, f] : wy[size_t(y)]) v += f * rows[size_t(k) * size_t(tw) + size_t(x)];
            out[size_t(y) * size_t(tw) + size_t(x)] = uint8_t(std::clamp(std::lround(v), 0l, 255l));
        }
    return out;
}

namespace {

// Samples as floats brought to mean 128 and spread 48 (a picture of one level: all 128).
std::vector<float> Normalised(const std::vector<uint8_t>& samples) {
    double sum = 0, squares = 0;
    for (uint8_t v : samples) {
        sum += v;
        squares += double(v) * v;
    }
    const double n = double(std::max<size_t>(samples.size(), 1));
    const double mean = sum / n;
    const double spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
    const float scale = spread > 0.5 ? float(48.0 / spread) : 0.0f;
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = 128.0f + (float(samples[i]) - float(mean)) * scale;
    return out;
}

// The two details at one size, the reference turned: the smaller one's.
struct TDetailPair {
    int w = 0, h = 0;
    std::vector<uint8_t> a, b;
};
TDetailPair AtOneSize(const TPictureDetail& reference, const TPictureDetail& member, TOrientation o) {
    TDetailPair p;
    std::vector<uint8_t> turned(reference.Grey.size());
    const int rw = OrientRect(reference.Grey.data(), reference.Width, reference.Height, o, turned.data());
    const int rh = int(turned.size() / size_t(rw));
    p.w = std::min(rw, member.Width);
    p.h = std::min(rh, member.Height);
    p.a = ShrinkGrey(turned.data(), rw, rh, p.w, p.h);
    p.b = ShrinkGrey(member.Grey.data(), member.Width, member.Height, p.w, p.h);
    return p;
}

// Calls fn(from, to) for each tile's rows, as offsets into samples w wide: tiles that fall off
// the edge are the part within.
template <class Fn>
void ForEachTile(int w, int h, Fn&& fn) {
    for (int ty = 0; ty < h; ty += kDetailTile)
        for (int tx = 0; tx < w; tx += kDetailTile) fn(tx, ty, std::min(w, tx + kDetailTile), std::min(h, ty + kDetailTile));
}

}  // namespace

bool DetailDecides(const TPictureDetail& reference, const TPictureDetail& member, TOrientation o) {
    if (reference.Grey.empty() || member.Grey.empty()) return false;
    const bool quarter = int(o) % 2 == 1;
    if ((quarter ? reference.OwnHeight : reference.OwnWidth) != member.OwnWidth ||
        (quarter ? reference.OwnWidth : reference.OwnHeight) != member.OwnHeight)
        return false;
    // Two pictures that keep every pixel are copies only where all agree. Of others, those
    // whose tiles are nearly all the very same are of one source (screenshots of one screen
    // from one JPEG encoder), where a tile that is other is another picture's; a copy
    // recompressed at another quality differs a little in most tiles (though not in every
    // flat one), which is no sign of another picture.
    if (reference.Lossless && member.Lossless) return true;
    const TDetailPair p = AtOneSize(reference, member, o);
    size_t same = 0, tiles = 0;
    ForEachTile(p.w, p.h, [&](int x0, int y0, int x1, int y1) {
        bool equal = true;
        for (int y = y0; y < y1 && equal; ++y)
            equal = std::equal(p.a.begin() + (y * p.w + x0), p.a.begin() + (y * p.w + x1), p.b.begin() + (y * p.w + x0));
        same += equal;
        ++tiles;
    });
    return 10 * same >= 9 * tiles;
}

double DetailDistance(const TPictureDetail& reference, const TPictureDetail& member, TOrientation o) {
    if (reference.Grey.empty() || member.Grey.empty()) return 0;
    const TDetailPair p = AtOneSize(reference, member, o);
    const std::vector<float> a = Normalised(p.a), b = Normalised(p.b);
    double worst = 0;
    ForEachTile(p.w, p.h, [&](int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += std::abs(a[size_t(y * p.w + x)] - b[size_t(y * p.w + x)]);
        worst = std::max(worst, sum / ((x1 - x0) * (y1 - y0)));
    });
    return worst;
}

namespace {

double Choose(int n, int k) {
    double c = 1;
    for (int i = 0; i < k; ++i) c = c * (n - i) / (i + 1);
    return c;
}

// Of `parts` parts searched for a distance of maxBits: every part within radius - 1 bits, and
// the first `wide` parts within radius bits. Were no part within radius - 1, each would be at
// least radius off, and the bits left over (maxBits - parts * radius) can put at most that
// many parts beyond radius: so one of any `wide` = that + 1 parts lies within it.
struct TProbeShape {
    int radius, wide;
};
TProbeShape ProbeShape(int parts, int maxBits) {
    const int radius = maxBits / parts;
    return {radius, maxBits - parts * radius + 1};
}

// Calls fn(v) for every value v within `radius` (at most 2) bits of `value`'s `bits` bits.
template <class Fn>
inline void ForEachNear(uint64_t value, int bits, int radius, Fn&& fn) {
    if (radius < 0) return;
    fn(value);
    if (radius < 1) return;
    for (int b1 = 0; b1 < bits; ++b1) {
        fn(value ^ (uint64_t{1} << b1));
        if (radius >= 2)
            for (int b2 = b1 + 1; b2 < bits; ++b2) fn(value ^ (uint64_t{1} << b1) ^ (uint64_t{1} << b2));
    }
}

// A counting sort of `keys` by their bits [shift, shift + bits): start[v] is where the keys of
// value v begin in `places` (their indexes, in ascending order within a value); the counts
// and the scatter run in slices on `threads` threads, as many as keep the slices' counts
// within 16 MB.
void SortByPart(const uint64_t* keys, size_t n, int shift, int bits, int threads, std::vector<uint32_t>& start,
                std::vector<uint32_t>& places) {
    const size_t values = size_t{1} << bits;
    const uint64_t mask = values - 1;
    const size_t slices =
        std::clamp<size_t>(std::min<size_t>(size_t(std::max(threads, 1)), (size_t{1} << 22) / values), 1, n / 4096 + 1);
    const size_t per = (n + slices - 1) / slices;
    std::vector<uint32_t> at(slices * values, 0);
    const std::atomic<bool> never{false};
    ParallelFor(slices, int(slices), never, [&](size_t s) {
        uint32_t* count = &at[s * values];
        for (size_t i = s * per; i < std::min(n, (s + 1) * per); ++i) ++count[(keys[i] >> shift) & mask];
    });
    start.assign(values + 1, 0);
    uint32_t sum = 0;
    for (size_t v = 0; v < values; ++v) {
        start[v] = sum;
        for (size_t s = 0; s < slices; ++s) {
            const uint32_t c = at[s * values + v];
            at[s * values + v] = sum;
            sum += c;
        }
    }
    start[values] = sum;
    places.resize(n);
    ParallelFor(slices, int(slices), never, [&](size_t s) {
        uint32_t* next = &at[s * values];
        for (size_t i = s * per; i < std::min(n, (s + 1) * per); ++i) places[next[(keys[i] >> shift) & mask]++] = uint32_t(i);
    });
}

}  // namespace

int THashIndex::PartsFor(size_t n, int maxBits) {
    // Each part costs its probes (every value within the radius: the queries of one value
    // meet the hashes of another, both read in order, some 4 times a comparison) and the
    // entries of those buckets (n in 2^bits each). Few wide parts probe many buckets; many
    // narrow ones scan long buckets.
    int best = maxBits + 1;
    double bestCost = 1e300;
    for (int parts = std::max(3, maxBits / 3 + 1); parts <= std::max(3, maxBits + 1); ++parts) {
        const int bits = 64 / parts;
        const TProbeShape shape = ProbeShape(parts, maxBits);
        double probes = shape.wide * Choose(bits, shape.radius);
        for (int d = 0; d < shape.radius; ++d) probes += parts * Choose(bits, d);
        const double cost = probes * (4.0 + double(n) / std::ldexp(1.0, bits));
        if (cost < bestCost) bestCost = cost, best = parts;
    }
    return best;
}

THashIndex::THashIndex(const std::vector<uint64_t>& hashes, int maxBits, int parts, int threads) : maxBits_(maxBits) {
    if (parts <= 0) parts = PartsFor(hashes.size(), maxBits);
    // No part wider than 22 bits (its table of starts), and none searched beyond 2 bits.
    parts = std::clamp(std::max({parts, 3, maxBits / 3 + 1}), 1, 32);
    const TProbeShape shape = ProbeShape(parts, maxBits);
    radius_ = shape.radius;
    wide_ = shape.wide;
    parts_.resize(size_t(parts));
    int shift = 0;
    std::vector<uint32_t> places;
    for (int p = 0; p < parts; ++p) {
        Part& part = parts_[size_t(p)];
        part.shift = shift;
        part.bits = 64 / parts + (p < 64 % parts ? 1 : 0);
        shift += part.bits;
        SortByPart(hashes.data(), hashes.size(), part.shift, part.bits, threads, part.start, places);
        part.hashes.resize(hashes.size());
        for (size_t k = 0; k < places.size(); ++k) part.hashes[k] = hashes[places[k]];
        part.ids = std::move(places);
        places = {};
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

// Every query of [qFrom, qTo) against every entry of [from, to): the pairs within maxBits whose
// entry's id is at least the query's first id.
inline __attribute__((always_inline)) void JoinBody(const uint64_t* qHashes, const uint32_t* qIds, const uint32_t* qFirst,
                                                    size_t qFrom, size_t qTo, const uint64_t* hashes, const uint32_t* ids,
                                                    size_t from, size_t to, int maxBits, std::vector<TNearPair>& out) {
    for (size_t q = qFrom; q < qTo; ++q) {
        const uint64_t h = qHashes[q];
        for (size_t k = from; k < to; ++k)
            if (__builtin_popcountll(hashes[k] ^ h) <= maxBits && ids[k] >= qFirst[q]) out.push_back({qIds[q], ids[k]});
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void ScanFast(const uint64_t* hashes, const uint32_t* ids, size_t from, size_t to,
                                                uint64_t query, int maxBits, std::vector<uint32_t>& out) {
    ScanBody(hashes, ids, from, to, query, maxBits, out);
}
__attribute__((target("popcnt"))) void JoinFast(const uint64_t* qHashes, const uint32_t* qIds, const uint32_t* qFirst,
                                                size_t qFrom, size_t qTo, const uint64_t* hashes, const uint32_t* ids,
                                                size_t from, size_t to, int maxBits, std::vector<TNearPair>& out) {
    JoinBody(qHashes, qIds, qFirst, qFrom, qTo, hashes, ids, from, to, maxBits, out);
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
void JoinFast(const uint64_t* qHashes, const uint32_t* qIds, const uint32_t* qFirst, size_t qFrom, size_t qTo,
              const uint64_t* hashes, const uint32_t* ids, size_t from, size_t to, int maxBits, std::vector<TNearPair>& out) {
    JoinBody(qHashes, qIds, qFirst, qFrom, qTo, hashes, ids, from, to, maxBits, out);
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
    for (size_t p = 0; p < parts_.size(); ++p) {
        const Part& part = parts_[p];
        const uint64_t mask = (uint64_t{1} << part.bits) - 1;
        ForEachNear((query >> part.shift) & mask, part.bits, int(p) < wide_ ? radius_ : radius_ - 1, [&](uint64_t v) {
            const uint32_t from = part.start[v], to = part.start[v + 1];
            if (from == to) return;
            __builtin_prefetch(&part.hashes[from]);
            ranges.push_back({&part, from, to});
        });
    }
    for (const Range& r : ranges) Scan(r.part->hashes.data(), r.part->ids.data(), r.from, r.to, query, maxBits_, out);
    // A hash near in several parts was found once in each.
    if (parts_.size() > 1) {
        std::sort(out.begin() + std::ptrdiff_t(first), out.end());
        out.erase(std::unique(out.begin() + std::ptrdiff_t(first), out.end()), out.end());
    }
}

std::vector<TNearPair> THashIndex::NearPairs(const std::vector<uint64_t>& queries, const std::vector<uint32_t>& firstIds,
                                             int threads, const std::atomic<bool>& stop) const {
    // The queries sorted by each part's value in turn, so that every bucket is read for all the
    // queries near its value at once, as the values ascend, rather than once a query at random:
    // the reads stay in the cache. In batches, so that the sorted copy stays small.
    constexpr size_t kBatch = size_t{1} << 21;
    constexpr size_t kValuesAJob = 256;
    std::vector<TNearPair> all;
    std::mutex allLock;
    std::vector<uint32_t> start, places, qIds, qFirst;
    std::vector<uint64_t> qHashes;
    const bool fast = HasPopcount();
    for (size_t b = 0; b < queries.size() && !stop.load(); b += kBatch) {
        const size_t m = std::min(kBatch, queries.size() - b);
        for (size_t p = 0; p < parts_.size() && !stop.load(); ++p) {
            const Part& part = parts_[p];
            SortByPart(queries.data() + b, m, part.shift, part.bits, threads, start, places);
            qHashes.resize(m);
            qIds.resize(m);
            qFirst.resize(m);
            constexpr size_t kCopyAJob = 1 << 16;
            ParallelFor((m + kCopyAJob - 1) / kCopyAJob, threads, stop, [&](size_t job) {
                for (size_t k = job * kCopyAJob; k < std::min(m, (job + 1) * kCopyAJob); ++k) {
                    const uint32_t q = uint32_t(b + places[k]);
                    qHashes[k] = queries[q];
                    qIds[k] = q;
                    qFirst[k] = firstIds[q];
                }
            });
            const int radius = int(p) < wide_ ? radius_ : radius_ - 1;
            const size_t values = size_t{1} << part.bits;
            ParallelFor((values + kValuesAJob - 1) / kValuesAJob, threads, stop, [&](size_t job) {
                std::vector<TNearPair> mine;
                for (size_t u = job * kValuesAJob; u < std::min(values, (job + 1) * kValuesAJob); ++u) {
                    const uint32_t qFrom = start[u], qTo = start[u + 1];
                    if (qFrom == qTo) continue;
                    ForEachNear(u, part.bits, radius, [&](uint64_t v) {
                        const uint32_t from = part.start[v], to = part.start[v + 1];
                        if (from == to) return;
                        if (fast)
                            JoinFast(qHashes.data(), qIds.data(), qFirst.data(), qFrom, qTo, part.hashes.data(),
                                     part.ids.data(), from, to, maxBits_, mine);
                        else
                            JoinBody(qHashes.data(), qIds.data(), qFirst.data(), qFrom, qTo, part.hashes.data(),
                                     part.ids.data(), from, to, maxBits_, mine);
                    });
                }
                if (mine.empty()) return;
                const std::lock_guard<std::mutex> hold(allLock);
                all.insert(all.end(), mine.begin(), mine.end());
            });
        }
    }
    // A pair near in several parts was found once in each.
    std::sort(all.begin(), all.end(), [](const TNearPair& x, const TNearPair& y) {
        return x.Query != y.Query ? x.Query < y.Query : x.Id < y.Id;
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const TNearPair& x, const TNearPair& y) { return x.Query == y.Query && x.Id == y.Id; }),
              all.end());
    return all;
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
    // The keys side by side, and the index last among them: a plain sort of contiguous keys,
    // no two alike.
    struct Key {
        int64_t pixels, mtime;
        uint32_t index;
        bool operator<(const Key& o) const {
            if (pixels != o.pixels) return pixels > o.pixels;
            if (mtime != o.mtime) return mtime < o.mtime;
            return index < o.index;
        }
    };
    std::vector<Key> keys(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) keys[i] = {pictures[i].Pixels, pictures[i].MTimeNs, uint32_t(i)};
    std::sort(keys.begin(), keys.end());
    std::vector<uint32_t> order(pictures.size());
    for (size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].index;
    return order;
}

std::vector<std::vector<TCandidate>> SimilarCandidates(const std::vector<TSimilarPicture>& pictures, int maxBits,
                                                      int threads, const std::atomic<bool>& stop, bool pairwise) {
    const size_t n = pictures.size();
    std::vector<std::vector<TCandidate>> out(n);
    const std::vector<uint32_t> order = ReferenceOrder(pictures);
    std::vector<uint32_t> rank(n);
    for (size_t k = 0; k < n; ++k) rank[order[k]] = uint32_t(k);
    // The hashes as they are in reference order, so that an id is a rank and the index gives
    // a reference only the pictures after it.
    std::vector<uint64_t> asIs(n);
    for (size_t k = 0; k < n; ++k) asIs[k] = pictures[order[k]].Hashes[0];
    // A picture's candidates are the pictures ranked after it near one of its orientations,
    // each with the first such orientation.
    auto take = [&](size_t r, uint32_t k, int o) {
        const uint32_t j = order[k];
        std::vector<TCandidate>& mine = out[r];
        if (std::any_of(mine.begin(), mine.end(), [&](const TCandidate& c) { return c.Picture == j; }))
            return;  // found in an earlier orientation
        mine.push_back({j, TOrientation(o)});
    };
    if (pairwise) {
        // Each picture's own list is written by the one worker that takes it.
        constexpr size_t kChunk = 256;
        ParallelFor((n + kChunk - 1) / kChunk, threads, stop, [&](size_t chunk) {
            std::vector<uint32_t> near;
            for (size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r)
                for (int o = 0; o < kOrientations; ++o) {
                    near.clear();
                    Scan(asIs.data(), nullptr, rank[r] + 1, n, pictures[r].Hashes[size_t(o)], maxBits, near);
                    for (uint32_t k : near) take(r, k, o);
                }
        });
    } else {
        const THashIndex index(asIs, maxBits, 0, threads);
        // Every orientation of every picture asked at once, query r * 8 + o.
        std::vector<uint64_t> queries(n * kOrientations);
        std::vector<uint32_t> firstIds(n * kOrientations);
        constexpr size_t kPicturesAJob = 1 << 14;
        ParallelFor((n + kPicturesAJob - 1) / kPicturesAJob, threads, stop, [&](size_t job) {
            for (size_t r = job * kPicturesAJob; r < std::min(n, (job + 1) * kPicturesAJob); ++r)
                for (int o = 0; o < kOrientations; ++o) {
                    queries[r * kOrientations + size_t(o)] = pictures[r].Hashes[size_t(o)];
                    firstIds[r * kOrientations + size_t(o)] = rank[r] + 1;
                }
        });
        // In order of query: of each picture, its orientations in turn.
        for (const TNearPair& p : index.NearPairs(queries, firstIds, threads, stop))
            take(p.Query / kOrientations, p.Id, int(p.Query % kOrientations));
    }
    if (stop.load()) return out;
    ParallelFor(n, threads, stop, [&](size_t r) {
        std::sort(out[r].begin(), out[r].end(), [](const TCandidate& a, const TCandidate& b) { return a.Picture < b.Picture; });
    });
    return out;
}

std::vector<TSimilarGroup> GroupCandidates(const std::vector<TSimilarPicture>& pictures,
                                           const std::vector<std::vector<TCandidate>>& candidates,
                                           const ConfirmFn& confirm, const std::atomic<bool>& stop) {
    const size_t n = pictures.size();
    // What is known of each pair: each reference in turn takes those of its candidates not yet
    // taken that are alike. The pairs such a grouping would take are asked in batches on the
    // guess that every unasked pair is alike, and the grouping made again until it takes no
    // pair unasked: as each reference asking in turn would group, with the pairs asked at
    // once (a copy is asked once; only a picture turned away is asked again, by the next).
    enum : uint8_t { Unasked, Alike, Unlike };
    std::vector<std::vector<uint8_t>> known(n);
    for (size_t r = 0; r < n; ++r) known[r].assign(candidates[r].size(), confirm ? Unasked : Alike);
    const std::vector<uint32_t> order = ReferenceOrder(pictures);
    std::vector<uint8_t> taken(n);
    std::vector<TSimilarGroup> groups;
    for (;;) {
        if (stop.load()) return {};
        std::fill(taken.begin(), taken.end(), 0);
        groups.clear();
        std::vector<TConfirmRequest> asks;
        for (uint32_t r : order) {
            if (taken[r]) continue;
            taken[r] = 1;
            TSimilarGroup g;
            g.Reference = r;
            g.Members.push_back({r, TOrientation::AsIs});
            TConfirmRequest ask{r, {}, {}};
            for (size_t k = 0; k < candidates[r].size(); ++k) {
                const TCandidate& c = candidates[r][k];
                if (taken[c.Picture] || known[r][k] == Unlike) continue;
                if (known[r][k] == Unasked) ask.Members.push_back(uint32_t(k));
                taken[c.Picture] = 1;
                g.Members.push_back({c.Picture, c.Orientation});
            }
            if (!ask.Members.empty()) asks.push_back(std::move(ask));
            if (g.Members.size() > 1) groups.push_back(std::move(g));
        }
        if (asks.empty()) return groups;
        for (size_t from = 0; from < asks.size() && !stop.load(); from += kConfirmBatch) {
            std::vector<TConfirmRequest> batch(std::make_move_iterator(asks.begin() + std::ptrdiff_t(from)),
                                               std::make_move_iterator(asks.begin() + std::ptrdiff_t(std::min(asks.size(), from + kConfirmBatch))));
            for (auto& q : batch) q.Alike.assign(q.Members.size(), 0);
            confirm(batch);
            for (const auto& q : batch)
                for (size_t m = 0; m < q.Members.size(); ++m) known[q.Reference][q.Members[m]] = q.Alike[m] ? Alike : Unlike;
        }
    }
}

}  // namespace Morvenic
