#pragma once
// A folder held open for a run of operations on the files in it, and the descriptor
// operations of a block copy. Made for copying many files at the cost `cp` has: each entry
// is named relative to the open folder (no path walk per file), its figures come from one
// stat call, and a file is written only through a name that is not a link.
//
// Threads: any thread; one TFolder is used by one thread at a time. A relative
// DOS path is taken from the process's working folder, which the window's thread sets.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/core/Files.h"

namespace platform {

// What one stat call tells of an entry.
struct TEntryInfo {
    enum class TKind {
        None,     // no entry of that name
        Regular,  // a regular file
        Other,    // a folder, a link (where links are not followed), a FIFO, a device ...
    };
    TKind Kind = TKind::None;
    int64_t Size = 0;
    int64_t Allocated = 0;  // bytes the file system holds for it (less than Size: holes)
    uint32_t Mode = 0;      // permission bits
    struct timespec ModTime = {0, 0};
    uint64_t Device = 0;
    uint64_t Inode = 0;

    // The same file or folder, under whatever name or drive letter: device and inode. This is
    // identity, not the volume rule of Volume.h: a bind mount shows the same entry under
    // another mount id, and must still be found to be the same folder.
    bool SameEntry(const TEntryInfo& o) const { return Device == o.Device && Inode == o.Inode; }
};

// The figures of an open file; raises on failure.
TEntryInfo DescribeFile(const TFile& file);

class TFolder {
public:
    TFolder() = default;
    ~TFolder();
    TFolder(TFolder&&) noexcept;
    TFolder& operator=(TFolder&&) noexcept;
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    // Opens the folder behind a DOS path (found as DOS finds it). `findCaseless`: a name
    // that no entry has exactly is looked for without regard to case when reading, as DOS
    // would find a file the user typed. Writing always takes the name as it stands.
    static TFolder Open(const std::string& dosPath, bool findCaseless);
    bool IsOpen() const { return fd_ >= 0; }
    // The folder's own figures (device and inode tell two names of one folder apart).
    TEntryInfo Describe() const;

    // The entry of that name; a link is an entry of its own (Other).
    TEntryInfo Look(const std::string& name) const;
    // The same, where a link leads (the entry a read would open).
    TEntryInfo LookThrough(const std::string& name) const;
    // Whether this process may read the entry: plain from the permission bits mostly, asked
    // of the file system where they do not tell.
    bool MayRead(const std::string& name, const TEntryInfo& info) const;

    // Opens a regular file for reading (through a link); never blocks. Anything else does
    // not open (DOS code 5). *info: the open file's figures.
    TFile OpenRead(const std::string& name, TEntryInfo* info, int* dosError = nullptr) const;
    // Creates a new file with the permission bits `mode` (less the umask). Fails when an
    // entry of that name exists, whatever it is: a link, even a dangling one, included.
    TFile CreateNew(const std::string& name, uint32_t mode, int* dosError = nullptr) const;
    // Opens an existing regular file for writing, not through a link and never blocking;
    // anything else does not open (DOS code 5). Its content is kept: the caller truncates.
    TFile OpenExisting(const std::string& name, TEntryInfo* info, int* dosError = nullptr) const;
    // Removes a file (never a folder); false when it could not.
    bool Remove(const std::string& name) const;

    // Size and free bytes of the file system that holds the folder (which may be another
    // than its drive's), and its block size; false when it does not answer.
    bool Room(int64_t* size, int64_t* free, int64_t* blockSize = nullptr) const;

private:
    std::string Caseless(const std::string& name) const;  // the entry DOS would find, or ""

    int fd_ = -1;
    std::string dosPath_;
    bool findCaseless_ = false;
};

// Copies blocks between two open files at an offset: inside the kernel where the file
// systems allow it, through a buffer of its own otherwise.
class TBlockCopier {
public:
    // `inKernel`: try the in-kernel copy first (false where it was found wanting before).
    // `bufferSize`: the most one copy through the buffer takes.
    explicit TBlockCopier(bool inKernel, size_t bufferSize);
    ~TBlockCopier();
    TBlockCopier(const TBlockCopier&) = delete;
    TBlockCopier& operator=(const TBlockCopier&) = delete;

    struct Step {
        size_t Copied = 0;       // bytes copied; 0 with no error: the source ends there
        int DosError = 0;        // 101 "Disk full" when the target is full
        bool ReadFailed = false; // the error is the source's
    };
    // Up to n bytes at `offset` of both files (up to the buffer's size through the buffer).
    Step Copy(TFile& from, TFile& to, int64_t offset, size_t n);
    bool InKernel() const { return inKernel_; }

private:
    bool inKernel_;
    size_t bufferSize_;
    std::unique_ptr<char[]> buffer_;  // taken at the first copy through it
};

// Where data starts at or after `from` (-1: none up to the end), and where the next hole
// starts at or after `from` (the end of the file where holes are not reported).
int64_t NextData(const TFile& file, int64_t from);
int64_t NextHole(const TFile& file, int64_t from);
// Asks for room for `size` bytes at once, without changing the file's size; ignored where
// the file system cannot.
void ReserveRoom(TFile& file, int64_t size);
// Sets the file's size; raises on failure.
void SetFileSize(TFile& file, int64_t size);
// Sets the permission bits; raises on failure.
void SetFileMode(TFile& file, uint32_t mode);
// The process's file-creation mask.
uint32_t CreationMask();

}  // namespace platform
