#pragma once
// The search benchmark's helpers: a generated tree of a given number of entries with about
// one image name in ten, and the bare getdents64 walk that any search has to beat.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace searchbench {

// Builds `entries` entries (folders included) under root: 10 x 10 x N leaf folders of 100
// entries each. Names are 8.3 upper case; every tenth file has an image extension, the rest
// a mix of other extensions (a few lower-case image names, which do not pass).
inline long long MakeTree(const std::string& root, long long entries) {
    static const char* kImage[] = {"GIF", "JPG", "BMP", "PCX", "TIF", "PGM", "TGA"};
    static const char* kOther[] = {"TXT", "DAT", "DOC", "EXE", "gif", "HTM", "ZIP", "C"};
    mkdir(root.c_str(), 0755);
    long long made = 0, file = 0;
    const long long perLeaf = 100;
    long long leaves = entries / (perLeaf + 1) + 1;
    char buf[64];
    for (long long a = 0; made < entries; ++a) {
        std::string da = root + "/DIR" + std::to_string(a);
        mkdir(da.c_str(), 0755);
        ++made;
        for (int b = 0; b < 10 && made < entries; ++b) {
            std::string db = da + "/SUB" + std::to_string(b);
            mkdir(db.c_str(), 0755);
            ++made;
            for (long long c = 0; c < leaves / 100 + 1 && made < entries; ++c) {
                std::string dc = db + "/LEAF" + std::to_string(c);
                mkdir(dc.c_str(), 0755);
                ++made;
                for (long long f = 0; f < perLeaf && made < entries; ++f, ++file) {
                    const char* ext = (file % 10 == 0) ? kImage[(file / 10) % 7] : kOther[file % 8];
                    std::snprintf(buf, sizeof buf, "/F%07lld.%s", file % 10000000, ext);
                    std::string p = dc + buf;
                    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                    if (fd >= 0) close(fd);
                    ++made;
                }
            }
        }
    }
    return made;
}

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Counts the regular files below a folder with nothing but openat and getdents64.
inline long long BareWalkCount(int parent, const char* name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    long long files = 0;
    alignas(8) char buf[32768];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            auto* e = reinterpret_cast<LinuxDirent64*>(buf + off);
            off += e->d_reclen;
            if (e->d_type == DT_DIR) {
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    files += BareWalkCount(fd, e->d_name);
            } else if (e->d_type == DT_REG) {
                ++files;
            }
        }
    }
    close(fd);
    return files;
}

inline long long BareWalkCount(const std::string& root) { return BareWalkCount(AT_FDCWD, root.c_str()); }

}  // namespace searchbench
