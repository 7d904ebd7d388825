#include "installer/core/ProgManCommands.h"

#include "platform/core/Exec.h"
#include "platform/core/ProgMan.h"

namespace Brevanor {

std::vector<std::string> ProgManCommandsUncut(const std::string& DrivePath,
                                              const std::string& DirName,
                                              const std::string& GroupName,
                                              const std::string& AppliName) {
    using platform::ProgManArg;
    const std::string programPath = DrivePath + DirName + "\\" + AppliName + ".exe";
    // The item's command line is the program alone, as one word even while its file is not
    // there (a stopped copy), so that it never names a shorter path with the rest as its
    // arguments.
    const std::string commandLine = platform::CommandWord(programPath);
    return {
        "[CreateGroup(" + ProgManArg(GroupName) + ")]",
        "[AddItem(" + ProgManArg(commandLine) + ")]",
        "[ShowGroup(" + ProgManArg(GroupName) + ",8)]",
    };
}

std::vector<std::string> BuildProgManCommands(const std::string& DrivePath,
                                              const std::string& DirName,
                                              const std::string& GroupName,
                                              const std::string& AppliName) {
    std::vector<std::string> lines = ProgManCommandsUncut(DrivePath, DirName, GroupName, AppliName);
    for (auto& l : lines)
        if (l.size() > kProgManLineMax) l.resize(kProgManLineMax);
    return lines;
}

}  // namespace Brevanor
