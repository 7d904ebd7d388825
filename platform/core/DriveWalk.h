#pragma once
// The drive walk: every folder below a DOS folder, read by worker threads, handing over the
// DOS paths of the entries a caller asks for.
//
// Each folder is opened relative to its parent's descriptor with O_NOFOLLOW, so no folder is
// ever entered through a symbolic link (also not one swapped in while the walk runs) and
// nesting deeper than the host's path limit is walked. The walk stays on the mount of the
// folder it starts in, so neither another file system nor a bind mount inside the drive is
// entered. The kind of an entry comes from the directory read itself; only an
// entry of unknown kind costs a stat. Names that a DOS path cannot carry (holding "\"), and
// names holding a byte the caller leaves out, are passed over and reported.
//
// Entries that are not folders (files, links of any kind, FIFOs, sockets, devices) are
// offered to the caller's test by name and never opened. Folders that could not be opened or
// read are counted and named. The walk's result does not depend on its thread count: the
// same lines (in another order) and the same folders left unread, for 1 thread or 64. One
// thread hands the lines over in the order of a depth-first walk: a folder's entries in the
// folder's own order, then its subfolders in the order met, each whole before the next; on
// several, each folder's lines stay together and in that order, the folders in no set order.
// A walk given the caller's order (Options::Less) hands over each batch sorted in it instead.
//
// Each worker runs with a descriptor table of its own (a copy of the process's, made when it
// starts), so that the workers' opens and closes do not queue on the one lock of a shared
// table: a worker keeps descriptors only for the folders it read, and a folder it hands to
// another worker goes as its path, reopened from the drive's root (beneath it, no link, no
// other mount) and entered only when it is still the folder that was handed over. Where the
// kernel has no openat2 or the system refuses a thread a table of its own, the workers share
// the process's table. Either way the lines are the same.
//
// The walk fits itself to the descriptors a table has left (the soft RLIMIT_NOFILE less
// those already open and a reserve for the rest of the program): each worker keeps fewer
// folders open when they are few, down to reopening each folder from the drive's root, and
// where the workers share one table they run on fewer threads than asked, so that a low
// limit costs time, never lines. Where the system starts fewer threads than asked
// (RLIMIT_NPROC), the walk runs on those that started, or on the calling thread (in the
// process's table) when none did.
//
// A folder's lines and counts are handed over together once the folder has been read whole:
// a walk that is stopped lists the files of the folders it counts as read, and no others.
//
// Threads: any thread may make a walk; a TDriveWalk belongs to the thread that made it, and
// its workers read only what they were handed at the start (the folder is translated in one
// drive table snapshot when the walk is made). What runs on a worker (`onEnd`, the Accept and
// Tally tests, the test hooks) runs in the worker's descriptor table: it may use descriptors
// opened before Start, not ones opened later; and a descriptor the program closes while the
// walk runs stays open in the workers' copies until they end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/Drives.h"

namespace platform {

// How many threads a walk uses by default: MORVENIC_THREADS when it holds a count of 1 or
// more (at most 256), else the machine's hardware threads (at most 64).
int WalkThreadCount();

// Lines a worker hands over together: DOS paths, byte for byte. Each line is a record, its
// length (4 bytes, native order) followed by its bytes, in blocks that never move once
// written, so that a list can take the blocks over and hold the lines without a copy
// (TakeBlocks); Refs() point at the records.
class TWalkBatch {
public:
    using TLineRef = const char*;  // a record: its length, then its bytes

    // The record `at` holds (the one place that reads a record).
    static std::string_view LineOf(TLineRef at) {
        uint32_t n;
        std::memcpy(&n, at, sizeof n);
        return std::string_view(at + sizeof n, n);
    }
    // Bytes a record of `size` bytes takes.
    static constexpr size_t RecordBytes(size_t size) { return sizeof(uint32_t) + size; }
    // Writes the record of `a` + `b` at `to` (RecordBytes(a.size() + b.size()) bytes); raises
    // bad_alloc for a line a record cannot carry.
    static void WriteRecord(char* to, std::string_view a, std::string_view b = {}) {
        if (a.size() + b.size() > UINT32_MAX - sizeof(uint32_t)) throw std::bad_alloc();
        const uint32_t n = static_cast<uint32_t>(a.size() + b.size());
        std::memcpy(to, &n, sizeof n);
        if (!a.empty()) std::memcpy(to + sizeof n, a.data(), a.size());
        if (!b.empty()) std::memcpy(to + sizeof n + a.size(), b.data(), b.size());
    }

    TWalkBatch() = default;
    TWalkBatch(TWalkBatch&&) noexcept = default;
    TWalkBatch& operator=(TWalkBatch&&) noexcept = default;

    size_t Count() const { return refs_.size(); }
    std::string_view Line(size_t i) const { return LineOf(refs_[i]); }
    // The line `folder` + `name`.
    void Add(std::string_view folder, std::string_view name);
    // Bytes of the records.
    size_t TextBytes() const { return text_; }
    void Append(const TWalkBatch& more);
    // Keeps the first `count` lines.
    void Truncate(size_t count);

    // Puts the lines in the order `less` gives (the walk's Options::Less).
    void Sort(bool (*less)(std::string_view a, std::string_view b));
    // True once Sort has put the lines in order; else they are in the walk's order.
    bool Sorted() const { return sorted_; }
    // The records in the batch's order.
    const std::vector<TLineRef>& Refs() const { return refs_; }
    size_t BlockCount() const { return blocks_.size(); }
    // Cuts the last block to what it holds (a copy), so that whoever takes the blocks over
    // keeps no spare room; where that fails, the room stays. Lines added later start a block.
    void Trim();
    // Moves out the blocks holding the records, the last one cut to what it holds; Refs()
    // point into them, and the batch keeps no line. `bytes` is set to what the blocks take.
    std::vector<std::unique_ptr<char[]>> TakeBlocks(size_t& bytes);

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t firstLine = 0;  // the first line whose record it holds
    };
    char* Room(size_t need);
    std::vector<Block> blocks_;
    size_t used_ = 0;  // bytes written in the last block
    size_t text_ = 0;
    std::vector<TLineRef> refs_;
    bool sorted_ = false;
};

// Something the walk could not take in.
struct TWalkSkip {
    enum class Kind {
        Folder,  // a folder that could not be opened or read (Error holds the errno value)
        Name,    // an entry whose name a line cannot carry; a folder so named is not entered
    };
    Kind What = Kind::Folder;
    std::string Path;  // DOS path: a folder ends in "\"; a name is its folder's path + the name
    int Error = 0;
};

struct TWalkProgress {
    uint64_t Folders = 0;  // folders read whole
    uint64_t Hits = 0;     // their entries that are hits
    std::string Current;   // a folder being read (DOS path), empty when none is known yet
};

class TDriveWalk {
public:
    struct Options {
        int Threads = 0;  // 0: WalkThreadCount()
        // Which entries that are not folders are hits, by name; nullptr: all of them.
        bool (*Accept)(const char* name, size_t size) = nullptr;
        // Bytes the caller's lines cannot carry; an entry holding one is passed over and
        // reported (only when Accept would have taken it, or when it is a folder).
        std::string LeaveOut;
        // Regular files that Accept refuses and this takes are counted, not handed over
        // (Tallied()); nullptr: none are.
        bool (*Tally)(const char* name, size_t size) = nullptr;
        // Folders below the walk's own that are not entered: those whose name begins with a
        // dot, node_modules, and those holding a cache's CACHEDIR.TAG (SkippedFolders()).
        bool SkipHidden = false;
        // The order a list keeps its lines in (less than); nullptr: none. With one, each
        // worker sorts its lines before it hands them over, in batches of about a megabyte
        // (TakeBatches), so that the list only merges them.
        bool (*Less)(std::string_view a, std::string_view b) = nullptr;
        // The drive table the folder is translated in; nullptr: TDriveTable::Current() when
        // the walk is made.
        std::shared_ptr<const TDriveTable> Drives;
    };

    // Walks the DOS folder `dosFolder` (ending in "\", for instance "C:\" or "C:\PICS\").
    TDriveWalk(std::string dosFolder, Options options);
    // Stops the walk and waits for its threads, unless it was abandoned.
    ~TDriveWalk();
    TDriveWalk(const TDriveWalk&) = delete;
    TDriveWalk& operator=(const TDriveWalk&) = delete;

    // Starts the worker threads. `onEnd` runs once on a worker thread when the walk is over
    // (finished, stopped or failed), after the last batch has been handed over, in that
    // worker's descriptor table (see Threads above); on the calling thread, before Start
    // returns, when no thread could be started.
    void Start(std::function<void()> onEnd = {});
    // Asks the walk to end: each worker stops before its next folder or buffer.
    void Stop();
    // While the walk runs, from the thread that made it: starts up to `more` workers beside
    // those it has (256 in all at most), for a walk that waits on the disk more than on the
    // processors, where more reads in flight at once finish sooner. Once a walk, only with a
    // descriptor table a worker, and never for a walk that is over, stopped or abandoned.
    // Returns how many started.
    int Widen(int more);
    // Called now and then while the walk runs (from the thread that made it): where the
    // process has read from the disk since Start (a cold cache, not a warm one), widens the
    // walk to four workers for each it started with. Returns how many started.
    int WidenWhenReadingDisk();
    // Stops the walk and lets go of it without waiting: a worker held up in a folder read
    // that does not answer (a dead network share) ends alone later. From here on the walk
    // takes nothing more in: what was handed over until now is what it found, `onEnd` no
    // longer runs, and the TDriveWalk may be destroyed at once.
    void Abandon();
    // Waits for the walk to end (Start must have been called; not after Abandon).
    void Wait();
    bool Finished() const;
    // True when Stop or Abandon came before the walk had gone through every folder.
    bool Stopped() const;
    // The text of a failure that ended the walk early (out of memory), empty when none.
    std::string Failure() const;
    // The worker threads the walk runs on (after Start): fewer than asked when descriptors
    // or threads are short, 0 when it ran on the calling thread.
    int Threads() const;

    // Moves out the batches handed over since the last call. With Options::Less, while the
    // walk runs, only those a worker has sorted, and a worker with lines not yet sorted is
    // asked (`askForMore`) to sort and hand them over after its next folder; one that has
    // not come to its next folder by the next call with `askForMore` (held up in a read)
    // hands them over as they are (Sorted() false), as do the workers of an abandoned walk.
    // Once the walk is over, every line has been sorted.
    std::vector<TWalkBatch> TakeBatches(bool askForMore = true);
    // What has been handed over so far: folders read whole and their hits.
    TWalkProgress Progress() const;

    // How many folders could not be read and how many names were left out, and the first of
    // them (a thousand at most), sorted by path: final once the walk is over.
    uint64_t UnreadFolders() const;
    uint64_t NamesLeftOut() const;
    std::vector<TWalkSkip> Skipped() const;
    // How many regular files the Tally test took in the folders handed over: final once the
    // walk is over.
    uint64_t Tallied() const;
    // How many folders SkipHidden passed over in the folders handed over: final once the
    // walk is over.
    uint64_t SkippedFolders() const;

private:
    struct Impl;
    // Shared with the worker threads, so that an abandoned worker still has what it reads.
    std::shared_ptr<Impl> d_;
    std::vector<std::thread> threads_;
    bool started_ = false, abandoned_ = false;
};

// Whether the folder open at `dirFd` holds a cache's tag: a regular file CACHEDIR.TAG that
// starts with the Cache Directory Tagging signature, opened without following a link and
// without blocking (a FIFO of that name is no tag).
bool HoldsCacheTag(int dirFd);

}  // namespace platform
