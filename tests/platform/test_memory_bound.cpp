// The memory bound read from a cgroup folder and a meminfo file made by the test: v2 and v1
// hierarchies, limits set on a cgroup above the process's, page cache that does not count,
// no limit at all, and nothing to read.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "platform/core/MemoryBound.h"

using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

constexpr int64_t MiB = int64_t(1) << 20;

std::string Mb(int64_t mb) { return std::to_string(mb * MiB) + "\n"; }

class MemoryBoundFiles : public ::testing::Test {
protected:
    platform::TMemoryFiles Files() {
        return {dir / "proc_self_cgroup", dir / "cgroup", dir / "meminfo"};
    }
    void MemAvailable(int64_t mb) {
        WriteFile(dir / "meminfo", "MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   " +
                                       std::to_string(mb * 1024) + " kB\nBuffers: 0 kB\n");
    }
    // A v2 cgroup below the root: its limit, its use and its page cache that may be dropped.
    void V2(const std::string& rel, const std::string& max, int64_t currentMb, int64_t inactiveFileMb) {
        WriteFile(dir / ("cgroup/" + rel + "/memory.max"), max);
        WriteFile(dir / ("cgroup/" + rel + "/memory.current"), Mb(currentMb));
        WriteFile(dir / ("cgroup/" + rel + "/memory.stat"),
                  "anon 1000\nfile 5000\nactive_file 7\ninactive_file " + std::to_string(inactiveFileMb * MiB) +
                      "\n");
    }
    TTempDir dir;
};

TEST_F(MemoryBoundFiles, V2TheTightestLimitOnTheWayUpCountsLessItsDroppableCache) {
    MemAvailable(20000);
    WriteFile(dir / "cgroup/cgroup.controllers", "cpu memory pids\n");
    WriteFile(dir / "proc_self_cgroup", "0::/user.slice/app.scope\n");
    struct Case {
        std::string sliceMax, scopeMax;
        int64_t sliceUse, scopeUse, scopeCache;
        std::optional<int64_t> roomMb;
    } cases[] = {
        {"max\n", Mb(1024), 900, 600, 100, 1024 - 500},  // the scope's own limit
        {Mb(2048), "max\n", 1900, 600, 0, 148},          // the slice's, shared with others
        {Mb(2048), Mb(1024), 1000, 900, 0, 124},         // the smaller room of the two
        {"max\n", "max\n", 900, 600, 0, std::nullopt},   // no limit anywhere
        {"max\n", Mb(512), 0, 700, 0, 0},                // already past it
    };
    for (const auto& c : cases) {
        V2("user.slice", c.sliceMax, c.sliceUse, 0);
        V2("user.slice/app.scope", c.scopeMax, c.scopeUse, c.scopeCache);
        const platform::TMemoryReading r = platform::ReadMemoryBound(Files());
        ASSERT_TRUE(r.Available);
        EXPECT_EQ(*r.Available, 20000 * MiB);
        EXPECT_EQ(r.CgroupRoom, c.roomMb ? std::optional<int64_t>(*c.roomMb * MiB) : std::nullopt)
            << c.sliceMax << c.scopeMax;
        EXPECT_EQ(r.Headroom(), c.roomMb ? *c.roomMb * MiB : 20000 * MiB);
    }
    // The machine can be the tighter bound.
    V2("user.slice/app.scope", Mb(1024), 600, 0);
    MemAvailable(100);
    EXPECT_EQ(platform::ReadMemoryBound(Files()).Headroom(), 100 * MiB);
}

TEST_F(MemoryBoundFiles, V1MemoryControllerBesideAV2HierarchyWithoutIt) {
    MemAvailable(8000);
    // A hybrid host: v2 under "unified" holds no memory files; the memory controller is v1.
    WriteFile(dir / "proc_self_cgroup", "5:cpu,cpuacct:/x\n4:memory:/jobs/42\n0::/jobs/42\n");
    WriteFile(dir / "cgroup/unified/jobs/42/cgroup.procs", "");
    WriteFile(dir / "cgroup/memory/jobs/memory.limit_in_bytes", "9223372036854771712\n");  // v1's "none"
    WriteFile(dir / "cgroup/memory/jobs/memory.usage_in_bytes", Mb(3000));
    WriteFile(dir / "cgroup/memory/jobs/42/memory.limit_in_bytes", Mb(1024));
    WriteFile(dir / "cgroup/memory/jobs/42/memory.usage_in_bytes", Mb(800));
    WriteFile(dir / "cgroup/memory/jobs/42/memory.stat", "cache 5\ninactive_file 1\ntotal_inactive_file " +
                                                              std::to_string(300 * MiB) + "\n");
    const platform::TMemoryReading r = platform::ReadMemoryBound(Files());
    EXPECT_EQ(r.CgroupRoom, std::optional<int64_t>(524 * MiB));
    EXPECT_EQ(r.Headroom(), 524 * MiB);
}

TEST_F(MemoryBoundFiles, NothingToReadMeansNoBound) {
    const platform::TMemoryReading none = platform::ReadMemoryBound(Files());
    EXPECT_FALSE(none.Available);
    EXPECT_FALSE(none.CgroupRoom);
    EXPECT_EQ(none.Headroom(), INT64_MAX);
    // A cgroup line whose folder is not there (another mount namespace): the machine only.
    MemAvailable(300);
    WriteFile(dir / "proc_self_cgroup", "0::/elsewhere\n");
    EXPECT_EQ(platform::ReadMemoryBound(Files()).Headroom(), 300 * MiB);
    // This process's own reading answers with something at all.
    EXPECT_GT(platform::MemoryHeadroom(), 0);
}

}  // namespace
