// libFuzzer target for the picture header reader (ReadImageHeader, ImagePixels, DecodeBytes,
// JpegEndsWhole, JpegScans). The input is a file's bytes, read from a memory file under a
// TGA's name when the first byte is odd (the only format told by its name). Properties: the
// sides are never negative, ImagePixels is the product exactly where both sides are within
// ImageMaxSide (a 128-bit reference) and INT64_MAX above, DecodeBytes is never negative nor
// smaller than what the header fixes, a damaged or unknown header has no byte figures that
// matter, and the JPEG walkers agree with each other. The sanitizers catch any product
// that wraps.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "finder/core/ImageHeader.h"
#include "fuzz/FuzzSupport.h"

using namespace Morvenic;
using fuzzsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const int64_t bytes = static_cast<int64_t>(size);
    const std::string name = size && (data[0] & 1) ? "PICTURE.TGA" : "PICTURE.BIN";
    const TImageHeader h = ReadImageHeader(fd, bytes, name);
    Require(h.Width >= 0 && h.Height >= 0, "sides are never negative",
            std::to_string(h.Width) + " x " + std::to_string(h.Height));
    Require(h.Kind != TImageKind::None || h.Width == 0, "content in no shown format has no size");
    const int64_t pixels = ImagePixels(h);
    if (h.Width > 0 && h.Height > 0 && h.Width <= ImageMaxSide && h.Height <= ImageMaxSide) {
        const __int128 product = static_cast<__int128>(h.Width) * h.Height;
        Require(static_cast<__int128>(pixels) == product, "ImagePixels is the product within ImageMaxSide");
    } else if (h.Width > 0 && h.Height > 0) {
        Require(pixels == INT64_MAX, "a side above ImageMaxSide makes ImagePixels INT64_MAX");
    }
    for (TPixelSize box : {TPixelSize{0, 0}, TPixelSize{128, 128}, TPixelSize{1000, 700}}) {
        const int64_t d = DecodeBytes(h, box);
        Require(d >= 0 && d >= h.FixedBytes, "DecodeBytes covers what the header fixes",
                std::to_string(d) + " < " + std::to_string(h.FixedBytes));
    }
    if (h.Kind == TImageKind::Jpeg) {
        const bool whole = JpegEndsWhole(fd, bytes);
        const int scans = JpegScans(fd, bytes, JpegMaxScans);
        Require(scans >= 0 && scans <= JpegMaxScans + 1, "JpegScans counts to its bound at most");
        // A JPEG that runs to its end and has few scans is walked to its end by both.
        if (whole && scans <= JpegMaxScans) Require(JpegScans(fd, bytes, INT32_MAX - 1) == scans, "the walks agree");
    }
    // The PNG header of the same bytes held in memory agrees with the file's.
    const TImageHeader m = ReadPngHeader(std::string_view(reinterpret_cast<const char*>(data), size));
    if (h.Kind == TImageKind::Png) {
        Require(m.Kind == TImageKind::Png && m.Width == h.Width && m.Height == h.Height && m.Damaged == h.Damaged &&
                    m.ScalesByRows == h.ScalesByRows,
                "a PNG's header reads the same from a file and from memory");
    } else {
        Require(m.Kind == TImageKind::None, "only a PNG's bytes are a PNG in memory");
    }
    return 0;
}
