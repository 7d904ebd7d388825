// The memory a process may still take: the machine's MemAvailable and the room under its
// cgroup's limits, read from the kernel's files.
#include "platform/core/MemoryBound.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform {

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> ReadSmall(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A number as the cgroup files write it; "max" (no limit) and anything else: nothing.
std::optional<int64_t> ReadNumber(const std::string& path) {
    const auto text = ReadSmall(path);
    if (!text || text->empty() || (*text)[0] < '0' || (*text)[0] > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text->c_str(), &end, 10);
    if (v > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v);
}

// The value of `key` in a file of "key value" lines (memory.stat), or 0.
int64_t StatValue(const std::string& path, std::string_view key) {
    const auto text = ReadSmall(path);
    if (!text) return 0;
    std::istringstream lines(*text);
    std::string k;
    long long v;
    while (lines >> k >> v)
        if (k == key) return v;
    return 0;
}

// Room under the limits of `dir` and of every cgroup above it up to `root`.
std::optional<int64_t> RoomUpTo(std::string dir, const std::string& root, bool v2) {
    std::optional<int64_t> room;
    for (;;) {
        const auto limit = ReadNumber(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
        // v1 writes "no limit" as a number near 2^63, rounded to pages.
        if (limit && *limit < (int64_t(1) << 62)) {
            const auto used = ReadNumber(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
            if (used) {
                const int64_t cache = StatValue(dir + "/memory.stat", v2 ? "inactive_file" : "total_inactive_file");
                const int64_t working = std::max<int64_t>(0, *used - cache);
                const int64_t here = std::max<int64_t>(0, *limit - working);
                room = room ? std::min(*room, here) : here;
            }
        }
        if (dir.size() <= root.size()) break;
        const size_t slash = dir.find_last_of('/');
        if (slash == std::string::npos || slash < root.size()) break;
        dir.resize(slash);
    }
    return room;
}

}  // namespace

int64_t TMemoryReading::Headroom() const {
    int64_t h = INT64_MAX;
    if (Available) h = std::min(h, *Available);
    if (CgroupRoom) h = std::min(h, *CgroupRoom);
    return h;
}

TMemoryReading ReadMemoryBound(const TMemoryFiles& files) {
    TMemoryReading r;
    if (const auto info = ReadSmall(files.MemInfo)) {
        const size_t at = info->find("MemAvailable:");
        if (at != std::string::npos) r.Available = std::strtoll(info->c_str() + at + 13, nullptr, 10) * 1024;
    }
    const auto cgroups = ReadSmall(files.ProcSelfCgroup);
    if (!cgroups) return r;
    std::istringstream lines(*cgroups);
    std::string line;
    while (std::getline(lines, line)) {
        // "ID:CONTROLLERS:PATH"; v2 is "0::PATH", v1's memory controller "N:memory:PATH".
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        if (path == "/") path.clear();
        std::optional<int64_t> room;
        if (controllers.empty() && line.compare(0, a, "0") == 0) {
            const std::string root = Exists(files.CgroupRoot + "/cgroup.controllers") ? files.CgroupRoot
                                                                                      : files.CgroupRoot + "/unified";
            room = RoomUpTo(root + path, root, true);
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            const std::string root = files.CgroupRoot + "/memory";
            room = RoomUpTo(root + path, root, false);
        }
        if (room) r.CgroupRoom = r.CgroupRoom ? std::min(*r.CgroupRoom, *room) : *room;
    }
    return r;
}

int64_t MemoryHeadroom() { return ReadMemoryBound().Headroom(); }

}  // namespace platform
