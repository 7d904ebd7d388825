#pragma once
// INSTALL.INF, the installation description, and the choice of the files to install.
#include <string>

namespace Brevanor {

// True when the first seven characters of the name, upper-cased (a-z only), are "INSTALL".
bool IsInstallFile(const std::string& name);

enum class TInfOutcome { Read, Corrupted, Missing };

struct TInstallInfValues {
    std::string DirName;
    std::string GroupName;
    std::string AppliName;
};

// Why a file of three data lines is refused all the same: the line of the file (counted
// from 1, comments included) and what is wrong with it. Line 0: no such fault.
struct TInfFault {
    int Line = 0;
    int OtherLine = 0;  // a second line the fault comes from, else 0
    std::string What;   // "the directory name holds a double quote", ...
};

// Reads the description file (a DOS path, normally the relative "INSTALL.INF"): CR ends a
// line and one LF after it is skipped, Ctrl-Z ends the text, lines are cut to 255
// characters, lines starting with ";" are comments. Exactly three data lines give Read and
// the values; any other count gives Corrupted; a file that cannot be opened, read or closed
// (also one that is no regular file) gives Missing. `values` is written only for Read.
//
// Three data lines that cannot be installed as they stand are Corrupted too, with the fault
// in `fault`: a NUL in any value; a double quote in the directory or program name, which a
// DOS name cannot hold and which could make the menu entry start another program; a
// directory name with a byte above 127; a program name that is not UTF-8 (its menu entry
// could not name it); an empty or blank group or program name; a name so long that a Program Manager
// command would pass 255 characters (the cut command would be refused and nothing
// registered).
TInfOutcome ParseInstallInf(const std::string& fileName, TInstallInfValues& values);
TInfOutcome ParseInstallInf(const std::string& fileName, TInstallInfValues& values, TInfFault& fault);

// Of three values as read: the fault that stops them from being installed (Line 0: none).
// `lines` are the file's lines the three values stand on.
TInfFault CheckInstallValues(const TInstallInfValues& values, const int (&lines)[3]);

// The messages of the two failing outcomes.
inline constexpr const char* kInfMissingText = "INSTALL.INF File missing. Installation cancelled.";
inline constexpr const char* kInfCorruptedText = "INSTALL.INF corrupted. Installation cancelled.";
// The message of a refused value, naming its line:
// "INSTALL.INF corrupted, line 4: the group name is empty. Installation cancelled."
std::string InfFaultText(const TInfFault& fault);

}  // namespace Brevanor
