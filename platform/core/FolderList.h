#pragma once
// A folder's names as DOS lists them in a window: the entries a pattern matches, sorted
// without regard to case (ties by their bytes, so the order is total).
//
// Threads: any thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/FindFile.h"

namespace platform {

// The names FindFirst/FindNext give for `dosPattern` and `attrMask`, "." and ".." left out,
// and only those `keep` takes when it is given.
std::vector<std::string> SortedNames(const std::string& dosPattern, int attrMask,
                                     const std::function<bool(const TSearchRec&)>& keep = {});

// The order of SortedNames: A to Z case ignored, then the bytes.
bool DosNameLess(const std::string& a, const std::string& b);

}  // namespace platform
