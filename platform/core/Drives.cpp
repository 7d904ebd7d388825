// The drive table: DOSDRIVES, or the mount table (libmount) with labels from the volumes
// (libblkid) and the removable flag of the block device.
#include "platform/core/Drives.h"
#include "platform/core/CaseAZ.h"
#include "platform/core/RealPath.h"
#include "platform/core/TestHooks.h"
#include "platform/core/XdgDirs.h"

#include <blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <libmount.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// The published table. Readers copy the pointer under the lock and read the table without
// it; a new table replaces the pointer, and the old one lives on while a reader holds it.
struct Published {
    std::mutex mu;
    std::shared_ptr<const TDriveTable> table;  // null until first use
};

Published& Slot() {
    static Published slot;
    return slot;
}

TDriveTable FromEnvironment() {
    const char* text = std::getenv("DOSDRIVES");
    if (text && *text) return TDriveTable::FromDosDrives(text, std::cerr);
    return TDriveTable::FromMounts();
}

// Strips blanks, tabs and line ends from both ends only, so inner spaces survive: " My Disk "
// becomes "My Disk". A string of nothing but such characters gives "".
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Stops at one character, so the root keeps its slash: "/mnt/a//" becomes "/mnt/a", while "///"
// becomes "/". Targets and host roots are compared as plain strings, which relies on both having
// gone through this.
std::string StripSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Follows links. Both permissions are needed: reading lists the folder, executing lets a path pass
// through it.
bool IsReadableDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(p.c_str(), R_OK | X_OK) == 0;
}

// C: is the home folder: HOME when it is an absolute path (XdgDirs.h), else the password
// database's, never a folder relative to wherever the program was started.
std::string HomeFolder() {
    if (const std::string h = HomeDir(); !h.empty()) return h;
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return StripSlash(pw->pw_dir);
    return "/";
}

bool ParseKind(const std::string& word, TDriveKind& kind) {
    static const std::pair<const char*, TDriveKind> kinds[] = {
        {"fixed", TDriveKind::Fixed},     {"removable", TDriveKind::Removable},
        {"cdrom", TDriveKind::CdRom},     {"network", TDriveKind::Network},
        {"ramdisk", TDriveKind::RamDisk},
    };
    for (const auto& [name, k] : kinds)
        if (strcasecmp(word.c_str(), name) == 0) {
            kind = k;
            return true;
        }
    return false;
}

// One DOSDRIVES entry: L=HOSTFOLDER[,KIND][,label=TEXT][,net=NAME]. nullopt when malformed.
std::optional<TDriveInfo> ParseEntry(const std::string& entry, bool& labelGiven) {
    labelGiven = false;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string letter = Trim(entry.substr(0, eq));
    if (letter.size() != 1 || !IsDriveLetter(letter[0])) return std::nullopt;
    TDriveInfo d;
    d.Letter = UpCaseAZ(letter[0]);
    std::vector<std::string> fields;
    std::stringstream ss(entry.substr(eq + 1));
    for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
    if (fields.empty()) return std::nullopt;
    std::string folder = Trim(fields[0]);
    if (folder.empty() || folder[0] != '/') return std::nullopt;
    d.HostRoot = StripSlash(folder);
    bool haveKind = false;
    for (size_t i = 1; i < fields.size(); ++i) {
        std::string f = fields[i];
        std::string word = Trim(f);
        if (strncasecmp(word.c_str(), "label=", 6) == 0) {
            d.Label = word.substr(6);
            labelGiven = true;
        } else if (strncasecmp(word.c_str(), "net=", 4) == 0) {
            d.NetworkName = word.substr(4);
        } else if (!haveKind && ParseKind(word, d.Kind)) {
            haveKind = true;
        } else {
            return std::nullopt;
        }
    }
    d.Present = IsReadableDir(d.HostRoot);
    return d;
}

// ---- mount table ----------------------------------------------------------------------

bool Under(const std::string& path, const std::string& dir) {
    // The character after the prefix must be a slash, so "/media/usb" is under "/media" but
    // "/mediacenter" is not.
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

// Mount points no user calls a drive: the kernel's and the system's own trees.
bool IsSystemTarget(const std::string& t) {
    // Must come before the list below: "/run/media/..." also lies under "/run" and would otherwise
    // be dropped as a system tree.
    if (Under(t, "/run/media") || Under(t, "/media") || Under(t, "/mnt")) return false;
    for (const char* sys : {"/proc", "/sys", "/dev", "/run", "/boot", "/efi", "/snap", "/var/lib/docker",
                            "/var/lib/containers", "/var/snap"})
        if (Under(t, sys)) return true;
    return false;
}

// A file that cannot be opened gives "", which IsRemovableDevice reads as not removable.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// The removable flag of the disk behind a block device (a partition asks its disk).
bool IsRemovableDevice(dev_t rdev) {
    char buf[64];
    snprintf(buf, sizeof buf, "/sys/dev/block/%u:%u", major(rdev), minor(rdev));
    std::string dir = RealPath(buf);
    if (dir.empty()) return false;
    if (access((dir + "/partition").c_str(), F_OK) == 0) dir = dir.substr(0, dir.rfind('/'));
    return ReadFirstLine(dir + "/removable") == "1";
}

// A tag of a block device's file system ("LABEL", "UUID"): libblkid's probe of the superblock
// (needs read access to the device), else udev's links in `byTag` (/dev/disk/by-label).
std::string VolumeTagOf(const std::string& device, const char* tag, const char* byTag) {
    std::string value;
    if (blkid_probe pr = blkid_new_probe_from_filename(device.c_str())) {
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
        const char* found = nullptr;
        if (blkid_do_safeprobe(pr) == 0 && blkid_probe_lookup_value(pr, tag, &found, nullptr) == 0 && found)
            value = found;
        blkid_free_probe(pr);
        if (!value.empty()) return value;
    }
    const std::string devReal = RealPath(device);
    if (devReal.empty()) return value;
    if (DIR* d = opendir(byTag)) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string link = std::string(byTag) + "/" + e->d_name;
            if (RealPath(link) == devReal) {
                // udev escapes unsafe bytes as \xHH.
                std::string n = e->d_name;
                for (size_t i = 0; i + 3 < n.size(); ++i)
                    if (n[i] == '\\' && n[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(n[i + 2])) &&
                        std::isxdigit(static_cast<unsigned char>(n[i + 3])))
                        n.replace(i, 4, 1, static_cast<char>(std::stoi(n.substr(i + 2, 2), nullptr, 16)));
                value = n;
                break;
            }
        }
        closedir(d);
    }
    return value;
}

std::string VolumeLabelOf(const std::string& device) { return VolumeTagOf(device, "LABEL", "/dev/disk/by-label"); }

// The UUID of the file system mounted as `mountId`; "" when it has none (a tmpfs, a share).
std::string UuidOfMount(uint64_t mountId) {
    std::string uuid;
    struct libmnt_table* tb = mnt_new_table();
    if (!tb) return uuid;
    if (mnt_table_parse_mtab(tb, nullptr) == 0) {
        struct libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
        struct libmnt_fs* fs = nullptr;
        while (it && mnt_table_next_fs(tb, it, &fs) == 0) {
            if (uint64_t(mnt_fs_get_id(fs)) != mountId) continue;
            const char* src = mnt_fs_get_source(fs);
            struct stat dev;
            if (src && src[0] == '/' && stat(src, &dev) == 0 && S_ISBLK(dev.st_mode))
                uuid = VolumeTagOf(src, "UUID", "/dev/disk/by-uuid");
            break;
        }
        if (it) mnt_free_iter(it);
    }
    mnt_unref_table(tb);
    return uuid;
}

// The volume and inode of a drive's folder (links there followed: the folder as mapped).
bool LookAtDrive(const TDriveInfo& drive, TDriveVolume& out) {
    struct statx sx;
    // The birth time is given only when asked for (ext4, tmpfs): it tells a folder made anew
    // in the old one's place, often with its inode, from the folder noted.
    constexpr unsigned kAsked = STATX_TYPE | STATX_INO | STATX_MNT_ID | STATX_BTIME;
    if (::statx(AT_FDCWD, drive.HostRoot.c_str(), AT_NO_AUTOMOUNT, kAsked, &sx) != 0) return false;
    out.Known = true;
    out.Volume = VolumeOf(sx);
    out.Ino = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) out.BirthNs = int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    // Since Linux 6.8 a mount also has an id that no later mount gets again.
    constexpr unsigned kUniqueMountId = 0x4000;  // STATX_MNT_ID_UNIQUE
    struct statx unique;
    if (::statx(AT_FDCWD, drive.HostRoot.c_str(), AT_NO_AUTOMOUNT, kUniqueMountId, &unique) == 0 &&
        (unique.stx_mask & kUniqueMountId))
        out.UniqueMountId = unique.stx_mnt_id;
    return true;
}

// A number that changes whenever a file system is mounted or unmounted: the kernel marks
// /proc/self/mountinfo for poll() at each change. 0 where that cannot be watched (then every
// answer is worked out afresh).
uint64_t MountTableGeneration() {
    static std::mutex mu;
    static int fd = -2;
    static uint64_t generation = 1;
    std::lock_guard<std::mutex> lock(mu);
    if (fd == -2) fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct pollfd p = {fd, POLLPRI, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLPRI))) {
        // Read to its end, which takes the mark away.
        char buf[4096];
        ::lseek(fd, 0, SEEK_SET);
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ++generation;
    }
    return generation;
}

struct Volume {
    std::string Target;
    TDriveInfo Info;  // letter left 0
};

// Kind, label and network name of one mounted file system.
void Describe(struct libmnt_fs* fs, TDriveInfo& info) {
    const char* type = mnt_fs_get_fstype(fs);
    const char* src = mnt_fs_get_source(fs);
    std::string fstype = type ? type : "";
    std::string source = src ? src : "";
    bool net = mnt_fs_is_netfs(fs) || fstype == "fuse.sshfs" || fstype == "fuse.rclone" || fstype == "davfs" ||
               fstype == "fuse.davfs2";
    info.Kind = TDriveKind::Fixed;
    if (net) {
        info.Kind = TDriveKind::Network;
        info.NetworkName = source;
        return;
    }
    if (fstype == "tmpfs" || fstype == "ramfs") info.Kind = TDriveKind::RamDisk;
    if (fstype == "iso9660" || fstype == "udf") info.Kind = TDriveKind::CdRom;
    struct stat dev;
    if (!source.empty() && source[0] == '/' && stat(source.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode)) {
        if (major(dev.st_rdev) == 11) info.Kind = TDriveKind::CdRom;  // SCSI CD-ROM
        else if (info.Kind == TDriveKind::Fixed && IsRemovableDevice(dev.st_rdev)) info.Kind = TDriveKind::Removable;
        info.Label = VolumeLabelOf(source);
    }
}

// Exempts RAM file systems from the pseudo file system filter in ReadVolumes, so a tmpfs mounted
// by the user can still become a drive.
bool IsRamFs(struct libmnt_fs* fs) {
    const char* type = mnt_fs_get_fstype(fs);
    return type && (strcmp(type, "tmpfs") == 0 || strcmp(type, "ramfs") == 0);
}

// The volumes a user would call drives, in target order (stable from run to run), and the
// description of the volumes that hold the home folder (C:) and the root (Z:).
std::vector<Volume> ReadVolumes(const std::string& home, TDriveInfo& homeInfo, TDriveInfo& rootInfo) {
    std::vector<Volume> out;
    struct libmnt_table* tb = mnt_new_table();
    if (!tb) return out;
    if (mnt_table_parse_mtab(tb, nullptr) != 0) {
        mnt_unref_table(tb);
        return out;
    }
    std::map<std::string, struct libmnt_fs*> byTarget;  // the last mount on a target is the one seen
    struct libmnt_fs* homeFs = nullptr;
    size_t homeLen = 0;
    struct libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
    struct libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(tb, it, &fs) == 0) {
        const char* t = mnt_fs_get_target(fs);
        if (!t || !mnt_fs_get_fstype(fs)) continue;
        std::string target = StripSlash(t);
        byTarget.erase(target);
        if (Under(home, target) && target.size() >= homeLen) {
            homeFs = fs;
            homeLen = target.size();
        }
        if (target == "/" || target == home || IsSystemTarget(target) || mnt_fs_is_swaparea(fs)) {
            if (target == "/" || target == home) byTarget[target] = fs;
            continue;
        }
        if (mnt_fs_is_pseudofs(fs) && !IsRamFs(fs)) continue;
        struct stat st;
        if (stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // bind-mounted files
        byTarget[target] = fs;
    }
    mnt_free_iter(it);
    for (auto& [target, f] : byTarget) {
        if (target == "/") {
            Describe(f, rootInfo);
            continue;
        }
        if (target == home) continue;
        Volume v;
        v.Target = target;
        v.Info.HostRoot = target;
        v.Info.Present = access(target.c_str(), R_OK | X_OK) == 0;
        Describe(f, v.Info);
        out.push_back(v);
    }
    if (homeFs) Describe(homeFs, homeInfo);
    mnt_unref_table(tb);
    return out;
}

// Builds the default table; letters of targets in `previous` are kept, new targets get the
// next free letter from D: on.
std::vector<TDriveInfo> MountDrives(const std::vector<TDriveInfo>& previous) {
    std::string home = HomeFolder();
    TDriveInfo c, z;
    c.Letter = 'C';
    z.Letter = 'Z';
    std::vector<Volume> vols = ReadVolumes(home, c, z);
    c.HostRoot = home;
    c.Present = IsReadableDir(home);
    z.HostRoot = "/";
    std::vector<TDriveInfo> drives{c, z};
    bool used[26] = {};
    used['C' - 'A'] = used['Z' - 'A'] = true;
    std::vector<Volume*> fresh;
    for (auto& v : vols) {
        for (const auto& p : previous)
            if (p.Letter >= 'D' && p.Letter <= 'Y' && p.HostRoot == v.Target && !used[p.Letter - 'A']) {
                v.Info.Letter = p.Letter;
                used[p.Letter - 'A'] = true;
                break;
            }
        if (!v.Info.Letter) fresh.push_back(&v);
    }
    for (Volume* v : fresh) {
        for (char l = 'D'; l <= 'Y'; ++l)
            if (!used[l - 'A']) {
                v->Info.Letter = l;
                used[l - 'A'] = true;
                break;
            }
    }
    for (auto& v : vols)
        if (v.Info.Letter) drives.push_back(v.Info);
    return drives;
}

// Labels for DOSDRIVES entries without label=: a folder that is the root of a mounted volume
// shows that volume's label.
void LabelsFromVolumes(std::vector<TDriveInfo>& drives, const std::string& givenLabels) {
    bool need = false;
    for (const auto& d : drives) need |= givenLabels.find(d.Letter) == std::string::npos;
    if (!need) return;
    struct libmnt_table* tb = mnt_new_table();
    if (!tb) return;
    if (mnt_table_parse_mtab(tb, nullptr) == 0) {
        for (auto& d : drives) {
            if (givenLabels.find(d.Letter) != std::string::npos || !d.Present) continue;
            std::string root = RealPath(d.HostRoot);
            if (root.empty()) root = d.HostRoot;
            if (root == "/") continue;
            struct libmnt_fs* fs = mnt_table_find_target(tb, root.c_str(), MNT_ITER_BACKWARD);
            if (!fs) continue;
            TDriveInfo v;
            Describe(fs, v);
            d.Label = v.Label;
        }
    }
    mnt_unref_table(tb);
}

class NullBuf : public std::streambuf {
protected:
    // Returning the character reports a successful write, so the stream stays good while its text
    // is dropped.
    int overflow(int c) override { return c; }
};

}  // namespace

std::shared_ptr<const TDriveTable> TDriveTable::Current() {
    Published& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mu);
    // The first table is built under the lock: two first readers build it once.
    if (!slot.table) slot.table = std::make_shared<const TDriveTable>(FromEnvironment());
    return slot.table;
}

void TDriveTable::RescanCurrent() {
    // Read outside the lock (a mount table read may be slow); readers meanwhile keep the
    // table that was current. Two rescans at once: the later publication wins, both whole.
    std::shared_ptr<const TDriveTable> now = Current();
    auto next = std::make_shared<const TDriveTable>(now->Rescanned());
    Published& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mu);
    slot.table = std::move(next);
}

namespace testhooks {
void SetDriveTable(TDriveTable table) {
    auto next = std::make_shared<const TDriveTable>(std::move(table));
    Published& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mu);
    slot.table = std::move(next);
}
}  // namespace testhooks

TDriveTable TDriveTable::FromDosDrives(const std::string& text, std::ostream& err) {
    std::vector<TDriveInfo> drives;
    std::string givenLabels;  // letters whose entry names a label
    std::stringstream ss(text);
    for (std::string entry; std::getline(ss, entry, ';');) {
        if (Trim(entry).empty()) continue;
        bool labelGiven = false;
        std::optional<TDriveInfo> d = ParseEntry(entry, labelGiven);
        if (d && std::any_of(drives.begin(), drives.end(), [&](const TDriveInfo& x) { return x.Letter == d->Letter; })) {
            err << "DOSDRIVES: drive " << d->Letter << ": is named twice; ignoring the entry \"" << entry << "\"\n";
            continue;
        }
        if (!d) {
            err << "DOSDRIVES: ignoring the malformed entry \"" << entry
                << "\" (expected L=HOSTFOLDER[,KIND][,label=TEXT][,net=NAME])\n";
            continue;
        }
        if (labelGiven) givenLabels += d->Letter;
        drives.push_back(*d);
    }
    LabelsFromVolumes(drives, givenLabels);
    TDriveTable t = FromDrives(std::move(drives));
    t.dosDrives_ = text;
    t.fromDosDrives_ = true;
    return t;
}

TDriveTable TDriveTable::FromMounts() {
    TDriveTable t = FromDrives(MountDrives({}));
    t.fromMounts_ = true;
    return t;
}

TDriveTable TDriveTable::FromDrives(std::vector<TDriveInfo> drives) {
    TDriveTable t;
    for (auto& d : drives) {
        d.Letter = UpCaseAZ(d.Letter);
        d.HostRoot = StripSlash(d.HostRoot);
    }
    bool hasZ = std::any_of(drives.begin(), drives.end(), [](const TDriveInfo& d) { return d.Letter == 'Z'; });
    if (!hasZ) {
        TDriveInfo z;
        z.Letter = 'Z';
        z.HostRoot = "/";
        drives.push_back(z);
    }
    std::stable_sort(drives.begin(), drives.end(),
                     [](const TDriveInfo& a, const TDriveInfo& b) { return a.Letter < b.Letter; });
    t.drives_ = std::move(drives);
    return t;
}

TDriveTable TDriveTable::Rescanned() const {
    if (fromDosDrives_) {
        NullBuf nb;
        std::ostream quiet(&nb);  // the entries were reported when the table was first built
        return FromDosDrives(dosDrives_, quiet);
    }
    if (fromMounts_) {
        TDriveTable t = FromDrives(MountDrives(drives_));
        t.fromMounts_ = true;
        return t;
    }
    return *this;  // a table given entry by entry has no source to re-read
}

const TDriveInfo* TDriveTable::Find(char letter) const {
    letter = UpCaseAZ(letter);
    for (const auto& d : drives_)
        if (d.Letter == letter) return &d;
    return nullptr;
}

TDriveVolume DriveVolumeOf(const TDriveInfo& drive) {
    TDriveVolume v;
    if (LookAtDrive(drive, v) && v.Volume.HasMountId) v.Uuid = UuidOfMount(v.Volume.MountId);
    return v;
}

TDriveVolumes TDriveVolumes::Take(const TDriveTable& drives, const std::string& letters) {
    TDriveVolumes t;
    for (char l : letters) {
        const TDriveInfo* d = drives.Find(l);
        if (!d || t.noted_.count(d->Letter)) continue;
        TDriveVolume v = DriveVolumeOf(*d);
        if (v.Known) t.noted_[d->Letter] = std::move(v);
    }
    return t;
}

std::string TDriveVolumes::Refusal(const TDriveTable& now, const std::string& line) const {
    if (noted_.empty() || !HasDriveSpec(line)) return "";
    const char letter = UpCaseAZ(line[0]);
    const auto then = noted_.find(letter);
    const TDriveInfo* drive = now.Find(letter);
    if (then == noted_.end() || !drive) return "";
    TDriveVolume v;
    if (!LookAtDrive(*drive, v)) return "";
    const uint64_t generation = MountTableGeneration();
    Answer& last = answers_[letter];
    if (generation != 0 && last.Generation == generation && last.Root == drive->HostRoot &&
        !OtherVolume(last.Now.Volume, v.Volume) && last.Now.UniqueMountId == v.UniqueMountId &&
        last.Now.Ino == v.Ino && last.Now.BirthNs == v.BirthNs)
        return last.Refusal;
    const TDriveVolume& was = then->second;
    // A mount id and a device number are given anew to the next mount once free, and the top
    // folders of two sticks share an inode number: the kernel's unique mount id, the folder's
    // birth time and, above all, the file system's UUID tell two disks apart. With a UUID the
    // same disk may come back on another mount (a stick plugged in again); without one only
    // the same mount is the same.
    bool same = was.Ino == v.Ino && (was.BirthNs < 0 || v.BirthNs < 0 || was.BirthNs == v.BirthNs);
    if (same && !was.Uuid.empty())
        same = v.Volume.HasMountId && UuidOfMount(v.Volume.MountId) == was.Uuid;
    else if (same)
        same = !OtherVolume(was.Volume, v.Volume) && was.Volume.DevMajor == v.Volume.DevMajor &&
               was.Volume.DevMinor == v.Volume.DevMinor && was.UniqueMountId == v.UniqueMountId;
    const std::string l(1, letter);
    last = Answer{generation, drive->HostRoot, v,
                  same ? std::string()
                       : l + ": is now another disk: the list's lines of " + l + ": were found on the disk it stood for then."};
    return last.Refusal;
}

std::string TDriveVolumes::Refusal(const std::string& line) const { return Refusal(*TDriveTable::Current(), line); }

bool ListedInSelector(const TDriveInfo& drive) { return drive.Present || drive.Kind == TDriveKind::Removable; }

// A is 1 and Z is 26; 0 means the character is no drive letter.
int DriveNumber(char letter) {
    return IsDriveLetter(letter) ? UpCaseAZ(letter) - 'A' + 1 : 0;
}

// The reverse of DriveNumber: 3 gives 'C', and a number outside 1 to 26 gives the null character.
char DriveLetter(int number) { return (number >= 1 && number <= 26) ? static_cast<char>('A' + number - 1) : 0; }

}  // namespace platform
