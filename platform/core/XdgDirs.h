#pragma once
// The user's XDG base folders, read as an operating system would: the programs' own code
// asks here and reads no environment itself. A value that is unset, empty or not absolute
// is ignored and the default under $HOME is taken.
//
// Threads: any thread (it only reads the environment, which nothing of ours changes after
// start).
#include <string>

namespace platform {

std::string XdgConfigHome();  // $XDG_CONFIG_HOME, default ~/.config
std::string XdgDataHome();    // $XDG_DATA_HOME, default ~/.local/share
std::string XdgCacheHome();   // $XDG_CACHE_HOME, default ~/.cache
std::string HomeDir();        // $HOME, "/" when unset

}  // namespace platform
