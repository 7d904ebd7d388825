#pragma once
// Morvenic's own settings beside Viewer.CFG: one INI file (QSettings, IniFormat) in the
// user's configuration folder, one group per subject. For the program's main thread only
// (the window's, or the command line's), never a worker's.
#include <string>

#include "finder/core/Search.h"

namespace Morvenic {

// $XDG_CONFIG_HOME/Morvenic/Morvenic.conf (~/.config/Morvenic/Morvenic.conf by default).
std::string SettingsFilePath();

// The [Search] group: AnyCase and TodaysTypes, true or false. A file that is missing, cannot
// be read or is malformed (a value other than true or false included) gives both off.
TSearchOptions ReadSearchOptions();
// Writes the [Search] group, keeping the file's other groups. On failure the file is left
// as it was and the text of what went wrong is returned; empty on success.
std::string WriteSearchOptions(const TSearchOptions& options);

}  // namespace Morvenic
