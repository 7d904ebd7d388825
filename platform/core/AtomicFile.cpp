// A file written whole or not at all: a temporary file beside the target, renamed over it.
#include "platform/core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/core/Error.h"
#include "platform/core/HostPath.h"

namespace platform {

namespace {

[[noreturn]] void Raise(int dosCode) { throw EPlatformError(IoErrorText(dosCode), dosCode); }

bool IsWriteFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

[[noreturn]] void RaiseWriteError(int err) {
    if (IsWriteFull(err)) Raise(101);
    if (err == EIO) Raise(29);
    RaiseIoError(err);
}

std::string FolderOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& hostPath, Fallback fallback, int mode) : target_(hostPath) {
    struct stat st {};
    bool exists = false;
    if (::lstat(hostPath.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Written through, as a create would; a link that leads nowhere is not followed
            // into making a file somewhere else.
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(hostPath.c_str(), nullptr),
                                                             &std::free);
            if (!real) Raise(detail::DosErrorForPath(errno, hostPath));
            target_ = real.get();
            if (::stat(target_.c_str(), &st) != 0) RaiseIoError(errno);
        }
        exists = true;
        // A folder or a device is not a file to replace; a file its user may not write is
        // read-only, and a read-only file is not replaced.
        if (!S_ISREG(st.st_mode)) Raise(5);
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) RaiseIoError(errno);
    } else if (errno != ENOENT) {
        Raise(detail::DosErrorForPath(errno, hostPath));
    }

    std::string pattern = FolderOf(target_) + "/.save-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        const bool folderLocked = err == EACCES || err == EPERM;
        if (!(fallback == Fallback::InPlace && exists && folderLocked))
            Raise(detail::DosErrorForPath(err, pattern));
        // O_NONBLOCK: should the file have been swapped for a FIFO meanwhile, the open does not
        // wait for a reader; it is refused below.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) RaiseIoError(errno);
        struct stat now {};
        if (::fstat(fd_, &now) != 0 || !S_ISREG(now.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            Raise(5);
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        inPlace_ = true;
        return;
    }
    temp_ = pattern;
    if (mode >= 0) {
        (void)::fchmod(fd_, static_cast<mode_t>(mode & 07777));
    } else if (exists) {
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(fd_, st.st_uid, st.st_gid);  // where it may: root, or a group it is in
        (void)::fchmod(fd_, st.st_mode & 07777);
    } else {
        // The mode a plain create gives.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd_, 0666 & ~mask);
    }
}

TAtomicFile::~TAtomicFile() {
    if (fd_ >= 0) {
        // In place, a file that failed part-way keeps what was written, not the old tail.
        if (inPlace_) (void)::ftruncate(fd_, static_cast<off_t>(written_));
        ::close(fd_);
    }
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void TAtomicFile::Write(const void* data, size_t n) {
    if (fd_ < 0) Raise(103);
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) RaiseWriteError(errno);
        if (w == 0) Raise(101);
        p += w;
        n -= static_cast<size_t>(w);
        written_ += static_cast<unsigned long long>(w);
    }
}

void TAtomicFile::Finish() {
    if (finished_) return;
    if (fd_ < 0) Raise(103);
    if (inPlace_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) RaiseWriteError(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) RaiseWriteError(errno);
    finished_ = true;
}

void TAtomicFile::Commit() {
    if (committed_) return;
    Finish();
    if (!inPlace_ && ::rename(temp_.c_str(), target_.c_str()) != 0) RaiseIoError(errno);
    committed_ = true;
}

}  // namespace platform
