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
#include <string>

#include "platform/core/Error.h"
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
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    struct tm local;
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

}  // namespace

TTrashResult MoveToTrash(const std::string& hostPath) {
    const std::string name = NameOf(hostPath);
    if (name.empty() || name == "." || name == "..") return Failed(EINVAL);
    // The folder above as it really is; the entry itself is trashed as it is (a link stays one).
    const std::string source = RealEntryPath(hostPath);
    if (source.empty()) return Failed(errno);
    const std::string folder = ParentOf(source);
    TVolume volume;
    if (!VolumeOf(AT_FDCWD, source.c_str(), volume)) return Failed(errno);

    // The home trash for a file on its mount, else the trash of the file's own mount. The home
    // trash may be a link the user made to a folder of theirs: it is taken where it leads.
    std::string trash, shownPath;
    const std::string dataHome = XdgDataHome();
    if (dataHome.empty()) {  // no home trash, and none is made under "/" or the working folder
        TTrashResult r = Failed(ENOENT);
        r.Reason = "there is no home Trash (" + HomeRefusal() + ")";
        return r;
    }
    std::string homeTrash = dataHome + "/Trash";
    if (const std::string where = RealPath(homeTrash); !where.empty()) homeTrash = where;
    TVolume homeVolume;
    if (VolumeOfNearest(homeTrash, homeVolume) && !OtherVolume(homeVolume, volume)) {
        if (const int err = OwnFolderPath(homeTrash)) return Failed(err);
        trash = homeTrash;
        shownPath = source;
    } else {
        const std::string top = VolumeTop(folder, volume);
        if (const int err = VolumeTrash(top, trash)) return Failed(err);
        // Relative to the volume's top, so that the volume can be mounted elsewhere.
        shownPath = top == "/" ? source.substr(1) : source.substr(top.size() + 1);
    }
    const std::string files = trash + "/files", info = trash + "/info";
    for (const std::string& f : {files, info})
        if (const int err = OwnFolder(f)) return Failed(err);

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
        const int err = RenameNoReplace(source, target);
        if (err == 0) {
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

}  // namespace platform
