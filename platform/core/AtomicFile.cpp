// A file written whole or not at all: a temporary file beside the target, renamed over it.
#include "platform/core/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/core/Error.h"
#include "platform/core/HostPath.h"
#include "platform/core/RealPath.h"

namespace platform {

namespace {

[[noreturn]] void Raise(int dosCode) { throw EPlatformError(IoErrorText(dosCode), dosCode); }

void SplitPath(const std::string& hostPath, std::string& folder, std::string& name) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = hostPath;
    } else {
        folder = slash == 0 ? "/" : hostPath.substr(0, slash);
        name = hostPath.substr(slash + 1);
    }
}

// A new hidden file in the folder, made by this call and by nothing else: O_EXCL refuses any
// entry of that name, O_NOFOLLOW a link (O_EXCL alone already does; both are said here). The
// name is returned in `name`; -1 with errno on failure.
int CreateTemp(int dirFd, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long r = 0;
        if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
            r ^= static_cast<unsigned long long>(::getpid()) * 2654435761u + attempt;
        char buf[32];
        std::snprintf(buf, sizeof buf, ".save-%012llx", r & 0xFFFFFFFFFFFFull);
        const int fd = ::openat(dirFd, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                0600);
        if (fd >= 0) {
            name = buf;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool IsDeviceOrFifo(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode); }

// Opens an existing file to write it as it stands, refused (error 5) unless what was opened
// is of a kind `wanted` takes: opened without blocking (a FIFO without a reader is no wait),
// then blocking as a file written is.
int OpenForWriting(const std::string& path, bool (*wanted)(mode_t)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) RaiseIoError(errno);
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !wanted(now.st_mode)) {
        ::close(fd);
        Raise(5);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& hostPath, Fallback fallback, Names names, int mode)
    : target_(hostPath) {
    struct stat st {};
    bool exists = false;  // a regular file whose mode and owner the new one takes
    if (names == Names::OwnFile) {
        // Only what the name itself is, never what a link there leads to.
        if (::lstat(hostPath.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) Raise(5);
            exists = S_ISREG(st.st_mode);
            // A file its user may not write is read-only, and a read-only file is not replaced.
            if (exists && ::faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
                RaiseIoError(errno);
        } else if (errno != ENOENT) {
            Raise(detail::DosErrorForPath(errno, hostPath));
        }
        fallback = Fallback::None;
    } else if (::lstat(hostPath.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Written through, as a create would; a link that leads nowhere is not followed
            // into making a file somewhere else.
            target_ = RealPath(hostPath);
            if (target_.empty()) Raise(detail::DosErrorForPath(errno, hostPath));
            if (::stat(target_.c_str(), &st) != 0) RaiseIoError(errno);
        }
        if (names == Names::UserOutput && IsDeviceOrFifo(st.st_mode)) {
            // A FIFO without a reader is refused rather than waited for.
            fd_ = OpenForWriting(target_, IsDeviceOrFifo);
            return;
        }
        exists = true;
        // A folder or a device is not a file to replace; a file its user may not write is
        // read-only, and a read-only file is not replaced.
        if (!S_ISREG(st.st_mode)) Raise(5);
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) RaiseIoError(errno);
    } else if (errno != ENOENT) {
        Raise(detail::DosErrorForPath(errno, hostPath));
    }

    std::string folder;
    SplitPath(target_, folder, name_);
    dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ >= 0) fd_ = CreateTemp(dirFd_, tempName_);
    if (fd_ < 0) {
        const int err = errno;
        const bool folderLocked = err == EACCES || err == EPERM;
        if (!(fallback == Fallback::InPlace && exists && folderLocked)) {
            if (dirFd_ >= 0) ::close(dirFd_);
            dirFd_ = -1;
            Raise(detail::DosErrorForPath(err, folder + "/.save"));
        }
        // Should the file have been swapped for a FIFO meanwhile, the open does not wait for a
        // reader; it is refused.
        fd_ = OpenForWriting(target_, [](mode_t m) { return S_ISREG(m); });
        inPlace_ = true;
        return;
    }
    if (mode >= 0) {
        (void)::fchmod(fd_, static_cast<mode_t>(mode & 07777));
    } else if (exists) {
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Only where it may (root, or a group it is in); elsewhere the file is the user's.
        }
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
        if (inPlace_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
            // Nothing more can be done for it on the way out.
        }
        ::close(fd_);
    }
    if (!committed_ && !tempName_.empty()) ::unlinkat(dirFd_, tempName_.c_str(), 0);
    if (dirFd_ >= 0) ::close(dirFd_);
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

void TAtomicFile::Sync() {
    if (fd_ < 0) Raise(103);
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != EINTR) RaiseWriteError(errno);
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
    // renameat replaces the entry of that name itself: a link there is replaced, not followed.
    if (!tempName_.empty() && ::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0)
        RaiseIoError(errno);
    committed_ = true;
}

void WriteOwnFile(const std::string& hostPath, std::string_view bytes) {
    TAtomicFile file(hostPath, TAtomicFile::Names::OwnFile);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

}  // namespace platform
