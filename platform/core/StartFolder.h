#pragma once
// The folder a program works in. Started from a shell in a terminal, a program works in the
// shell's current folder, as it always has. The installed program (its file in the
// installation's bin folder, /usr/bin for the Debian package) started any other way (its
// menu entry, a launcher, a file manager), or from a folder that lies on no drive, has no
// folder of the user's choosing: it works in its data folder, $XDG_DATA_HOME/<name>, made
// when missing. A program anywhere else (the build folder, a folder the installer made)
// always keeps its current folder.
//
// Threads: the window's thread only, before any other thread starts (it changes the working
// folder).
#include <string>

namespace platform {

enum class TStartPlace { CurrentFolder, DataFolder };

// What decides the place.
struct TStartFacts {
    bool Installed = false;       // the program's file is the installation's
    bool FromTerminal = false;    // standard input, output or error is a terminal
    bool CurrentOnDrive = false;  // the working folder lies on a drive
};
TStartPlace ChooseStartPlace(const TStartFacts& facts);

// The facts of this process.
TStartFacts ThisStart();
// True when this process's program file lies in the installation's bin folder.
bool InstalledProgram();
// The installation's data folder (/usr/share): an installed program's files lie in
// <that>/<program name>.
std::string InstalledDataDir();

// The data folder of a program: $XDG_DATA_HOME/<name> (~/.local/share/<name>); "" when
// there is no data home (no absolute HOME nor XDG_DATA_HOME).
std::string DataFolder(const std::string& name);

// Puts the process into the folder ChooseStartPlace gives, making the data folder (and the
// XDG folder above it, mode 0700) when missing. A data folder that cannot be made or entered,
// or none at all, leaves the current folder, with a line on standard error; so does a HOME
// that is not taken (XdgDirs.h), whatever the place. Returns the folder worked in.
std::string SettleStartFolder(const std::string& name);
std::string SettleStartFolder(const std::string& name, const TStartFacts& facts);

}  // namespace platform
