#pragma once
// The platform's one rule for "this entry lies on another volume": the drive walk keeps it in
// its open (openat2 with RESOLVE_NO_XDEV refuses to step onto another mount, and without
// openat2 it compares mount ids as below), the enumeration (FindFirst/FindNext) keeps it for
// the folders it reports.
//
// An entry is on another volume when its mount differs from the folder's: the mount id
// (statx STATX_MNT_ID), so that a bind mount of a folder of the same file system is another
// volume too, as the walk's open refuses it. Where the kernel gives no mount id, the device
// numbers decide (a bind mount of the same file system then passes as the same volume).
//
// Not for the identity of a file or a folder ("is this the same folder under another name?",
// the copy's own-sources check): that is device and inode (TEntryInfo::SameEntry in
// Folder.h), which a bind mount or a second drive letter keeps, and a mount id would not.
//
// Threads: any thread.
#include <sys/stat.h>

#include <cstdint>

namespace platform {

struct TVolume {
    bool HasMountId = false;
    uint64_t MountId = 0;
    uint32_t DevMajor = 0;
    uint32_t DevMinor = 0;
};

// The volume of the folder open as `fd`; false when it cannot be asked.
bool VolumeOf(int fd, TVolume& out);
// The volume of the entry `name` in the folder `dirFd`: the entry itself, not where a link
// there leads, and no automount is set off. False (errno set) when it cannot be asked.
bool VolumeOf(int dirFd, const char* name, TVolume& out);
// The volume a statx answer names (asked with STATX_MNT_ID in its mask), for a caller that
// has asked already (the walk, which asks for more besides).
TVolume VolumeOf(const struct statx& sx);
// True when `entry` is on another volume than `folder`.
bool OtherVolume(const TVolume& folder, const TVolume& entry);

}  // namespace platform
