#pragma once
// The finder's process-wide values, living for the whole run.
#include <cstdint>
#include <string>

#include "platform/core/CaseAZ.h"

namespace Morvenic {

// Start-up working folder with a trailing "\": home of Viewer.CFG, Viewer.BAK and the logs.
extern std::string ProgramDir;
// The configured viewer command followed by one space; empty or " " means none.
extern std::string ViewerCommand;
// Results of the last search: "C:\" (at most 12 characters), the volume label, the count.
extern std::string RootPath;
extern std::string VolumeLabel;
extern uint32_t ImageCount;

// Short strings hold at most 255 characters.
constexpr size_t ShortStringMax = 255;
inline std::string ShortString(const std::string& s, size_t max = ShortStringMax) {
    return s.size() > max ? s.substr(0, max) : s;
}
// Upper case for the letters a to z only.
using platform::UpCaseAZ;

}  // namespace Morvenic
