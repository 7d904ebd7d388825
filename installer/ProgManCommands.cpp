/*
 * Builds the three bracketed commands that create a program group, add the program's item and show
 * the group, in that order, each cut to at most 255 bytes.
 */
#include "ProgManCommands.h"

#include "platform/ProgMan.h"

namespace Brevanor {

namespace {
std::string Cut255(std::string s) {
    if (s.size() > 255) s.resize(255);
    return s;
}
}  // namespace

std::vector<std::string> BuildProgManCommands(const std::string& DrivePath,
                                              const std::string& DirName,
                                              const std::string& GroupName,
                                              const std::string& AppliName) {
    using platform::ProgManArg;
    // DrivePath must bring its own trailing separator: "C:\", "APP" and "RUN" give
    // "C:\APP\RUN.exe".
    const std::string programPath = DrivePath + DirName + "\\" + AppliName + ".exe";
    return {
        Cut255("[CreateGroup(" + ProgManArg(GroupName) + ")]"),
        Cut255("[AddItem(" + ProgManArg(programPath) + ")]"),
        Cut255("[ShowGroup(" + ProgManArg(GroupName) + ",8)]"),
    };
}

}  // namespace Brevanor
