// TIFF in bands through libtiff, over the picture's bytes.
#include "finder/core/TiffReader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace Morvenic {

namespace {

// The handle libtiff is given: the bytes, libtiff's place in them, and its first message.
struct Handle {
    TPictureBytes* in;
    int64_t pos = 0;
    std::string error;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<Handle*>(h);
    const int64_t want = std::min<int64_t>(n, std::max<int64_t>(0, s->in->Size() - s->pos));
    if (want <= 0) return 0;
    if (!s->in->ReadAt(s->pos, buf, static_cast<size_t>(want))) return -1;
    s->pos += want;
    return static_cast<tmsize_t>(want);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<Handle*>(h);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->in->Size();
    const int64_t to = base + static_cast<int64_t>(off);
    if (to < 0) return static_cast<toff_t>(-1);
    s->pos = to;
    return static_cast<toff_t>(to);
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<toff_t>(static_cast<Handle*>(h)->in->Size()); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* s = static_cast<Handle*>(user);
    if (s->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        s->error = text;  // the module is the name given at the opening
    }
    return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's RGBA words hold red in the low byte, premultiplied by alpha.
uint32_t ToArgb(uint32_t abgr) {
    const uint32_t a = TIFFGetA(abgr), r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr);
    if (a == 255) return 0xff000000u | r << 16 | g << 8 | b;
    if (a == 0) return 0;
    auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | un(r) << 16 | un(g) << 8 | un(b);
}

// The common layouts (8-bit grey or RGB, with or without unassociated alpha, in strips, top
// row first) read strip by strip as libtiff decodes them, without its RGBA conversion. False
// for any other layout, which TIFFRGBAImageGet then reads.
bool DirectStrips(TIFF* tif, TPictureBytes& in, TRowSink& sink, Handle& handle, TRowsResult& result) {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bits = 0, spp = 0, photometric = 0, planar = 0, orientation = 0, compression = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) || !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
    const int colourSamples = grey ? 1 : 3;
    const bool alpha = spp > colourSamples;
    if (bits != 8 || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT || !(grey || rgb) ||
        width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || !TIFFIsCODECConfigured(compression) ||
        (alpha && (extraCount != 1 || extra[0] != EXTRASAMPLE_UNASSALPHA)) || (!alpha && extraCount != 0))
        return false;
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    const tmsize_t stripBytes = TIFFStripSize(tif);
    if (stripBytes <= 0 || stripBytes < tmsize_t(width) * spp * rowsPerStrip) return false;
    if (!sink.Begin(static_cast<int>(width), static_cast<int>(height), alpha)) return result = {TRowsEnd::Refused, ""}, true;
    std::vector<unsigned char> strip(static_cast<size_t>(stripBytes));
    std::vector<uint32_t> row(width);
    for (uint32_t y = 0; y < height; y += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - y);
        const tmsize_t want = tmsize_t(width) * spp * rows;
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(), want) < want || !handle.error.empty()) {
            if (in.Cancelled() || in.ReadError() || in.AtEnd()) return result = BytesEnded(in), true;
            return result = {TRowsEnd::Damaged, handle.error.empty() ? "a strip libtiff cannot read" : handle.error}, true;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const unsigned char* p = &strip[size_t(r) * width * spp];
            for (uint32_t x = 0; x < width; ++x, p += spp) {
                const uint32_t a = alpha ? p[spp - 1] : 255;
                row[x] = grey ? a << 24 | uint32_t(p[0]) * 0x010101u : a << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
            sink.Row(static_cast<int>(y + r), row.data());
        }
        if (in.Cancelled()) return result = {TRowsEnd::Cancelled, ""}, true;
    }
    result = {TRowsEnd::Whole, ""};
    return true;
}

}  // namespace

TRowsResult ReadTiffRows(TPictureBytes& in, TRowSink& sink) {
    Handle handle{&in, 0, {}};
    auto ended = [&](TRowsResult damaged) -> TRowsResult {
        if (in.Cancelled() || in.ReadError() || in.AtEnd()) return BytesEnded(in);
        if (damaged.Why.empty()) damaged.Why = handle.error.empty() ? "libtiff cannot read it" : handle.error;
        return damaged;
    };
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &handle);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &handle);
    // No single buffer above the decode's whole budget, whatever a tag claims.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(256) << 20);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
        TIFFClientOpenExt("TIFF", "rm", &handle, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc,
                          options.get()),
        TIFFClose);
    if (!tif) return ended({TRowsEnd::Damaged, ""});
    if (TRowsResult direct; DirectStrips(tif.get(), in, sink, handle, direct)) return direct;
    char why[1024] = {};
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression))
        return {TRowsEnd::NotShown, "TIFF of a kind that is not read here (compression " + std::to_string(compression) + ")"};
    if (!TIFFRGBAImageOK(tif.get(), why)) {
        if (in.Cancelled() || in.ReadError()) return BytesEnded(in);
        return {TRowsEnd::NotShown, std::string("TIFF of a kind that is not read here (") + why + ")"};
    }
    TIFFRGBAImage img;
    // Stopping at the first error: otherwise libtiff fills a strip it cannot decode with
    // nothing and says the picture was read.
    if (!TIFFRGBAImageBegin(&img, tif.get(), 1, why)) return ended({TRowsEnd::Damaged, why});
    struct End {
        TIFFRGBAImage* img;
        ~End() { TIFFRGBAImageEnd(img); }
    } end{&img};
    const uint32_t width = img.width, height = img.height;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return {TRowsEnd::Damaged, "a size of zero"};
    uint32_t band = 0;
    if (TIFFIsTiled(tif.get())) {
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
    } else if (!TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band)) {
        band = height;
    }
    band = std::clamp<uint32_t>(band, 1, height);
    // Bands of a few rows cost a call each: at least 16 rows, or the whole of a small picture.
    while (band < 16 && band < height) band *= 2;
    band = std::min(band, height);
    if (!sink.Begin(static_cast<int>(width), static_cast<int>(height), img.alpha != 0)) return {TRowsEnd::Refused, ""};
    img.req_orientation = ORIENTATION_TOPLEFT;
    // A picture stored bottom up is turned within each band by libtiff: the band of stored
    // rows y.. is shown rows height - y - rows.., handed on bottom up so that the rows keep
    // one direction.
    const uint16_t o = img.orientation;
    const bool flipped = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT || o == ORIENTATION_RIGHTBOT ||
                         o == ORIENTATION_LEFTBOT;
    std::vector<uint32_t> raster(size_t(width) * band), row(width);
    for (uint32_t y = 0; y < height; y += band) {
        const uint32_t rows = std::min(band, height - y);
        img.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&img, raster.data(), width, rows) || !handle.error.empty())
            return ended({TRowsEnd::Damaged, ""});
        for (uint32_t i = 0; i < rows; ++i) {
            const uint32_t r = flipped ? rows - 1 - i : i;
            const uint32_t* from = &raster[size_t(r) * width];
            for (uint32_t x = 0; x < width; ++x) row[x] = ToArgb(from[x]);
            sink.Row(static_cast<int>(flipped ? height - y - rows + r : y + r), row.data());
        }
        if (in.Cancelled()) return {TRowsEnd::Cancelled, ""};
    }
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
