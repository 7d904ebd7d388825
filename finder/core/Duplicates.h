#pragma once
// Finding the copies among the files of a list, without any window: identical files (byte
// for byte) and, where the caller hands a picture hash, similar pictures.
//
// Identical files are found in narrowing passes, so that most files are never read whole:
// files of one size; of those, files whose first and last 4 KiB agree; of those, where three
// or more are left, files whose full XXH3-128 hash agrees; and before two files are called
// identical their bytes are compared. Each pass runs on every core. A file is read whole at
// most once for its hash (the comparison reads it again, mostly from the page cache the hash
// just filled); two files left after their edges go to the comparison without a hash, which
// would only make each of them read twice.
//
// The work runs on threads of its own and is handed everything it needs when it is made (the
// lines, the drive table they are read on, its options): it reads no state of the window and
// no process-wide table from its threads. Only
// regular files are opened, never blocking, so a FIFO or device in the list is never read.
// A file whose size or modification time changes between the passes, or that vanishes, is
// left out and counted.
//
// Memory: some 320 bytes a file kept in the outcome (a TDupFile of 176 bytes, the text of its
// line and its host path, its place in a group), as bench/run-duplicates.sh measures it with
// lines of 25 and host paths of 55 bytes. While the passes run, their tables (the lines seen,
// the inodes, the sizes, the edge and full hashes) add a few hundred bytes a file, and each
// worker holds a read buffer of the file's size, at most 256 KiB, while it hashes, and two
// while it compares.
//
// Threads: a TDuplicateSearch is made, asked and ended by one thread (the window's); the run
// is a job of the background-job component (platform/core/BackgroundJobs.h), its context the
// options it was made with; its PictureHash, PassStarted and ReaderStarted run on the run's
// threads. The readers that open files each work in a descriptor table of their own
// (platform/core/OwnTables.h) where the system allows it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "finder/core/SimilarGroups.h"
#include "platform/core/BackgroundJobs.h"

namespace platform {
class TDriveTable;
}

namespace Morvenic {

// The XXH3-128 of a file's first and last 4 KiB (of the whole file up to 8 KiB).
struct TEdgeHash {
    uint64_t Lo = 0, Hi = 0;
    bool operator==(const TEdgeHash&) const = default;
};

struct TDupFile {
    std::string Line;   // the list line (DOS path)
    std::string Host;   // the host file it names
    int64_t Size = 0;
    int64_t MTimeNs = 0;  // modification time, nanoseconds since the epoch
    int64_t CTimeNs = 0;  // change time: a rewrite in place that keeps size and mtime moves it
    uint64_t Dev = 0;
    uint64_t Ino = 0;
    std::optional<TEdgeHash> Edges;  // set for every file the edge pass read
    int64_t Pixels = 0;              // width x height where the picture pass decoded it; 0: not known
    // Other lines of the list that name this same file (hard links, or a link to it): one
    // file on the disk, so never a copy of itself; trashing one of them frees nothing.
    std::vector<std::string> Links;
    std::optional<uint64_t> PictureHash;  // the picture's hash as it is, when similar pictures were asked for
};

struct TDupGroup {
    std::vector<size_t> Files;  // indexes into TDupOutcome::Files, in list order
    bool Identical = true;      // false: similar pictures joined it
    // Of a similar group: the picture every other is alike to (the most pixels, then the
    // oldest), and how each file is turned from it (as Files; 0 = as it is, see
    // TOrientation in finder/core/SimilarGroups.h).
    size_t Reference = SIZE_MAX;
    std::vector<uint8_t> Orientations;
    // Bytes freed by keeping one file of the group: the sum of all but the largest file.
    uint64_t WastedBytes = 0;
};

// The passes of a run, in their order.
enum class TDupPass : uint8_t { Files, Edges, Hashes, Bytes, Pictures, Done };

struct TDupProgress {
    TDupPass Pass = TDupPass::Files;
    uint64_t FilesDone = 0;   // files whose every pass is over
    uint64_t FilesTotal = 0;  // files of the list that were looked at
    uint64_t BytesRead = 0;   // bytes read so far (heads, tails, hashes, comparisons)
    uint64_t BytesTotal = 0;  // the bytes of the files that had to be hashed (grows as the passes narrow)
};

struct TDupOutcome {
    std::vector<TDupFile> Files;   // every file taken, groups point into it
    std::vector<TDupGroup> Groups; // most wasted space first
    std::vector<std::string> Unreadable;  // lines whose file could not be opened or read
    uint64_t Changed = 0;   // files that changed or vanished during the run: left out
    uint64_t Special = 0;   // lines naming no regular file (FIFO, device, folder): never opened
    uint64_t NoFile = 0;    // lines naming no file at all (the summary line, cut lines, gone)
    uint64_t Empty = 0;     // zero-byte files: nothing to gain from them, never grouped
    // Files of a cache, never offered as copies (finder/core/CacheFolders.h): in the desktop's
    // thumbnail cache, and in a folder tagged with a CACHEDIR.TAG or below one.
    uint64_t ThumbnailCache = 0;
    uint64_t CacheTagged = 0;
    bool Stopped = false;
};

// What the similar pass knows of a picture: the perceptual hash of each of its eight
// orientations (OrientedHashes), its pixel count and, when `fine` is asked, its 64 x 64 grey
// samples brought to one brightness and contrast (NormaliseFine) and its detail (the picture
// itself grey at up to kDetailSide a side: DetailDistance). nullopt when it cannot be
// had (not decodable, or of one colour). Called on worker threads; `stop` turns true when the
// run is stopped. The fine looks are asked only for pictures that have a candidate, a few
// at a time; a look without detail is judged on its 64 x 64 samples alone.
struct TPictureLook {
    std::array<uint64_t, 8> Hashes{};
    int64_t Pixels = 0;
    std::vector<uint8_t> Fine;
    TPictureDetail Detail;
};
using PictureHashFn = std::function<std::optional<TPictureLook>(const TDupFile& file, bool fine,
                                                                const std::atomic<bool>& stop)>;

// How close two pictures must be to be called alike: at most MaxBits of their hashes' 64
// bits apart (in one of the eight orientations), at most MaxFine apart in the finer
// comparison (FineDistance) and at most MaxDetail in the detail comparison (DetailDistance).
// Measured on the labelled set of tests/finder/LabelledSet.h.
enum class TSimilarLevel : uint8_t { ExactOnly, VeryClose, Close };
struct TSimilarLimits {
    int MaxBits = 0;
    double MaxFine = 0;
    double MaxDetail = 0;
};
TSimilarLimits SimilarLimits(TSimilarLevel level);

struct TDupOptions {
    int Threads = 0;  // 0: one a core
    // The drive table the lines are read on; not given: the one current when the run is made.
    std::shared_ptr<const platform::TDriveTable> Drives;
    // The host folders of the desktop's thumbnail cache; not given: this user's, read when the
    // run is made (any user's ~/.cache/thumbnails is left out as well).
    std::vector<std::string> ThumbnailFolders;
    // Set: similar pictures too, as close as Similar says.
    PictureHashFn PictureHash;
    TSimilarLevel Similar = DefaultSimilar;
    // Called on the run's thread as each pass starts (a window shows it; tests act there).
    std::function<void(TDupPass)> PassStarted;
    // The readers of the passes that open files each work in a descriptor table of their own
    // where the system allows it (finder/core/Duplicates.cpp says why); false: in the
    // process's one table, as where the system refuses it (tests and benchmarks run both).
    bool OwnTables = true;
    // Called on each reader's thread as it starts, with whether it works in a table of its own.
    std::function<void(bool ownTable)> ReaderStarted;
    // The level that makes no false group on the labelled set.
    static constexpr TSimilarLevel DefaultSimilar = TSimilarLevel::VeryClose;
};

// The 64-bit perceptual hash of a grey picture shrunk to 32 x 32 samples (row after row):
// of its two-dimensional cosine transform, the 8 x 8 lowest frequencies, bit 8 * v + u set
// when coefficient (u, v) lies above the median of the 63 besides the mean. Resizing and
// recompressing change the low frequencies little; brightness changes only the mean.
uint64_t DctHash(const uint8_t grey32x32[1024]);

// The hash a picture is compared by: DctHash, or nullopt for a picture of one colour, or
// nearly (a blank page, a black frame: its samples vary by less than FlatVariance). Such a
// picture has no shapes to keep: its bits would be rounding noise, and two different ones
// would pass as alike; only its identical copies are grouped with it.
constexpr double FlatVariance = 4.0;  // a spread of 2 grey levels in 255
std::optional<uint64_t> PerceptualHash(const uint8_t grey32x32[1024]);
int HammingDistance(uint64_t a, uint64_t b);

// Whether the file is still the one the run compared: the same device, inode, size,
// modification and change time at its host path, and where the run read its edges, the same
// edges read again (a file put in its place, or changed in place, is no copy).
enum class TCompared : uint8_t { Same, Changed, Gone, Unreadable };
TCompared StillAsCompared(const TDupFile& f);

// One run over a list's lines. Lines naming no file and repeated lines are passed over.
class TDuplicateSearch {
public:
    TDuplicateSearch(std::vector<std::string> lines, TDupOptions options);
    // Stops the run and waits for its end, at most the jobs' EndWaitMs.
    ~TDuplicateSearch();
    TDuplicateSearch(const TDuplicateSearch&) = delete;
    TDuplicateSearch& operator=(const TDuplicateSearch&) = delete;

    // Once. `onEnd` runs on the run's thread once its outcome waits to be taken (done or
    // stopped): a wake that carries nothing.
    void Start(std::function<void()> onEnd = {});
    void Stop();
    // Waits for the run's end however long it takes: for the command line and tests only.
    void Wait();
    // Takes the outcome once the run has handed it over.
    bool Finished() const;
    TDupProgress Progress() const;
    // After Finished: the groups and what was left out (empty before).
    const TDupOutcome& Outcome() const;

private:
    struct Impl;
    using Jobs = platform::TBackgroundJobs<TDupOptions, TDupOutcome>;
    std::shared_ptr<Impl> d_;  // shared with the run's thread, which may outlive this
    std::unique_ptr<Jobs> jobs_;
    mutable std::optional<TDupOutcome> outcome_;  // taken from the jobs' inbox
};

// The same run on the calling thread's behalf, to its end.
TDupOutcome FindDuplicates(std::vector<std::string> lines, TDupOptions options = {});

// Takes the files `gone` says out of a group, with their orientations.
void EraseFiles(TDupGroup& group, const std::function<bool(size_t file)>& gone);

// The bytes keeping one file of the group frees: all but the largest file.
uint64_t WastedBytes(const TDupOutcome& outcome, const TDupGroup& group);

// A group's heading in reports: "3 identical files of 1.2 MB each" or "4 similar pictures".
std::string GroupHeading(const TDupOutcome& outcome, const TDupGroup& group);

// What the run left out as caches, a sentence each ("12 files of the desktop's thumbnail
// cache were left out: a cache holds no copies."); empty when it left none out.
std::vector<std::string> CachesLeftOut(const TDupOutcome& outcome);

// Writes the groups as a text report: a heading line for each group, then one path a line
// (DOS paths, or host paths), a blank line between groups; whole or not at all.
void WriteDuplicateReport(const std::string& dosPath, const TDupOutcome& outcome, bool hostPaths = false);

}  // namespace Morvenic
