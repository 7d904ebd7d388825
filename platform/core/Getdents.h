#pragma once
// The kernel's directory records as getdents64 returns them, for the walks that read a folder
// in large buffers instead of one readdir call per entry.
//
// Threads: any thread (plain records over a buffer the caller owns).
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// One record: the name follows the type byte and ends with a NUL; d_reclen leads to the next.
struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
};

inline const char* DirentName(const Dirent64* e) {
    return reinterpret_cast<const char*>(e) + offsetof(Dirent64, d_type) + 1;
}

// Reads records of the open folder `fd` into buf; the bytes read, 0 at the end, -1 on error.
inline long ReadDirents(int fd, void* buf, size_t size) { return syscall(SYS_getdents64, fd, buf, size); }

}  // namespace platform
