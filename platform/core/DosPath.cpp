// DOS paths and host paths, both ways, confined to the drive root.
#include "platform/core/DosPath.h"
#include "platform/core/CaseAZ.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/core/Error.h"
#include "platform/core/HostPath.h"
#include "platform/core/RealPath.h"

namespace platform {

namespace detail {

namespace {
bool IsSep(char c) { return c == '\\' || c == '/'; }

void AddNames(const std::string& text, std::vector<std::string>& names) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSep(text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !IsSep(text[j])) ++j;
        if (j > i) {
            std::string n = text.substr(i, j - i);
            if (n == "..") {
                if (!names.empty()) names.pop_back();  // never above the root
            } else if (n != ".") {
                names.push_back(std::move(n));
            }
        }
        i = j;
    }
}

// The names of a few folders, read once and then kept current by the kernel's change notices
// (inotify): a name created, renamed or deleted since is seen at the next lookup, without
// reading the whole folder again. Only folders on local file systems are kept (a network
// share changes without notice from other machines); a folder that is replaced, moved,
// unmounted or no longer readable is read afresh, and a lost notice (queue overflow) drops
// everything.
class FolderNames {
public:
    static FolderNames& Instance() {
        static FolderNames cache;
        return cache;
    }

    // True when the cache could answer: *match is the entry of `dir` whose name equals `name`
    // without regard to case (the one that sorts first), or empty. False: read the folder.
    // `known`: the folder's stat when the caller has just taken it, or null.
    bool Find(const std::string& dir, const std::string& name, std::string* match,
              const struct stat* known) {
        std::lock_guard<std::mutex> lock(mu_);
        if (!Ready()) return false;
        Drain();
        struct stat st;
        if (known) st = *known;
        else if (stat(dir.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) return false;
        // A folder its reader may not read has no names to match, as reading it would show.
        if (faccessat(AT_FDCWD, dir.c_str(), R_OK, AT_EACCESS) != 0) return false;
        Folder* f = Lookup(dir, st);
        if (!f || f->tooMany) return false;
        f->used = ++clock_;
        auto it = f->names.find(LowCaseAZ(name));
        if (it == f->names.end() || it->second.empty()) match->clear();
        else *match = *it->second.begin();
        return true;
    }

private:
    static constexpr size_t kFolders = 8;       // folders kept at once
    static constexpr size_t kNames = 20000;     // larger folders are read every time
    static constexpr uint32_t kWatch = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    struct Folder {
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t used = 0;
        bool tooMany = false;  // read every time; the watch only marks it as known
        std::unordered_map<std::string, std::set<std::string>> names;  // by folded name
    };

    bool Ready() {
        if (fd_ < 0 && !failed_) {
            fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            failed_ = fd_ < 0;
        }
        return fd_ >= 0;
    }

    static bool Local(const std::string& dir) {
        struct statfs fs;
        if (statfs(dir.c_str(), &fs) != 0) return false;
        switch (static_cast<uint32_t>(fs.f_type)) {
            case 0xEF53:      // ext2, ext3, ext4
            case 0x58465342:  // xfs
            case 0x9123683E:  // btrfs
            case 0x01021994:  // tmpfs
            case 0xF2F52010:  // f2fs
                return true;
            default:
                return false;
        }
    }

    Folder* Lookup(const std::string& dir, const struct stat& st) {
        auto p = paths_.find(dir);
        if (p != paths_.end()) {
            Folder& f = folders_[p->second];
            if (f.dev == st.st_dev && f.ino == st.st_ino) return &f;
            Forget(p->second);  // another folder under that name now
        }
        if (!Local(dir)) return nullptr;
        if (folders_.size() >= kFolders) {
            auto oldest = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            });
            Forget(oldest->first);
        }
        // Watched before it is read: a change during the read comes as a notice as well.
        const int wd = inotify_add_watch(fd_, dir.c_str(), kWatch);
        if (wd < 0) return nullptr;
        auto known = folders_.find(wd);  // the same folder under another name
        if (known != folders_.end() && known->second.dev == st.st_dev && known->second.ino == st.st_ino) {
            paths_[dir] = wd;
            return &known->second;
        }
        if (known != folders_.end()) Forget(wd);
        Folder f;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        DIR* d = opendir(dir.c_str());
        if (!d) {
            inotify_rm_watch(fd_, wd);
            return nullptr;
        }
        size_t count = 0;
        while (dirent* e = readdir(d)) {
            if (++count > kNames) {
                f.tooMany = true;
                f.names.clear();
                break;
            }
            f.names[LowCaseAZ(e->d_name)].insert(e->d_name);
        }
        closedir(d);
        struct stat again;
        if (stat(dir.c_str(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
            inotify_rm_watch(fd_, wd);
            return nullptr;
        }
        paths_[dir] = wd;
        Folder& stored = folders_[wd] = std::move(f);
        return &stored;
    }

    // Takes in every notice that has come: names added and removed, folders gone.
    void Drain() {
        alignas(struct inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    while (!folders_.empty()) Forget(folders_.begin()->first);
                    continue;
                }
                auto f = folders_.find(ev->wd);
                if (f == folders_.end()) continue;
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                    Forget(ev->wd);
                    continue;
                }
                if (ev->len == 0 || f->second.tooMany) continue;
                const std::string name(ev->name);
                if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                    f->second.names[LowCaseAZ(name)].insert(name);
                } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    auto it = f->second.names.find(LowCaseAZ(name));
                    if (it != f->second.names.end()) it->second.erase(name);
                }
            }
        }
    }

    void Forget(int wd) {
        inotify_rm_watch(fd_, wd);
        folders_.erase(wd);
        for (auto it = paths_.begin(); it != paths_.end();)
            it = it->second == wd ? paths_.erase(it) : std::next(it);
    }

    std::mutex mu_;
    int fd_ = -1;
    bool failed_ = false;
    uint64_t clock_ = 0;
    std::map<int, Folder> folders_;         // by watch
    std::map<std::string, int> paths_;      // folder path -> watch
};

// The entry of `dir` whose name equals `name` without regard to ASCII case; empty if none.
// Several candidates: the one that sorts first, so that the choice is stable.
// `dirStat`: the folder's stat, when just taken.
std::string FindCaseless(const std::string& dir, const std::string& name,
                         const struct stat* dirStat = nullptr) {
    std::string best;
    if (FolderNames::Instance().Find(dir, name, &best, dirStat)) return best;
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    auto same = [&name](const char* entry) { return SameTextAZ(entry, name); };
    while (dirent* e = readdir(d)) {
        if (same(e->d_name) && (best.empty() || best > e->d_name)) best = e->d_name;
    }
    closedir(d);
    return best;
}
}  // namespace

std::string JoinHost(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

TDosParts ParseDosPath(const TDriveTable& drives, const std::string& dosPath) {
    TDosParts p;
    std::string rest = dosPath;
    bool driveGiven = false;
    if (HasDriveSpec(rest)) {
        p.Drive = UpCaseAZ(rest[0]);
        rest = rest.substr(2);
        driveGiven = true;
    }
    if (!driveGiven) {
        std::string cur = HostToDos(drives, CurrentHostDir());
        if (cur.empty()) cur = "Z:\\";
        p.Drive = cur.empty() ? 'Z' : cur[0];
        if (rest.empty() || !IsSep(rest[0])) AddNames(cur.size() > 3 ? cur.substr(3) : "", p.Names);
    }
    AddNames(rest, p.Names);
    return p;
}

std::string ExactHost(const TDriveTable& drives, const TDosParts& parts) {
    const TDriveInfo* d = drives.Find(parts.Drive);
    if (!d) return "";
    std::string exact = d->HostRoot;
    for (const auto& n : parts.Names) {
        if (exact.back() != '/') exact += '/';
        exact += n;
    }
    return exact;
}

std::string ResolveHost(const TDriveTable& drives, const TDosParts& parts) {
    const TDriveInfo* d = drives.Find(parts.Drive);
    if (!d) return "";
    std::string exact = ExactHost(drives, parts);
    struct stat st;
    if (parts.Names.empty() || lstat(exact.c_str(), &st) == 0) return exact;
    // Some component differs in case from the host's name: match it as DOS would. Mostly
    // it is the last one (a file about to be created) below a folder named exactly: that
    // folder alone is searched.
    const int missing = errno;
    const std::string& last = parts.Names.back();
    const std::string parent = parts.Names.size() == 1 ? d->HostRoot
                                                       : exact.substr(0, exact.size() - last.size() - 1);
    const bool below = parts.Names.size() > 1 && lstat(parent.c_str(), &st) == 0;
    if (parts.Names.size() == 1 || below) {
        // A folder reached through a link is looked at where the link leads.
        const struct stat* known = below && S_ISDIR(st.st_mode) ? &st : nullptr;
        const std::string found = missing == ENOENT ? FindCaseless(parent, last, known) : "";
        return JoinHost(parent, found.empty() ? last : found);
    }
    std::string cur = d->HostRoot;
    size_t i = 0;
    for (; i < parts.Names.size(); ++i) {
        std::string cand = JoinHost(cur, parts.Names[i]);
        if (lstat(cand.c_str(), &st) == 0) {
            cur = cand;
            continue;
        }
        std::string found = errno == ENOENT ? FindCaseless(cur, parts.Names[i]) : "";
        if (found.empty()) break;
        cur = JoinHost(cur, found);
    }
    for (; i < parts.Names.size(); ++i) cur = JoinHost(cur, parts.Names[i]);
    return cur;
}

int DosErrorForPath(int err, const std::string& hostPath) {
    if (err == ENOENT) {
        size_t slash = hostPath.rfind('/');
        std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
        struct stat st;
        if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
        return 2;
    }
    return DosErrorFromErrno(err);
}

}  // namespace detail

namespace {

bool UnderHost(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

std::string NormalizeHost(const std::string& hostPath) {
    std::string abs = hostPath;
    if (abs.empty() || abs[0] != '/') {
        char buf[PATH_MAX];
        std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
        abs = cwd + "/" + abs;
    }
    std::vector<std::string> names;
    size_t i = 0;
    while (i < abs.size()) {
        while (i < abs.size() && abs[i] == '/') ++i;
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string n = abs.substr(i, j - i);
        if (n == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!n.empty() && n != ".") {
            names.push_back(n);
        }
        i = j;
    }
    std::string out;
    for (const auto& n : names) out += "/" + n;
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::string> DosToHost(const TDriveTable& drives, const std::string& dosPath) {
    detail::TDosParts parts = detail::ParseDosPath(drives, dosPath);
    if (!drives.Find(parts.Drive)) return std::nullopt;
    return detail::ResolveHost(drives, parts);
}

std::optional<std::string> DosToHost(const std::string& dosPath) {
    return DosToHost(*TDriveTable::Current(), dosPath);
}

std::optional<std::string> DosToHostExactName(const TDriveTable& drives, const std::string& dosPath) {
    detail::TDosParts parts = detail::ParseDosPath(drives, dosPath);
    if (!drives.Find(parts.Drive) || parts.Names.empty()) return std::nullopt;
    return detail::ExactHost(drives, parts);
}

std::optional<std::string> DosToHostExactName(const std::string& dosPath) {
    return DosToHostExactName(*TDriveTable::Current(), dosPath);
}

std::optional<std::string> DosToHostForWriting(const std::string& dosPath) {
    const std::shared_ptr<const TDriveTable> drives = TDriveTable::Current();
    detail::TDosParts parts = detail::ParseDosPath(*drives, dosPath);
    if (!drives->Find(parts.Drive) || parts.Names.empty()) return std::nullopt;
    const std::string name = parts.Names.back();
    parts.Names.pop_back();
    return detail::JoinHost(detail::ResolveHost(*drives, parts), name);
}

std::string HostToDos(const std::string& hostPath) { return HostToDos(*TDriveTable::Current(), hostPath); }

std::string HostToDos(const TDriveTable& drives, const std::string& hostPath) {
    std::string path = NormalizeHost(hostPath);
    const TDriveInfo* best = nullptr;
    size_t bestLen = 0;
    std::string bestRoot;
    for (const auto& d : drives.Drives()) {
        std::string roots[2] = {d.HostRoot, ""};
        if (const std::string real = RealPath(d.HostRoot); !real.empty() && d.HostRoot != real) roots[1] = real;
        for (const auto& r : roots) {
            if (r.empty() || !UnderHost(path, r)) continue;
            size_t len = r == "/" ? 0 : r.size();
            if (!best || len > bestLen) {
                best = &d;
                bestLen = len;
                bestRoot = r;
            }
        }
    }
    if (!best) return "";
    std::string rel = path.substr(bestLen);
    std::replace(rel.begin(), rel.end(), '/', '\\');
    if (rel.empty() || rel[0] != '\\') rel = "\\" + rel;
    return std::string(1, best->Letter) + ":" + rel;
}

std::string FullDosPath(const std::string& dosPath) { return FullDosPath(*TDriveTable::Current(), dosPath); }

std::string FullDosPath(const TDriveTable& drives, const std::string& dosPath) {
    detail::TDosParts parts = detail::ParseDosPath(drives, dosPath);
    std::string out = std::string(1, parts.Drive) + ":\\";
    for (size_t i = 0; i < parts.Names.size(); ++i) {
        if (i) out += "\\";
        out += parts.Names[i];
    }
    return out;
}

std::string CurrentHostDir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

std::string GetCurrentDir() {
    std::string dos = HostToDos(CurrentHostDir());
    return dos.empty() ? "Z:\\" : dos;
}

bool CurrentDirOnDrive() { return !HostToDos(CurrentHostDir()).empty(); }

char CurrentDrive() { return GetCurrentDir()[0]; }

bool SetCurrentDir(const std::string& dosPath) {
    std::optional<std::string> host = DosToHost(dosPath);
    if (!host) return false;
    return chdir(host->c_str()) == 0;
}

}  // namespace platform
