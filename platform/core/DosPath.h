#pragma once
// DOS paths (C:\PICTURES\HOLIDAY.GIF) and their host paths. Translation is exact and
// confined: "." and ".." are resolved lexically and never climb above the drive root; a
// component that names no existing host entry with its exact case is matched without
// regard to case, as DOS would. Host names are kept byte for byte.
#include <optional>
#include <string>

namespace platform {

// The host path of a DOS path. Accepts absolute paths (C:\X), drive-relative ones (C:X, taken
// from the drive's root), rooted ones (\X, on the current drive) and relative ones (X, from
// the current folder); "/" is accepted as a separator too. nullopt when the drive is not mapped.
std::optional<std::string> DosToHost(const std::string& dosPath);

// The host path of a DOS path for acting on the entry it names (deleting, replacing,
// overwriting): the folders on the way are found as DosToHost finds them, but the last name
// is taken exactly as given, so that the caseless fallback never leads a delete or a write
// to a file of another name (PHOTO.GIF never reaches photo.gif). nullopt when the drive is
// not mapped or the path names the drive root itself.
std::optional<std::string> DosToHostExactName(const std::string& dosPath);

// The DOS path of a host path: the drive whose folder holds it most closely (Z: holds all).
// Relative host paths are taken from the process's working folder.
std::string HostToDos(const std::string& hostPath);

// The canonical DOS form of a DOS path: drive letter upper case, "\" separators, "." and ".."
// resolved, relative forms made absolute. Case of the names is kept as given.
std::string FullDosPath(const std::string& dosPath);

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
