#pragma once
// INSTALL.INF, the installation description, and the choice of the files to install.
#include <string>

namespace Brevanor {

// True when the first seven characters of the name, upper-cased (a-z only), are "INSTALL".
bool IsInstallFile(const std::string& name);

enum class InfOutcome { Read, Corrupted, Missing };

struct InstallInfValues {
    std::string DirName;
    std::string GroupName;
    std::string AppliName;
};

// Reads the description file (a DOS path, normally the relative "INSTALL.INF"): CR ends a
// line and one LF after it is skipped, Ctrl-Z ends the text, lines are cut to 255
// characters, lines starting with ";" are comments. Exactly three data lines give Read and
// the values; any other count gives Corrupted; a file that cannot be opened, read or closed
// gives Missing. `values` is written only for Read.
InfOutcome ParseInstallInf(const std::string& fileName, InstallInfValues& values);

// The messages of the two failing outcomes.
inline constexpr const char* kInfMissingText = "INSTALL.INF File missing. Installation cancelled.";
inline constexpr const char* kInfCorruptedText = "INSTALL.INF corrupted. Installation cancelled.";

}  // namespace Brevanor
