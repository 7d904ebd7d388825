#pragma once
// Similar pictures grouped so that every member is alike to the group's reference, never by
// a chain of pairs: the reference is the picture with the most pixels (then the oldest), and
// a picture joins the first reference, in that order, whose hash in one of its eight
// orientations lies within the distance of the picture's own hash and whose finer
// comparison confirms it. The candidates are found in an index over the hashes (multi-index
// hashing: the 64 bits cut into parts, one of which lies within a small radius of the
// query's), so that the work grows with the pictures, not their square.
//
// Threads: every function may be called from any thread; GroupSimilar runs on `threads`.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Morvenic {

// The eight ways a picture may have been turned: as it is, turned clockwise by 90, 180 or 270
// degrees, and mirrored left to right, then turned likewise.
enum class TOrientation : uint8_t { AsIs, Turn90, Turn180, Turn270, Mirror, MirrorTurn90, MirrorTurn180, MirrorTurn270 };
constexpr int kOrientations = 8;
// How a group shows it: "" for AsIs, "turned 90°", "mirrored", "mirrored, turned 90°", ...
std::string OrientationText(TOrientation o);
// The n x n grey samples `src` turned as `o` says, into `dst`.
void Orient(const uint8_t* src, int n, TOrientation o, uint8_t* dst);

// The DctHash of each orientation of a 32 x 32 grey picture, in TOrientation's order.
std::array<uint64_t, kOrientations> OrientedHashes(const uint8_t grey32x32[1024]);

// The finer comparison: two 64 x 64 grey pictures, each first brought to one brightness and
// contrast (mean 128, spread 48), compared sample by sample: the share, in thousandths, of
// the samples that differ by more than kFineFar levels. A resized, recompressed or converted
// copy differs a little nearly everywhere and by much almost nowhere (at most 2.7 in the
// labelled set); another page of one layout, another screenshot of one window, or a frame
// where a shape has moved, differs by much where it is another (6.1 at least). A mean of the
// differences, or their largest mean in a block, does not part the two.
constexpr int kFineSide = 64;
constexpr size_t kFineSamples = kFineSide * kFineSide;
constexpr int kFineFar = 30;
void NormaliseFine(uint8_t samples[kFineSamples]);
double FineDistance(const uint8_t a[kFineSamples], const uint8_t b[kFineSamples]);

// The detail comparison, for a pair the finer one accepts whose pictures are of one size once
// turned and either both of a format that keeps every pixel (PNG, BMP, ...) or the very same
// in nine tenths of their tiles or more (screenshots of one screen from one JPEG encoder):
// such pictures are copies only where they are alike in every tile. The pictures grey at up
// to kDetailSide pixels a side, the reference turned as the pair is, each brought to one
// brightness and contrast, compared tile by tile: the largest mean difference of a
// kDetailTile x kDetailTile tile, in levels. Two screenshots of one screen whose small
// low-contrast label alone is other differ by 7.5 or more in the label's tiles (the 64 x 64
// samples blur it away); a copy in another lossless format, or turned, by nothing. A
// recompressed or converted copy differs a little in most tiles, by as much as a label in
// places (a thin coloured line): between such pictures the detail decides nothing.
constexpr int kDetailSide = 512;
constexpr int kDetailTile = 4;
struct TPictureDetail {
    int Width = 0, Height = 0;        // of Grey
    int OwnWidth = 0, OwnHeight = 0;  // the picture's own size
    std::vector<uint8_t> Grey;        // row after row
    bool Lossless = false;            // of a format that keeps every pixel (PNG, BMP, ...; not GIF's palette)
};
// Whether the detail comparison judges the pair: both have a detail, of one own size once
// `reference` is turned as `o` says, both lossless or the very same in nine tiles of ten.
bool DetailDecides(const TPictureDetail& reference, const TPictureDetail& member, TOrientation o);
// The w x h samples averaged into tw x th (tw <= w, th <= h): each the mean of the area it
// covers, a sample cut by its edge counted for the share within. A detail is shrunk so, not
// by each format's reader, so that two copies in other formats are shrunk alike.
std::vector<uint8_t> ShrinkGrey(const uint8_t* src, int w, int h, int tw, int th);
// Pictures up to this side are decoded whole for their detail, then shrunk by ShrinkGrey.
constexpr int kDetailDecodeWhole = 2048;
// `member` against `reference` turned as `o` says; 0 where either has no detail.
double DetailDistance(const TPictureDetail& reference, const TPictureDetail& member, TOrientation o);
// The w x h grey samples `src` turned as `o` says, into `dst` (whose sides are h x w for a
// quarter or three-quarter turn); its width.
int OrientRect(const uint8_t* src, int w, int h, TOrientation o, uint8_t* dst);

struct TSimilarPicture {
    std::array<uint64_t, kOrientations> Hashes{};
    int64_t Pixels = 0;
    int64_t MTimeNs = 0;
};

struct TSimilarMember {
    size_t Picture = 0;
    TOrientation Orientation = TOrientation::AsIs;  // the member is the reference turned so
};
struct TSimilarGroup {
    size_t Reference = 0;
    std::vector<TSimilarMember> Members;  // the reference first, then by picture index
};

// An index over 64-bit hashes: Near gives every hash within `maxBits` of a query. The bits
// are cut into `parts` parts; a hash within maxBits has a part within maxBits / parts bits of
// the query's part (there are not parts parts each with more), so only those buckets are read,
// and of the parts only as many at that full radius as the bits left over allow to lie
// beyond it, plus one; the others within a bit less.
struct TNearPair {
    uint32_t Query, Id;
};
class THashIndex {
public:
    // parts 0: as PartsFor says. At least 3 parts (so that a part's table stays small) and
    // enough that no part is searched beyond 2 bits.
    THashIndex(const std::vector<uint64_t>& hashes, int maxBits, int parts = 0, int threads = 1);
    // The cheapest cut for n hashes: maxBits + 1 parts each searched for its exact value while
    // their buckets stay short (some thousands of hashes at 6 bits), fewer and wider parts
    // searched within a bit or two beyond (4 parts of 16 bits at 6 bits, 3 beyond some
    // millions).
    static int PartsFor(size_t n, int maxBits);
    // Appends to `out` the indexes of the hashes within maxBits of `query`, each once, in
    // ascending order.
    void Near(uint64_t query, std::vector<uint32_t>& out) const;
    // Every query's near hashes at once, on `threads` threads: each pair of a query's index and
    // the index of a hash within maxBits of it that is at least firstIds[query], once, sorted
    // by query, then hash. Many queries cost far less so than each asked alone.
    std::vector<TNearPair> NearPairs(const std::vector<uint64_t>& queries, const std::vector<uint32_t>& firstIds,
                                     int threads, const std::atomic<bool>& stop) const;

private:
    struct Part {
        int shift = 0, bits = 0;
        std::vector<uint32_t> start;  // by part value: where its entries begin
        std::vector<uint64_t> hashes; // sorted by part value
        std::vector<uint32_t> ids;
    };
    std::vector<Part> parts_;
    int maxBits_ = 0, radius_ = 0;
    int wide_ = 0;  // the parts searched within radius_ bits; the others within radius_ - 1
};

// The candidates of each picture as a reference: the pictures after it in reference order
// within MaxBits in some orientation (the first such orientation), each once. `pairwise`
// compares every pair instead of asking the index (for tests and the benchmark beside it).
struct TCandidate {
    uint32_t Picture;
    TOrientation Orientation;
};
std::vector<std::vector<TCandidate>> SimilarCandidates(const std::vector<TSimilarPicture>& pictures, int maxBits,
                                                      int threads, const std::atomic<bool>& stop,
                                                      bool pairwise = false);
// The groups, of two pictures or more: each reference in turn, from the most pixels (then the
// oldest) down, takes those of its candidates not yet in a group that `confirm` finds alike
// (none given: all). A request names a reference and the places in its candidates' list of
// the pairs to judge; confirm sets Alike (1: alike) for each, on the calling thread (using
// threads of its own as it will), for up to kConfirmBatch requests at a time. A pair is asked
// once; a picture is asked again only with another reference once one has turned it away.
struct TConfirmRequest {
    size_t Reference = 0;
    std::vector<uint32_t> Members;
    std::vector<uint8_t> Alike;
};
constexpr size_t kConfirmBatch = 64;
using ConfirmFn = std::function<void(std::vector<TConfirmRequest>& batch)>;
std::vector<TSimilarGroup> GroupCandidates(const std::vector<TSimilarPicture>& pictures,
                                           const std::vector<std::vector<TCandidate>>& candidates,
                                           const ConfirmFn& confirm, const std::atomic<bool>& stop);
// The members of each group as a sorted list, the lists sorted: two groupings compared
// (reached by tests and benchmarks only).
std::vector<std::vector<size_t>> SortedMembers(const std::vector<TSimilarGroup>& groups);

// The reference order: most pixels, then oldest, then first.
std::vector<uint32_t> ReferenceOrder(const std::vector<TSimilarPicture>& pictures);

// Runs fn(i) for i in [0, n) on `threads` threads (the calling one among them), or on the
// calling thread alone where no thread can be started; stops early when `stop` turns true.
void ParallelFor(size_t n, int threads, const std::atomic<bool>& stop, const std::function<void(size_t)>& fn);

}  // namespace Morvenic
