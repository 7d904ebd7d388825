#pragma once
// What a picture file is, read from its own bytes before any image library sees it: which
// of the shown formats its content is in (never its name, except for TGA, whose files carry
// no mark at their start), its size in pixels and what its decode will hold in memory.
// Plain code over an open descriptor (positioned reads only); safe on any thread.
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "finder/core/PreviewSource.h"

namespace Morvenic {

// The formats pictures are shown in. Every other content is refused before decoding.
enum class TImageKind { None, Jpeg, Gif, Bmp, Tiff, Tga, Pbm, Pgm, Ppm, Png, WebP, Pcx, Ilbm, Heif, Avif, Jxl, Raw, Svg, Ico };

// The image reader's key for the format ("jpeg", "gif", ...), "" for None and for the formats
// only our own readers read.
const char* ImageReaderFormat(TImageKind kind);
// The format as the preview names it ("JPEG", "GIF", ...), "" for None.
const char* ImageKindName(TImageKind kind);

struct TImageHeader {
    TImageKind Kind = TImageKind::None;
    // A format recognised by its mark but not shown ("MNG", "JNG", "ICO", "SVG", ...), or ""
    // for content that is no known picture at all.
    std::string Other;
    // 0 when the header does not tell. A side above ImageMaxSide is kept as read, so that the
    // refusal can name it; no product is formed of it (ImagePixels).
    int64_t Width = 0;
    int64_t Height = 0;
    // The header is there but broken (a size of zero, a segment running past the end): the
    // file is refused as damaged without decoding.
    bool Damaged = false;
    // The header points past the file's end (a TIFF whose directory was cut off with its end).
    bool CutShort = false;
    // JPEG: the decode keeps every coefficient of the whole picture (progressive, or a first
    // scan that does not hold every component), whatever size it is shown at.
    bool WholeCoefficients = false;
    int Components = 0;
    // Bytes the decoder's library holds whatever size the picture is shown at: the JPEG
    // coefficients and the segments kept with it (comments, EXIF, ICC profiles), a TIFF strip
    // or tile, WebP's own planes and the file held in memory.
    int64_t FixedBytes = 0;
    // JPEG: the bytes of the segments the reader keeps with the picture (comments, EXIF and
    // XMP, ICC profiles) before the first scan; FixedBytes counts them as the copies they become.
    int64_t KeptBytes = 0;
    // Bytes a pixel takes in the picture the decoder makes before it is scaled down.
    double BytesPerPixel = 4;
    // The decoder itself shrinks the picture while decoding (JPEG's DCT scaling, by eighths).
    bool ScalesWhileDecoding = false;
    // The decoder makes the fitted picture row by row (or libwebp fits it while decoding),
    // never the whole one. Other decoders make the whole picture, which is then scaled in a copy.
    bool ScalesByRows = false;
    // An interlaced PNG or GIF: its pixels come in passes over the whole picture and are
    // summed into every output pixel at once (TCellScaler), not a row at a time.
    bool Passes = false;
};

// The largest side in pixels any decode is tried for: what the widest format allows a
// decoder to index with an int. A side beyond what its own format can hold makes the header
// Damaged instead.
constexpr int64_t ImageMaxSide = INT32_MAX;

// Width x Height: 0 when a side is not positive, INT64_MAX when a side is above ImageMaxSide.
int64_t ImagePixels(const TImageHeader& h);

// Reads the header of the file open at `fd` (`fileBytes` long). `name`: the file's name,
// consulted only for TGA.
TImageHeader ReadImageHeader(int fd, int64_t fileBytes, std::string_view name);
// The header of a PNG held in memory (a cached thumbnail); Kind is None when it is no PNG.
TImageHeader ReadPngHeader(std::string_view bytes);

// The most memory one decode of `h` to fit `box` takes, all libraries included: what the
// header fixes, the picture the decoder makes (at the decoder's own reduced scale where it
// has one) and the fitted copies made after it, plus a margin for the libraries' own state.
// Every product is checked: a figure that would not fit is INT64_MAX.
int64_t DecodeBytes(const TImageHeader& h, TPixelSize box);

// A run of a file's bytes.
struct TFileSpan {
    int64_t At = 0;
    int64_t Bytes = 0;
};

// The parts of a PNG file its decoder is given, in order: the signature and the chunks that
// make its pixels (IHDR, PLTE, tRNS, gAMA, cHRM, sRGB, sBIT, bKGD, pHYs, IDAT, IEND). Text
// chunks (each may inflate to megabytes, which the reader would keep as text several times
// over), profiles, palettes and every other chunk are left out. From a chunk that runs past
// the end, or bytes that are no chunk, the rest of the file is given as it stands, so that a
// file cut short still shows as one. Empty when there are too many runs to list.
std::vector<TFileSpan> PngPixelSpans(int fd, int64_t fileBytes);
// The same for a PNG held in memory (a cached thumbnail).
std::vector<TFileSpan> PngPixelSpans(std::string_view bytes);

// Whether a JPEG's segments and scans run to its end marker (EOI) before the file ends.
// Reads the whole file at most; used where the decoder is not run to find out.
bool JpegEndsWhole(int fd, int64_t fileBytes);
// The scans (SOS segments) of a JPEG up to its end marker, counted to `most` + 1 at most.
int JpegScans(int fd, int64_t fileBytes, int most);
// A progressive JPEG of more scans than this is not decoded: real ones have about ten, and
// each scan is a pass over every coefficient of the picture.
constexpr int JpegMaxScans = 300;

}  // namespace Morvenic
