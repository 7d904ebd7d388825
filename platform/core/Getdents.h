#pragma once
// The kernel's directory records as getdents64 returns them, and the one reader over them:
// the walks that read a folder in large buffers instead of one readdir call per entry (the
// drive walk, FindFirst/FindNext) take their entries from a TDirentReader.
//
// Threads: any thread (a reader belongs to the thread that uses it).
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// One record: the name follows the type byte and ends with a NUL; d_reclen leads to the next.
struct TDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
};

inline const char* DirentName(const TDirent64* e) {
    return reinterpret_cast<const char*>(e) + offsetof(TDirent64, d_type) + 1;
}

// Reads records of the open folder `fd` into buf; the bytes read, 0 at the end, -1 on error.
inline long ReadDirents(int fd, void* buf, size_t size) { return syscall(SYS_getdents64, fd, buf, size); }

// "." or "..".
inline bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The entries of an open folder, a buffer at a time into memory the caller lends (64 KiB
// serves well): Fill reads the next buffer, Next hands out its records one by one.
class TDirentReader {
public:
    TDirentReader() = default;
    TDirentReader(int fd, char* buf, size_t size) { Reset(fd, buf, size); }
    void Reset(int fd, char* buf, size_t size) {
        fd_ = fd;
        buf_ = buf;
        size_ = size;
        pos_ = len_ = 0;
    }
    // Reads the next buffer: the bytes read, 0 at the end of the folder, -1 on error (errno).
    long Fill() {
        long n = ReadDirents(fd_, buf_, size_);
        pos_ = 0;
        len_ = n > 0 ? static_cast<size_t>(n) : 0;
        return n;
    }
    // The next record of the buffer ("." and ".." included), nullptr when it is used up.
    const TDirent64* Next() {
        if (pos_ >= len_) return nullptr;
        const auto* e = reinterpret_cast<const TDirent64*>(buf_ + pos_);
        pos_ += e->d_reclen;
        return e;
    }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    char* buf_ = nullptr;
    size_t size_ = 0, pos_ = 0, len_ = 0;
};

}  // namespace platform
