#pragma once
// The drive table: DOS drive letters mapped onto host folders.
//
// Default: C: is the user's home folder, Z: is "/", every other mounted volume a user would
// call a drive gets the next free letter from D: on, in a stable order (labels from the
// volume, kinds from the block device and the file-system type). The environment variable
// DOSDRIVES replaces the table (all but Z:, which stays "/" unless named):
//   DOSDRIVES='C=/srv/c,label=MYDISK;A=/media/stick,removable;N=/mnt/share,network,net=\\SRV\PICS'
// KIND is one of fixed removable cdrom network ramdisk; a malformed entry is reported on
// standard error, quoted, and ignored.
//
// Threads: every function may be called from any thread. The process-wide table is an
// immutable snapshot (Current()); RescanCurrent() publishes a new one and never changes a
// table a reader holds. A background job is handed the snapshot it runs on.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Volume.h"

namespace platform {

enum class TDriveKind { Removable, Fixed, Network, CdRom, RamDisk };

struct TDriveInfo {
    char Letter = 0;          // upper case, 'A'..'Z'
    std::string HostRoot;     // host folder behind the drive root, no trailing "/" (except "/")
    TDriveKind Kind = TDriveKind::Fixed;
    std::string Label;        // volume label as the volume holds it; empty when none
    std::string NetworkName;  // for a network drive: the share's name (e.g. "//srv/pics")
    bool Present = true;      // the host folder exists and can be read
};

class TDriveTable {
public:
    // The process-wide table as it stands, built at first use from DOSDRIVES or the mount
    // table. The snapshot never changes: hold it for the whole of one piece of work (a path
    // translation, a preview, a walk) so that every step of it sees the same drives.
    static std::shared_ptr<const TDriveTable> Current();
    // Re-reads the source of the process-wide table (mount table or DOSDRIVES) and publishes
    // the result as the new current table; snapshots taken before stay as they were.
    static void RescanCurrent();

    // Builds a table from a DOSDRIVES text; malformed entries are reported on `err`.
    static TDriveTable FromDosDrives(const std::string& text, std::ostream& err);
    // Builds the default table from the mount table (libmount) and the volumes (libblkid).
    static TDriveTable FromMounts();
    // Builds a table from explicit entries; Z: = "/" is added unless given.
    static TDriveTable FromDrives(std::vector<TDriveInfo> drives);

    // This table re-read from its source (mount table or DOSDRIVES), so that drives
    // connected or removed since appear or vanish, and presence and labels are current; the
    // mount table keeps the letters already given. A table given entry by entry comes back
    // as it is.
    TDriveTable Rescanned() const;

    // The drives in letter order.
    const std::vector<TDriveInfo>& Drives() const { return drives_; }
    // The drive of a letter (either case), or nullptr when the letter is not mapped.
    const TDriveInfo* Find(char letter) const;

private:
    std::vector<TDriveInfo> drives_;
    std::string dosDrives_;      // the DOSDRIVES text this table came from, if any
    bool fromDosDrives_ = false;
    bool fromMounts_ = false;
};

// The disk a drive letter stands for, as far as the system tells: the volume of the drive's
// folder (mount id, device numbers), the folder's inode, and the file system's UUID where it
// has one (a stick's serial number). The same stick plugged in again is the same disk (its
// UUID); another stick given the same letter, or another disk mounted on a DOSDRIVES folder,
// is not, even where its device number, its label and its names are the old one's.
struct TDriveVolume {
    bool Known = false;  // the drive's folder could be looked at
    TVolume Volume;
    uint64_t UniqueMountId = 0;  // a mount id never given again, where the kernel has one (0: none)
    uint64_t Ino = 0;
    int64_t BirthNs = -1;  // the folder's birth time where the file system keeps one
    std::string Uuid;
};
TDriveVolume DriveVolumeOf(const TDriveInfo& drive);

// The disks the lines of a list were made on, by drive letter: taken when a search starts or
// a log is opened, and asked before an action on a line (Erase, View, Open, Copy, Show in
// Folder, Move to Trash, drags, the preview and the thumbnails).
// Threads: Take on any thread; one object is asked from one thread at a time.
class TDriveVolumes {
public:
    // The disk each of `letters` stands for in `drives` now (letters not mapped are left out).
    static TDriveVolumes Take(const TDriveTable& drives, const std::string& letters);
    bool Empty() const { return noted_.empty(); }
    // "" while the line's drive letter stands for the disk it stood for when the lines were
    // made (or nothing was noted for it, or its folder cannot be looked at now: the action
    // then fails on its own); else the sentence "G: is now another disk: ...".
    std::string Refusal(const TDriveTable& now, const std::string& line) const;
    std::string Refusal(const std::string& line) const;

private:
    std::map<char, TDriveVolume> noted_;
    // The last answer for a letter, kept while the mount table and the folder stay as they
    // were (a thumbnail grid asks for every cell it paints; a UUID costs a read of the disk).
    struct Answer {
        uint64_t Generation = 0;
        std::string Root;
        TDriveVolume Now;
        std::string Refusal;
    };
    mutable std::map<char, Answer> answers_;
};

// Whether the drive selector lists a drive: one whose folder is there, and a removable one
// also without it (a stick not plugged in is a drive without its disk: it is listed, and a
// search of it finds the drive not ready).
bool ListedInSelector(const TDriveInfo& drive);

// 'A' → 1, 'b' → 2, ...; 0 for a character that is not a letter.
int DriveNumber(char letter);
// 1 → 'A', ...; 0 for a number outside 1..26.
char DriveLetter(int number);

}  // namespace platform
