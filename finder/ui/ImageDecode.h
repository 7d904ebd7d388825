#pragma once
// The one bounded picture decode: an opened regular file (TPreviewFile) decoded to fit a
// box, at the decoder's own reduced scale where it has one, cancellable, giving the picture,
// its own pixel size and its format, or the sentence that says why not. The preview, the
// thumbnails and the duplicate finder all decode through it. May be called on any thread,
// from as many threads at once as wanted.
//
// Which decoder: the format is read from the file's own bytes (ImageHeader.h) and only the
// image reader's plugin for that format is used; content in any other format (MNG, ICO, SVG,
// ...) never reaches a plugin and is refused with a sentence naming it.
//
// Memory: before a decode starts, what it will take in every library it runs through (the
// picture, the fitted copies, JPEG coefficients, TIFF strips, WebP planes) is worked out from
// the header; a decode over its cap (ImageDecodeMaxBytes unless a lower one is given) is
// refused without decoding. All decodes of the process together hold at most
// ImageDecodeProcessBytes: a decode waits (still cancellable) until its share is free. So a
// process takes at most 256 MB for decoding however many threads decode, and one decode may
// take all of it. Large buffers are mapped and unmapped, not kept in the threads' heaps, so
// that the process's resident size follows the budget (ImageDecode.cpp says how).
//
// Work: a progressive JPEG of more than JpegMaxScans scans is refused unread ("too many
// scans to preview"): each scan runs over every coefficient of the picture again.
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>

#include "finder/core/PreviewSource.h"

namespace Morvenic {

constexpr int64_t ImageDecodeMaxBytes = int64_t(PreviewAllocationLimitMb) << 20;
constexpr int64_t ImageDecodeProcessBytes = ImageDecodeMaxBytes;

struct TImageDecode {
    QImage Picture;        // null when there is nothing to show
    QString Sentence;      // "No preview for this file: ..." when Picture is null
    TPixelSize Pixels;      // the picture's own size as it is shown (after its orientation)
    QString Format;        // "JPEG", "GIF", ...
    bool Cancelled = false;  // `cancelled` turned true: nothing to show, nothing to keep
    bool ReadFailed = false;  // the file could not be read (the picture itself may be sound)
    // A sound file that is not shown: its format, its variant of a format or its size is one
    // this program does not show (nothing the file is to blame for).
    bool NotShown = false;
};

// Decodes `file` to fit `box` (pixels; a box of zero keeps the picture's own size), never
// above its own size. `cancelled`: when it turns true the decode stops at its next read of
// the file (or while it waits for memory). `maxBytes`: this decode's cap, at most
// ImageDecodeMaxBytes.
TImageDecode DecodeImageFile(const TPreviewFile& file, TPixelSize box, const std::atomic<bool>* cancelled = nullptr,
                             int64_t maxBytes = ImageDecodeMaxBytes);

// Bytes the process's decodes hold now (reserved from their headers), for tests and benches.
int64_t ImageDecodeBytesInUse();

}  // namespace Morvenic
