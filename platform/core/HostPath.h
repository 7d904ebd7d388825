#pragma once
// Helpers shared by the platform's path, enumeration and file code; not for the programs.
//
// Threads: any thread; each takes the drive table snapshot the caller holds.
#include <string>
#include <vector>

#include "platform/core/Drives.h"

namespace platform::detail {

// A DOS path taken apart: the drive letter (upper case) and the components below its root,
// "." and ".." already resolved (never above the root).
struct TDosParts {
    char Drive = 0;
    std::vector<std::string> Names;
};
// Relative forms are taken from the working folder, as `drives` maps it.
TDosParts ParseDosPath(const TDriveTable& drives, const std::string& dosPath);

// The host path of parsed parts on a drive, with the case-insensitive fallback per
// component; empty when the drive is not mapped.
std::string ResolveHost(const TDriveTable& drives, const TDosParts& parts);
// The same without the fallback: the names joined as given (no file system access).
std::string ExactHost(const TDriveTable& drives, const TDosParts& parts);

// "a" + "/" + "b" without doubling the separator after a root "/".
std::string JoinHost(const std::string& dir, const std::string& name);

// The DOS error of a failed open/stat of a host path: ENOENT becomes "path not found" (3)
// when the folder above the entry does not exist either, else "file not found" (2).
int DosErrorForPath(int err, const std::string& hostPath);

}  // namespace platform::detail
