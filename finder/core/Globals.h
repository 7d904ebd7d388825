#pragma once
// The finder's process-wide state, living for the whole run, in one object.
#include <cstdint>
#include <string>

#include "platform/core/CaseAZ.h"
#include "platform/core/ShortString.h"

namespace Morvenic {

struct TFinderState {
    // Start-up working folder with a trailing "\": home of Viewer.CFG, Viewer.BAK and the logs.
    std::string ProgramDir;
    // The configured viewer command followed by one space; empty or " " means none.
    std::string ViewerCommand;
    // Results of the last search: "C:\" (at most 12 characters), the volume label, the
    // number of image files found (the summary line's count; 0 before the first search).
    std::string RootPath;
    std::string VolumeLabel;
    // The folder the last search walked: RootPath for a drive, "C:\PICTURES\" for one folder.
    std::string SearchFolder;
    uint32_t ImageCount = 0;
};

// The one finder state of the process.
TFinderState& Finder();

// Short strings hold at most 255 characters.
using platform::ShortString;
using platform::ShortStringMax;
// Upper case for the letters a to z only.
using platform::UpCaseAZ;

}  // namespace Morvenic
