#include "platform/core/OwnTables.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

namespace platform {

bool OwnTablesAllowed() {
    // 0: not known yet, 1: allowed, 2: refused. Relaxed: every try finds the same.
    static std::atomic<int> known{0};
    int k = known.load(std::memory_order_relaxed);
    if (k == 0) {
        bool allowed = false;
        pid_t tid = 0;
        try {
            std::thread([&allowed, &tid] {
                allowed = unshare(CLONE_FILES) == 0;
                tid = gettid();
            }).join();
        } catch (const std::system_error&) {
            return false;  // no thread to try it on: not known yet
        }
        // The thread counts against RLIMIT_NPROC until the kernel has let go of it, a moment
        // after the join: it must take none of the threads the caller is about to start.
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        for (int i = 0; i < 10000 && access(task.c_str(), F_OK) == 0; ++i) sched_yield();
        k = allowed ? 1 : 2;
        known.store(k, std::memory_order_relaxed);
    }
    return k == 1;
}

[[gnu::noinline]] int OpenInOwnTable(const char* path, int flags) { return ::open(path, flags); }
[[gnu::noinline]] int CloseInOwnTable(int fd) { return ::close(fd); }
[[gnu::noinline]] int FstatInOwnTable(int fd, struct stat* st) { return ::fstat(fd, st); }
[[gnu::noinline]] ssize_t PreadInOwnTable(int fd, void* buf, size_t n, off_t at) { return ::pread(fd, buf, n, at); }
[[gnu::noinline]] int FadviseInOwnTable(int fd, int advice) { return ::posix_fadvise(fd, 0, 0, advice); }

}  // namespace platform
