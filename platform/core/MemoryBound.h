#pragma once
// How much more memory this process may take before the machine or its memory cgroup runs
// out. A cgroup's limit (systemd's MemoryMax, a container's) never makes an allocation
// fail: the process is killed instead, so whatever must refuse work before that happens asks
// here first.
//
// Threads: any thread (it only reads files).
//
// The machine: MemAvailable of /proc/meminfo. The cgroup: the process's cgroup and each one
// above it (v2: memory.max, memory.current; v1's memory controller: memory.limit_in_bytes,
// memory.usage_in_bytes), each less the page cache it could drop (inactive_file of its
// memory.stat), since the kernel reclaims that before it kills.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Where the readings come from; tests point them at a folder of their own.
struct TMemoryFiles {
    std::string ProcSelfCgroup = "/proc/self/cgroup";
    std::string CgroupRoot = "/sys/fs/cgroup";  // the v2 hierarchy is here or in its "unified"
    std::string MemInfo = "/proc/meminfo";
};

struct TMemoryReading {
    std::optional<int64_t> Available;   // MemAvailable, bytes
    std::optional<int64_t> CgroupRoom;  // the least room left under any limiting cgroup, bytes
    // The smaller of the two; INT64_MAX when neither is known.
    int64_t Headroom() const;
};

TMemoryReading ReadMemoryBound(const TMemoryFiles& files = {});

// ReadMemoryBound().Headroom() for this process.
int64_t MemoryHeadroom();

}  // namespace platform
