// The preview's plain side: lines that name no file, the exact-name translation, the safe
// open of a regular file, the fitted size and the texts under the picture.
#include "finder/core/PreviewSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "finder/core/ListLine.h"
#include "platform/core/CaseAZ.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"

namespace Morvenic {

namespace {

// Turns a list line into either an open descriptor on a regular file or one sentence to show
// instead. TPreviewFile::Open maps the DOS path to a host path and hands it to OpenHost, which
// checks the kind, opens, checks again on the descriptor, and only then takes ownership and builds
// the identity string. Failures return a closed object whose refusal text comes from NoPreview.
// The sizing and text functions are pure and share no state with it.
std::string RefusalForErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return NoPreview("the file is no longer there");
        case EACCES:
        case EPERM:
            return NoPreview("access to the file is denied");
        default:
            return NoPreview("the file cannot be read (" + platform::ErrnoText(err) + ")");
    }
}

std::string RefusalForKind(mode_t mode) {
    if (S_ISDIR(mode)) return NoPreview("this is a folder");
    if (S_ISFIFO(mode)) return NoPreview("this is a pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return NoPreview("this is a device, not a file");
    if (S_ISSOCK(mode)) return NoPreview("this is a socket, not a file");
    return NoPreview("this is not a regular file");
}

}  // namespace

std::string NoPreview(const std::string& reason) { return "No preview for this file: " + reason; }

std::string NoCurrentLine() { return "Nothing to preview: the list has no current line."; }

// An empty result means the line may be opened: the File kind alone leaves the switch without a
// sentence.
std::string NothingToPreview(const std::string& line, bool cut) {
    switch (KindOfLine(line, cut)) {
        case TLineKind::Summary: return "Nothing to preview: this is the summary line of the search, not a file.";
        case TLineKind::NotFullPath: return "Nothing to preview: this line does not name a file by its full path.";
        case TLineKind::Cut:
            return "Nothing to preview: this line was cut to 255 characters when the log was read, "
                   "so it does not name the file.";
        case TLineKind::File: break;
    }
    return "";
}

TPreviewFile::~TPreviewFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The member initialisers run first, so fd_ is -1 when the assignment tests it and nothing is
// closed by mistake.
TPreviewFile::TPreviewFile(TPreviewFile&& other) noexcept { *this = std::move(other); }

TPreviewFile& TPreviewFile::operator=(TPreviewFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        // The source must give the descriptor up, or both destructors would close the same number.
        other.fd_ = -1;
        host_ = std::move(other.host_);
        refusal_ = std::move(other.refusal_);
        size_ = other.size_;
        identity_ = std::move(other.identity_);
    }
    return *this;
}

TPreviewFile TPreviewFile::Open(const platform::TDriveTable& drives, const std::string& dosPath) {
    TPreviewFile f;
    const std::optional<std::string> host = platform::DosToHostExactName(drives, dosPath);
    if (!host) {
        f.refusal_ = NoPreview(std::string("there is no drive ") + platform::FullDosPath(drives, dosPath).substr(0, 2));
        return f;
    }
    return OpenHost(*host);
}

TPreviewFile TPreviewFile::OpenHost(const std::string& hostPath) {
    TPreviewFile f;
    f.host_ = hostPath;
    // The kind is looked at before opening: a device is never opened (opening one may act on
    // it), and a pipe never holds the reader.
    struct stat st;
    if (::stat(f.host_.c_str(), &st) != 0) {
        f.refusal_ = RefusalForErrno(errno);
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        f.refusal_ = RefusalForKind(st.st_mode);
        return f;
    }
    // The flags cover a swap after stat: O_NONBLOCK keeps a pipe from holding the open, O_NOCTTY
    // keeps a terminal from becoming the controlling one. O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(f.host_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f.refusal_ = RefusalForErrno(errno);
        return f;
    }
    // What was opened is what counts: the entry may have been replaced since the look.
    if (::fstat(fd, &st) != 0) {
        // The text is made before close, which may itself change errno.
        f.refusal_ = RefusalForErrno(errno);
        ::close(fd);
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        f.refusal_ = RefusalForKind(st.st_mode);
        return f;
    }
    // From here the object owns the descriptor; the exits above had to close it themselves.
    f.fd_ = fd;
    f.size_ = st.st_size;
    if (f.size_ == 0) {
        ::close(fd);
        // Back to -1, so that IsOpen() is false and the destructor does not close the number a
        // second time.
        f.fd_ = -1;
        f.refusal_ = NoPreview("the file is empty (0 bytes)");
        return f;
    }
    char id[160];
    // The change time catches a rewrite whose modification time was set back. At their longest the
    // fields take 125 characters, so 160 hold them; nanoseconds are padded to nine digits, as in
    // 5.000000007.
    std::snprintf(id, sizeof id, "|%llu|%llu|%lld|%lld.%09ld|%lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    f.identity_ = f.host_ + id;
    return f;
}

TPixelSize FitInBox(TPixelSize image, TPixelSize box) {
    // Also keeps zero out of the divisions below, which divide by the image's sides.
    if (image.W <= 0 || image.H <= 0 || box.W <= 0 || box.H <= 0) return image;
    if (image.W <= box.W && image.H <= box.H) return image;
    // The side that limits: compare the ratios without rounding (64-bit cross products).
    TPixelSize out;
    // 4000 x 3000 into 200 x 200: 800000 >= 600000, so the width limits and the height is (600000
    // + 2000) / 4000 = 150. Adding half the divisor rounds to nearest.
    if (static_cast<int64_t>(image.W) * box.H >= static_cast<int64_t>(image.H) * box.W) {
        out.W = box.W;
        out.H = static_cast<int>((static_cast<int64_t>(image.H) * box.W + image.W / 2) / image.W);
    } else {
        out.H = box.H;
        out.W = static_cast<int>((static_cast<int64_t>(image.W) * box.H + image.H / 2) / image.H);
    }
    // A very flat picture can round to nothing: 10000 x 10 into 100 x 100 gives a height of 6000 /
    // 10000 = 0, raised to 1.
    if (out.W < 1) out.W = 1;
    if (out.H < 1) out.H = 1;
    return out;
}

std::string FileSizeText(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1024.0;
    int u = 0;
    // Stops at the last unit, however large the value; 1536 bytes leave the loop at once as 1.5
    // KB.
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

std::string PreviewDetails(TPixelSize pixels, const std::string& format, int64_t fileBytes) {
    std::string out;
    // An unknown size or format is left out with its comma, so the line may be the file size
    // alone.
    if (pixels.W > 0 && pixels.H > 0)
        out = std::to_string(pixels.W) + " x " + std::to_string(pixels.H) + " pixels, ";
    if (!format.empty()) out += format + ", ";
    return out + FileSizeText(fileBytes);
}

std::string DosFileName(const std::string& dosPath) {
    const size_t sep = dosPath.find_last_of('\\');
    // A path ending in a backslash gives an empty name.
    return sep == std::string::npos ? dosPath : dosPath.substr(sep + 1);
}

}  // namespace Morvenic
