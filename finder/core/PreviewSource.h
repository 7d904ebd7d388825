#pragma once
// What the preview window may read for a list line, without any window or image code: which
// lines name no file and why, the host file behind a line (the exact name, through
// DosToHostExactName, regular files only, opened without blocking), the size a picture is
// shown at, and the texts under it.
//
// Threads: every function may be called from any thread (the decoding threads open files here).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class TDriveTable;
}

namespace Morvenic {

// The sentence for a line that names no file (the summary line, a line a log may have cut,
// a line that is no full path, no current line at all), or "" when the line names a file.
// `cut`: the line is one an opened log held longer than 255 characters.
std::string NothingToPreview(const std::string& line, bool cut);
// The same for "no current line".
std::string NoCurrentLine();

// The sentence for a file that cannot be previewed: "No preview for this file: " + reason.
std::string NoPreview(const std::string& reason);

// A file opened for the preview. Only a regular file is opened, and opening never blocks.
class TPreviewFile {
public:
    TPreviewFile() = default;
    ~TPreviewFile();
    TPreviewFile(TPreviewFile&& other) noexcept;
    TPreviewFile& operator=(TPreviewFile&& other) noexcept;
    TPreviewFile(const TPreviewFile&) = delete;
    TPreviewFile& operator=(const TPreviewFile&) = delete;

    // Opens the file a list line names, every name on the way taken exactly; on failure
    // IsOpen() is false and Refusal() holds the sentence to show. A zero-byte file is
    // refused here. `drives`: the table the job was handed.
    static TPreviewFile Open(const platform::TDriveTable& drives, const std::string& dosPath);
    // The same for a host path already found exactly (the thumbnails' and duplicates' files).
    static TPreviewFile OpenHost(const std::string& hostPath);

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& HostPath() const { return host_; }
    const std::string& Refusal() const { return refusal_; }
    int64_t Size() const { return size_; }
    // Identifies this version of the file: path, device, inode, size and both stamps.
    const std::string& Identity() const { return identity_; }

private:
    int fd_ = -1;
    std::string host_;
    std::string refusal_;
    int64_t size_ = 0;
    std::string identity_;
};

// The largest size within the box that keeps the aspect ratio, never above the image's own
// (100 %), at least one pixel each way. A box of zero or less leaves the size as it is.
struct TPixelSize {
    int W = 0;
    int H = 0;
    bool operator==(const TPixelSize&) const = default;
};
TPixelSize FitInBox(TPixelSize image, TPixelSize box);

// Bounds of one decode: the largest picture in pixels whose decode is tried at all, and the
// largest buffer one decode may take (also given to the image reader).
constexpr int64_t PreviewMaxPixels = 64LL * 1000 * 1000;
constexpr int PreviewAllocationLimitMb = 256;

// "1000 x 800 pixels, GIF, 12.3 KB": the line under the file's name.
std::string PreviewDetails(TPixelSize pixels, const std::string& format, int64_t fileBytes);
// A file size for people: bytes below 1 KB, then KB, MB, GB with one decimal.
std::string FileSizeText(int64_t bytes);
// The name part of a DOS path (after the last "\").
std::string DosFileName(const std::string& dosPath);


}  // namespace Morvenic
