#pragma once
// A memory cgroup made for one child process, for the tests and benchmarks that show what a
// limit of the kind systemd's MemoryMax or a container sets does to the programs: cgroup v2
// where its memory controller can be used below this process's cgroup, else v1's memory
// hierarchy. Needs root; header-only, so that the benchmarks use it too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

inline bool WriteCgroupFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// This process's cgroup path in the hierarchy of `controllers` ("" for v2's).
inline std::string CgroupLine(const std::string& controllers) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string c(1, ',');
        c.append(line, a + 1, b - a - 1);
        c += ',';
        std::string wanted(1, ',');
        wanted += controllers;
        wanted += ',';
        if (controllers.empty() ? c == ",," : c.find(wanted) != std::string::npos)
            return line.substr(b + 1);
    }
    return "";
}

// The cgroup's folder, and the file a process moves itself in by writing "0" (a child
// between fork and exec). Empty when none could be made; `why` then says why. The caller
// removes the folder (rmdir) once the process in it has ended.
struct TMemoryCgroup {
    std::string dir, procs;
};

inline TMemoryCgroup MakeMemoryCgroup(int64_t bytes, std::string& why) {
    if (::geteuid() != 0) {
        why = "making a memory cgroup needs root";
        return {};
    }
    static int serial = 0;
    const std::string name = "/morvenic-memory-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        struct stat st;
        if (::stat((std::string(root) + "/cgroup.controllers").c_str(), &st) != 0) continue;
        const std::string own = CgroupLine("");
        const std::string dir = std::string(root) + (own == "/" ? std::string() : own) + name;
        if (::mkdir(dir.c_str(), 0755) != 0) continue;
        if (WriteCgroupFile(dir + "/memory.max", std::to_string(bytes))) {
            WriteCgroupFile(dir + "/memory.swap.max", "0");
            return {dir, dir + "/cgroup.procs"};
        }
        ::rmdir(dir.c_str());
    }
    const std::string v1 = CgroupLine("memory");
    if (!v1.empty()) {
        const std::string dir = "/sys/fs/cgroup/memory" + (v1 == "/" ? std::string() : v1) + name;
        if (::mkdir(dir.c_str(), 0755) == 0) {
            if (WriteCgroupFile(dir + "/memory.limit_in_bytes", std::to_string(bytes))) {
                WriteCgroupFile(dir + "/memory.memsw.limit_in_bytes", std::to_string(bytes));
                return {dir, dir + "/cgroup.procs"};
            }
            ::rmdir(dir.c_str());
        }
    }
    why = "no memory cgroup can be made here (no usable v2 memory controller nor v1 memory hierarchy)";
    return {};
}

}  // namespace testsupport
