/*
 * Turns host errno values into DOS error numbers, and those numbers into the texts that
 * EPlatformError carries. An errno first goes through DosErrorFromErrno, or through
 * DosWriteErrorFromErrno after a failed write; the resulting code then selects the sentence in
 * IoErrorText, so the text and Code of the exception agree. No state is kept and errno itself is
 * not read here: the caller passes its value in.
 */
#include "platform/core/Error.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string IoErrorText(int dosCode) {
    switch (dosCode) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 12: return "Invalid file access code";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 18: return "No more files";
    case 29: return "Disk write error";
    case 30: return "Disk read error";
    case 100: return "Disk read error";
    case 101: return "Disk full";
    case 103: return "File not open";
    case 123: return "Invalid file name";
    case 150: return "Disk is write-protected";
    case 152: return "Drive not ready";
    // Codes from the 1000 + errno fallback end up here: errno 71 becomes 1071 and reads "I/O error
    // 1071".
    default: return "I/O error " + std::to_string(dosCode);
    }
}

int DosErrorFromErrno(int err) {
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
    case ENXIO: return 5;  // a socket, or a FIFO with no reader
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EIO: return 30;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL: return 123;
    case EROFS: return 150;
    case ENODEV:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE: return 152;
    default: return 1000 + err;  // no DOS counterpart: "I/O error <n>"
    }
}

void RaiseIoError(int err) {
    int code = DosErrorFromErrno(err);
    throw EPlatformError(IoErrorText(code), code);
}

// Only EIO really departs from the general table, which would call it a read error (30); the three
// "full" values give 101 there too.
int DosWriteErrorFromErrno(int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) return 101;
    if (err == EIO) return 29;
    return DosErrorFromErrno(err);
}

void RaiseWriteError(int err) {
    const int code = DosWriteErrorFromErrno(err);
    throw EPlatformError(IoErrorText(code), code);
}

std::string ErrnoText(int err) {
    char buf[256];
    // The GNU form returns the text, which may or may not be in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    // The result is a std::string of its own, so the text survives buf going out of scope.
    return text ? text : "error " + std::to_string(err);
}

}  // namespace platform
