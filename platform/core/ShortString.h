#pragma once
// Short strings: texts the programs keep at most 255 characters long (a log line, the viewer
// setting, a printed line, a font name). Cutting happens only where such a limit stands; a
// path is never cut into another path.
//
// Threads: any thread (plain functions of their arguments).
#include <cstddef>
#include <string>

namespace platform {

constexpr size_t ShortStringMax = 255;

// The first `max` characters of s (all of s when it is no longer).
inline std::string ShortString(const std::string& s, size_t max = ShortStringMax) {
    return s.size() > max ? s.substr(0, max) : s;
}

}  // namespace platform
