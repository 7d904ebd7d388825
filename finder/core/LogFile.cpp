#include "finder/core/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "finder/core/LogParser.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"

namespace Morvenic {

std::string LogFileName(const std::string& chosen) {
    const size_t at = chosen.find_last_of(".:\\");
    if (at != std::string::npos && chosen[at] == '.') return chosen.substr(0, at) + ".LOG";
    return chosen + ".LOG";
}

namespace {

[[noreturn]] void CannotCreate(const std::string& shownName) {
    throw platform::EPlatformError("Cannot create file " + shownName);
}
[[noreturn]] void StreamWriteError() { throw platform::EPlatformError("Stream write error"); }

// Closes and removes the temporary file unless it was put in place.
struct TempFile {
    std::string path;
    int fd = -1;
    bool placed = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!placed && !path.empty()) ::unlink(path.c_str());
    }
};

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string DirOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

}  // namespace

void SaveLogFileHost(const std::string& hostPath, const std::string& shownName, size_t count,
                     const LogLineSource& line) {
    // The file that is replaced: a symbolic link is written through, as a create would.
    std::string target = hostPath;
    struct stat st {};
    bool exists = false;
    if (::lstat(hostPath.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(hostPath.c_str(), nullptr),
                                                             &std::free);
            if (!real || ::stat(real.get(), &st) != 0) CannotCreate(shownName);
            target = real.get();
        }
        exists = true;
        // A folder, a device or a file the user may not write cannot be created anew.
        if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) CannotCreate(shownName);
    }

    // The new log is written beside the old one under a hidden name and renamed over it.
    TempFile tmp;
    std::string pattern = DirOf(target) + "/.morvenic-log-XXXXXX";
    tmp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (tmp.fd < 0) CannotCreate(shownName);
    tmp.path = pattern;
    if (exists) {
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(tmp.fd, st.st_uid, st.st_gid);
        ::fchmod(tmp.fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(tmp.fd, 0666 & ~mask);
    }

    constexpr size_t BufSize = 1 << 20;
    std::unique_ptr<char[]> buf(new char[BufSize]);
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view text = line(i);
        const size_t need = text.size() + 2;
        if (used + need > BufSize) {
            if (!WriteAll(tmp.fd, buf.get(), used)) StreamWriteError();
            used = 0;
        }
        if (need > BufSize) {
            if (!WriteAll(tmp.fd, text.data(), text.size()) || !WriteAll(tmp.fd, "\r\n", 2))
                StreamWriteError();
            continue;
        }
        std::memcpy(buf.get() + used, text.data(), text.size());
        used += text.size();
        buf[used++] = '\r';
        buf[used++] = '\n';
    }
    if (used > 0 && !WriteAll(tmp.fd, buf.get(), used)) StreamWriteError();
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) StreamWriteError();
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) CannotCreate(shownName);
    tmp.placed = true;
}

void SaveLogFile(const std::string& dosName, size_t count, const LogLineSource& line) {
    const std::string full = platform::FullDosPath(dosName);
    const auto host = platform::DosToHost(dosName);
    if (!host) CannotCreate(full);
    SaveLogFileHost(*host, full, count, line);
}

void ReadLogFileHost(const std::string& hostPath, const std::string& shownName,
                     const LogLineSink& sink) {
    // Non-blocking, so that a FIFO under a log's name cannot hang the open; it is refused.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw platform::EPlatformError("Cannot open file " + shownName);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw platform::EPlatformError("Cannot open file " + shownName);

    TLogParser parser;
    constexpr size_t BufSize = 1 << 20;
    std::unique_ptr<char[]> buf(new char[BufSize]);
    for (;;) {
        ssize_t got = ::read(fd, buf.get(), BufSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            platform::RaiseIoError(errno);
        }
        if (got == 0) break;
        const auto status = parser.Feed(buf.get(), static_cast<size_t>(got), sink);
        if (status == TLogParser::Status::TooLong) throw platform::EPlatformError("Line too long");
        if (status == TLogParser::Status::Ended) return;
    }
    parser.Finish(sink);
}

void ReadLogFile(const std::string& dosName, const LogLineSink& sink) {
    const auto host = platform::DosToHost(dosName);
    if (!host) throw platform::EPlatformError("Cannot open file " + dosName);
    ReadLogFileHost(*host, dosName, sink);
}

}  // namespace Morvenic
