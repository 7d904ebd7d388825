#pragma once
// The user's XDG base folders, read as an operating system would: the programs' own code
// asks here and reads no environment itself. A value that is unset, empty or not absolute
// is ignored and the default under $HOME is taken. $HOME itself is taken only when it is an
// absolute path: a relative one (or none) would put the user's folders under whatever
// folder the program was started in, or under "/". Without it a folder with no absolute
// variable of its own is "": there is none, and nothing is kept there.
//
// Threads: any thread (it only reads the environment, which nothing of ours changes after
// start).
#include <string>

namespace platform {

std::string XdgConfigHome();  // $XDG_CONFIG_HOME, default ~/.config
std::string XdgDataHome();    // $XDG_DATA_HOME, default ~/.local/share
std::string XdgCacheHome();   // $XDG_CACHE_HOME, default ~/.cache
std::string HomeDir();        // $HOME without a closing "/"; "" when it is not absolute or unset

// Why $HOME is not taken ("HOME is not set", "HOME (\"foo\") is not an absolute path"), for a
// sentence; "" when it is taken.
std::string HomeRefusal();
// The sentence a program says of it once at its start, without the program's name ("HOME is
// not set, so there is no home folder: nothing is kept there"); "" when HOME is taken.
std::string HomeWarning();

}  // namespace platform
