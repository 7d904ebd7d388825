#include "installer/core/InstallInf.h"

#include <exception>

#include "installer/core/ProgManCommands.h"
#include "platform/core/CaseAZ.h"
#include "platform/core/ProgMan.h"
#include "platform/core/TextFile.h"

namespace Brevanor {

// A prefix test that ignores case: "install.inf" and "INSTALLER" both pass. The length check keeps
// name[i] in range.
bool IsInstallFile(const std::string& name) {
    static const char kPrefix[] = "INSTALL";
    if (name.size() < 7) return false;
    for (size_t i = 0; i < 7; ++i) {
        if (platform::UpCaseAZ(name[i]) != kPrefix[i]) return false;
    }
    return true;
}

namespace {
bool Holds(const std::string& s, char c) { return s.find(c) != std::string::npos; }
bool AllBlanks(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }
bool AsciiOnly(const std::string& s) {
    // Without the cast, a byte such as 0xC4 is negative where char is signed and would pass as
    // ASCII.
    for (char c : s)
        if (static_cast<unsigned char>(c) > 127) return false;
    return true;
}
}  // namespace

TInfFault CheckInstallValues(const TInstallInfValues& v, const int (&lines)[3]) {
    const int dirLine = lines[0], groupLine = lines[1], appliLine = lines[2];
    const struct {
        const std::string& value;
        int line;
        const char* name;
    } each[] = {{v.DirName, dirLine, "directory name"},
                {v.GroupName, groupLine, "group name"},
                {v.AppliName, appliLine, "program name"}};
    for (const auto& e : each)
        if (Holds(e.value, '\0'))
            return {e.line, 0, std::string("the ") + e.name + " holds a NUL character"};
    // The directory and the program name make the program's path: a DOS name holds no ".
    if (Holds(v.DirName, '"')) return {dirLine, 0, "the directory name holds a double quote"};
    if (Holds(v.AppliName, '"')) return {appliLine, 0, "the program name holds a double quote"};
    if (!AsciiOnly(v.DirName))
        return {dirLine, 0, "the directory name holds a character above 127"};
    if (!platform::IsUtf8(v.AppliName))
        return {appliLine, 0, "the program name is not UTF-8 text"};
    if (AllBlanks(v.GroupName)) return {groupLine, 0, "the group name is empty"};
    // The item is named after the program: a blank name gives an item with no name.
    if (AllBlanks(v.AppliName)) return {appliLine, 0, "the program name is empty"};
    // The drive is one letter: any drive gives commands of the same length.
    const auto uncut = ProgManCommandsUncut("C:\\", v.DirName, v.GroupName, v.AppliName);
    for (size_t i = 0; i < uncut.size(); ++i) {
        if (uncut[i].size() <= kProgManLineMax) continue;
        if (i == kAddItemLine)
            return {dirLine, appliLine,
                    "the program path makes a command longer than 255 characters"};
        return {groupLine, 0, "the group name makes a command longer than 255 characters"};
    }
    return {};
}

std::string InfFaultText(const TInfFault& fault) {
    std::string where = fault.OtherLine ? "lines " + std::to_string(fault.Line) + " and " +
                                              std::to_string(fault.OtherLine)
                                        : "line " + std::to_string(fault.Line);
    return "INSTALL.INF corrupted, " + where + ": " + fault.What + ". Installation cancelled.";
}

TInfOutcome ParseInstallInf(const std::string& fileName, TInstallInfValues& values, TInfFault& fault) {
    fault = {};
    std::string slots[3];
    int lines[3] = {0, 0, 0};
    int count = 0, lineNo = 0;
    try {
        platform::TTextReader reader(fileName, platform::TLineEnds::CrSkipLf, 255);
        std::string line;
        while (reader.ReadLine(line)) {
            ++lineNo;
            if (!line.empty() && line[0] == ';') continue;
            if (count < 3) {
                slots[count] = line;
                lines[count] = lineNo;
            }
            ++count;
        }
        reader.Close();
    } catch (const std::exception&) {
        return TInfOutcome::Missing;
    }
    if (count != 3) return TInfOutcome::Corrupted;
    TInstallInfValues read{slots[0], slots[1], slots[2]};
    fault = CheckInstallValues(read, lines);
    if (fault.Line != 0) return TInfOutcome::Corrupted;
    values = std::move(read);
    return TInfOutcome::Read;
}

TInfOutcome ParseInstallInf(const std::string& fileName, TInstallInfValues& values) {
    TInfFault fault;
    return ParseInstallInf(fileName, values, fault);
}

}  // namespace Brevanor
