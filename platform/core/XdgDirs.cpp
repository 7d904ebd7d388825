/*
 * Reads the user's base folders from the environment: the XDG calls share FromEnv, which falls
 * back on HomeDir, while HomeRefusal puts HomeDir's tests into words, so the two must change
 * together.
 */
#include "platform/core/XdgDirs.h"

#include <cstdlib>

namespace platform {

namespace {
std::string FromEnv(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;  // relative values are ignored, as the base-dir rules say
    const std::string home = HomeDir();
    if (home.empty()) return "";
    // HomeDir strips closing slashes except from "/" itself; dropping that one makes the default
    // "/.config", not "//.config".
    return (home == "/" ? std::string() : home) + fallback;
}
}  // namespace

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    // "/home/u//" becomes "/home/u"; the size test keeps "/" from becoming empty, which callers
    // would read as no home.
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
}

std::string HomeRefusal() {
    const char* home = std::getenv("HOME");
    if (!home) return "HOME is not set";
    if (!*home) return "HOME is empty";
    if (home[0] != '/') return "HOME (\"" + std::string(home) + "\") is not an absolute path";
    return "";
}

std::string HomeWarning() {
    const std::string why = HomeRefusal();
    return why.empty() ? why : why + ", so there is no home folder: nothing is kept there";
}

std::string XdgConfigHome() { return FromEnv("XDG_CONFIG_HOME", "/.config"); }
std::string XdgDataHome() { return FromEnv("XDG_DATA_HOME", "/.local/share"); }
std::string XdgCacheHome() { return FromEnv("XDG_CACHE_HOME", "/.cache"); }

}  // namespace platform
