#pragma once
// Platform failures are raised as one exception type that carries the platform's own
// text ("File not found", "Disk full", "Cannot create file C:\X.LOG"), so that the general
// error report can show it followed by a full stop.
//
// Threads: any thread.
#include <stdexcept>
#include <string>

namespace platform {

class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const std::string& text, int code = 0)
        : std::runtime_error(text), Code(code) {}
    // The DOS error number where one applies (2 file not found, 5 access denied, ...), else 0.
    int Code;
};

// The texts the run-time library uses for I/O errors, by DOS error number.
std::string IoErrorText(int dosCode);
// The DOS error number that fits a host errno value (ENOENT → 2, EACCES → 5, ENOSPC → 101 ...).
int DosErrorFromErrno(int err);
// Raises EPlatformError with the text of errno `err`.
[[noreturn]] void RaiseIoError(int err);
// The DOS error of a failed write: 101 "Disk full" for a full disk, a quota or a file grown
// past its limit, 29 "Disk write error" for EIO, else as DosErrorFromErrno.
int DosWriteErrorFromErrno(int err);
// Raises EPlatformError with the text of a failed write (DosWriteErrorFromErrno).
[[noreturn]] void RaiseWriteError(int err);

// The host system's own sentence for errno `err` ("No such file or directory"), for what is
// shown beside a host path rather than as a run-time error. Safe on any thread.
std::string ErrnoText(int err);

}  // namespace platform
