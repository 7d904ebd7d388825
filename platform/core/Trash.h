#pragma once
// The freedesktop Trash: a file is moved, never copied and deleted, into the trash of its
// own volume, with the trash-info file that lets a file manager put it back. The home trash
// ($XDG_DATA_HOME/Trash) takes files on its own volume; a file on another volume goes to that
// volume's $topdir/.Trash/$UID (a sticky, non-link .Trash made by the administrator) or else
// $topdir/.Trash-$UID. Every step is bounded: a trash that refuses a file (a read-only
// volume, a full disk, a folder of another owner) fails at once with the reason.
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
