// The freedesktop Trash, bounded at every step: the trash of the file's own volume, the info
// file made first (O_EXCL, so that two trashings never share a name), then one rename that
// never replaces anything; a failure after the info file takes it away again.
#include "platform/core/Trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include <libmount.h>

#include "platform/core/Error.h"
#include "platform/core/ListedEntry.h"
#include "platform/core/RealPath.h"
#include "platform/core/Volume.h"
#include "platform/core/XdgDirs.h"

namespace platform {

namespace {

TTrashResult Failed(int err) {
    TTrashResult r;
    r.Error = err;
    r.Reason = ErrnoText(err);
    return r;
}

TTrashResult Failed(const TEntryRefusal& why) {
    TTrashResult r;
    r.Error = why.Error;
    r.Reason = why.Reason;
    return r;
}

// A trash that cannot be made is said to be the trash's failure, not the file's ("Permission
// denied" alone reads as the file's). A read-only volume keeps its own words: nothing on it
// can move.
TTrashResult TrashNotMade(int err, const std::string& which) {
    if (err == EROFS) return Failed(err);
    TTrashResult r = Failed(err);
    std::string text = ErrnoText(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    r.Reason = which + " cannot be made (" + text + ")";
    r.TrashFailed = true;
    return r;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// A folder of ours that is no link: made with mode 0700 when missing. 0 or the errno.
int OwnFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != ::getuid()) return EPERM;
    return 0;
}

// Makes every missing folder on the way (mode 0700, as the base-dir rules ask), then checks
// the last one as OwnFolder does.
int OwnFolderPath(const std::string& path) {
    for (size_t at = 1; at < path.size(); ++at) {
        if (path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return OwnFolder(path);
}

// The volume (mount) of a folder as it really is, links followed; false when it cannot be opened.
bool FolderVolume(const std::string& path, TVolume& v) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = VolumeOf(fd, v);
    ::close(fd);
    return ok;
}

// The volume of a path, or of its nearest existing folder above.
bool VolumeOfNearest(std::string path, TVolume& v) {
    for (;;) {
        if (FolderVolume(path, v)) return true;
        if (path == "/" || path.empty()) return false;
        path = ParentOf(path);
    }
}

// The top folder of the mount that holds `dir` (a real, absolute folder on the volume `volume`):
// a bind mount's own top, since a file cannot be renamed across two mounts even of one disk.
std::string VolumeTop(std::string dir, const TVolume& volume) {
    while (dir != "/") {
        const std::string up = ParentOf(dir);
        TVolume above;
        if (!FolderVolume(up, above) || OtherVolume(volume, above)) break;
        dir = up;
    }
    return dir;
}

// The trash folder of the volume whose top is `top`: $top/.Trash/$uid when the administrator
// made a sticky .Trash that is no link, else $top/.Trash-$uid. 0 or the errno.
int VolumeTrash(const std::string& top, std::string& trash) {
    const std::string uid = std::to_string(::getuid());
    struct stat st;
    const std::string shared = Join(top, ".Trash");
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        trash = Join(shared, uid);
        if (OwnFolder(trash) == 0) return 0;
    }
    trash = Join(top, ".Trash-" + uid);
    return OwnFolder(trash);
}

// The path as a trash-info file holds it: bytes other than unreserved ones and "/" as %XX.
std::string Escaped(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The n-th name tried in the trash: the name itself, then "HOLIDAY.2.GIF", "HOLIDAY.3.GIF"...
// The info file adds ".trashinfo", so a name near the longest a folder takes is shortened
// (the info file's Path keeps the whole name), cut where no UTF-8 character is split.
std::string Candidate(const std::string& name, int n) {
    constexpr size_t kLongest = NAME_MAX - std::char_traits<char>::length(".trashinfo");
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) dot = name.size();
    std::string stem = name.substr(0, dot);
    const std::string tail = (n == 1 ? std::string() : "." + std::to_string(n)) + name.substr(dot);
    if (stem.size() + tail.size() > kLongest) {
        size_t keep = kLongest > tail.size() ? kLongest - tail.size() : 1;
        while (keep > 1 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + tail;
}

// Writes all of `text` to a new file; 0 or the errno (the file is then removed).
int WriteInfo(const std::string& path, const std::string& text, bool& exists) {
    exists = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        exists = errno == EEXIST;
        return errno;
    }
    int err = 0;
    for (size_t done = 0; done < text.size() && !err;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else err = n < 0 ? errno : ENOSPC;
    }
    if (::close(fd) != 0 && !err) err = errno;
    if (err) ::unlink(path.c_str());
    return err;
}

// Moves without replacing: ENOTSUP-like answers of a file system without the flag fall back
// to a look first.
int RenameNoReplace(int fromDir, const std::string& from, const std::string& to) {
    if (::renameat2(fromDir, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::renameat(fromDir, from.c_str(), AT_FDCWD, to.c_str()) == 0 ? 0 : errno;
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    struct tm local;
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}


// The trash folder a volume's top offers without making anything: the administrator's sticky
// .Trash (no link) gives .Trash/$uid unless that is something else than a folder of ours.
std::string PredictedVolumeTrash(const std::string& top) {
    const std::string uid = std::to_string(::getuid());
    struct stat st;
    const std::string shared = Join(top, ".Trash");
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = Join(shared, uid);
        if (::lstat(mine.c_str(), &st) != 0 || (S_ISDIR(st.st_mode) && st.st_uid == ::getuid())) return mine;
    }
    return Join(top, ".Trash-" + uid);
}

bool IsIn(const char* value, std::initializer_list<const char*> set) {
    for (const char* s : set)
        if (std::strcmp(value, s) == 0) return true;
    return false;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Whether GLib counts the mount `volume` (whose top is `top`) as one of the system's own, on
// which it neither trashes nor lists a trash: by its file-system type, its source, its
// folder, or because it mounts a part of a file system (a bind mount).
bool SystemInternalMount(const TVolume& volume, const std::string& top) {
    struct libmnt_table* tb = mnt_new_table();
    if (!tb) return false;
    bool internal = false;
    if (mnt_table_parse_mtab(tb, nullptr) == 0) {
        struct libmnt_fs* found = nullptr;
        struct libmnt_iter* it = mnt_new_iter(MNT_ITER_BACKWARD);
        struct libmnt_fs* fs = nullptr;
        while (!found && it && mnt_table_next_fs(tb, it, &fs) == 0) {
            const char* target = mnt_fs_get_target(fs);
            if (volume.HasMountId ? uint64_t(mnt_fs_get_id(fs)) == volume.MountId : (target && top == target))
                found = fs;
        }
        if (it) mnt_free_iter(it);
        if (found) {
            const char* type = mnt_fs_get_fstype(found);
            const char* source = mnt_fs_get_source(found);
            const char* root = mnt_fs_get_root(found);
            const char* t = mnt_fs_get_target(found);
            const std::string target = t ? t : top;
            internal = (type && IsIn(type, {"autofs", "cgroup", "cgroup2", "configfs", "debugfs", "devpts", "devtmpfs",
                                            "ecryptfs", "fuse.gvfsd-fuse", "fuse.portal", "fusectl", "hugetlbfs",
                                            "mqueue", "nfsd", "overlay", "proc", "pstore", "rootfs", "rpc_pipefs",
                                            "securityfs", "selinuxfs", "sysfs", "tmpfs", "usbfs"})) ||
                       (source && IsIn(source, {"/dev/loop", "devpts", "nfsd", "none", "sunrpc"})) ||
                       IsIn(target.c_str(), {"/", "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib64",
                                             "/media", "/mnt", "/net", "/opt", "/proc", "/root", "/run", "/sbin",
                                             "/srv", "/sys", "/tmp", "/usr", "/usr/local", "/var", "/var/log",
                                             "/var/run", "/var/tmp"}) ||
                       StartsWith(target, "/dev/") || StartsWith(target, "/proc/") || StartsWith(target, "/sys/") ||
                       (target.size() >= 6 && target.compare(target.size() - 6, 6, "/.gvfs") == 0) ||
                       (root && std::strcmp(root, "/") != 0);
        }
    }
    mnt_unref_table(tb);
    return internal;
}

// The home trash as it really is (a link the user made is taken where it leads).
// "" when there is no data home (XdgDirs.h): no trash is made under "/" or the working folder.
std::string HomeTrash() {
    const std::string dataHome = XdgDataHome();
    if (dataHome.empty()) return "";
    std::string homeTrash = dataHome + "/Trash";
    if (const std::string where = RealPath(homeTrash); !where.empty()) homeTrash = where;
    return homeTrash;
}

// Whether a file on `volume` goes to the home trash.
bool InHomeTrash(const std::string& homeTrash, const TVolume& volume) {
    TVolume homeVolume;
    return VolumeOfNearest(homeTrash, homeVolume) && !OtherVolume(homeVolume, volume);
}

// Moves the entry `name` of the folder `dirFd` (whose real path is `folder`) into its trash;
// `noted`: the identity it must still have, checked once more after the move.
TTrashResult TrashEntry(int dirFd, const std::string& folder, const std::string& name, const TListedEntry* noted) {
    const std::string source = Join(folder, name);
    TVolume volume;
    if (!VolumeOf(dirFd, name.c_str(), volume)) return Failed(errno);

    // The home trash for a file on its mount, else the trash of the file's own mount. The home
    // trash may be a link the user made to a folder of theirs: it is taken where it leads.
    std::string trash, shownPath;
    const std::string homeTrash = HomeTrash();
    if (homeTrash.empty()) {  // no home trash, and none is made under "/" or the working folder
        TTrashResult r = Failed(ENOENT);
        r.Reason = "there is no home Trash (" + HomeRefusal() + ")";
        r.TrashFailed = true;
        return r;
    }
    if (InHomeTrash(homeTrash, volume)) {
        if (const int err = OwnFolderPath(homeTrash)) return TrashNotMade(err, "the home Trash (" + homeTrash + ")");
        trash = homeTrash;
        shownPath = source;
    } else {
        const std::string top = VolumeTop(folder, volume);
        if (const int err = VolumeTrash(top, trash)) return TrashNotMade(err, "the Trash of " + top);
        // Relative to the volume's top, so that the volume can be mounted elsewhere.
        shownPath = top == "/" ? source.substr(1) : source.substr(top.size() + 1);
    }
    const std::string files = trash + "/files", info = trash + "/info";
    for (const std::string& f : {files, info})
        if (const int err = OwnFolder(f)) return TrashNotMade(err, "the Trash " + trash);

    const std::string text = "[Trash Info]\nPath=" + Escaped(shownPath) + "\nDeletionDate=" + Now() + "\n";
    constexpr int kNames = 10000;
    for (int n = 1; n <= kNames; ++n) {
        const std::string as = Candidate(name, n);
        const std::string infoFile = info + "/" + as + ".trashinfo";
        bool exists = false;
        if (const int err = WriteInfo(infoFile, text, exists)) {
            if (exists) continue;
            return Failed(err);
        }
        const std::string target = files + "/" + as;
        const int err = RenameNoReplace(dirFd, name, target);
        if (err == 0) {
            // Another entry that took the name between the look and the rename goes back.
            if (noted && !IsNotedEntry(AT_FDCWD, target, *noted)) {
                ::renameat2(AT_FDCWD, target.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE);
                ::unlink(infoFile.c_str());
                return Failed(EntryReplaced());
            }
            TTrashResult r;
            r.Ok = true;
            r.TrashedAs = target;
            return r;
        }
        ::unlink(infoFile.c_str());
        if (err != EEXIST) return Failed(err);
    }
    return Failed(EEXIST);
}

// The folder of a host path as it really is, open; -1 (errno set) when it cannot be.
int OpenRealFolder(const std::string& hostPath, std::string& folder, std::string& name) {
    name = NameOf(hostPath);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    const std::string source = RealEntryPath(hostPath);
    if (source.empty()) return -1;
    folder = ParentOf(source);
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

TTrashResult MoveToTrash(const std::string& hostPath) {
    std::string folder, name;
    const int fd = OpenRealFolder(hostPath, folder, name);
    if (fd < 0) return Failed(errno);
    // The entry itself is trashed as it is (a link stays one).
    TTrashResult r = TrashEntry(fd, folder, name, nullptr);
    ::close(fd);
    return r;
}

TTrashResult MoveToTrash(const TListedEntry& entry) {
    THeldEntry held;
    if (const TEntryRefusal why = HoldListedEntry(entry, held); why.Error) return Failed(why);
    std::string folder = held.FolderPath();
    if (folder.empty()) folder = RealPath(ParentOf(entry.Host));
    if (folder.empty()) return Failed(errno ? errno : ENOENT);
    return TrashEntry(held.Folder(), folder, held.Name(), &entry);
}

std::optional<TTrashPlace> TrashPlaceOf(const std::string& hostPath) {
    std::string folder, name;
    const int fd = OpenRealFolder(hostPath, folder, name);
    if (fd < 0) return std::nullopt;
    TVolume volume;
    const bool known = VolumeOf(fd, name.c_str(), volume);
    const int err = errno;
    ::close(fd);
    if (!known) {
        errno = err;
        return std::nullopt;
    }
    TTrashPlace place;
    const std::string homeTrash = HomeTrash();
    if (homeTrash.empty() || InHomeTrash(homeTrash, volume)) {  // none: the move says why
        place.Folder = homeTrash;
        return place;
    }
    place.Home = false;
    place.Top = VolumeTop(folder, volume);
    place.Folder = PredictedVolumeTrash(place.Top);
    place.Shown = !SystemInternalMount(volume, place.Top);
    return place;
}

}  // namespace platform
