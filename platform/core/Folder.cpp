// An open folder and the block copy, over the *at system calls, copy_file_range and
// SEEK_DATA / SEEK_HOLE.
#include "platform/core/Folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/core/DosPath.h"
#include "platform/core/Error.h"

namespace platform {

namespace {

// Only a regular file gets a Size; what stat reports for a folder or a device is not a length that
// could be copied.
TEntryInfo FromStat(const struct stat& st) {
    TEntryInfo info;
    info.Kind = S_ISREG(st.st_mode) ? TEntryInfo::TKind::Regular : TEntryInfo::TKind::Other;
    info.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are
    // 4096 bytes, so a 1 MiB file holding only those is mostly holes.
    info.Allocated = static_cast<int64_t>(st.st_blocks) * 512;
    // Drops the file type bits and keeps the permission, set-id and sticky bits: 0100644 becomes
    // 0644.
    info.Mode = static_cast<uint32_t>(st.st_mode & 07777);
    info.ModTime = st.st_mtim;
    info.Device = static_cast<uint64_t>(st.st_dev);
    info.Inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

// A used-up quota and a file size limit count as a full disk too, so Copy reports all three as
// 101.
bool IsFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Errors after which the in-kernel copy is left for the buffer: the file systems (or the
// kernel) cannot copy between these two files that way.
bool NotInKernel(int err) {
    // Some of these can also be real faults of the files. Nothing is lost by falling back then,
    // since the buffered copy meets the fault again and reports it.
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
           err == EPERM;
}

}  // namespace

TEntryInfo DescribeFile(const TFile& file) {
    struct stat st;
    if (::fstat(file.Fd(), &st) != 0) RaiseIoError(errno);
    return FromStat(st);
}

// ---- TFolder ------------------------------------------------------------------------------

TFolder::~TFolder() {
    if (fd_ >= 0) ::close(fd_);
}

TFolder::TFolder(TFolder&& o) noexcept
    : fd_(o.fd_), dosPath_(std::move(o.dosPath_)), findCaseless_(o.findCaseless_) {
    // The source gives up the descriptor, or its destructor would close the folder under the new
    // owner.
    o.fd_ = -1;
}

TFolder& TFolder::operator=(TFolder&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        dosPath_ = std::move(o.dosPath_);
        findCaseless_ = o.findCaseless_;
        o.fd_ = -1;
    }
    return *this;
}

// Never raises: a path without a host form, or a folder that fails to open, gives a TFolder whose
// IsOpen() is false.
TFolder TFolder::Open(const std::string& dosPath, bool findCaseless) {
    TFolder f;
    std::string dos = dosPath;
    if (dos.size() == 2 && dos[1] == ':') dos += '\\';  // a bare drive: its root
    const auto host = DosToHost(dos);
    if (!host) return f;
    // O_PATH: a folder the process may enter but not list still holds files to open.
    f.fd_ = ::open(host->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    f.dosPath_ = dosPath;
    // Caseless puts its own backslash before the name, so "C:\DATA\" is kept as "C:\DATA".
    if (!f.dosPath_.empty() && f.dosPath_.back() == '\\') f.dosPath_.pop_back();
    f.findCaseless_ = findCaseless;
    return f;
}

TEntryInfo TFolder::Describe() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
    return FromStat(st);
}

// Runs the whole DOS path through DosToHost again and keeps the last component of the result. A
// result equal to `name` counts as nothing found, because callers come here only after the exact
// name has failed.
std::string TFolder::Caseless(const std::string& name) const {
    if (!findCaseless_) return "";
    const auto host = DosToHost(dosPath_ + "\\" + name);
    if (!host) return "";
    const std::string found = host->substr(host->rfind('/') + 1);
    return found != name ? found : "";
}

TEntryInfo TFolder::Look(const std::string& name) const {
    struct stat st;
    if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return FromStat(st);
}

// Tries the exact name, then the caseless one, in the same order as OpenRead, so the figures
// belong to the entry a read would open. Only ENOENT leads to the second try; any other error
// gives Kind None.
TEntryInfo TFolder::LookThrough(const std::string& name) const {
    struct stat st;
    if (fd_ < 0) return {};
    if (::fstatat(fd_, name.c_str(), &st, 0) == 0) return FromStat(st);
    if (errno != ENOENT) return {};
    const std::string other = Caseless(name);
    if (other.empty() || ::fstatat(fd_, other.c_str(), &st, 0) != 0) return {};
    return FromStat(st);
}

bool TFolder::MayRead(const std::string& name, const TEntryInfo& info) const {
    // With all three read bits set no system call is needed: 0644 passes here, while 0640 leaves
    // 0440 and goes on to faccessat. That call checks the effective ids, as an open does.
    if ((info.Mode & 0444) == 0444 || ::geteuid() == 0) return true;
    if (::faccessat(fd_, name.c_str(), R_OK, AT_EACCESS) == 0) return true;
    if (errno != ENOENT) return false;
    const std::string other = Caseless(name);
    return !other.empty() && ::faccessat(fd_, other.c_str(), R_OK, AT_EACCESS) == 0;
}

TFile TFolder::OpenRead(const std::string& name, TEntryInfo* info, int* dosError) const {
    int code = 0;
    int fd = -1;
    if (fd_ < 0) {
        code = 3;
    } else {
        // O_NONBLOCK: a FIFO or a device must never hold the caller. On a regular file it
        // changes nothing, so it stays set.
        const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        fd = ::openat(fd_, name.c_str(), flags);
        if (fd < 0 && errno == ENOENT) {
            const std::string other = Caseless(name);
            // The lookup may have changed errno, so it is set back before the DOS code is taken
            // from it.
            if (!other.empty()) fd = ::openat(fd_, other.c_str(), flags);
            else errno = ENOENT;
        }
        if (fd < 0) code = DosErrorFromErrno(errno);
    }
    TFile file(fd);
    if (fd >= 0) {
        struct stat st;
        // The type is checked on the open descriptor, not by name, so the entry cannot be
        // exchanged between check and use. *info is filled only on success.
        if (::fstat(fd, &st) != 0) {
            code = DosErrorFromErrno(errno);
            file = TFile();
        } else if (!S_ISREG(st.st_mode)) {
            code = 5;
            file = TFile();
        } else if (info) {
            *info = FromStat(st);
        }
    }
    if (dosError) *dosError = code;
    return file;
}

TFile TFolder::CreateNew(const std::string& name, uint32_t mode, int* dosError) const {
    int fd = -1;
    int code = 3;
    if (fd_ >= 0) {
        // O_EXCL makes the test for an existing entry and the creation one step.
        fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      static_cast<mode_t>(mode & 07777));
        code = fd < 0 ? DosErrorFromErrno(errno) : 0;
    }
    if (dosError) *dosError = code;
    return TFile(fd);
}

TFile TFolder::OpenExisting(const std::string& name, TEntryInfo* info, int* dosError) const {
    int code = 3;
    int fd = -1;
    if (fd_ >= 0) {
        // O_NONBLOCK matters for the open alone: a FIFO without a reader fails at once instead of
        // waiting. It is cleared below once the file is known to be regular.
        fd = ::openat(fd_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        // ELOOP is how O_NOFOLLOW refuses a link; it gets code 5 like every other entry that is
        // not a regular file.
        code = fd < 0 ? (errno == ELOOP ? 5 : DosErrorFromErrno(errno)) : 0;
    }
    TFile file(fd);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            code = 5;
            file = TFile();
        } else {
            // Writes to the file in hand must not come back as "try again".
            if (::fcntl(fd, F_SETFL, 0) != 0) {
                code = DosErrorFromErrno(errno);
                file = TFile();
            } else if (info) {
                *info = FromStat(st);
            }
        }
    }
    if (dosError) *dosError = code;
    return file;
}

bool TFolder::Remove(const std::string& name) const {
    // Without AT_REMOVEDIR unlinkat refuses folders, and a link is removed itself, not its target.
    return fd_ >= 0 && ::unlinkat(fd_, name.c_str(), 0) == 0;
}

bool TFolder::Room(int64_t* size, int64_t* free, int64_t* blockSize) const {
    struct statvfs vfs;
    if (fd_ < 0 || ::fstatvfs(fd_, &vfs) != 0) return false;
    // Block counts are in units of f_frsize, not f_bsize: 1000 available blocks of 4096 give
    // 4096000 bytes. f_bavail leaves out the blocks reserved for privileged users.
    const auto frag = static_cast<int64_t>(vfs.f_frsize);
    if (size) *size = static_cast<int64_t>(vfs.f_blocks) * frag;
    if (free) *free = static_cast<int64_t>(vfs.f_bavail) * frag;
    if (blockSize) *blockSize = static_cast<int64_t>(vfs.f_bsize);
    return true;
}

// ---- the block copy -----------------------------------------------------------------------

TBlockCopier::TBlockCopier(bool inKernel, size_t bufferSize)
    : inKernel_(inKernel), bufferSize_(bufferSize > 0 ? bufferSize : 1) {}

TBlockCopier::~TBlockCopier() = default;

// One call may copy less than n without an error, so the caller advances by Copied and calls
// again.
TBlockCopier::Step TBlockCopier::Copy(TFile& from, TFile& to, int64_t offset, size_t n) {
    Step step;
    while (inKernel_) {
        // Explicit offsets leave both files' positions alone, and fresh copies are made for each
        // retry.
        loff_t in = offset, out = offset;
        const ssize_t r = ::copy_file_range(from.Fd(), &in, to.Fd(), &out, n, 0);
        if (r >= 0) {
            step.Copied = static_cast<size_t>(r);
            return step;
        }
        if (errno == EINTR) continue;
        if (NotInKernel(errno)) {
            // Stays off for later calls as well. Nothing has been copied yet, so the buffer starts
            // at the same offset.
            inKernel_ = false;
            break;
        }
        // The kernel call does not tell which side failed, so ReadFailed stays false.
        step.DosError = IsFull(errno) ? 101 : errno == EIO ? 29 : DosErrorFromErrno(errno);
        return step;
    }
    if (!buffer_) buffer_ = std::make_unique<char[]>(bufferSize_);
    n = std::min(n, bufferSize_);
    ssize_t got;
    do {
        got = ::pread(from.Fd(), buffer_.get(), n, offset);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        step.DosError = errno == EIO ? 100 : DosErrorFromErrno(errno);
        step.ReadFailed = true;
        return step;
    }
    // At the end of the source this is 0: the loop is skipped and the step returns 0 bytes with no
    // error.
    const auto want = static_cast<size_t>(got);
    // A short write goes on where it stopped: of 65536 bytes with 40960 written, the next call
    // writes 24576 at offset + 40960. If a later write fails, Copied still counts what was written
    // before it.
    while (step.Copied < want) {
        const ssize_t w = ::pwrite(to.Fd(), buffer_.get() + step.Copied, want - step.Copied,
                                   offset + static_cast<int64_t>(step.Copied));
        if (w > 0) {
            step.Copied += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // Nothing written with no error, or a full disk: the target cannot take the block.
        step.DosError = (w == 0 || IsFull(errno)) ? 101 : errno == EIO ? 29 : DosErrorFromErrno(errno);
        return step;
    }
    return step;
}

// With data only from 65536 to 131072, NextData from 0 gives 65536, NextHole from there 131072,
// and NextData from 131072 gives -1. The seek moves the file position, which Copy does not use.
int64_t NextData(const TFile& file, int64_t from) {
    const off_t at = ::lseek(file.Fd(), from, SEEK_DATA);
    if (at >= 0) return at;
    return errno == ENXIO ? -1 : from;  // no data after `from`; or holes not reported
}

int64_t NextHole(const TFile& file, int64_t from) {
    const off_t at = ::lseek(file.Fd(), from, SEEK_HOLE);
    // Any failed seek gives INT64_MAX, so the caller has to cap the result at the file's size.
    return at >= 0 ? at : INT64_MAX;
}

void ReserveRoom(TFile& file, int64_t size) {
    // Only a saving, so the result is dropped: where no room can be reserved, the writes allocate
    // it as they go.
    if (size > 0) (void)::fallocate(file.Fd(), FALLOC_FL_KEEP_SIZE, 0, size);
}

void SetFileSize(TFile& file, int64_t size) {
    // Growing the file leaves a hole at its end, shrinking it cuts off old content.
    if (::ftruncate(file.Fd(), size) != 0) RaiseIoError(errno);
}

void SetFileMode(TFile& file, uint32_t mode) {
    // The umask does not apply here, unlike to the mode given to CreateNew.
    if (::fchmod(file.Fd(), static_cast<mode_t>(mode & 07777)) != 0) RaiseIoError(errno);
}

uint32_t CreationMask() {
    // Read where the kernel shows it; setting and restoring it would change it for a moment
    // for every thread of the process.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // The value is octal: "0022" is read as 18, the bits for group and other write.
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mask & 0777;
    }
    // Reached only when the status file does not open or has no such line. umask() can only be
    // read by setting it, so the old value is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<uint32_t>(mask) & 0777;
}

}  // namespace platform
