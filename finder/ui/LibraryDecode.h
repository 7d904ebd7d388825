#pragma once
// Today's formats through their own libraries from Debian: HEIC/HEIF (libheif; a thumbnail the
// file carries is taken when it covers the box), AVIF (libavif), JPEG XL (libjxl, row by row),
// raw camera files (libraw: only the preview the camera embedded, never a development of the
// raw data) and SVG (Qt SVG, drawn at the box's size). Each is opened first and tells the
// picture's size and what its decode will hold, so that the bounded decode (ImageDecode.h)
// refuses or waits for its share before any pixel is made; a cancel is looked at between the
// stages. May be called on any thread; one decoder per thread.
#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "finder/core/ImageHeader.h"
#include "finder/core/PictureRows.h"

namespace Morvenic {

class TLibraryDecoder {
public:
    virtual ~TLibraryDecoder() = default;
    // Reads what precedes the pixels: the picture's size (Width, Height, after its
    // orientation), the bytes the decode will hold (FixedBytes; BytesPerPixel and
    // ScalesByRows as the decode makes them). End is Whole when it can be decoded.
    virtual TRowsResult Open(TImageHeader& head, TPixelSize box) = 0;
    // Hands the rows of the picture (or of its own thumbnail, or of a drawing at the box's
    // size) to `sink`.
    virtual TRowsResult Decode(TRowSink& sink) = 0;
};

// The decoder for `kind` (Heif, Avif, Jxl, Raw, Svg) over the open file; nullptr for others.
std::unique_ptr<TLibraryDecoder> LibraryDecoder(TImageKind kind, int fd, int64_t size,
                                                const std::atomic<bool>* cancelled);

}  // namespace Morvenic
