#include "installer/core/InstallInf.h"
#include "platform/core/CaseAZ.h"

#include <exception>

#include "platform/core/TextFile.h"

namespace Brevanor {

bool IsInstallFile(const std::string& name) {
    static const char kPrefix[] = "INSTALL";
    if (name.size() < 7) return false;
    for (size_t i = 0; i < 7; ++i) {
        if (platform::UpCaseAZ(name[i]) != kPrefix[i]) return false;
    }
    return true;
}

InfOutcome ParseInstallInf(const std::string& fileName, InstallInfValues& values) {
    std::string slots[3];
    int count = 0;
    try {
        platform::TextReader reader(fileName, platform::LineEnds::CrSkipLf, 255);
        std::string line;
        while (reader.ReadLine(line)) {
            if (!line.empty() && line[0] == ';') continue;
            if (count < 3) slots[count] = line;
            ++count;
        }
        reader.Close();
    } catch (const std::exception&) {
        return InfOutcome::Missing;
    }
    if (count != 3) return InfOutcome::Corrupted;
    values.DirName = slots[0];
    values.GroupName = slots[1];
    values.AppliName = slots[2];
    return InfOutcome::Read;
}

}  // namespace Brevanor
