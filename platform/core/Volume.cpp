// Volumes by mount id, over statx.
#include "platform/core/Volume.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// The device numbers need no bit here: statx fills them in whatever the mask asks.
constexpr unsigned kMask = STATX_TYPE | STATX_MNT_ID;

bool Ask(int dirFd, const char* name, int flags, TVolume& out) {
    struct statx sx;
    // On failure `out` is left untouched and errno tells why.
    if (::statx(dirFd, name, flags, kMask, &sx) != 0) return false;
    out = VolumeOf(sx);
    return true;
}

}  // namespace

TVolume VolumeOf(const struct statx& sx) {
    TVolume v;
    // A kernel that knows no mount ids leaves the bit clear.
    v.HasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    v.MountId = v.HasMountId ? sx.stx_mnt_id : 0;
    v.DevMajor = sx.stx_dev_major;
    v.DevMinor = sx.stx_dev_minor;
    return v;
}

bool VolumeOf(int fd, TVolume& out) { return Ask(fd, "", AT_EMPTY_PATH, out); }

bool VolumeOf(int dirFd, const char* name, TVolume& out) {
    // A link is judged by where it lies itself, not by its target.
    return Ask(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, out);
}

bool OtherVolume(const TVolume& folder, const TVolume& entry) {
    // Two bind mounts of one disk share device numbers and differ only here; when either side
    // lacks an id, they count as one volume.
    if (folder.HasMountId && entry.HasMountId) return folder.MountId != entry.MountId;
    return folder.DevMajor != entry.DevMajor || folder.DevMinor != entry.DevMinor;
}

}  // namespace platform
