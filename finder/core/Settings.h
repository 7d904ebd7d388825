#pragma once
// Where Morvenic keeps the settings that go beyond Viewer.CFG: one INI file of groups by
// subject ([Search], [Preview], ...), read and written through QSettings.
#include <string>

#include "platform/core/XdgDirs.h"

namespace Morvenic {

inline std::string SettingsFilePath() { return platform::XdgConfigHome() + "/Morvenic/Morvenic.conf"; }

}  // namespace Morvenic
