// The result list. Lines live in a chunked arena, each as a record of the walk's batches (a
// 4-byte length and its bytes), in blocks of its own or blocks taken over from a batch; the
// list itself is an array of pointers into it (8 bytes a line), kept in case-ignored order.
// Lines added inside BeginUpdate/EndUpdate wait in a second array, as runs already sorted
// (batches a walk sorted) and lines to sort, and are merged once at EndUpdate, so a million
// lines cost one sort or merge, not a million insertions.
#include "finder/core/ResultList.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "platform/core/DriveWalk.h"
#include "platform/core/Error.h"
#include "platform/core/MemoryBound.h"

namespace Morvenic {

namespace {

// A line as stored: a walk batch's record.
using LineRef = platform::TWalkBatch::TLineRef;

inline uint32_t LenOf(LineRef p) { return static_cast<uint32_t>(platform::TWalkBatch::LineOf(p).size()); }
inline const char* TextOf(LineRef p) { return platform::TWalkBatch::LineOf(p).data(); }

inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Case-ignored byte order (A-Z folded to a-z, so digits come before letters); lines that
// differ only in case fall back to their bytes so that the order is total.
inline int CompareLines(const char* a, size_t na, const char* b, size_t nb) {
    size_t n = std::min(na, nb), i = 0;
    for (;;) {
        // Bytes that are equal are equal folded: the shared start of two paths (often most
        // of them) is passed over eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                if constexpr (std::endian::native == std::endian::little)
                    i += static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
                break;
            }
            i += 8;
        }
        if (i >= n) break;
        unsigned char ca = Fold(static_cast<unsigned char>(a[i]));
        unsigned char cb = Fold(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
    }
    if (na != nb) return na < nb ? -1 : 1;
    int c = std::memcmp(a, b, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct LineLess {
    bool operator()(LineRef a, LineRef b) const {
        return CompareLines(TextOf(a), LenOf(a), TextOf(b), LenOf(b)) < 0;
    }
};

// Blocks of 1 MiB (or one line's size when larger); never reallocated, so pointers stay.
class Arena {
public:
    LineRef Store(std::string_view s) {
        if (s.size() > UINT32_MAX - sizeof(uint32_t)) throw std::bad_alloc();
        size_t need = platform::TWalkBatch::RecordBytes(s.size());
        if (blocks_.empty() || used_ + need > cap_) {
            const size_t cap = NextBlock(need);
            blocks_.push_back(std::unique_ptr<char[]>(new char[cap]));
            cap_ = cap;
            used_ = 0;
            bytes_ += cap;
        }
        char* p = blocks_.back().get() + used_;
        platform::TWalkBatch::WriteRecord(p, s);
        used_ += need;
        return p;
    }
    // Room to take over `count` blocks without failing.
    void ReserveAdopted(size_t count) {
        if (adopted_.size() + count > adopted_.capacity())
            adopted_.reserve(std::max(adopted_.size() + count, adopted_.capacity() * 2));
    }
    // Takes over blocks that hold records (room for them reserved: cannot fail).
    void Adopt(std::vector<std::unique_ptr<char[]>>&& blocks, size_t bytes) noexcept {
        for (auto& b : blocks) adopted_.push_back(std::move(b));
        bytes_ += bytes;
    }
    // Bytes a new block for a line of `size` bytes would take; 0 when it fits the last one.
    size_t BlockNeeded(size_t size) const {
        const size_t need = sizeof(uint32_t) + size;
        return !blocks_.empty() && used_ + need <= cap_ ? 0 : NextBlock(need);
    }
    void Clear() {
        blocks_.clear();
        blocks_.shrink_to_fit();
        adopted_.clear();
        adopted_.shrink_to_fit();
        used_ = cap_ = bytes_ = 0;
    }
    size_t Bytes() const { return bytes_ + (blocks_.capacity() + adopted_.capacity()) * sizeof(blocks_[0]); }

private:
    // The first block small (a list of lines the walk's blocks hold needs few of its own,
    // the summary line), then doubling up to kBlock.
    size_t NextBlock(size_t need) const {
        return std::max(need, blocks_.empty() ? kFirstBlock : std::min(kBlock, cap_ * 2));
    }
    static constexpr size_t kFirstBlock = size_t(4) << 10;
    static constexpr size_t kBlock = size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<char[]>> adopted_;  // taken over from batches, full
    size_t used_ = 0, cap_ = 0, bytes_ = 0;
};

// Room held back for the moment the list runs out of memory: it is let go then, so that
// the view can still lay the lines out (a few bytes each) and the refusal be shown. Only
// address space: its pages are never touched, so it costs no resident memory.
class Reserve {
public:
    // Keeps room for the view of up to a quarter more than `lines` lines; raises bad_alloc
    // when it cannot.
    void Grow(size_t lines) {
        if (lines < nextAt_) return;
        const size_t upTo = lines + lines / 4;
        block_.reset();
        block_.reset(new char[kBase + kPerLine * upTo]);
        nextAt_ = upTo;
    }
    void Release() {
        block_.reset();
        nextAt_ = SIZE_MAX;  // none again until the list is cleared
    }
    void Reset() {
        block_.reset();
        nextAt_ = kFrom;
    }

private:
    static constexpr size_t kFrom = 65536;          // small lists need none
    static constexpr size_t kBase = size_t(128) << 20;
    // The view's layout takes some 12 bytes a line, and the toolkit a little more to show
    // the refusal.
    static constexpr size_t kPerLine = 24;
    std::unique_ptr<char[]> block_;
    size_t nextAt_ = kFrom;
};

// A merge takes a thread (up to kMergeThreads) for each this many lines: starting one costs
// some tens of microseconds, merging as many lines a few milliseconds.
constexpr size_t kLinesASlice = 1 << 13;
constexpr unsigned kMergeThreads = 8;

// One k-way merge of sorted ranges of an array into `out`: a tournament whose leaves are the
// ranges and whose nodes each hold the range whose next line comes first below them (the
// earlier range when equal), so that the root names the next line and one comparison a
// level replays the way up from the range it came from.
struct Tournament {
    std::vector<size_t> pos, end;  // each range's next line and end; past the ranges, empty
    std::vector<uint32_t> tree;    // tree[leaves + r] is range r
    size_t leaves = 1;
    LineRef* out = nullptr;

    // Room for `k` ranges (all the allocation a merge does).
    void Prepare(size_t k) {
        leaves = 1;
        while (leaves < k) leaves *= 2;
        pos.assign(leaves, 0);
        end.assign(leaves, 0);
        tree.resize(2 * leaves);
    }
    void Merge(const std::vector<LineRef>& lines) {
        const LineLess less;
        auto first = [&](uint32_t a, uint32_t b) {
            if (pos[a] == end[a]) return b;
            if (pos[b] == end[b]) return a;
            return less(lines[pos[b]], lines[pos[a]]) ? b : a;
        };
        size_t total = 0;
        for (size_t r = 0; r < leaves; ++r) {
            tree[leaves + r] = static_cast<uint32_t>(r);
            total += end[r] - pos[r];
        }
        // The lines lie scattered over the batches' blocks, and a miss a line is most of a
        // merge's time: each range's line after its head is asked for as the head moves on,
        // turns before it is compared.
        auto ahead = [&](size_t r) {
            if (pos[r] + 1 < end[r]) __builtin_prefetch(lines[pos[r] + 1]);
        };
        for (size_t r = 0; r < leaves; ++r) {
            if (pos[r] < end[r]) __builtin_prefetch(lines[pos[r]]);
            ahead(r);
        }
        for (size_t n = leaves - 1; n >= 1; --n) tree[n] = first(tree[2 * n], tree[2 * n + 1]);
        for (size_t o = 0; o < total; ++o) {
            const uint32_t w = tree[1];
            out[o] = lines[pos[w]++];
            ahead(w);
            for (size_t n = (leaves + w) / 2; n >= 1; n /= 2) tree[n] = first(tree[2 * n], tree[2 * n + 1]);
        }
    }
};

}  // namespace

struct TResultList::Impl {
    Arena arena;
    Reserve reserve;
    std::vector<LineRef> shown;    // settled lines, in list order
    std::vector<LineRef> pending;  // lines added during an update, in arrival order
    std::vector<size_t> runs;      // ends of the runs of `pending` that SortWaiting ordered
    bool sorted = false;
    int updates = 0;
    size_t capacity = TResultList::MaxLines;
    TResultListListener* listener = nullptr;
    std::function<int64_t()> headroom = platform::MemoryHeadroom;

    // Whether `more` bytes may be taken and still leave room to show every line.
    bool MemoryAllows(size_t more) const {
        if (more == 0 || !headroom) return true;
        const int64_t lines = static_cast<int64_t>(shown.size() + pending.size());
        const int64_t need = static_cast<int64_t>(more) + TResultList::MemoryMarginBytes +
                             lines * TResultList::MemoryBytesPerLine;
        return headroom() >= need;
    }
    // What adding a line of `size` bytes to `lines` takes beyond what is held.
    size_t Growth(const std::vector<LineRef>& lines, size_t size, size_t newCapacity) const {
        size_t more = arena.BlockNeeded(size);
        if (lines.size() == lines.capacity()) more += newCapacity * sizeof(LineRef);
        return more;
    }
    [[noreturn]] void Refuse() {
        reserve.Release();  // the list is shown as it is now
        throw platform::EPlatformError("Unable to insert a line");
    }

    void Settle() {
        if (pending.empty()) return;
        // Room for the merge before the view is told anything, so that running out leaves it
        // as it was (the lines stay waiting).
        if (!shown.empty() || !sorted) {
            // The larger array and, for a merge, its buffer of as many pointers again.
            const size_t total = shown.size() + pending.size();
            const size_t more = (total > shown.capacity() ? total : 0) + (sorted ? total : 0);
            if (!MemoryAllows(more * sizeof(LineRef))) Refuse();
            try {
                shown.reserve(shown.size() + pending.size());
            } catch (const std::bad_alloc&) {
                reserve.Release();
                throw platform::EPlatformError("Unable to insert a line");
            }
        }
        if (listener) listener->AboutToReset();
        if (sorted && !runs.empty()) {
            SortRun();
            MergeRuns();
        } else if (sorted) {
            // Lines that come in order (a saved log) need only the check.
            if (!std::is_sorted(pending.begin(), pending.end(), LineLess()))
                std::sort(pending.begin(), pending.end(), LineLess());
        }
        if (sorted) {
            if (shown.empty()) {
                shown.swap(pending);
            } else {
                size_t mid = shown.size();
                shown.insert(shown.end(), pending.begin(), pending.end());
                std::inplace_merge(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(mid), shown.end(),
                                   LineLess());
            }
        } else {
            shown.insert(shown.end(), pending.begin(), pending.end());
        }
        pending.clear();
        pending.shrink_to_fit();
        runs.clear();
        if (listener) listener->Reset();
    }

    // Orders the lines that arrived since the last run as one more run.
    void SortRun() {
        const size_t from = runs.empty() ? 0 : runs.back();
        if (pending.size() <= from) return;
        std::sort(pending.begin() + static_cast<std::ptrdiff_t>(from), pending.end(), LineLess());
        runs.push_back(pending.size());
    }

    // Merges the runs into one: a k-way merge over a tournament of the runs' heads (a
    // comparison a level, log2 of the runs a line), into an array of its own; many lines
    // are cut into slices by lines sampled from every run and the slices merged on threads
    // of their own. Where the room cannot be had, neighbouring runs are merged in place, two
    // at a time.
    void MergeRuns() {
        if (runs.size() <= 1) return;
        const size_t k = runs.size(), total = pending.size();
        const size_t bySize = std::max<size_t>(1, total / kLinesASlice);
        const auto slices = static_cast<unsigned>(
            std::min<size_t>(bySize, std::clamp(std::thread::hardware_concurrency(), 1u, kMergeThreads)));
        std::vector<LineRef> out;
        std::vector<Tournament> parts;
        try {
            out.resize(total);
            std::vector<LineRef> cuts = Cuts(slices);
            parts.resize(cuts.size() + 1);
            for (Tournament& t : parts) t.Prepare(k);
            for (size_t r = 0; r < k; ++r) {
                const auto from = pending.begin() + static_cast<std::ptrdiff_t>(r == 0 ? 0 : runs[r - 1]);
                const auto to = pending.begin() + static_cast<std::ptrdiff_t>(runs[r]);
                // A slice takes the lines from its cut (included) to the next (excluded): each
                // cut's place in the run ends one slice and starts the next, looked for once.
                auto at = from;
                parts[0].pos[r] = static_cast<size_t>(from - pending.begin());
                for (size_t c = 0; c < cuts.size(); ++c) {
                    at = std::lower_bound(at, to, cuts[c], LineLess());
                    parts[c].end[r] = parts[c + 1].pos[r] = static_cast<size_t>(at - pending.begin());
                }
                parts[cuts.size()].end[r] = static_cast<size_t>(to - pending.begin());
            }
        } catch (const std::bad_alloc&) {
            MergeRunsInPlace();
            return;
        }
        LineRef* at = out.data();
        for (Tournament& t : parts) {
            t.out = at;
            for (size_t r = 0; r < k; ++r) at += t.end[r] - t.pos[r];
        }
        std::vector<std::thread> threads;
        size_t here = 0;  // slices from here on are merged on this thread
        for (here = 1; here < parts.size(); ++here) {
            try {
                threads.emplace_back([this, &t = parts[here]] { t.Merge(pending); });
            } catch (const std::exception&) {
                break;  // no more threads: the rest here
            }
        }
        parts[0].Merge(pending);
        for (; here < parts.size(); ++here) parts[here].Merge(pending);
        for (std::thread& t : threads) t.join();
        pending.swap(out);  // the merged lines, in an array of their size
        runs.assign(1, total);
    }

    // Up to `slices` - 1 lines that cut the waiting lines into slices of about the same size:
    // quantiles of lines sampled evenly from every run.
    std::vector<LineRef> Cuts(unsigned slices) const {
        std::vector<LineRef> cuts;
        if (slices <= 1) return cuts;
        const size_t stride = std::max<size_t>(1, pending.size() / (size_t(slices) * 64));
        std::vector<LineRef> sample;
        for (size_t r = 0, from = 0; r < runs.size(); from = runs[r++])
            for (size_t i = from + stride / 2; i < runs[r]; i += stride) sample.push_back(pending[i]);
        std::sort(sample.begin(), sample.end(), LineLess());
        for (unsigned s = 1; s < slices && !sample.empty(); ++s) {
            const LineRef c = sample[sample.size() * s / slices];
            if (cuts.empty() || LineLess()(cuts.back(), c)) cuts.push_back(c);
        }
        return cuts;
    }

    void MergeRunsInPlace() {
        auto at = [this](size_t i) { return pending.begin() + static_cast<std::ptrdiff_t>(i); };
        while (runs.size() > 1) {
            std::vector<size_t> merged;
            size_t begin = 0;
            for (size_t i = 0; i < runs.size(); i += 2) {
                if (i + 1 < runs.size()) {
                    std::inplace_merge(at(begin), at(runs[i]), at(runs[i + 1]), LineLess());
                    begin = runs[i + 1];
                } else {
                    begin = runs[i];
                }
                merged.push_back(begin);
            }
            runs.swap(merged);
        }
    }
};

TResultList::TResultList() : d_(std::make_unique<Impl>()) {}
TResultList::~TResultList() = default;

void TResultList::Clear() {
    if (d_->listener) d_->listener->AboutToReset();
    d_->shown.clear();
    d_->shown.shrink_to_fit();
    d_->pending.clear();
    d_->pending.shrink_to_fit();
    d_->runs.clear();
    d_->arena.Clear();
    d_->reserve.Reset();
    if (d_->listener) d_->listener->Reset();
}

int TResultList::Add(std::string_view line) {
    // Running out of room (or memory) is the list refusing a line.
    if (d_->shown.size() + d_->pending.size() >= d_->capacity) d_->Refuse();
    {
        const auto& lines = d_->updates > 0 ? d_->pending : d_->shown;
        const size_t grown = d_->updates > 0 ? std::max<size_t>(1, lines.capacity() * 2) : lines.size() * 2 + 16;
        if (!d_->MemoryAllows(d_->Growth(lines, line.size(), grown))) d_->Refuse();
    }
    try {
        d_->reserve.Grow(d_->shown.size() + d_->pending.size() + 1);
        if (d_->updates > 0) {
            // Room first (the array grows by doubling), then the text: a failure leaves no trace.
            d_->pending.push_back(nullptr);
            try {
                d_->pending.back() = d_->arena.Store(line);
            } catch (...) {
                d_->pending.pop_back();
                throw;
            }
            return static_cast<int>(d_->shown.size() + d_->pending.size() - 1);
        }
        size_t row = d_->shown.size();
        if (d_->sorted) {
            auto it = std::upper_bound(
                d_->shown.begin(), d_->shown.end(), line, [](std::string_view s, LineRef r) {
                    return CompareLines(s.data(), s.size(), TextOf(r), LenOf(r)) < 0;
                });
            row = static_cast<size_t>(it - d_->shown.begin());
        }
        if (d_->shown.size() == d_->shown.capacity()) d_->shown.reserve(d_->shown.size() * 2 + 16);
        LineRef ref = d_->arena.Store(line);
        if (d_->listener) d_->listener->AboutToInsert(static_cast<int>(row));
        d_->shown.insert(d_->shown.begin() + static_cast<std::ptrdiff_t>(row), ref);
        if (d_->listener) d_->listener->Inserted();
        return static_cast<int>(row);
    } catch (const std::bad_alloc&) {
        d_->reserve.Release();
        throw platform::EPlatformError("Unable to insert a line");
    }
}

void TResultList::Adopt(platform::TWalkBatch&& batch) {
    Impl& d = *d_;
    const size_t k = batch.Count();
    if (k == 0) return;
    // Whole, into the waiting lines, when the list has room for every line.
    const size_t waiting = d.pending.size() + k;
    const size_t grown = waiting > d.pending.capacity() ? std::max(waiting, d.pending.capacity() * 2) : 0;
    bool whole = d.updates > 0 && d.shown.size() + waiting <= d.capacity && d.MemoryAllows(grown * sizeof(LineRef));
    if (whole) {
        try {
            // Room first: past here nothing fails, and a failure before leaves no trace.
            d.reserve.Grow(d.shown.size() + waiting);
            if (grown) d.pending.reserve(grown);
            d.runs.reserve(d.runs.size() + 2);
            d.arena.ReserveAdopted(batch.BlockCount());
            size_t bytes = 0;
            std::vector<std::unique_ptr<char[]>> blocks = batch.TakeBlocks(bytes);
            d.arena.Adopt(std::move(blocks), bytes);
        } catch (const std::bad_alloc&) {
            whole = false;
        }
    }
    if (!whole) {
        for (size_t i = 0; i < k; ++i) Add(batch.Line(i));
        return;
    }
    const bool run = d.sorted && batch.Sorted();
    if (run) d.SortRun();  // the lines waiting before it make a run of their own
    d.pending.insert(d.pending.end(), batch.Refs().begin(), batch.Refs().end());
    if (run) d.runs.push_back(d.pending.size());
}

void TResultList::ReserveWaiting(size_t more) {
    Impl& d = *d_;
    const size_t waiting = d.pending.size() + more;
    if (d.updates == 0 || waiting <= d.pending.capacity() || d.shown.size() + waiting > d.capacity) return;
    if (!d.MemoryAllows(waiting * sizeof(LineRef))) return;
    try {
        d.pending.reserve(waiting);
    } catch (const std::bad_alloc&) {
        // Each batch grows the array as it comes.
    }
}

void TResultList::Remove(std::vector<int> rows) {
    if (d_->updates > 0) throw platform::EPlatformError("Lines cannot be removed while lines are being added");
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return;
    if (rows.front() < 0 || rows.back() >= static_cast<int>(d_->shown.size()))
        throw platform::EPlatformError("List index out of bounds (" +
                                       std::to_string(rows.front() < 0 ? rows.front() : rows.back()) + ")");
    // Runs of neighbouring rows, from the bottom up, so that the rows above stay where they are.
    std::vector<std::pair<int, int>> runs;
    for (int r : rows) {
        if (!runs.empty() && runs.back().second + 1 == r) runs.back().second = r;
        else runs.emplace_back(r, r);
    }
    // Each run moves the lines below it: past a few dozen runs one pass over the list (and a
    // reset of its views) costs less.
    constexpr size_t kRunsOneByOne = 64;
    if (runs.size() > kRunsOneByOne) {
        if (d_->listener) d_->listener->AboutToReset();
        size_t out = 0, next = 0;
        for (size_t i = 0; i < d_->shown.size(); ++i) {
            if (next < rows.size() && static_cast<size_t>(rows[next]) == i) {
                ++next;
                continue;
            }
            d_->shown[out++] = d_->shown[i];
        }
        d_->shown.resize(out);
        if (d_->listener) d_->listener->Reset();
        return;
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (d_->listener) d_->listener->AboutToRemove(run->first, run->second);
        d_->shown.erase(d_->shown.begin() + run->first, d_->shown.begin() + run->second + 1);
        if (d_->listener) d_->listener->Removed();
    }
}

int TResultList::Count() const { return static_cast<int>(d_->shown.size() + d_->pending.size()); }

std::string TResultList::Line(int index) const { return std::string(LineView(index)); }

std::string_view TResultList::LineView(int index) const {
    if (index < 0 || index >= Count())
        throw platform::EPlatformError("List index out of bounds (" + std::to_string(index) + ")");
    size_t i = static_cast<size_t>(index);
    LineRef r = i < d_->shown.size() ? d_->shown[i] : d_->pending[i - d_->shown.size()];
    return std::string_view(TextOf(r), LenOf(r));
}

void TResultList::PrefetchLine(int index) const {
    if (index < 0) return;
    const size_t i = static_cast<size_t>(index), settled = d_->shown.size();
    if (i < settled) __builtin_prefetch(d_->shown[i]);
    else if (i - settled < d_->pending.size()) __builtin_prefetch(d_->pending[i - settled]);
}

void TResultList::SetSorted(bool sorted) {
    if (d_->sorted == sorted) return;
    d_->sorted = sorted;
    if (!sorted) return;
    // Lines already there take their places now, as a list made sorted does.
    if (d_->listener) d_->listener->AboutToReset();
    std::stable_sort(d_->shown.begin(), d_->shown.end(), LineLess());
    if (d_->listener) d_->listener->Reset();
}

bool TResultList::Sorted() const { return d_->sorted; }

void TResultList::BeginUpdate() { ++d_->updates; }

void TResultList::SortWaiting() {
    if (d_->updates > 0 && d_->sorted) d_->SortRun();
}

void TResultList::ShowWaiting() {
    Impl& d = *d_;
    if (d.updates == 0 || !d.sorted || d.pending.empty()) return;
    // The waiting lines in order (the runs SortWaiting made, and the rest).
    d.SortRun();
    d.MergeRuns();
    const size_t n = d.shown.size(), k = d.pending.size();
    if (n > static_cast<size_t>(INT_MAX) - k) d.Refuse();
    // Room first, growing by half again so that a search's many merges do not copy the
    // array each time; nothing has changed when it is refused.
    if (n + k > d.shown.capacity()) {
        const size_t cap = std::max(n + k, d.shown.capacity() + d.shown.capacity() / 2);
        if (!d.MemoryAllows(cap * sizeof(LineRef))) d.Refuse();
        try {
            d.shown.reserve(cap);
        } catch (const std::bad_alloc&) {
            d.Refuse();
        }
    }
    // Where each goes among the settled lines: after those equal to it, as Add puts a line.
    // The waiting lines are in order, so each is looked for from the place of the one before
    // it, in steps that double (a gallop): a comparison or two a line where they are many
    // among few, and never more than a binary search where they are few among many.
    std::vector<int> at(k);
    {
        const LineLess less;
        size_t from = 0;
        for (size_t j = 0; j < k; ++j) {
            const LineRef x = d.pending[j];
            size_t lo = from, hi = n;  // the place is in [lo, hi]
            for (size_t step = 1;; step *= 2) {
                const size_t probe = lo + step - 1;
                if (probe >= n) break;
                if (less(x, d.shown[probe])) {
                    hi = probe;
                    break;
                }
                lo = probe + 1;
            }
            from = static_cast<size_t>(std::upper_bound(d.shown.begin() + static_cast<std::ptrdiff_t>(lo),
                                                        d.shown.begin() + static_cast<std::ptrdiff_t>(hi), x, less) -
                                       d.shown.begin());
            at[j] = static_cast<int>(from);
        }
    }
    if (d.listener) d.listener->AboutToMerge();
    // From the back: each block of settled lines moves once, by the number of waiting lines
    // that go before it.
    d.shown.resize(n + k);
    size_t end = n;  // settled lines [0, end) are not yet moved
    for (size_t j = k; j-- > 0;) {
        const size_t pos = static_cast<size_t>(at[j]);
        std::move_backward(d.shown.begin() + static_cast<std::ptrdiff_t>(pos),
                           d.shown.begin() + static_cast<std::ptrdiff_t>(end),
                           d.shown.begin() + static_cast<std::ptrdiff_t>(end + j + 1));
        d.shown[pos + j] = d.pending[j];
        end = pos;
    }
    d.pending.clear();
    d.runs.clear();
    if (d.listener) d.listener->Merged(at);
}

void TResultList::EndUpdate() {
    if (d_->updates == 0) return;
    if (--d_->updates != 0) return;
    d_->Settle();
    // Lines shown while they came (ShowWaiting) leave room behind: the waiting array of the
    // largest merge, and the settled array grown by half again (given back when the copy it
    // takes fits in the memory left).
    d_->pending.shrink_to_fit();
    if (d_->shown.capacity() > d_->shown.size() + d_->shown.size() / 16 &&
        d_->MemoryAllows(d_->shown.size() * sizeof(LineRef))) {
        try {
            d_->shown.shrink_to_fit();
        } catch (const std::bad_alloc&) {
            // The room stays; nothing else changes.
        }
    }
}

void TResultList::SetMemoryHeadroom(std::function<int64_t()> headroom) { d_->headroom = std::move(headroom); }

void TResultList::SetCapacity(int maxLines) {
    d_->capacity = maxLines < 0 ? 0 : static_cast<size_t>(maxLines);
}

size_t TResultList::MemoryBytes() const {
    return d_->arena.Bytes() + (d_->shown.capacity() + d_->pending.capacity()) * sizeof(LineRef) +
           sizeof(Impl);
}

int CompareResultLines(const std::string& a, const std::string& b) {
    return CompareLines(a.data(), a.size(), b.data(), b.size());
}

bool ResultLineLess(std::string_view a, std::string_view b) {
    return CompareLines(a.data(), a.size(), b.data(), b.size()) < 0;
}

void TResultList::SetListener(TResultListListener* listener) { d_->listener = listener; }

TResultListListener* TResultList::Listener() const { return d_->listener; }

int TResultList::SettledCount() const { return static_cast<int>(d_->shown.size()); }

void TResultList::Prefetch(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= d_->shown.size()) return;
    const char* at = d_->shown[static_cast<size_t>(row)];
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
}

std::string_view TResultList::SettledView(int row) const {
    LineRef r = d_->shown[static_cast<size_t>(row)];
    return std::string_view(TextOf(r), LenOf(r));
}

}  // namespace Morvenic
