#pragma once
// The result list: byte-string lines, kept in case-ignored order (digits before letters)
// once made sorted. TResultList is the plain content, usable without a window; the list
// control (TListBox) is a view over it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DisplayText.h"
#include "platform/core/Drives.h"

namespace platform {
class TWalkBatch;
}

namespace Morvenic {

// The list's order: negative, zero or positive as a sorts before, with or after b.
int CompareResultLines(const std::string& a, const std::string& b);  // tests and benchmarks only
// The same order as a test (a before b), as a walk that sorts its lines for the list takes it.
bool ResultLineLess(std::string_view a, std::string_view b);
// A line as the list shows it: UTF-8 as it is, other bytes readably (the line is kept as is).
using platform::DisplayText;

// What a view needs to hear about, told before and after each change.
struct TResultListListener {
    virtual ~TResultListListener() = default;
    virtual void AboutToReset() = 0;
    virtual void Reset() = 0;
    virtual void AboutToInsert(int row) = 0;
    virtual void Inserted() = 0;
    // Waiting lines join the settled ones (ShowWaiting). `at` holds, for each line that
    // joined, in list order, the row before which it went among the lines settled before
    // (nondecreasing; the count of them for the end): the settled line at row r before is at
    // r + (how many of `at` are <= r) after.
    virtual void AboutToMerge() = 0;
    virtual void Merged(const std::vector<int>& at) = 0;
    // Rows first..last (settled rows, both included) are about to go, and have gone.
    virtual void AboutToRemove(int first, int last) = 0;
    virtual void Removed() = 0;
};

class TResultList {
public:
    TResultList();
    ~TResultList();

    void Clear();
    // Adds a line at its sorted place (or at the end while not sorted); returns its index.
    // While an update is open (BeginUpdate) the index is that of the line's arrival and the
    // order is settled at EndUpdate: this is how a million lines go in without quadratic cost.
    int Add(std::string_view line);
    // Adds the lines of `batch` as Add adds each, keeping them in the batch's own blocks
    // instead of a copy. While an update is open, a sorted batch (TWalkBatch::Sorted) waits
    // as a run of its own that EndUpdate and ShowWaiting merge with the others, never
    // sorting it again. A list that cannot take every line takes them one by one and refuses
    // as Add does, the lines before the refused one added.
    void Adopt(platform::TWalkBatch&& batch);
    // While an update is open: room for `more` lines to wait, taken at once, so that the
    // batches adopted after it do not each grow the waiting array (a hint: where the memory
    // does not allow it, nothing changes).
    void ReserveWaiting(size_t more);
    int Count() const;
    // Takes the lines at `rows` (any order; repeats count once) out of the list: a run of
    // neighbouring rows at a time, or, for many scattered rows, all at once as a reset. Only
    // between updates (raises while one is open); rows out of range raise before anything goes.
    void Remove(std::vector<int> rows);
    std::string Line(int index) const;
    // The bytes of line `index` without a copy, valid until the list next changes.
    std::string_view LineView(int index) const;
    // Asks the processor for the bytes of line `index` ahead of a pass that reads the lines
    // in order (a hint: nothing is read; an index out of range is passed over).
    void PrefetchLine(int index) const;
    void SetSorted(bool sorted);
    bool Sorted() const;
    void BeginUpdate();
    void EndUpdate();
    // While an update is open: puts the lines added since the last call in order among
    // themselves, so that EndUpdate merges such runs instead of sorting every line at once
    // (a search calls it while its walk goes on). The waiting lines move: indexes that Add
    // returned before it no longer hold.
    void SortWaiting();
    // While an update of a sorted list is open: the lines added since the last call take
    // their places among the settled ones at once, so that a view shows them (a search
    // shows its lines as they are found). The view hears one merge, not a reset: it keeps
    // its selection and the line at its top. Costs a sort of the waiting lines, a search for
    // each one's place and a move of the settled lines after it, never a sort of the whole
    // list; EndUpdate then has nothing to merge.
    // A list that cannot take the lines refuses as Add does, the lines left waiting.
    void ShowWaiting();
    // Bytes the list holds beyond its own object (text, lengths, order).
    size_t MemoryBytes() const;
    // The most lines a list takes unless lowered: twenty million, which with their text
    // (some 60 bytes a line for a search, at most 255 for a log) stay within a few GB.
    // A line beyond the capacity is refused with "Unable to insert a line", as a full list
    // control refuses it; the search and the opening of a log both end there. Running out
    // of memory first ends the same way, and a large list holds back address space (never
    // touched) that it lets go then, so that the lines can still be shown with the refusal.
    static constexpr int MaxLines = 20'000'000;
    void SetCapacity(int maxLines);  // tests and benchmarks only
    // The memory the process may still take (platform::MemoryHeadroom unless replaced): a
    // line whose storage would leave less than the list's view needs to show every line
    // (MemoryMarginBytes and MemoryBytesPerLine each) is refused in the same words, before
    // a memory cgroup's limit gets the process killed. Asked only when the list grows its
    // storage (a block of text, a larger array), not for every line.
    static constexpr int64_t MemoryMarginBytes = int64_t(64) << 20;
    static constexpr int64_t MemoryBytesPerLine = 24;
    void SetMemoryHeadroom(std::function<int64_t()> headroom);  // tests and benchmarks only

    // The view watching the list (one at most; nullptr: none).
    void SetListener(TResultListListener* listener);
    TResultListListener* Listener() const;
    // Lines a view shows: those settled in list order (lines of an open update wait).
    int SettledCount() const;
    // Asks the processor for the bytes of settled line `row` ahead of their use (a pass over
    // many lines in list order, whose bytes lie anywhere in the list's blocks).
    void Prefetch(int row) const;
    std::string_view SettledView(int row) const;

    // The disks the lines were made on: the drive a search walks, taken when it starts, or
    // the drives of an opened log's lines, taken when it is opened. Every action on a line
    // asks it first (a drive letter that now stands for another disk is refused).
    void SetDriveVolumes(platform::TDriveVolumes volumes) { volumes_ = std::move(volumes); }
    const platform::TDriveVolumes& DriveVolumes() const { return volumes_; }

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    platform::TDriveVolumes volumes_;
};

}  // namespace Morvenic
