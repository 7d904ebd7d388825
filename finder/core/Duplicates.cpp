#include "finder/core/Duplicates.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <xxhash.h>

#include "finder/core/CacheFolders.h"
#include "finder/core/PreviewSource.h"
#include "finder/core/SimilarGroups.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/OwnTables.h"
#include "platform/core/TextFile.h"

namespace Morvenic {

uint64_t DctHash(const uint8_t grey32x32[1024]) {
    static const auto cosines = [] {
        std::array<std::array<double, 32>, 8> c{};
        for (size_t u = 0; u < 8; ++u)
            for (size_t x = 0; x < 32; ++x) c[u][x] = std::cos(double(2 * x + 1) * double(u) * M_PI / 64.0);
        return c;
    }();
    // The transform of the rows, then of the columns, for the low 8 x 8 only.
    double rows[32][8];
    for (size_t y = 0; y < 32; ++y)
        for (size_t u = 0; u < 8; ++u) {
            double s = 0;
            for (size_t x = 0; x < 32; ++x) s += grey32x32[y * 32 + x] * cosines[u][x];
            rows[y][u] = s;
        }
    double coef[64];
    for (size_t v = 0; v < 8; ++v)
        for (size_t u = 0; u < 8; ++u) {
            double s = 0;
            for (size_t y = 0; y < 32; ++y) s += rows[y][u] * cosines[v][y];
            coef[v * 8 + u] = s;
        }
    double others[63];
    std::copy(coef + 1, coef + 64, others);
    std::nth_element(others, others + 31, others + 63);
    const double median = others[31];
    uint64_t h = 0;
    for (size_t k = 0; k < 64; ++k)
        if (coef[k] > median) h |= uint64_t{1} << k;
    return h;
}

std::optional<uint64_t> PerceptualHash(const uint8_t grey32x32[1024]) {
    double sum = 0, squares = 0;
    for (size_t i = 0; i < 1024; ++i) {
        sum += grey32x32[i];
        squares += double(grey32x32[i]) * grey32x32[i];
    }
    const double mean = sum / 1024;
    if (squares / 1024 - mean * mean < FlatVariance) return std::nullopt;
    return DctHash(grey32x32);
}

int HammingDistance(uint64_t a, uint64_t b) { return std::popcount(a ^ b); }

namespace {

constexpr size_t kEdgeBytes = 4096;          // the head and the tail compared first
constexpr size_t kReadBytes = 256 * 1024;    // one read of the full hash and the comparison

struct Hash128 {
    uint64_t Lo = 0, Hi = 0;
    bool operator==(const Hash128&) const = default;
    bool operator<(const Hash128& o) const { return Hi != o.Hi ? Hi < o.Hi : Lo < o.Lo; }
};

Hash128 ToHash(XXH128_hash_t h) { return {h.low64, h.high64}; }

// What became of one file in the passes.
enum class Fate : uint8_t { Candidate, Unique, Changed, Unreadable };

// Nanoseconds since the epoch, held within what 64 bits take (a file dated past 2262 counts
// as of then; the multiplication would overflow).
int64_t Nanoseconds(const struct timespec& t) {
    constexpr int64_t kBillion = 1000000000;
    constexpr int64_t kLast = INT64_MAX / kBillion - 1, kFirst = INT64_MIN / kBillion + 1;
    const int64_t sec = std::clamp<int64_t>(t.tv_sec, kFirst, kLast);
    return sec * kBillion + t.tv_nsec;
}

bool SameVersion(const struct stat& st, const TDupFile& f) {
    return S_ISREG(st.st_mode) && uint64_t(st.st_dev) == f.Dev && uint64_t(st.st_ino) == f.Ino &&
           int64_t(st.st_size) == f.Size && Nanoseconds(st.st_mtim) == f.MTimeNs &&
           Nanoseconds(st.st_ctim) == f.CTimeNs;
}

// The one look at whether a file is still the version the run took: at its open descriptor
// (in the calling thread's own table where `ownTable`), or (fd < 0) at its host path.
TCompared VersionOf(int fd, const TDupFile& f, bool ownTable = false) {
    struct stat st {};
    const int r = fd < 0 ? ::stat(f.Host.c_str(), &st) : ownTable ? platform::FstatInOwnTable(fd, &st) : ::fstat(fd, &st);
    if (r != 0)
        return fd < 0 && (errno == ENOENT || errno == ENOTDIR) ? TCompared::Gone : TCompared::Unreadable;
    return SameVersion(st, f) ? TCompared::Same : TCompared::Changed;
}

// A file of the run opened for reading: only the regular file it was when looked at, opened
// without blocking (a FIFO put in its place is never waited for). Opened, read and closed on
// one thread, in its own descriptor table where `ownTable` (a reader's, see Readers).
class OpenFile {
public:
    enum class Result { Ok, Changed, Unreadable };
    OpenFile(const TDupFile& f, bool ownTable = false) : own_(ownTable) {
        // Looked at before it is opened: whatever stands at the name now that is not the file
        // looked at first (a device or a FIFO put there through a link) is never opened.
        if (const TCompared before = VersionOf(-1, f); before != TCompared::Same) {
            result_ = before == TCompared::Unreadable ? Result::Unreadable : Result::Changed;
            return;
        }
        constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        fd_ = own_ ? platform::OpenInOwnTable(f.Host.c_str(), kFlags) : ::open(f.Host.c_str(), kFlags);
        if (fd_ < 0) {
            result_ = errno == ENOENT || errno == ENOTDIR ? Result::Changed : Result::Unreadable;
            return;
        }
        const TCompared now = VersionOf(fd_, f, own_);
        result_ = now == TCompared::Same ? Result::Ok : now == TCompared::Changed ? Result::Changed : Result::Unreadable;
        // Read ahead for a file of more than one read of the passes (a smaller one is read whole
        // at once).
        if (result_ == Result::Ok && f.Size > int64_t(2 * kEdgeBytes))
            own_ ? platform::FadviseInOwnTable(fd_, POSIX_FADV_SEQUENTIAL) : ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~OpenFile() {
        if (fd_ >= 0) own_ ? platform::CloseInOwnTable(fd_) : ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    Result Status() const { return result_; }
    // What becomes of a file in the passes that could not be opened as it was.
    Fate Failure() const { return result_ == Result::Changed ? Fate::Changed : Fate::Unreadable; }
    // Reads exactly n bytes at `at` (fewer only at a file that got shorter); -1 on error.
    ssize_t ReadAt(void* buf, size_t n, int64_t at) const {
        size_t done = 0;
        while (done < n) {
            char* to = static_cast<char*>(buf) + done;
            const off_t from = at + int64_t(done);
            ssize_t r = own_ ? platform::PreadInOwnTable(fd_, to, n - done, from) : ::pread(fd_, to, n - done, from);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            done += size_t(r);
        }
        return ssize_t(done);
    }
    // Still the same version after reading it?
    bool Unchanged(const TDupFile& f) const { return VersionOf(fd_, f, own_) == TCompared::Same; }

private:
    const bool own_;
    int fd_ = -1;
    Result result_ = Result::Unreadable;
};

// The hash of an open file's edges; nullopt when they could not be read whole.
std::optional<Hash128> ReadEdges(const OpenFile& file, const TDupFile& f, size_t* bytes) {
    char buf[2 * kEdgeBytes];
    size_t n;
    if (f.Size <= int64_t(2 * kEdgeBytes)) {
        n = size_t(f.Size);
        if (file.ReadAt(buf, n, 0) != ssize_t(n)) return std::nullopt;
    } else {
        n = 2 * kEdgeBytes;
        if (file.ReadAt(buf, kEdgeBytes, 0) != ssize_t(kEdgeBytes) ||
            file.ReadAt(buf + kEdgeBytes, kEdgeBytes, f.Size - int64_t(kEdgeBytes)) != ssize_t(kEdgeBytes))
            return std::nullopt;
    }
    if (bytes) *bytes = n;
    return ToHash(XXH3_128bits(buf, n));
}

}  // namespace

TCompared StillAsCompared(const TDupFile& f) {
    const TCompared now = VersionOf(-1, f);
    if (now != TCompared::Same || !f.Edges) return now;
    OpenFile file(f);  // on the caller's thread, in the process's table
    if (file.Status() != OpenFile::Result::Ok)
        return file.Status() == OpenFile::Result::Changed ? TCompared::Changed : TCompared::Unreadable;
    const std::optional<Hash128> edges = ReadEdges(file, f, nullptr);
    if (!edges) return file.Unchanged(f) ? TCompared::Unreadable : TCompared::Changed;
    return edges->Lo == f.Edges->Lo && edges->Hi == f.Edges->Hi && file.Unchanged(f) ? TCompared::Same
                                                                                      : TCompared::Changed;
}

struct TDuplicateSearch::Impl {
    std::vector<std::string> lines;
    TDupOptions options;
    int threads = 1;
    bool ownTables = false;  // the readers each on a descriptor table of their own

    // Set when the run is made, read-only after: `lines`, `options`, `threads`; `ownTables`
    // is set by the run's thread before its first reader starts.
    // Shared with the run's threads: the stop flag and the progress counters (relaxed: they
    // are read for display only; the outcome is handed over through the jobs' inbox).
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> filesDone{0}, filesTotal{0}, bytesRead{0}, bytesTotal{0};
    std::atomic<TDupPass> pass{TDupPass::Files};
    void Begin(TDupPass p) {
        pass.store(p, std::memory_order_relaxed);
        if (options.PassStarted) options.PassStarted(p);
    }

    // The run's thread only, until the run hands it over as its result. Within a pass the
    // per-file tables (TakeFiles' `looks`, the passes' `fate`, `edge` and `full`) are written
    // at index i only by the one ParallelFor or Readers call that took i, and read by the run's
    // thread once that call has joined its helpers.
    TDupOutcome outcome;

    void Run();
    void Readers(size_t n, const std::function<void(size_t, bool ownTable)>& fn);
    void TakeFiles();
    std::vector<std::vector<size_t>> IdenticalGroups(std::vector<Fate>& fate);
    void Compare(std::vector<size_t> members, bool ownTable, std::vector<Fate>& fate,
                 std::vector<std::vector<size_t>>& out, std::mutex& outLock);
    void SimilarGroups(const std::vector<std::vector<size_t>>& identical);
};

// The passes that open files run on readers, each with a descriptor table of its own where
// the system allows it (OwnTables.h: in the one table of the process, opening and closing a
// small file a reader at a time on every core was most of a run). A reader calls unshare as
// its first act, so that its table is a copy of the process's as it was then (it holds no
// reader's file: each opens its files only in its own table, and every file it opens it
// closes before its next), and ends with its pass. A reader refused its own table (out of
// memory) reads in the process's, as do all of them where the system refuses unshare or the
// run is asked to; the run's own thread then reads too. fn(i, ownTable) runs once for each i
// below n, on the reader that took it.
void TDuplicateSearch::Impl::Readers(size_t n, const std::function<void(size_t, bool)>& fn) {
    if (n == 0) return;
    std::atomic<size_t> next{0};
    auto work = [&](bool ownTable) {
        if (options.ReaderStarted) options.ReaderStarted(ownTable);
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            fn(i, ownTable);
        }
    };
    const size_t wanted = std::min<size_t>(ownTables ? n : n - 1, size_t(std::max(threads, 1) - (ownTables ? 0 : 1)));
    std::vector<std::thread> pool;
    for (size_t t = 0; t < wanted; ++t) {
        try {
            pool.emplace_back([&] { work(ownTables && ::unshare(CLONE_FILES) == 0); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started do the rest
        }
    }
    if (!ownTables || pool.empty()) work(false);
    for (auto& t : pool) t.join();
}

void TDuplicateSearch::Impl::TakeFiles() {
    // Each line is looked at once: the summary line, cut lines and repeated lines name no
    // (new) file. A file reached by two lines (a hard link) is taken once, with its links.
    struct Look {
        enum Kind : uint8_t { NoFile, Special, Unreadable, Regular, Empty, Thumbnail, Tagged } kind = NoFile;
        TDupFile file;
    };
    std::vector<Look> looks(lines.size());
    TCacheFolders caches(options.ThumbnailFolders);
    auto look1 = [&](size_t i, TCacheFolders::LastFolder& last) {
        Look& l = looks[i];
        const std::string& line = lines[i];
        if (!NothingToPreview(line, false).empty()) return;
        auto host = platform::DosToHostExactName(*options.Drives, line);
        if (!host) return;
        struct stat st {};
        if (::stat(host->c_str(), &st) != 0) return;
        if (!S_ISREG(st.st_mode)) {
            l.kind = Look::Special;
            return;
        }
        l.file.Line = line;
        // A cache's file is never a copy to offer, whatever the search listed.
        if (const TCacheKind cache = caches.KindOf(*host, &last); cache != TCacheKind::None) {
            l.kind = cache == TCacheKind::Thumbnails ? Look::Thumbnail : Look::Tagged;
            return;
        }
        // One the user may not read is named now, whether or not a pass would have read it.
        if (::faccessat(AT_FDCWD, host->c_str(), R_OK, AT_EACCESS) != 0) {
            l.kind = Look::Unreadable;
            return;
        }
        l.kind = st.st_size == 0 ? Look::Empty : Look::Regular;
        l.file.Host = std::move(*host);
        l.file.Size = int64_t(st.st_size);
        l.file.MTimeNs = Nanoseconds(st.st_mtim);
        l.file.CTimeNs = Nanoseconds(st.st_ctim);
        l.file.Dev = uint64_t(st.st_dev);
        l.file.Ino = uint64_t(st.st_ino);
    };
    // Lines are taken a run of them at a time, mostly files of one folder (the list's order),
    // so that a folder's files ask the caches' shared memory once.
    constexpr size_t kRun = 64;
    ParallelFor((lines.size() + kRun - 1) / kRun, threads, stop, [&](size_t run) {
        TCacheFolders::LastFolder last;
        for (size_t i = run * kRun; i < std::min(lines.size(), (run + 1) * kRun); ++i) look1(i, last);
    });
    // Lines repeated, and files reached again by another line (device, inode).
    std::unordered_set<std::string_view> seenLines;
    seenLines.reserve(lines.size());
    struct InodeHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
            return std::hash<uint64_t>()(k.second * 0x9E3779B97F4A7C15ull ^ k.first);
        }
    };
    std::unordered_map<std::pair<uint64_t, uint64_t>, size_t, InodeHash> byInode;
    const size_t regular = size_t(std::count_if(looks.begin(), looks.end(), [](const Look& l) { return l.kind == Look::Regular; }));
    byInode.reserve(regular);
    outcome.Files.reserve(regular);
    for (size_t i = 0; i < looks.size(); ++i) {
        Look& l = looks[i];
        if (l.kind == Look::NoFile) {
            ++outcome.NoFile;
            continue;
        }
        if (!seenLines.insert(lines[i]).second) continue;
        if (l.kind == Look::Special) {
            ++outcome.Special;
            continue;
        }
        if (l.kind == Look::Thumbnail || l.kind == Look::Tagged) {
            ++(l.kind == Look::Thumbnail ? outcome.ThumbnailCache : outcome.CacheTagged);
            continue;
        }
        if (l.kind == Look::Unreadable) {
            outcome.Unreadable.push_back(l.file.Line);
            continue;
        }
        if (l.kind == Look::Empty) {
            ++outcome.Empty;
            continue;
        }
        auto [it, isNew] = byInode.try_emplace({l.file.Dev, l.file.Ino}, outcome.Files.size());
        if (!isNew) {
            outcome.Files[it->second].Links.push_back(l.file.Line);
            continue;
        }
        outcome.Files.push_back(std::move(l.file));
    }
    filesTotal.store(outcome.Files.size(), std::memory_order_relaxed);
}

// Compares the files of `members` (same size, same hash) byte for byte: those equal to the
// first form one group; the others are compared among themselves in turn.
void TDuplicateSearch::Impl::Compare(std::vector<size_t> members, bool ownTable, std::vector<Fate>& fate,
                                     std::vector<std::vector<size_t>>& out, std::mutex& outLock) {
    // Every member has the first one's size: no more buffer than one read of it takes.
    const size_t bufBytes = members.empty() ? 0 : size_t(std::min<int64_t>(int64_t(kReadBytes), outcome.Files[members[0]].Size));
    std::vector<char> a(bufBytes), b(bufBytes);
    while (members.size() >= 2 && !stop.load(std::memory_order_relaxed)) {
        const TDupFile& first = outcome.Files[members[0]];
        OpenFile fa(first, ownTable);
        if (fa.Status() != OpenFile::Result::Ok) {
            fate[members[0]] = fa.Failure();
            members.erase(members.begin());
            continue;
        }
        std::vector<size_t> same{members[0]}, rest;
        bool firstFailed = false;
        for (size_t k = 1; k < members.size() && !firstFailed; ++k) {
            const TDupFile& other = outcome.Files[members[k]];
            OpenFile fb(other, ownTable);
            if (fb.Status() != OpenFile::Result::Ok) {
                fate[members[k]] = fb.Failure();
                continue;
            }
            bool equal = true;
            for (int64_t at = 0; at < first.Size && equal; at += int64_t(kReadBytes)) {
                if (stop.load(std::memory_order_relaxed)) return;
                const size_t n = size_t(std::min<int64_t>(int64_t(kReadBytes), first.Size - at));
                ssize_t ra = fa.ReadAt(a.data(), n, at);
                if (ra != ssize_t(n)) {
                    firstFailed = true;
                    break;
                }
                ssize_t rb = fb.ReadAt(b.data(), n, at);
                if (rb != ssize_t(n)) {
                    fate[members[k]] = rb < 0 ? Fate::Unreadable : Fate::Changed;
                    equal = false;
                    break;
                }
                bytesRead.fetch_add(2 * n, std::memory_order_relaxed);
                equal = std::memcmp(a.data(), b.data(), n) == 0;
            }
            if (firstFailed) break;
            if (fate[members[k]] != Fate::Candidate) continue;
            if (!fb.Unchanged(other)) {
                fate[members[k]] = Fate::Changed;
                continue;
            }
            (equal ? same : rest).push_back(members[k]);
        }
        if (firstFailed || !fa.Unchanged(first)) {
            // The first file changed under the comparison: it is left out, the others are
            // compared again among themselves.
            fate[members[0]] = Fate::Changed;
            members.erase(members.begin());
            continue;
        }
        if (same.size() >= 2) {
            std::lock_guard<std::mutex> lock(outLock);
            out.push_back(std::move(same));
        } else {
            fate[members[0]] = Fate::Unique;
        }
        members = std::move(rest);
    }
    for (size_t m : members) fate[m] = Fate::Unique;
}

std::vector<std::vector<size_t>> TDuplicateSearch::Impl::IdenticalGroups(std::vector<Fate>& fate) {
    std::vector<TDupFile>& files = outcome.Files;
    auto retire = [&](size_t i, Fate f) {
        fate[i] = f;
        filesDone.fetch_add(1, std::memory_order_relaxed);
    };
    // The files of `members` still in the running, grouped by size and `hash`: a group of two
    // or more goes on to `into`, a file alone in its group is unique, and a file that changed
    // or could not be read is counted as done.
    auto regroup = [&](const std::vector<size_t>& members, const std::vector<Hash128>& hash,
                       std::vector<std::vector<size_t>>& into) {
        // Sorted by size and hash, then by their place in `members`, so that each group keeps
        // the order of `members`; a group is a run of one key.
        struct Key {
            int64_t Size;
            Hash128 Hash;
            size_t At;
            bool SameAs(const Key& o) const { return Size == o.Size && Hash == o.Hash; }
            bool operator<(const Key& o) const {
                if (Size != o.Size) return Size < o.Size;
                if (!(Hash == o.Hash)) return Hash < o.Hash;
                return At < o.At;
            }
        };
        std::vector<Key> keys;
        keys.reserve(members.size());
        for (size_t k = 0; k < members.size(); ++k) {
            const size_t i = members[k];
            if (fate[i] != Fate::Candidate) {
                filesDone.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            keys.push_back({files[i].Size, hash[i], k});
        }
        std::sort(keys.begin(), keys.end());
        for (size_t from = 0, to; from < keys.size(); from = to) {
            for (to = from + 1; to < keys.size() && keys[to].SameAs(keys[from]);) ++to;
            if (to - from < 2) {
                retire(members[keys[from].At], Fate::Unique);
                continue;
            }
            std::vector<size_t>& group = into.emplace_back();
            group.reserve(to - from);
            for (size_t k = from; k < to; ++k) group.push_back(members[keys[k].At]);
        }
    };
    // Pass 1: sizes. A file of a size no other file has is unique without a read.
    std::vector<std::pair<int64_t, size_t>> bySize(files.size());
    for (size_t i = 0; i < files.size(); ++i) bySize[i] = {files[i].Size, i};
    std::sort(bySize.begin(), bySize.end());
    std::vector<size_t> todo;
    for (size_t from = 0, to; from < bySize.size(); from = to) {
        for (to = from + 1; to < bySize.size() && bySize[to].first == bySize[from].first;) ++to;
        if (to - from < 2) {
            retire(bySize[from].second, Fate::Unique);
        } else {
            for (size_t k = from; k < to; ++k) todo.push_back(bySize[k].second);
        }
    }
    bySize = {};
    std::vector<std::vector<size_t>> groups;

    // Pass 2: the first and last 4 KiB (the whole file when it is no larger than 8 KiB). The
    // files are read in the list's order, folder by folder, as the disk holds them.
    Begin(TDupPass::Edges);
    std::sort(todo.begin(), todo.end());
    uint64_t edgeBytes = 0;
    for (size_t i : todo) edgeBytes += uint64_t(std::min<int64_t>(files[i].Size, 2 * kEdgeBytes));
    bytesTotal.fetch_add(edgeBytes, std::memory_order_relaxed);
    std::vector<Hash128> edge(files.size());
    Readers(todo.size(), [&](size_t k, bool ownTable) {
        const size_t i = todo[k];
        const TDupFile& f = files[i];
        OpenFile file(f, ownTable);
        if (file.Status() != OpenFile::Result::Ok) {
            fate[i] = file.Failure();
            return;
        }
        size_t n = 0;
        const std::optional<Hash128> h = ReadEdges(file, f, &n);
        if (!h) {
            fate[i] = file.Unchanged(f) ? Fate::Unreadable : Fate::Changed;
            return;
        }
        bytesRead.fetch_add(n, std::memory_order_relaxed);
        edge[i] = *h;
    });
    if (stop.load()) return {};
    // Kept with each file, so that the edges can be read again before a copy goes.
    for (size_t i : todo)
        if (fate[i] == Fate::Candidate) files[i].Edges = TEdgeHash{edge[i].Lo, edge[i].Hi};
    groups.clear();
    regroup(todo, edge, groups);

    // Pass 3: the full hash, each file read once, of the groups of three or more files larger
    // than the two edges. Two files go to the comparison at once: it reads each of them once,
    // where a hash first would read them twice. Files no larger than the edges were hashed
    // whole already.
    Begin(TDupPass::Hashes);
    std::vector<std::vector<size_t>> direct, hashed;
    for (auto& g : groups)
        (files[g[0]].Size > int64_t(2 * kEdgeBytes) && g.size() > 2 ? hashed : direct).push_back(std::move(g));
    todo.clear();
    for (auto& g : hashed) todo.insert(todo.end(), g.begin(), g.end());
    uint64_t fullBytes = 0;
    for (size_t i : todo) fullBytes += uint64_t(files[i].Size);
    bytesTotal.fetch_add(fullBytes, std::memory_order_relaxed);
    std::vector<Hash128> full = edge;  // small files: their edge hash covers every byte
    Readers(todo.size(), [&](size_t k, bool ownTable) {
        const size_t i = todo[k];
        const TDupFile& f = files[i];
        OpenFile file(f, ownTable);
        if (file.Status() != OpenFile::Result::Ok) {
            fate[i] = file.Failure();
            return;
        }
        std::vector<char> buf(size_t(std::min<int64_t>(int64_t(kReadBytes), f.Size)));
        XXH3_state_t* state = XXH3_createState();
        XXH3_128bits_reset(state);
        int64_t at = 0;
        bool ok = true;
        while (at < f.Size) {
            if (stop.load(std::memory_order_relaxed)) {
                ok = false;
                break;
            }
            const size_t n = size_t(std::min<int64_t>(int64_t(kReadBytes), f.Size - at));
            ssize_t r = file.ReadAt(buf.data(), n, at);
            if (r != ssize_t(n)) {
                fate[i] = r < 0 && file.Unchanged(f) ? Fate::Unreadable : Fate::Changed;
                ok = false;
                break;
            }
            XXH3_128bits_update(state, buf.data(), n);
            bytesRead.fetch_add(n, std::memory_order_relaxed);
            at += int64_t(n);
        }
        if (ok && !file.Unchanged(f)) {
            fate[i] = Fate::Changed;
            ok = false;
        }
        if (ok) full[i] = ToHash(XXH3_128bits_digest(state));
        XXH3_freeState(state);
    });
    if (stop.load()) return {};
    groups = std::move(direct);
    regroup(todo, full, groups);  // todo holds the files of `hashed`, group after group

    // Pass 4: the bytes themselves. A 128-bit hash that agrees is not proof: two files
    // made to collide would otherwise be called copies, and one of them trashed.
    Begin(TDupPass::Bytes);
    uint64_t compareBytes = 0;
    // Each file after the first is read beside the first: twice its size for each.
    for (auto& g : groups) compareBytes += 2 * uint64_t(files[g[0]].Size) * (g.size() - 1);
    bytesTotal.fetch_add(compareBytes, std::memory_order_relaxed);
    std::vector<std::vector<size_t>> identical;
    std::mutex lock;
    Readers(groups.size(), [&](size_t k, bool ownTable) {
        Compare(groups[k], ownTable, fate, identical, lock);
        filesDone.fetch_add(groups[k].size(), std::memory_order_relaxed);
    });
    if (stop.load()) return {};
    for (auto& g : identical) std::sort(g.begin(), g.end());
    return identical;
}

void TDuplicateSearch::Impl::SimilarGroups(const std::vector<std::vector<size_t>>& identical) {
    std::vector<TDupFile>& files = outcome.Files;
    const size_t n = files.size();
    std::vector<int64_t> idGroup(n, -1);
    for (size_t g = 0; g < identical.size(); ++g)
        for (size_t i : identical[g]) idGroup[i] = int64_t(g);
    Begin(TDupPass::Pictures);
    // One look for each set of identical files (their pictures are the same).
    std::vector<size_t> hashed;
    for (size_t i = 0; i < n; ++i)
        if (idGroup[i] < 0 || identical[size_t(idGroup[i])][0] == i) hashed.push_back(i);
    std::vector<std::optional<TPictureLook>> looks(hashed.size());  // each written by the worker of its index
    ParallelFor(hashed.size(), threads, stop, [&](size_t k) { looks[k] = options.PictureHash(files[hashed[k]], false, stop); });
    if (stop.load()) return;
    auto copiesOf = [&](size_t rep) {
        return idGroup[rep] >= 0 ? identical[size_t(idGroup[rep])] : std::vector<size_t>{rep};
    };
    std::vector<size_t> pictureFile;  // the file each picture of the pass stands for
    std::vector<TSimilarPicture> pictures;
    for (size_t k = 0; k < hashed.size(); ++k) {
        if (!looks[k]) continue;
        for (size_t i : copiesOf(hashed[k])) {
            files[i].PictureHash = looks[k]->Hashes[0];
            files[i].Pixels = looks[k]->Pixels;
        }
        pictureFile.push_back(hashed[k]);
        pictures.push_back({looks[k]->Hashes, looks[k]->Pixels, files[hashed[k]].MTimeNs});
    }
    const TSimilarLimits limits = SimilarLimits(options.Similar);
    const auto candidates = SimilarCandidates(pictures, limits.MaxBits, threads, stop);
    if (stop.load()) return;
    // The finer looks are asked a batch of references at a time and let go after, but for the
    // pictures of a pair found unlike: those are asked again, with another reference.
    std::vector<std::shared_ptr<const TPictureLook>> kept(pictures.size());
    auto alike = [&](const TPictureLook& ref, const TPictureLook& member, TOrientation o) {
        if (ref.Fine.size() != kFineSamples || member.Fine.size() != kFineSamples) return false;
        uint8_t turned[kFineSamples];
        Orient(ref.Fine.data(), kFineSide, o, turned);
        if (FineDistance(member.Fine.data(), turned) > limits.MaxFine) return false;
        return !DetailDecides(ref.Detail, member.Detail, o) || DetailDistance(ref.Detail, member.Detail, o) <= limits.MaxDetail;
    };
    const ConfirmFn confirm = [&](std::vector<TConfirmRequest>& batch) {
        std::vector<size_t> needed;
        for (const TConfirmRequest& q : batch) {
            needed.push_back(q.Reference);
            for (uint32_t m : q.Members) needed.push_back(candidates[q.Reference][m].Picture);
        }
        std::sort(needed.begin(), needed.end());
        needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
        std::vector<std::shared_ptr<const TPictureLook>> looks(needed.size());
        ParallelFor(needed.size(), threads, stop, [&](size_t k) {
            if (kept[needed[k]]) {
                looks[k] = kept[needed[k]];
            } else if (auto look = options.PictureHash(files[pictureFile[needed[k]]], true, stop)) {
                looks[k] = std::make_shared<const TPictureLook>(std::move(*look));
            }
        });
        auto lookOf = [&](size_t p) {
            return looks[size_t(std::lower_bound(needed.begin(), needed.end(), p) - needed.begin())];
        };
        ParallelFor(batch.size(), threads, stop, [&](size_t b) {
            TConfirmRequest& q = batch[b];
            const auto ref = lookOf(q.Reference);
            for (size_t m = 0; m < q.Members.size(); ++m) {
                const TCandidate& c = candidates[q.Reference][q.Members[m]];
                const auto member = lookOf(c.Picture);
                q.Alike[m] = ref && member && alike(*ref, *member, c.Orientation);
            }
        });
        for (const TConfirmRequest& q : batch)
            for (size_t m = 0; m < q.Members.size(); ++m)
                if (!q.Alike[m])
                    for (size_t p : {q.Reference, size_t(candidates[q.Reference][q.Members[m]].Picture)}) kept[p] = lookOf(p);
    };
    const std::vector<TSimilarGroup> similar = GroupCandidates(pictures, candidates, confirm, stop);
    if (stop.load()) return;
    outcome.Groups.clear();
    std::vector<uint8_t> inSimilar(n, 0);
    for (const TSimilarGroup& sg : similar) {
        std::vector<std::pair<size_t, uint8_t>> members;
        for (const TSimilarMember& m : sg.Members)
            for (size_t i : copiesOf(pictureFile[m.Picture])) {
                members.emplace_back(i, uint8_t(m.Orientation));
                inSimilar[i] = 1;
            }
        std::sort(members.begin(), members.end());
        TDupGroup g;
        g.Identical = false;
        g.Reference = copiesOf(pictureFile[sg.Reference])[0];
        for (auto [i, o] : members) {
            g.Files.push_back(i);
            g.Orientations.push_back(o);
        }
        outcome.Groups.push_back(std::move(g));
    }
    // Identical files that joined no similar group stay a group of their own.
    for (const auto& g : identical)
        if (!inSimilar[g[0]]) outcome.Groups.push_back({g, true});
}

void TDuplicateSearch::Impl::Run() {
    ownTables = options.OwnTables && platform::OwnTablesAllowed();
    Begin(TDupPass::Files);
    TakeFiles();
    std::vector<Fate> fate(outcome.Files.size(), Fate::Candidate);
    std::vector<std::vector<size_t>> identical;
    if (!stop.load()) identical = IdenticalGroups(fate);
    if (!stop.load() && options.PictureHash && options.Similar != TSimilarLevel::ExactOnly) {
        SimilarGroups(identical);
    } else {
        for (auto& g : identical) outcome.Groups.push_back({g, true});
    }
    // Files that changed or could not be read are left out of every group.
    for (auto& g : outcome.Groups) {
        EraseFiles(g, [&](size_t i) { return fate[i] == Fate::Changed || fate[i] == Fate::Unreadable; });
        g.WastedBytes = WastedBytes(outcome, g);
    }
    std::erase_if(outcome.Groups, [](const TDupGroup& g) { return g.Files.size() < 2; });
    std::stable_sort(outcome.Groups.begin(), outcome.Groups.end(), [](const TDupGroup& a, const TDupGroup& b) {
        if (a.WastedBytes != b.WastedBytes) return a.WastedBytes > b.WastedBytes;
        return a.Files[0] < b.Files[0];
    });
    for (size_t i = 0; i < fate.size(); ++i) {
        if (fate[i] == Fate::Changed) ++outcome.Changed;
        if (fate[i] == Fate::Unreadable) outcome.Unreadable.push_back(outcome.Files[i].Line);
    }
    outcome.Stopped = stop.load();
    if (outcome.Stopped) outcome.Groups.clear();  // a part of the passes proves nothing
    pass.store(TDupPass::Done, std::memory_order_relaxed);
}

TDuplicateSearch::TDuplicateSearch(std::vector<std::string> lines, TDupOptions options)
    : d_(std::make_shared<Impl>()) {
    d_->lines = std::move(lines);
    d_->options = std::move(options);
    if (!d_->options.Drives) d_->options.Drives = platform::TDriveTable::Current();
    if (d_->options.ThumbnailFolders.empty()) d_->options.ThumbnailFolders = UserThumbnailFolders();
    d_->threads = d_->options.Threads > 0 ? d_->options.Threads
                                          : int(std::max(1u, std::thread::hardware_concurrency()));
}

// The run sees its stop flag at its next read; a pass held in a read that does not answer is
// let go after the jobs' EndWaitMs with the run's state, which it alone then touches.
TDuplicateSearch::~TDuplicateSearch() {
    Stop();
    jobs_.reset();
}

void TDuplicateSearch::Start(std::function<void()> onEnd) {
    MORVENIC_ASSERT(!jobs_);
    jobs_ = std::make_unique<Jobs>(Jobs::Options{1, true, std::move(onEnd)});
    // The run's context is its options, fixed when it was made (held through the run's state).
    jobs_->Submit(std::shared_ptr<const TDupOptions>(d_, &d_->options),
                  [impl = d_](const TDupOptions&, const std::atomic<bool>&) {
                      impl->Run();
                      return std::move(impl->outcome);
                  });
}

void TDuplicateSearch::Stop() { d_->stop.store(true, std::memory_order_relaxed); }

void TDuplicateSearch::Wait() {
    if (!jobs_) return;
    jobs_->Wait();
    Finished();
}

bool TDuplicateSearch::Finished() const {
    if (!outcome_ && jobs_)
        for (auto& done : jobs_->Take()) {
            if (done.Error) std::rethrow_exception(done.Error);
            outcome_ = std::move(done.Value);
        }
    return outcome_.has_value();
}

TDupProgress TDuplicateSearch::Progress() const {
    return {d_->pass.load(std::memory_order_relaxed), d_->filesDone.load(std::memory_order_relaxed), d_->filesTotal.load(std::memory_order_relaxed),
            d_->bytesRead.load(std::memory_order_relaxed), d_->bytesTotal.load(std::memory_order_relaxed)};
}

const TDupOutcome& TDuplicateSearch::Outcome() const {
    static const TDupOutcome none;
    return Finished() ? *outcome_ : none;
}

TDupOutcome FindDuplicates(std::vector<std::string> lines, TDupOptions options) {
    TDuplicateSearch run(std::move(lines), std::move(options));
    run.Start();
    run.Wait();
    return run.Outcome();
}

void EraseFiles(TDupGroup& group, const std::function<bool(size_t file)>& gone) {
    size_t kept = 0;
    for (size_t k = 0; k < group.Files.size(); ++k) {
        if (gone(group.Files[k])) continue;
        group.Files[kept] = group.Files[k];
        if (k < group.Orientations.size()) group.Orientations[kept] = group.Orientations[k];
        ++kept;
    }
    group.Files.resize(kept);
    if (group.Orientations.size() > kept) group.Orientations.resize(kept);
}

TSimilarLimits SimilarLimits(TSimilarLevel level) {
    switch (level) {
    case TSimilarLevel::ExactOnly: return {-1, 0};
    // Measured on the labelled set (bench/run-similar.sh --distances): a copy is at most 4
    // bits and 2.7 thousandths from its original, two distinct pictures whose hashes lie
    // within 16 bits at least 6.1 thousandths apart, but for screenshots whose small label
    // alone is other (0.0 thousandths); those differ in detail by 7.5 levels or more ("5"
    // and "6"), a lossless copy in another format or turned by nothing.
    case TSimilarLevel::VeryClose: return {6, 4.0, 3.0};
    case TSimilarLevel::Close: return {10, 8.0, 4.0};
    }
    return {};
}

uint64_t WastedBytes(const TDupOutcome& outcome, const TDupGroup& group) {
    int64_t total = 0, largest = 0;
    for (size_t i : group.Files) {
        total += outcome.Files[i].Size;
        largest = std::max(largest, outcome.Files[i].Size);
    }
    return uint64_t(total - largest);
}

std::string GroupHeading(const TDupOutcome& outcome, const TDupGroup& group) {
    const size_t n = group.Files.size();
    if (!group.Identical) return std::to_string(n) + " similar pictures";
    return std::to_string(n) + " identical files of " + FileSizeText(outcome.Files[group.Files[0]].Size) + " each";
}

std::vector<std::string> CachesLeftOut(const TDupOutcome& o) {
    std::vector<std::string> out;
    auto files = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    if (o.ThumbnailCache)
        out.push_back(files(o.ThumbnailCache) + " of the desktop's thumbnail cache " +
                      (o.ThumbnailCache == 1 ? "was" : "were") + " left out: a cache holds no copies.");
    if (o.CacheTagged)
        out.push_back(files(o.CacheTagged) + " in folders tagged as caches (CACHEDIR.TAG) " +
                      (o.CacheTagged == 1 ? "was" : "were") + " left out: a cache holds no copies.");
    return out;
}

void WriteDuplicateReport(const std::string& dosPath, const TDupOutcome& outcome, bool hostPaths) {
    platform::TTextWriter out(dosPath, platform::TTextWriter::Errors::Stream);
    bool firstGroup = true;
    for (const TDupGroup& g : outcome.Groups) {
        if (!firstGroup) out.WriteLine("");
        firstGroup = false;
        out.WriteLine(GroupHeading(outcome, g));
        for (size_t i : g.Files) out.WriteLine(hostPaths ? outcome.Files[i].Host : outcome.Files[i].Line);
    }
    out.Close();
}

}  // namespace Morvenic
