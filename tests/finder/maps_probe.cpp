// Preloaded into the program by the tests of what it loads: as the process ends, the mapped
// files (/proc/self/maps) are copied into the file MAPS_PROBE_FILE names.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((destructor)) static void CopyMaps() {
    const char* to = std::getenv("MAPS_PROBE_FILE");
    if (!to) return;
    const int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buf[65536];
    ssize_t n;
    while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, static_cast<size_t>(n)) != n) break;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

// The program ends its search with _exit, which runs no destructor: the copy is made there.
extern "C" void _exit(int status) noexcept {
    CopyMaps();
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
