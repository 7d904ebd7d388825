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
//
// The walk fits itself to the descriptors the process has left (the soft RLIMIT_NOFILE less
// those already open and a reserve for the rest of the program): it runs on fewer threads
// than asked and keeps fewer folders open when they are few, down to one thread that reopens
// each folder from the drive's root, so that a low limit costs time, never lines. Where the
// system starts fewer threads than asked (RLIMIT_NPROC), the walk runs on those that
// started, or on the calling thread when none did.
//
// A folder's lines and counts are handed over together once the folder has been read whole:
// a walk that is stopped lists the files of the folders it counts as read, and no others.
//
// Threads: any thread may make a walk; a TDriveWalk belongs to the thread that made it, and
// its workers read only what they were handed at the start (the folder is translated in one
// drive table snapshot when the walk is made).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/Drives.h"

namespace platform {

// How many threads a walk uses by default: MORVENIC_THREADS when it holds a count of 1 or
// more (at most 256), else the machine's hardware threads (at most 64).
int WalkThreadCount();

// Lines a worker hands over together: DOS paths, byte for byte.
class TWalkBatch {
public:
    size_t Count() const { return ends_.size(); }
    std::string_view Line(size_t i) const {
        size_t from = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(from, ends_[i] - from);
    }
    // The line `folder` + `name`.
    void Add(std::string_view folder, std::string_view name) {
        text_.append(folder).append(name);
        ends_.push_back(text_.size());
    }
    void Append(const TWalkBatch& more) {
        const size_t base = text_.size();
        text_.append(more.text_);
        for (size_t e : more.ends_) ends_.push_back(base + e);
    }
    // Keeps the first `count` lines.
    void Truncate(size_t count) {
        if (count >= ends_.size()) return;
        ends_.resize(count);
        text_.resize(count == 0 ? 0 : ends_.back());
    }

private:
    std::string text_;
    std::vector<size_t> ends_;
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
    // (finished, stopped or failed), after the last batch has been handed over; on the
    // calling thread, before Start returns, when no thread could be started.
    void Start(std::function<void()> onEnd = {});
    // Asks the walk to end: each worker stops before its next folder or buffer.
    void Stop();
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

    // Moves out the batches handed over since the last call.
    std::vector<TWalkBatch> TakeBatches();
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

private:
    struct Impl;
    // Shared with the worker threads, so that an abandoned worker still has what it reads.
    std::shared_ptr<Impl> d_;
    std::vector<std::thread> threads_;
    bool started_ = false, abandoned_ = false;
};

}  // namespace platform
