// Find-first / find-next over getdents64: the kind of an entry comes from the directory
// read; only directories (for the mount-point check), symbolic links and entries of unknown
// kind cost a stat.
#include "platform/core/FindFile.h"
#include "platform/core/CaseAZ.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <libmount.h>
#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/Files.h"
#include "platform/core/HostPath.h"
#include "platform/core/Getdents.h"
#include "platform/core/RealPath.h"
#include "platform/core/Volume.h"

namespace platform {

namespace {

constexpr size_t kBufSize = 64 * 1024;

// Directory-read buffers are reused: a walk opens one enumeration per folder.
std::vector<std::unique_ptr<char[]>>& BufferPool() {
    static thread_local std::vector<std::unique_ptr<char[]>> pool;
    return pool;
}

std::unique_ptr<char[]> TakeBuffer() {
    auto& pool = BufferPool();
    if (pool.empty()) return std::unique_ptr<char[]>(new char[kBufSize]);
    auto b = std::move(pool.back());
    pool.pop_back();
    return b;
}

void GiveBuffer(std::unique_ptr<char[]> b) {
    auto& pool = BufferPool();
    if (b && pool.size() < 4) pool.push_back(std::move(b));
}

// Mount points below a drive's root, from the mount table, re-read only when the kernel
// says the table changed (poll on /proc/self/mountinfo). A drive with none below its root
// needs no per-folder device check, which keeps the walk free of stat calls.
class MountWatch {
public:
    bool HasMountsBelow(const std::string& hostRoot) {
        std::lock_guard<std::mutex> lock(mutex_);
        Refresh();
        for (const auto& [root, has] : cache_)
            if (root == hostRoot) return has;
        std::string r = RealPath(hostRoot);
        if (r.empty()) r = hostRoot;
        bool has = !valid_;  // no mount table: check every folder
        for (const auto& t : targets_)
            if (t != r && (r == "/" || (t.size() > r.size() && t.compare(0, r.size(), r) == 0 && t[r.size()] == '/')))
                has = true;
        if (cache_.size() > 64) cache_.clear();
        cache_.emplace_back(hostRoot, has);
        return has;
    }

private:
    void Refresh() {
        if (fd_ < 0) {
            fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (fd_ >= 0) {
                struct pollfd p {fd_, POLLPRI, 0};
                poll(&p, 1, 0);  // from here on a change shows as an event
            }
            Read();
            return;
        }
        struct pollfd p {fd_, POLLPRI, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLPRI))) Read();
    }

    void Read() {
        targets_.clear();
        cache_.clear();
        valid_ = false;
        struct libmnt_table* tb = mnt_new_table();
        if (!tb) return;
        if (mnt_table_parse_mtab(tb, nullptr) == 0) {
            valid_ = true;
            struct libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
            struct libmnt_fs* fs = nullptr;
            while (mnt_table_next_fs(tb, it, &fs) == 0)
                if (const char* t = mnt_fs_get_target(fs)) targets_.emplace_back(t);
            mnt_free_iter(it);
        }
        mnt_unref_table(tb);
    }

    std::mutex mutex_;
    int fd_ = -1;
    bool valid_ = false;
    std::vector<std::string> targets_;
    std::vector<std::pair<std::string, bool>> cache_;
};

MountWatch& Mounts() {
    static MountWatch w;
    return w;
}

// * any run, ? one character; iterative with one backtrack point, so never exponential.
bool Glob(const char* n, size_t nl, const char* m, size_t ml) {
    size_t i = 0, j = 0, starJ = std::string::npos, starI = 0;
    while (i < nl) {
        if (j < ml && (m[j] == '?' || UpCaseAZ(m[j]) == UpCaseAZ(n[i]))) {
            ++i;
            ++j;
        } else if (j < ml && m[j] == '*') {
            starJ = j++;
            starI = i;
        } else if (starJ != std::string::npos) {
            j = starJ + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    while (j < ml && m[j] == '*') ++j;
    return j == ml;
}

std::string LabelForm(const std::string& label) {
    if (label.size() <= 8) return label;
    return label.substr(0, 8) + "." + label.substr(8);
}

}  // namespace

namespace {
bool Matches(const char* name, size_t nl, const std::string& mask) {
    if (mask == "*.*" || mask == "*") return true;
    if (Glob(name, nl, mask.data(), mask.size())) return true;
    // "NAME.*" also matches NAME without an extension, and "NAME." only a name without one.
    bool noDot = memchr(name, '.', nl) == nullptr;
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && noDot)
        return Glob(name, nl, mask.data(), mask.size() - 2);
    if (!mask.empty() && mask.back() == '.' && noDot) return Glob(name, nl, mask.data(), mask.size() - 1);
    return false;
}
}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) { return Matches(name.data(), name.size(), mask); }

class TFindHandle {
public:
    ~TFindHandle() { CloseDir(); }

    void CloseDir() {
        if (fd >= 0) close(fd);
        fd = -1;
        reader.Reset(-1, nullptr, 0);
        GiveBuffer(std::move(buf));
    }

    // Advances to the next entry that passes the pattern and the mask.
    bool Next(TSearchRec& rec) {
        while (true) {
            const TDirent64* e = reader.Next();
            if (!e) {
                if (fd < 0) return false;
                if (reader.Fill() <= 0) {
                    CloseDir();
                    return false;
                }
                continue;
            }
            const char* name = DirentName(e);
            size_t nl = strlen(name);
            bool dotEntry = IsDotEntry(name);
            uint8_t attr = 0;
            if (dotEntry) {
                if (atRoot || !(mask & faDirectory)) continue;  // the root has no "." or ".."
                if (!matchAll && !Matches(name, nl, pattern)) continue;
                attr = faDirectory;
            } else {
                if (memchr(name, '\\', nl)) continue;  // no DOS path can carry it
                if (!matchAll && !Matches(name, nl, pattern)) continue;
                if (name[0] == '.') {
                    if (!(mask & faHidden)) continue;
                    attr |= faHidden;
                }
                int kind = Kind(e->d_type, name);
                if (kind < 0) continue;  // vanished, or another file system
                attr |= static_cast<uint8_t>(kind);
                if ((attr & faDirectory) && !(mask & faDirectory)) continue;
                if ((attr & faSysFile) && !(mask & faSysFile)) continue;
            }
            if (exact && faccessat(fd, name, W_OK, AT_EACCESS) != 0) attr |= faReadOnly;
            rec.Name.assign(name, nl);
            rec.Attr = attr;
            ResetCache();
            return true;
        }
    }

    // A folder entry on the folder's own volume (Volume.h); asked only where a mount lies
    // below the drive.
    bool SameVolume(const char* name) const {
        if (!checkMounts) return true;
        TVolume entry;
        return VolumeOf(fd, name, entry) && !OtherVolume(volume, entry);
    }

    // faDirectory, faArchive or faSysFile for an entry; -1 to pass over it.
    int Kind(unsigned char type, const char* name) {
        struct stat entry;
        switch (type) {
        case DT_REG: return faArchive;
        case DT_DIR:
            if (!(mask & faDirectory)) return faDirectory;  // filtered out by the caller
            return SameVolume(name) ? faDirectory : -1;
        case DT_LNK: return LinkKind(name);
        case DT_UNKNOWN:
            if (fstatat(fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return -1;
            if (S_ISREG(entry.st_mode)) return faArchive;
            if (S_ISDIR(entry.st_mode)) return SameVolume(name) ? faDirectory : -1;
            if (S_ISLNK(entry.st_mode)) return LinkKind(name);
            return faSysFile;
        default: return faSysFile;  // FIFO, socket, device
        }
    }

    // A link to a regular file is an ordinary file; to anything else (a directory among
    // them) or to nothing, a system entry: a walk never follows it.
    int LinkKind(const char* name) {
        struct stat entry;
        if (fstatat(fd, name, &entry, 0) == 0 && S_ISREG(entry.st_mode)) return faArchive;
        return faSysFile;
    }

    void ResetCache() {
        statDone = false;
        readOnly = -1;
    }

    const struct stat* Stat(const TSearchRec& rec) {
        if (!statDone) {
            statDone = true;
            statOk = stat(rec.HostPath().c_str(), &st) == 0;
        }
        return statOk ? &st : nullptr;
    }

    int fd = -1;
    std::unique_ptr<char[]> buf;
    TDirentReader reader;
    std::string hostDir;
    std::string pattern;
    int mask = 0;
    bool exact = false;
    bool atRoot = false;
    bool label = false;
    bool matchAll = false;     // "*.*": no pattern test per entry
    bool checkMounts = false;  // a mount point lies below the drive root
    TVolume volume;  // the folder's, when checkMounts

    bool statDone = false, statOk = false;
    struct stat st {};
    int readOnly = -1;
};

TSearchRec::TSearchRec() = default;
TSearchRec::~TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&&) noexcept = default;

std::string TSearchRec::HostPath() const {
    if (!Handle) return "";
    if (Handle->label) return Handle->hostDir;
    return detail::JoinHost(Handle->hostDir, Name);
}

bool TSearchRec::IsReadOnly() {
    if (Attr & faReadOnly) return true;
    if (!Handle) return false;
    if (Handle->readOnly < 0) Handle->readOnly = access(HostPath().c_str(), W_OK) != 0 ? 1 : 0;
    return Handle->readOnly == 1;
}

int64_t TSearchRec::Size() {
    if (!Handle || Handle->label) return 0;
    const struct stat* st = Handle->Stat(*this);
    return st && S_ISREG(st->st_mode) ? static_cast<int64_t>(st->st_size) : 0;
}

uint32_t TSearchRec::Time() {
    if (!Handle || Handle->label) return 0;
    const struct stat* st = Handle->Stat(*this);
    return st ? DateTimeToFileDate(st->st_mtime) : 0;
}

namespace {

int Start(const std::string& dosPattern, int attrMask, TSearchRec& rec, bool exact) {
    FindClose(rec);
    rec.Name.clear();
    rec.Attr = 0;
    size_t sep = dosPattern.find_last_of("\\/");
    std::string dirPart, namePart;
    if (sep != std::string::npos) {
        dirPart = dosPattern.substr(0, sep + 1);
        namePart = dosPattern.substr(sep + 1);
    } else if (dosPattern.size() >= 2 && dosPattern[1] == ':') {
        dirPart = dosPattern.substr(0, 2);
        namePart = dosPattern.substr(2);
    } else {
        namePart = dosPattern;
    }
    const std::shared_ptr<const TDriveTable> drives = TDriveTable::Current();
    detail::TDosParts parts = detail::ParseDosPath(*drives, dirPart);
    const TDriveInfo* drive = drives->Find(parts.Drive);
    if (!drive) return dosPathNotFound;

    auto h = std::make_unique<TFindHandle>();
    if (attrMask == faVolumeID) {
        // The volume label alone: one entry, or none for a drive without one.
        struct stat st;
        if (stat(drive->HostRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dosPathNotFound;
        if (drive->Label.empty()) return dosNoMoreFiles;
        h->label = true;
        h->hostDir = drive->HostRoot;
        rec.Name = LabelForm(drive->Label);
        rec.Attr = faVolumeID;
        rec.Handle = std::move(h);
        return dosOk;
    }

    h->pattern = namePart;
    h->matchAll = namePart == "*.*" || namePart == "*";
    h->mask = attrMask;
    h->exact = exact;
    h->atRoot = parts.Names.empty();
    // The exact names first; the case-insensitive match only when they name nothing.
    h->hostDir = detail::ExactHost(*drives, parts);
    h->fd = open(h->hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (h->fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        h->hostDir = detail::ResolveHost(*drives, parts);
        h->fd = open(h->hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (h->fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) return dosPathNotFound;
        if (err == EACCES || err == EPERM) return dosAccessDenied;
        return DosErrorFromErrno(err);
    }
    h->checkMounts = (attrMask & faDirectory) && Mounts().HasMountsBelow(drive->HostRoot);
    if (h->checkMounts && !VolumeOf(h->fd, h->volume)) return DosErrorFromErrno(errno);
    h->buf = TakeBuffer();
    h->reader.Reset(h->fd, h->buf.get(), kBufSize);
    // An unreadable folder fails at once, not as an empty one.
    long n = h->reader.Fill();
    if (n < 0) return errno == EACCES ? dosAccessDenied : DosErrorFromErrno(errno);
    if (n == 0) h->CloseDir();
    TFindHandle* raw = h.get();
    rec.Handle = std::move(h);
    if (!raw->Next(rec)) {
        rec.Handle.reset();
        return dosNoMoreFiles;
    }
    return dosOk;
}

}  // namespace

int FindFirst(const std::string& dosPattern, int attrMask, TSearchRec& rec) {
    return Start(dosPattern, attrMask, rec, false);
}

int FindFirstExact(const std::string& dosPattern, int attrMask, TSearchRec& rec) {
    return Start(dosPattern, attrMask, rec, true);
}

int FindNext(TSearchRec& rec) {
    if (!rec.Handle || rec.Handle->label) return dosNoMoreFiles;
    return rec.Handle->Next(rec) ? dosOk : dosNoMoreFiles;
}

void FindClose(TSearchRec& rec) { rec.Handle.reset(); }

}  // namespace platform
