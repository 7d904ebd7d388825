#include "installer/core/ProgManCommands.h"

#include "platform/core/ProgMan.h"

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
    const std::string programPath = DrivePath + DirName + "\\" + AppliName + ".exe";
    // The item's command line is the program alone. A path with blanks goes in double
    // quotes, as command lines carry such a path, so that the item names that program even
    // while its file is not there (a stopped copy), never a shorter path with the rest as
    // its arguments. A path holding a double quote cannot be quoted so and goes as it stands.
    std::string commandLine = programPath;
    if (programPath.find_first_of(" \t") != std::string::npos &&
        programPath.find('"') == std::string::npos)
        commandLine = "\"" + programPath + "\"";
    return {
        Cut255("[CreateGroup(" + ProgManArg(GroupName) + ")]"),
        Cut255("[AddItem(" + ProgManArg(commandLine) + ")]"),
        Cut255("[ShowGroup(" + ProgManArg(GroupName) + ",8)]"),
    };
}

}  // namespace Brevanor
