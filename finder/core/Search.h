#pragma once
// The drive search: the extension test and the recursive walk, without any window.
#include <string>

namespace Morvenic {

class TResultList;

// Thirteen three-letter extensions packed with no separator.
extern const char ImageExtensions[];  // "JPGMPGWPGIMGPCXGIFTIFPICTGACUTBMPLBMRLE"

// The three characters after the first dot, compared with case as a substring of
// ImageExtensions.
bool PassesExtensionTest(const std::string& name);

// Adds Path + name of every passing file in Path (ending in "\") and below to `list`, adding
// their number to ImageCount. Subfolders are entered after a folder's own enumeration.
void SearchDirectory(const std::string& Path, TResultList& list);

// The summary line: "12 Possible Image Files Found on C:\ [MYDISK] Drive."
std::string SummaryLine(uint32_t count, const std::string& rootPath, const std::string& label);

}  // namespace Morvenic
