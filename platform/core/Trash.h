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
// Where the trash is not the home trash, TrashPlaceOf says which it is, and whether the file
// managers show it: GLib (and so every GTK file manager and gvfs's trash:/// list) neither
// trashes on nor lists the trash of a mount it counts as the system's own: a tmpfs and the
// other file-system types of its list, a mount of a part of a file system (a bind mount),
// the system's own folders (/, /usr, /home, /media itself ...) and what lies below /dev,
// /proc and /sys.
//
// Threads: any thread (plain POSIX).
#include <optional>
#include <string>

namespace platform {

struct TListedEntry;

struct TTrashResult {
    bool Ok = false;
    std::string TrashedAs;  // the file's host path inside the trash's files/ folder
    int Error = 0;          // errno of the step that failed
    std::string Reason;     // that failure for people ("Read-only file system", "the Trash of
                            // /media/x cannot be made (permission denied)", ...)
    bool TrashFailed = false;  // the failure is the trash's own (it cannot be made), not the file's
};

// Moves the host file (or folder) at `hostPath` into its trash.
TTrashResult MoveToTrash(const std::string& hostPath);
// Moves a listed entry noted at the question into its trash, only while it is the entry noted
// (ListedEntry.h): the walk from the drive's root, the identity, then the rename from the
// folder's descriptor. Anything else is refused with its reason and stays where it is.
TTrashResult MoveToTrash(const TListedEntry& entry);

// Where MoveToTrash would put the file at `hostPath` now.
struct TTrashPlace {
    bool Home = true;    // the home trash ($XDG_DATA_HOME/Trash)
    std::string Top;     // otherwise the top of the file's volume ("/media/x")
    std::string Folder;  // the trash folder ("/media/x/.Trash-1000")
    bool Shown = true;   // file managers show that trash
};
// nullopt (errno set) when the file's folder cannot be looked at.
std::optional<TTrashPlace> TrashPlaceOf(const std::string& hostPath);

}  // namespace platform
