#pragma once
// The finder's process-wide values, living for the whole run.
#include <cstdint>
#include <string>

#include "platform/core/CaseAZ.h"
#include "platform/core/ShortString.h"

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
using platform::ShortString;
using platform::ShortStringMax;
// Upper case for the letters a to z only.
using platform::UpCaseAZ;

}  // namespace Morvenic
