#pragma once
// The floor for enumeration benchmarks: a bare recursive getdents64 walk with a large
// buffer, taking each entry's kind from the directory read (a stat only where the file
// system does not tell), never following links. It does not look for mount points: the
// generated trees have none. ParallelBareWalk is the same on N threads: each folder is
// opened from its parent by the thread that read the parent, and a thread with folders to
// spare hands them to threads that wait.
// Header-only; no DOS paths, no attributes, no pattern. Its loop is its own (the floor must
// not carry the walk's costs); the record type is the platform's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/openat2.h>
#include <sched.h>

#include "platform/core/Getdents.h"

namespace bench {

struct TBareWalkResult {
    uint64_t Entries = 0;  // all entries but "." and ".."
    uint64_t Folders = 0;  // of them folders (entered)
};

namespace detail {
using platform::TDirent64;
using platform::DirentName;

// onEntry(const char* name, unsigned char dType) for every entry of the open folder `fd`
// but "." and "..": the kind from the read itself, a stat only where the file system does
// not tell.
template <class OnEntry>
void ForEachEntry(int fd, std::vector<char>& buf, OnEntry&& onEntry) {
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf.data(), buf.size());
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            auto* e = reinterpret_cast<const TDirent64*>(buf.data() + pos);
            pos += e->d_reclen;
            const char* name = DirentName(e);
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            onEntry(name, type);
        }
    }
}

template <class OnEntry>
void WalkFd(int fd, std::vector<char>& buf, TBareWalkResult& r, OnEntry& onEntry) {
    std::vector<std::string> subdirs;
    ForEachEntry(fd, buf, [&](const char* name, unsigned char type) {
        ++r.Entries;
        onEntry(name, type);
        if (type == DT_DIR) subdirs.emplace_back(name);
    });
    // Like the search: the folder's own read ends before its subfolders are entered.
    for (const auto& s : subdirs) {
        int sub = openat(fd, s.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        ++r.Folders;
        WalkFd(sub, buf, r, onEntry);
        close(sub);
    }
}

// The pool both parallel walks run on: each thread takes its own folders last in, first out,
// and one with folders to spare hands the oldest (the bottom of its stack) to threads that
// wait. `start()` runs first on each thread; `visit(folder, buf, local)` reads a folder,
// pushes its subfolders on `local` and returns the regular files it held; `share(folder)`
// turns a folder of this thread into one another thread can take. The regular files.
template <class Folder, class Start, class Visit, class Share>
uint64_t PooledWalk(Folder first, int threads, Start start, Visit visit, Share share) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Folder> shared;  // guarded by m
    shared.push_back(std::move(first));
    int active = threads;        // guarded by m
    std::atomic<int> waiting{0};  // a hint only: relaxed
    std::atomic<uint64_t> files{0};
    auto work = [&] {
        start();
        std::vector<char> buf(64 * 1024);
        std::vector<Folder> local;
        uint64_t mine = 0;
        for (;;) {
            Folder dir;
            if (!local.empty()) {
                dir = std::move(local.back());
                local.pop_back();
            } else {
                std::unique_lock<std::mutex> lock(m);
                --active;
                while (shared.empty() && active > 0) {
                    ++waiting;
                    cv.wait(lock);
                    --waiting;
                }
                if (shared.empty()) {
                    cv.notify_all();
                    break;
                }
                dir = std::move(shared.back());
                shared.pop_back();
                ++active;
            }
            mine += visit(dir, buf, local);
            if (local.size() > 1 && waiting.load(std::memory_order_relaxed) > 0) {
                size_t give = std::min(local.size() - 1, static_cast<size_t>(waiting.load()));
                {
                    std::lock_guard<std::mutex> lock(m);
                    for (size_t i = 0; i < give; ++i) shared.push_back(share(std::move(local[i])));
                }
                local.erase(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(give));
                cv.notify_all();
            }
        }
        files += mine;
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    return files.load();
}
}  // namespace detail

template <class OnEntry>
TBareWalkResult BareWalk(const std::string& root, OnEntry&& onEntry) {
    TBareWalkResult r;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return r;
    std::vector<char> buf(256 * 1024);
    detail::WalkFd(fd, buf, r, onEntry);
    close(fd);
    return r;
}

inline TBareWalkResult BareWalk(const std::string& root) {
    return BareWalk(root, [](const char*, unsigned char) {});
}

// Regular files under `root` (the count find -type f gives), walked by `threads` threads in
// one descriptor table: each folder is opened from its parent by the thread that read the
// parent, and handed over as its descriptor.
inline uint64_t ParallelBareWalk(const std::string& root, int threads) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return detail::PooledWalk(
        fd, threads, [] {},
        [](int dir, std::vector<char>& buf, std::vector<int>& local) {
            uint64_t files = 0;
            detail::ForEachEntry(dir, buf, [&](const char* name, unsigned char type) {
                if (type == DT_REG) ++files;
                if (type == DT_DIR) {
                    int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) local.push_back(sub);
                }
            });
            close(dir);
            return files;
        },
        [](int dir) { return dir; });
}

// The same walk with a descriptor table of its own for each thread (unshare(CLONE_FILES)),
// so that the threads' opens and closes do not take one process-wide lock: a folder stays
// with the thread that met it, opened from its parent's descriptor, and one handed to
// another thread travels as its path below the root, which the receiver opens in one
// openat2 from the root (beneath it, no links, no other mount). The floor of a walk built
// that way. Regular files under `root`; 0 where unshare or openat2 is refused.
inline uint64_t ParallelBareWalkOwnTables(const std::string& root, int threads) {
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return 0;
    struct Folder {
        int fd = -1;      // in the thread's own table; -1: open `rel` from the root
        std::string rel;  // below the root, "" for the root
    };
    std::atomic<bool> refused{false};
    auto openRel = [rootFd](const std::string& rel) {
        if (rel.empty()) return static_cast<int>(dup(rootFd));
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
        return static_cast<int>(syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how));
    };
    std::latch unshared(threads);
    const uint64_t files = detail::PooledWalk(
        Folder{},
        threads,
        [&] {
            // The table is copied as it is now: the root's descriptor with it, and no folder
            // of another thread, since none opens one before all have their own.
            if (unshare(CLONE_FILES) != 0) refused = true;
            unshared.arrive_and_wait();
        },
        [&](Folder& dir, std::vector<char>& buf, std::vector<Folder>& local) -> uint64_t {
            if (dir.fd < 0) dir.fd = openRel(dir.rel);
            if (dir.fd < 0) {
                if (errno == ENOSYS) refused = true;
                return 0;
            }
            uint64_t n = 0;
            detail::ForEachEntry(dir.fd, buf, [&](const char* name, unsigned char type) {
                if (type == DT_REG) ++n;
                if (type == DT_DIR) {
                    int sub = openat(dir.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) local.push_back({sub, dir.rel.empty() ? std::string(name) : dir.rel + "/" + name});
                }
            });
            close(dir.fd);
            return n;
        },
        // Handed over from the bottom of the stack, where the paths are shortest; the
        // descriptor stays in this table, so it is closed here.
        [](Folder dir) {
            close(dir.fd);
            return Folder{-1, std::move(dir.rel)};
        });
    close(rootFd);
    return refused ? 0 : files;
}

}  // namespace bench
