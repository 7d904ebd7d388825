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

// The DOS path of a host path: the drive whose folder holds it most closely (Z: holds all).
// Relative host paths are taken from the process's working folder.
std::string HostToDos(const std::string& hostPath);

// The canonical DOS form of a DOS path: drive letter upper case, "\" separators, "." and ".."
// resolved, relative forms made absolute. Case of the names is kept as given.
std::string FullDosPath(const std::string& dosPath);

// Current drive letter (upper case) and current folder, e.g. 'C' and "C:\PICTURES"
// ("C:\" at a root): those of the process's working folder.
char CurrentDrive();
std::string GetCurrentDir();
// Changes the process's working folder to a DOS folder; false when it does not exist.
bool SetCurrentDir(const std::string& dosPath);

}  // namespace platform
