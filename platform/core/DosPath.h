#pragma once
// DOS paths (C:\PICTURES\HOLIDAY.GIF) and their host paths. Translation is exact and
// confined: "." and ".." are resolved lexically and never climb above the drive root; a
// component of a path the user typed that names no existing host entry with its exact case
// is matched without regard to case, as DOS would. Host names are kept byte for byte.
//
// Threads: every function may be called from any thread, except that the working folder
// (GetCurrentDir, SetCurrentDir and the relative forms) is the process's, set by the window's
// thread. Each translation reads one drive table snapshot from start to end; a background
// job passes the snapshot it was handed (the forms taking a TDriveTable). The forms without
// one read the current table: the window's thread and the command line's call them, no job.
#include <optional>
#include <string>

namespace platform {

class TDriveTable;

// The host path of a DOS path. Accepts absolute paths (C:\X), drive-relative ones (C:X, taken
// from the drive's root), rooted ones (\X, on the current drive) and relative ones (X, from
// the current folder); "/" is accepted as a separator too. nullopt when the drive is not mapped.
// For a path the user typed (a file dialog, Viewer.CFG's program, INSTALL.INF, Change Drive).
std::optional<std::string> DosToHost(const std::string& dosPath);
std::optional<std::string> DosToHost(const TDriveTable& drives, const std::string& dosPath);

// The host path of a path the program met itself (a list line, a name read from a folder)
// for acting on the entry it names (erasing, viewing, previewing, opening, copying): every
// name on the way, folders and the last one, is taken byte for byte as given, with no
// caseless fallback, so that an action never lands on a case neighbour (C:\PICS\A.GIF never
// reaches pics/A.GIF, PHOTO.GIF never photo.gif). A folder gone since gives a path that does
// not exist, and the action is refused. nullopt when the drive is not mapped or the path
// names the drive root itself.
std::optional<std::string> DosToHostExactName(const std::string& dosPath);
std::optional<std::string> DosToHostExactName(const TDriveTable& drives, const std::string& dosPath);

// The host path of a path the user typed for writing the entry it names (a log saved, a
// setting written): the folders on the way are found as DosToHost finds them, the last name
// is taken exactly as given, so that a write never replaces a file of another name. nullopt
// as for DosToHostExactName.
std::optional<std::string> DosToHostForWriting(const std::string& dosPath);

// The DOS path of a host path: the drive whose folder holds it most closely (Z: holds all).
// Relative host paths are taken from the process's working folder.
std::string HostToDos(const std::string& hostPath);
std::string HostToDos(const TDriveTable& drives, const std::string& hostPath);

// The canonical DOS form of a DOS path: drive letter upper case, "\" separators, "." and ".."
// resolved, relative forms made absolute. Case of the names is kept as given.
std::string FullDosPath(const std::string& dosPath);
std::string FullDosPath(const TDriveTable& drives, const std::string& dosPath);

// Current drive letter (upper case) and current folder, e.g. 'C' and "C:\PICTURES"
// ("C:\" at a root): those of the process's working folder. A working folder that lies on
// no drive (DOSDRIVES without a drive for it) gives "Z:\" here: ask CurrentDirOnDrive first.
char CurrentDrive();
std::string GetCurrentDir();
bool CurrentDirOnDrive();
// The host path of the process's working folder.
std::string CurrentHostDir();
// Changes the process's working folder to a DOS folder; false when it does not exist.
bool SetCurrentDir(const std::string& dosPath);

}  // namespace platform
