// The PNG reader: libpng over the pixel chunks, its transforms to 8-bit RGBA, its rows or its
// passes' rows handed on.
#include "finder/core/PngReader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace Morvenic {

namespace {

// What libpng's callbacks share with the read. libpng reports an error by a long jump back
// to the setjmp of the step that called it: the steps below hold no object with a destructor
// between their setjmp and a libpng call, and the callbacks none at all.
struct Read {
    TPictureBytes* in = nullptr;
    const std::vector<TFileSpan>* spans = nullptr;
    size_t span = 0;     // the span being read
    int64_t into = 0;    // bytes of it already read
    bool bytesEnded = false;  // the file ended, failed or the read was cancelled
    char why[200] = {};  // libpng's message
};

void Error(png_structp png, png_const_charp message) {
    auto* r = static_cast<Read*>(png_get_error_ptr(png));
    std::strncpy(r->why, message ? message : "", sizeof r->why - 1);
    png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

void Bytes(png_structp png, png_bytep out, size_t n) {
    auto* r = static_cast<Read*>(png_get_io_ptr(png));
    while (n > 0) {
        if (r->span >= r->spans->size()) {
            r->bytesEnded = true;
            png_error(png, "the file ends");
        }
        const TFileSpan& s = (*r->spans)[r->span];
        const size_t k = static_cast<size_t>(std::min<int64_t>(int64_t(n), s.Bytes - r->into));
        if (!r->in->ReadAt(s.At + r->into, out, k)) {
            r->bytesEnded = true;
            png_error(png, "the file ends");
        }
        out += k;
        n -= k;
        r->into += static_cast<int64_t>(k);
        if (r->into == s.Bytes) ++r->span, r->into = 0;
    }
}

struct Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Png() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct Shape {
    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
    bool alpha = false;
    // A palette picture's rows come as one index a byte, looked up here (an index beyond the
    // palette is opaque black).
    bool palette = false;
    uint32_t colours[256] = {};
};

// The header and the transforms to 8-bit RGBA (or palette indices); false on libpng's error.
bool Start(Png& p, Shape& shape) {
    if (setjmp(png_jmpbuf(p.png))) return false;
    png_read_info(p.png, p.info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(p.png, p.info, &shape.width, &shape.height, &depth, &colour, &interlace, nullptr, nullptr);
    shape.interlaced = interlace == PNG_INTERLACE_ADAM7;
    shape.alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(p.png, p.info, PNG_INFO_tRNS);
    shape.palette = colour == PNG_COLOR_TYPE_PALETTE;
    if (shape.palette) {
        png_colorp entries = nullptr;
        int count = 0;
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_PLTE(p.png, p.info, &entries, &count);
        if (shape.alpha) png_get_tRNS(p.png, p.info, &alphas, &alphaCount, nullptr);
        for (int i = 0; i < 256; ++i) {
            const uint32_t a = i < alphaCount && alphas ? alphas[i] : 255;
            shape.colours[i] = i < count && entries ? a << 24 | uint32_t(entries[i].red) << 16 |
                                                          uint32_t(entries[i].green) << 8 | entries[i].blue
                                                    : 0xff000000u;
        }
        // Indices of 1, 2 or 4 bits a byte each.
        png_set_packing(p.png);
        png_read_update_info(p.png, p.info);
        return png_get_rowbytes(p.png, p.info) == size_t(shape.width);
    }
    // Grey below 8 bits to 8, tRNS to alpha; 16 bits rounded to 8.
    png_set_expand(p.png);
    png_set_scale_16(p.png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(p.png);
    if (!shape.alpha) png_set_filler(p.png, 0xff, PNG_FILLER_AFTER);
    // Without png_set_interlace_handling an interlaced picture's rows come pass by pass, each
    // of its pass's width.
    png_read_update_info(p.png, p.info);
    return png_get_rowbytes(p.png, p.info) == size_t(shape.width) * 4;
}

// A row as libpng gives it (RGBA bytes or indices) as 0xAARRGGBB words.
void ToArgb(const Shape& shape, const unsigned char* row, uint32_t* argb, png_uint_32 n) {
    if (!shape.palette) return RgbaToArgb(row, argb, n);
    for (png_uint_32 x = 0; x < n; ++x) argb[x] = shape.colours[row[x]];
}

// The next row of RGBA bytes into `rgba`; false on libpng's error.
bool NextRow(Png& p, png_bytep rgba) {
    if (setjmp(png_jmpbuf(p.png))) return false;
    png_read_row(p.png, rgba, nullptr);
    return true;
}

}  // namespace

TRowsResult ReadPngRows(TPictureBytes& in, const std::vector<TFileSpan>& spans, TRowSink& sink) {
    Read r;
    r.in = &in;
    r.spans = &spans;
    auto failed = [&]() -> TRowsResult {
        if (r.bytesEnded) return BytesEnded(in);
        // libpng's own words ("Not enough image data", "IDAT: CRC error") as part of a sentence.
        std::string why = r.why[0] ? r.why : "libpng refused it";
        if (why[0] >= 'A' && why[0] <= 'Z' && (why.size() < 2 || !(why[1] >= 'A' && why[1] <= 'Z'))) why[0] = char(why[0] - 'A' + 'a');
        return {TRowsEnd::Damaged, why};
    };
    Png p;
    p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, Error, Warning);
    if (!p.png) return {TRowsEnd::Refused, ""};
    p.info = png_create_info_struct(p.png);
    if (!p.info) return {TRowsEnd::Refused, ""};
    png_set_read_fn(p.png, &r, Bytes);
    Shape shape;
    if (!Start(p, shape)) return failed();
    if (shape.width < 1 || shape.height < 1 || shape.width > INT32_MAX / 4 || shape.height > INT32_MAX)
        return {TRowsEnd::Damaged, "a size of zero"};
    const int w = static_cast<int>(shape.width), h = static_cast<int>(shape.height);
    if (!(shape.interlaced ? sink.BeginPasses(w, h, shape.alpha) : sink.Begin(w, h, shape.alpha)))
        return {TRowsEnd::Refused, ""};
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * 4);
    std::vector<uint32_t> argb(static_cast<size_t>(w));
    if (!shape.interlaced) {
        for (int y = 0; y < h; ++y) {
            if (!NextRow(p, rgba.data())) return failed();
            ToArgb(shape, rgba.data(), argb.data(), shape.width);
            sink.Row(y, argb.data());
        }
        return {TRowsEnd::Whole, ""};
    }
    // The seven passes, each a smaller picture of every eighth, fourth or second pixel; libpng
    // skips a pass that has no pixel, as this does.
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
        const png_uint_32 cols = PNG_PASS_COLS(shape.width, pass), rows = PNG_PASS_ROWS(shape.height, pass);
        if (cols == 0 || rows == 0) continue;
        for (png_uint_32 k = 0; k < rows; ++k) {
            if (!NextRow(p, rgba.data())) return failed();
            ToArgb(shape, rgba.data(), argb.data(), cols);
            sink.Pixels(static_cast<int>(PNG_ROW_FROM_PASS_ROW(k, pass)), PNG_PASS_START_COL(pass),
                        PNG_PASS_COL_OFFSET(pass), static_cast<int>(cols), argb.data());
        }
    }
    return {TRowsEnd::Whole, ""};
}

}  // namespace Morvenic
