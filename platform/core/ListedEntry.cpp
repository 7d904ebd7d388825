// A listed entry noted at the question and found again, from the drive's root, for the action.
#include "platform/core/ListedEntry.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/core/CaseAZ.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/HostPath.h"
#include "platform/core/RealPath.h"

namespace platform {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

TEntryRefusal Refused(int err, std::string reason) {
    if (!err) err = EINVAL;
    return {err, std::move(reason)};
}

// "C:\PICS\OLD": the DOS form of the first `count` names of a listed path.
std::string DosFolder(const TListedEntry& e, size_t count) {
    std::string out = e.Dos.substr(0, 2);
    for (size_t i = 0; i < count; ++i) out += "\\" + e.Names[i];
    return out;
}

// Why the folder step to Names[i] failed.
TEntryRefusal StepRefused(int dirFd, const TListedEntry& e, size_t i, int err) {
    const std::string folder = DosFolder(e, i + 1);
    struct stat st;
    if ((err == ELOOP || err == ENOTDIR) && ::fstatat(dirFd, e.Names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return Refused(ELOOP, folder + " is now a link, not the folder listed");
        return Refused(ENOTDIR, folder + " is no longer a folder");
    }
    if (err == ENOENT) return Refused(ENOENT, folder + " is no longer there");
    return Refused(err, folder + ": " + ErrnoText(err));
}

// Walks from the drive's root to the entry's folder; the folder's descriptor, or -1 with why.
int WalkToFolder(const TListedEntry& e, TEntryRefusal& why) {
    int fd = ::open(e.Root.c_str(), kFolderFlags & ~O_NOFOLLOW);
    if (fd < 0) {
        why = Refused(errno, "drive " + e.Dos.substr(0, 2) + " cannot be read (" + ErrnoText(errno) + ")");
        return -1;
    }
    for (size_t i = 0; i + 1 < e.Names.size(); ++i) {
        const int next = ::openat(fd, e.Names[i].c_str(), kFolderFlags);
        if (next < 0) {
            why = StepRefused(fd, e, i, errno);
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Why the entry of a folder is not the one noted; an empty refusal when it is.
TEntryRefusal EntryRefusal(int folderFd, const TListedEntry& e) {
    struct stat st;
    if (::fstatat(folderFd, e.Names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Refused(ENOENT, "the file is no longer there");
        return Refused(errno, ErrnoText(errno));
    }
    if (uint64_t(st.st_dev) != e.Dev || uint64_t(st.st_ino) != e.Ino)
        return EntryReplaced();
    return {};
}

}  // namespace

std::optional<TListedEntry> NoteListedEntry(const TDriveTable& drives, const std::string& dosPath,
                                            TEntryRefusal* refusal) {
    TEntryRefusal why;
    auto fail = [&](TEntryRefusal r) -> std::optional<TListedEntry> {
        const int err = r.Error;
        if (refusal) *refusal = std::move(r);
        errno = err;
        return std::nullopt;
    };
    if (!IsFullDosName(dosPath)) return fail(Refused(EINVAL, "the line names no file"));
    const detail::TDosParts parts = detail::ParseDosPath(drives, dosPath);
    const TDriveInfo* drive = drives.Find(parts.Drive);
    if (!drive) return fail(Refused(ENODEV, "there is no drive " + dosPath.substr(0, 2)));
    if (parts.Names.empty()) return fail(Refused(EISDIR, "the line names the drive's root"));
    TListedEntry e;
    e.Dos = dosPath;
    e.Root = drive->HostRoot;
    e.Names = parts.Names;
    e.Host = detail::ExactHost(drives, parts);
    const int fd = WalkToFolder(e, why);
    if (fd < 0) return fail(std::move(why));
    struct stat st;
    const int err = ::fstatat(fd, e.Names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    ::close(fd);
    if (err == ENOENT) return fail(Refused(ENOENT, "the file is no longer there"));
    if (err) return fail(Refused(err, ErrnoText(err)));
    e.Dev = uint64_t(st.st_dev);
    e.Ino = uint64_t(st.st_ino);
    e.Mode = st.st_mode;
    if (refusal) *refusal = {};
    return e;
}

std::optional<TListedEntry> NoteListedEntry(const std::string& dosPath, TEntryRefusal* refusal) {
    return NoteListedEntry(*TDriveTable::Current(), dosPath, refusal);
}

THeldEntry::~THeldEntry() {
    if (folder_ >= 0) ::close(folder_);
}

THeldEntry::THeldEntry(THeldEntry&& other) noexcept { *this = std::move(other); }

THeldEntry& THeldEntry::operator=(THeldEntry&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0) ::close(folder_);
        folder_ = other.folder_;
        other.folder_ = -1;
        name_ = std::move(other.name_);
    }
    return *this;
}

std::string THeldEntry::FolderPath() const {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder_);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 && target[0] == '/' ? std::string(target, size_t(n)) : std::string();
}

TEntryRefusal HoldListedEntry(const TListedEntry& entry, THeldEntry& held) {
    held = THeldEntry();
    if (entry.Names.empty()) return Refused(EINVAL, "the line names no file");
    TEntryRefusal why;
    const int fd = WalkToFolder(entry, why);
    if (fd < 0) return why;
    why = EntryRefusal(fd, entry);
    if (why.Error) {
        ::close(fd);
        return why;
    }
    held.folder_ = fd;
    held.name_ = entry.Names.back();
    return {};
}

bool IsNotedEntry(int folderFd, const std::string& name, const TListedEntry& entry) {
    struct stat st;
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && uint64_t(st.st_dev) == entry.Dev &&
           uint64_t(st.st_ino) == entry.Ino;
}

TEntryRefusal EntryReplaced() { return {ESTALE, "another file has taken its place since the question"}; }

TEntryRefusal EraseListedEntry(const TListedEntry& entry) {
    THeldEntry held;
    if (TEntryRefusal why = HoldListedEntry(entry, held); why.Error) return why;
    const int dir = held.Folder();
    const std::string& name = held.Name();
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Refused(errno, ErrnoText(errno));
    if (S_ISDIR(st.st_mode)) return Refused(EISDIR, "this is a folder, not a file");
    // A file the user may not write carries the read-only attribute, and DOS refuses to
    // delete a read-only file even where its folder would allow the unlink.
    if (!S_ISLNK(st.st_mode) && ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM))
        return Refused(errno, "the file is read-only");
    // Out of the way under a name of its own first: what is unlinked is then surely the entry
    // checked, even if another took the listed name between the look and the unlink.
    static std::atomic<unsigned> serial{0};
    char aside[64];
    std::snprintf(aside, sizeof aside, ".erase-%ld-%u", long(::getpid()), serial.fetch_add(1));
    if (::renameat2(dir, name.c_str(), dir, aside, RENAME_NOREPLACE) != 0) {
        // A file system without the flag, or one that takes no rename: the look just made stands.
        if (errno != EINVAL && errno != ENOSYS && errno != EPERM)
            return Refused(errno, ErrnoText(errno));
        if (!IsNotedEntry(dir, name, entry)) return EntryReplaced();
        return ::unlinkat(dir, name.c_str(), 0) == 0 ? TEntryRefusal{} : Refused(errno, ErrnoText(errno));
    }
    if (!IsNotedEntry(dir, aside, entry)) {
        ::renameat2(dir, aside, dir, name.c_str(), RENAME_NOREPLACE);
        return EntryReplaced();
    }
    if (::unlinkat(dir, aside, 0) != 0) {
        const int err = errno;
        ::renameat2(dir, aside, dir, name.c_str(), RENAME_NOREPLACE);
        return Refused(err, ErrnoText(err));
    }
    return {};
}

}  // namespace platform
