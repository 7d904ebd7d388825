#pragma once
// The freedesktop Trash: a file is moved, never copied and deleted, into the trash of its
// own volume, with the trash-info file that lets a file manager put it back. The home trash
// ($XDG_DATA_HOME/Trash) takes files on its own volume; a file on another volume goes to that
// volume's $topdir/.Trash/$UID (a sticky, non-link .Trash made by the administrator) or else
// $topdir/.Trash-$UID. Every step is bounded: a trash that refuses a file (a read-only
// volume, a full disk, a folder of another owner) fails at once with the reason.
//
// Not QFile::moveToTrash: Qt 6.4 (Debian 12's), where $XDG_DATA_HOME does not exist yet,
// moves the file into files/ and info/ below the process's working folder and reports
// success; and a file on a read-only volume is tried in the home trash and refused as
// "Invalid cross-device link" rather than for the reason that holds.
//
// Threads: any thread (plain POSIX).
#include <string>

namespace platform {

struct TTrashResult {
    bool Ok = false;
    std::string TrashedAs;  // the file's host path inside the trash's files/ folder
    int Error = 0;          // errno of the step that failed
    std::string Reason;     // that failure for people ("Read-only file system", ...)
};

// Moves the host file (or folder) at `hostPath` into its trash.
TTrashResult MoveToTrash(const std::string& hostPath);

}  // namespace platform
