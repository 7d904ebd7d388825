#include "platform/core/XdgDirs.h"

#include <cstdlib>

namespace platform {

namespace {
std::string FromEnv(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;  // relative values are ignored, as the base-dir rules say
    std::string home = HomeDir();
    return (home == "/" ? std::string() : home) + fallback;
}
}  // namespace

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "/";
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
}

std::string XdgConfigHome() { return FromEnv("XDG_CONFIG_HOME", "/.config"); }
std::string XdgDataHome() { return FromEnv("XDG_DATA_HOME", "/.local/share"); }
std::string XdgCacheHome() { return FromEnv("XDG_CACHE_HOME", "/.cache"); }

}  // namespace platform
