// HEIF, AVIF, JPEG XL, raw previews and SVG through their libraries, header first.
#include "finder/ui/LibraryDecode.h"

#include <unistd.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <avif/avif.h>
#include <jxl/decode.h>
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>
#include <libraw/libraw.h>

#include "finder/core/RawPreviews.h"
#include "finder/ui/ImageDecode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Morvenic {

namespace {

// The most of a file these decoders take into memory whole (a HEIC photo is some 3 MB, an
// SVG drawing some kilobytes).
constexpr int64_t MaxWholeFileBytes = 64 << 20;

bool IsCancelled(const std::atomic<bool>* c) { return c && c->load(std::memory_order_relaxed); }

// The whole file, or the end of the read that failed.
TRowsResult ReadWhole(int fd, int64_t size, const std::atomic<bool>* cancelled, std::string& out) {
    if (size > MaxWholeFileBytes) return {TRowsEnd::NotShown, "file of this format above 64 MB"};
    out.resize(static_cast<size_t>(size));
    TPictureBytes in(fd, size, cancelled);
    if (!in.ReadAt(0, out.data(), out.size())) return BytesEnded(in);
    return {};
}

// Rows of an interleaved 8-bit RGB or RGBA buffer to the sink.
void HandRows(TRowSink& sink, const uint8_t* data, int64_t stride, int w, int h, bool alpha) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = data + stride * y;
        if (alpha)
            RgbaToArgb(p, row.data(), w);
        else
            for (int x = 0; x < w; ++x, p += 3)
                row[size_t(x)] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        sink.Row(y, row.data());
    }
}

// YCbCr to RGB in fixed point (16 fraction bits) for one matrix and range.
struct TYcc {
    int32_t yScale, yOffset, crR, cbG, crG, cbB;
    static uint32_t Clamp(int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); }
    uint32_t Grey(int luma) const { return Clamp(((luma - yOffset) * yScale + (1 << 15)) >> 16); }
    uint32_t Rgb(int luma, int cb, int cr) const {
        const int32_t l = (luma - yOffset) * yScale + (1 << 15);
        cb -= 128, cr -= 128;
        return Clamp((l + crR * cr) >> 16) << 16 | Clamp((l + cbG * cb + crG * cr) >> 16) << 8 | Clamp((l + cbB * cb) >> 16);
    }
};

TYcc YccOf(uint16_t matrix, bool fullRange) {
    double kr = 0.299, kb = 0.114;  // BT.601
    if (matrix == heif_matrix_coefficients_ITU_R_BT_709_5) kr = 0.2126, kb = 0.0722;
    if (matrix == heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance ||
        matrix == heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance)
        kr = 0.2627, kb = 0.0593;
    if (matrix == heif_matrix_coefficients_SMPTE_240M) kr = 0.212, kb = 0.087;
    const double kg = 1 - kr - kb;
    const double ys = fullRange ? 1.0 : 255.0 / 219.0, cs = fullRange ? 1.0 : 255.0 / 224.0;
    auto fix = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    return {fix(ys), fullRange ? 0 : 16, fix(2 * (1 - kr) * cs), fix(-2 * kb * (1 - kb) / kg * cs),
            fix(-2 * kr * (1 - kr) / kg * cs), fix(2 * (1 - kb) * cs)};
}

// The chroma format of the HEVC configurations the file carries (0 grey, 1 4:2:0, 2 4:2:2,
// 3 4:4:4): the most any of them says, 4:4:4 where none is found.
int HevcChromaFormat(const std::string& file) {
    int most = -1;
    for (size_t at = file.find("hvcC"); at != std::string::npos; at = file.find("hvcC", at + 4)) {
        if (at < 4 || at + 4 + 17 > file.size()) continue;
        const auto* p = reinterpret_cast<const unsigned char*>(file.data());
        const uint32_t boxSize = uint32_t(p[at - 4]) << 24 | uint32_t(p[at - 3]) << 16 | uint32_t(p[at - 2]) << 8 | p[at - 1];
        if (boxSize < 8 + 23 || boxSize > (1u << 20)) continue;
        most = std::max(most, p[at + 4 + 16] & 3);
    }
    return most < 0 ? 3 : most;
}

// HEVC pictures of our HEIF decodes go through a decoder of our own over libde265, so that one
// picture is decoded on several threads (libheif's own starts one): the budget lets only a few
// 12 MP pictures be decoded at a time, and the cores are then shared among those. A picture is
// handed over as its planes, as libde265 made them.
namespace hevc {

// The worker threads a decode on this thread may start (0: it decodes on the calling thread,
// as the tiles of a grid that libheif decodes on threads of its own do).
thread_local int decodeThreads = 0;

struct Decoder {
    de265_decoder_context* ctx = nullptr;
    std::string error;
};

heif_error Error(const char* message) { return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message}; }
heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }

const char* Name() { return "Morvenic's libde265 decoder"; }
int Supports(heif_compression_format format) { return format == heif_compression_HEVC ? 200 : 0; }

heif_error New(void** out) {
    auto* d = new Decoder;
    d->ctx = de265_new_decoder();
    if (!d->ctx) {
        delete d;
        return Error("libde265 cannot start");
    }
    if (decodeThreads > 0) de265_start_worker_threads(d->ctx, decodeThreads);
    *out = d;
    return Ok();
}

void Free(void* decoder) {
    auto* d = static_cast<Decoder*>(decoder);
    de265_free_decoder(d->ctx);
    delete d;
}

// libheif hands the configuration's and the picture's NAL units, each after its size in four
// bytes.
heif_error Push(void* decoder, const void* data, size_t size) {
    auto* d = static_cast<Decoder*>(decoder);
    const auto* p = static_cast<const uint8_t*>(data);
    size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t n = uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
        at += 4;
        if (n > size - at) return Error("a NAL unit beyond the picture's data");
        if (de265_push_NAL(d->ctx, p + at, int(n), 0, nullptr) != DE265_OK) return Error("libde265 takes no more data");
        at += n;
    }
    return Ok();
}

heif_error Decode(void* decoder, heif_image** out) {
    auto* d = static_cast<Decoder*>(decoder);
    de265_flush_data(d->ctx);
    const de265_image* picture = nullptr;
    for (int more = 1; more && !picture;) {
        more = 0;
        const de265_error e = de265_decode(d->ctx, &more);
        if (e != DE265_OK && !(more && (e == DE265_ERROR_WAITING_FOR_INPUT_DATA || e == DE265_ERROR_IMAGE_BUFFER_FULL)))
            return Error("the HEVC data cannot be decoded");
        picture = de265_get_next_picture(d->ctx);
    }
    if (!picture) return Error("no picture in the HEVC data");
    struct Release {
        de265_decoder_context* ctx;
        ~Release() { de265_release_next_picture(ctx); }
    } release{d->ctx};
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const int w = de265_get_image_width(picture, 0), h = de265_get_image_height(picture, 0);
    const heif_chroma planes[] = {heif_chroma_monochrome, heif_chroma_420, heif_chroma_422, heif_chroma_444};
    if (w <= 0 || h <= 0 || chroma < de265_chroma_mono || chroma > de265_chroma_444) return Error("a picture of no size");
    heif_image* img = nullptr;
    heif_error e = heif_image_create(w, h, chroma == de265_chroma_mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                     planes[chroma], &img);
    if (e.code != heif_error_Ok) return e;
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (chroma == de265_chroma_mono ? 1 : 3); ++c) {
        const int cw = de265_get_image_width(picture, c), ch = de265_get_image_height(picture, c);
        const int bits = de265_get_bits_per_pixel(picture, c);
        int from = 0, to = 0;
        const uint8_t* src = de265_get_image_plane(picture, c, &from);
        if (!src || cw <= 0 || ch <= 0 || bits < 1 || bits > 16 ||
            heif_image_add_plane(img, channels[c], cw, ch, bits).code != heif_error_Ok) {
            heif_image_release(img);
            return Error("a plane libde265 did not make");
        }
        uint8_t* dst = heif_image_get_plane(img, channels[c], &to);
        const size_t rowBytes = size_t(cw) * (bits > 8 ? 2 : 1);
        for (int y = 0; y < ch; ++y) std::memcpy(dst + size_t(to) * y, src + size_t(from) * y, rowBytes);
    }
    *out = img;
    return Ok();
}

void Strict(void*, int) {}

const heif_decoder_plugin plugin = {
    3, Name, nullptr, nullptr, Supports, New, Free, Push, Decode, Strict, "morvenic-libde265",
};

}  // namespace hevc

// A decoder over the open file, which it reads as it likes.
class FileDecoder : public TLibraryDecoder {
public:
    FileDecoder(int fd, int64_t size, const std::atomic<bool>* cancelled) : fd_(fd), size_(size), cancelled_(cancelled) {}

protected:
    int fd_;
    int64_t size_;
    const std::atomic<bool>* cancelled_;
};

class HeifDecoder : public FileDecoder {
public:
    using FileDecoder::FileDecoder;
    ~HeifDecoder() override {
        if (thumb_) heif_image_handle_release(thumb_);
        if (handle_) heif_image_handle_release(handle_);
        if (ctx_) heif_context_free(ctx_);
    }
    TRowsResult Open(TImageHeader& head, TPixelSize box) override {
        if (size_ > MaxWholeFileBytes) return {TRowsEnd::NotShown, "file of this format above 64 MB"};
        ctx_ = heif_context_alloc();
        heif_register_decoder(ctx_, &hevc::plugin);
        // libheif reads the file through the source, taking the picture's data in a copy of
        // its own when it decodes it: the file itself is not held.
        heif_error e = heif_context_read_from_reader(ctx_, &HeifSource::Reader, &source_, nullptr);
        if (e.code != heif_error_Ok) return Failed(e);
        e = heif_context_get_primary_image_handle(ctx_, &handle_);
        if (e.code != heif_error_Ok) return Failed(e);
        head.Width = heif_image_handle_get_width(handle_);
        head.Height = heif_image_handle_get_height(handle_);
        if (head.Width <= 0 || head.Height <= 0) return {TRowsEnd::Damaged, "a size of zero"};
        // The file's own thumbnail where it covers the box (a phone's is 320 x 240 or so).
        const TPixelSize fit = FitInBox({int(head.Width), int(head.Height)}, box);
        heif_item_id id;
        if (box.W > 0 && heif_image_handle_get_list_of_thumbnail_IDs(handle_, &id, 1) == 1 &&
            heif_image_handle_get_thumbnail(handle_, id, &thumb_).code == heif_error_Ok &&
            (heif_image_handle_get_width(thumb_) < fit.W || heif_image_handle_get_height(thumb_) < fit.H)) {
            heif_image_handle_release(thumb_);
            thumb_ = nullptr;
        }
        const heif_image_handle* used = thumb_ ? thumb_ : handle_;
        const int64_t pixels = int64_t(heif_image_handle_get_width(used)) * heif_image_handle_get_height(used);
        const bool alpha = heif_image_handle_has_alpha_channel(used);
        planar_ = heif_image_handle_get_luma_bits_per_pixel(used) == 8 && heif_image_handle_get_chroma_bits_per_pixel(used) == 8;
        // What a decode holds at its peak, within libheif: the coded picture (libheif's copy and
        // libde265's, at most the file's size each), libde265's picture and what it keeps of
        // its blocks beside it, and the copy of its planes handed over (58 MB measured at 12 MP
        // 4:2:0, charged 63). 8-bit planes are turned into rows here, a row at a time; any other
        // picture is converted by libheif into 8-bit RGBA as well. The boxes that describe the
        // pictures are at the file's start in every file seen.
        std::string start(static_cast<size_t>(std::min<int64_t>(size_, 1 << 20)), '\0');
        if (!source_.In.ReadAt(0, start.data(), start.size())) return source_.Ended();
        chroma_ = HevcChromaFormat(start);
        static const int planeSamples[] = {2, 3, 4, 6};  // for two pixels
        const int64_t planeBytes = pixels * (planar_ ? planeSamples[chroma_] : 12) / 2 + (alpha ? pixels : 0);
        head.FixedBytes = size_ * 2 + planeBytes * 2 + pixels / 2 + (planar_ ? 0 : pixels * 4) +
                          (int64_t(4) << 20);
        head.ScalesByRows = true;
        // The cores shared among the decodes of this size the budget lets run at a time.
        const int64_t atOnce = std::max<int64_t>(1, ImageDecodeProcessBytes / std::max<int64_t>(1, head.FixedBytes));
        const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
        threads_ = pixels >= (int64_t(1) << 20) ? int(std::clamp<int64_t>((cores + atOnce - 1) / atOnce, 1, 8)) : 0;
        return {};
    }
    TRowsResult Decode(TRowSink& sink) override {
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        const heif_image_handle* used = thumb_ ? thumb_ : handle_;
        struct Threads {
            explicit Threads(int n) { hevc::decodeThreads = n; }
            ~Threads() { hevc::decodeThreads = 0; }
        } threads(threads_);
        const bool alpha = heif_image_handle_has_alpha_channel(used);
        heif_image* img = nullptr;
        // 8-bit pictures as the decoder makes them (YCbCr planes), so that no RGB copy of the
        // whole picture is made; others through libheif's conversion.
        static const heif_chroma planes[] = {heif_chroma_monochrome, heif_chroma_420, heif_chroma_422, heif_chroma_444};
        heif_error e = planar_ ? heif_decode_image(used, &img, chroma_ ? heif_colorspace_YCbCr : heif_colorspace_monochrome,
                                                   planes[chroma_], nullptr)
                               : heif_decode_image(used, &img, heif_colorspace_RGB,
                                                   alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
        if (e.code != heif_error_Ok) return Failed(e);
        struct Release {
            heif_image* i;
            ~Release() { heif_image_release(i); }
        } release{img};
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        if (heif_image_get_colorspace(img) == heif_colorspace_YCbCr || heif_image_get_colorspace(img) == heif_colorspace_monochrome)
            return PlanarRows(img, alpha, sink);
        if (heif_image_get_colorspace(img) != heif_colorspace_RGB ||
            heif_image_get_chroma_format(img) != (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB))
            return {TRowsEnd::NotShown, "HEIF picture in colours that are not read here"};
        int stride = 0;
        const uint8_t* data = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(img, heif_channel_interleaved), h = heif_image_get_height(img, heif_channel_interleaved);
        if (!data || w <= 0 || h <= 0) return {TRowsEnd::Damaged, "no picture in it"};
        if (!sink.Begin(w, h, alpha)) return {TRowsEnd::Refused, ""};
        HandRows(sink, data, stride, w, h, alpha);
        return {};
    }

private:
    // The 8-bit YCbCr (4:2:0, 4:2:2 or 4:4:4) or grey planes of `img` as RGB rows, with the
    // alpha plane where there is one.
    static TRowsResult PlanarRows(const heif_image* img, bool alpha, TRowSink& sink) {
        const bool grey = heif_image_get_colorspace(img) == heif_colorspace_monochrome;
        const heif_chroma chroma = heif_image_get_chroma_format(img);
        const int w = heif_image_get_width(img, heif_channel_Y), h = heif_image_get_height(img, heif_channel_Y);
        if (w <= 0 || h <= 0) return {TRowsEnd::Damaged, "no picture in it"};
        if (heif_image_get_bits_per_pixel_range(img, heif_channel_Y) != 8 ||
            (!grey && chroma != heif_chroma_420 && chroma != heif_chroma_422 && chroma != heif_chroma_444))
            return {TRowsEnd::NotShown, "HEIF picture in colours that are not read here"};
        int yStride = 0, cbStride = 0, crStride = 0, aStride = 0;
        const uint8_t* yPlane = heif_image_get_plane_readonly(img, heif_channel_Y, &yStride);
        const uint8_t* cb = grey ? nullptr : heif_image_get_plane_readonly(img, heif_channel_Cb, &cbStride);
        const uint8_t* cr = grey ? nullptr : heif_image_get_plane_readonly(img, heif_channel_Cr, &crStride);
        const uint8_t* a = alpha ? heif_image_get_plane_readonly(img, heif_channel_Alpha, &aStride) : nullptr;
        if (!yPlane || (!grey && (!cb || !cr))) return {TRowsEnd::Damaged, "no picture in it"};
        const int xShift = !grey && chroma != heif_chroma_444 ? 1 : 0, yShift = !grey && chroma == heif_chroma_420 ? 1 : 0;
        if (!grey && (heif_image_get_width(img, heif_channel_Cb) < (w + xShift) >> xShift ||
                      heif_image_get_height(img, heif_channel_Cb) < (h + yShift) >> yShift ||
                      heif_image_get_width(img, heif_channel_Cr) < (w + xShift) >> xShift ||
                      heif_image_get_height(img, heif_channel_Cr) < (h + yShift) >> yShift))
            return {TRowsEnd::Damaged, "colour planes smaller than the picture"};
        if (a && (heif_image_get_width(img, heif_channel_Alpha) < w || heif_image_get_height(img, heif_channel_Alpha) < h ||
                  heif_image_get_bits_per_pixel_range(img, heif_channel_Alpha) != 8))
            a = nullptr;
        // The matrix and range the picture was coded with (BT.601 at full range where it
        // says none, as libheif takes it).
        uint16_t matrix = heif_matrix_coefficients_ITU_R_BT_601_6;
        bool full = true;
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_get_nclx_color_profile(img, &nclx).code == heif_error_Ok && nclx) {
            matrix = nclx->matrix_coefficients;
            full = nclx->full_range_flag != 0;
            heif_nclx_color_profile_free(nclx);
        }
        const TYcc ycc = YccOf(matrix, full);
        if (!sink.Begin(w, h, a != nullptr)) return {TRowsEnd::Refused, ""};
        std::vector<uint32_t> row(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            const uint8_t* luma = yPlane + int64_t(yStride) * y;
            const uint8_t* alphaRow = a ? a + int64_t(aStride) * y : nullptr;
            if (grey) {
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = ycc.Grey(luma[x]);
                    row[size_t(x)] = (alphaRow ? uint32_t(alphaRow[x]) << 24 : 0xff000000u) | v * 0x010101u;
                }
            } else {
                const uint8_t* cbRow = cb + int64_t(cbStride) * (y >> yShift);
                const uint8_t* crRow = cr + int64_t(crStride) * (y >> yShift);
                for (int x = 0; x < w; ++x)
                    row[size_t(x)] = (alphaRow ? uint32_t(alphaRow[x]) << 24 : 0xff000000u) |
                                     ycc.Rgb(luma[x], cbRow[x >> xShift], crRow[x >> xShift]);
            }
            sink.Row(y, row.data());
        }
        return {};
    }
    TRowsResult Failed(const heif_error& e) {
        if (source_.In.Cancelled() || source_.In.ReadError() || source_.In.AtEnd()) return source_.Ended();
        if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
            return {TRowsEnd::NotShown, std::string("HEIF picture this libheif does not read (") + e.message + ")"};
        if (e.code == heif_error_Decoder_plugin_error && !heif_have_decoder_for_format(heif_compression_HEVC))
            return {TRowsEnd::NotShown, "HEIF picture this libheif has no decoder for"};
        return {TRowsEnd::Damaged, e.message ? e.message : "libheif cannot read it"};
    }
    // The file as libheif reads it.
    struct HeifSource {
        TPictureBytes In;
        int64_t At = 0;
        TRowsResult Ended() const { return BytesEnded(In); }
        static HeifSource& Of(void* user) { return *static_cast<HeifSource*>(user); }
        static int64_t Position(void* user) { return Of(user).At; }
        static int Read(void* data, size_t size, void* user) {
            HeifSource& s = Of(user);
            if (!s.In.ReadAt(s.At, data, size)) return -1;
            s.At += int64_t(size);
            return 0;
        }
        static int Seek(int64_t at, void* user) {
            Of(user).At = at;
            return 0;
        }
        static heif_reader_grow_status Grow(int64_t size, void* user) {
            return size > Of(user).In.Size() ? heif_reader_grow_status_size_beyond_eof : heif_reader_grow_status_size_reached;
        }
        static constexpr heif_reader Reader = {1, Position, Read, Seek, Grow};
    };
    HeifSource source_{TPictureBytes(fd_, size_, cancelled_)};
    heif_context* ctx_ = nullptr;
    heif_image_handle* handle_ = nullptr;
    heif_image_handle* thumb_ = nullptr;
    bool planar_ = false;
    int chroma_ = 3;
    int threads_ = 0;
};

class AvifDecoder : public FileDecoder {
public:
    using FileDecoder::FileDecoder;
    ~AvifDecoder() override {
        if (dec_) avifDecoderDestroy(dec_);
    }
    TRowsResult Open(TImageHeader& head, TPixelSize) override {
        if (TRowsResult r = ReadWhole(fd_, size_, cancelled_, bytes_); r.End != TRowsEnd::Whole) return r;
        dec_ = avifDecoderCreate();
        dec_->maxThreads = 1;
        dec_->imageSizeLimit = 64 * 1000 * 1000;
        avifResult res = avifDecoderSetIOMemory(dec_, reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
        if (res == AVIF_RESULT_OK) res = avifDecoderParse(dec_);
        if (res != AVIF_RESULT_OK) return Failed(res);
        head.Width = dec_->image->width;
        head.Height = dec_->image->height;
        if (head.Width <= 0 || head.Height <= 0) return {TRowsEnd::Damaged, "a size of zero"};
        // The decoder's planes (4:4:4 at 16 bits at most, with alpha) and the RGBA picture.
        head.FixedBytes = int64_t(bytes_.size()) + head.Width * head.Height * (8 + 4) + (int64_t(4) << 20);
        head.ScalesByRows = true;
        return {};
    }
    TRowsResult Decode(TRowSink& sink) override {
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        const avifResult res = avifDecoderNextImage(dec_);
        if (res != AVIF_RESULT_OK) return Failed(res);
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, dec_->image);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.depth = 8;
        avifRGBImageAllocatePixels(&rgb);
        struct Free {
            avifRGBImage* r;
            ~Free() { avifRGBImageFreePixels(r); }
        } free{&rgb};
        if (avifImageYUVToRGB(dec_->image, &rgb) != AVIF_RESULT_OK) return {TRowsEnd::Damaged, "colours it cannot convert"};
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        const bool alpha = dec_->image->alphaPlane != nullptr;
        if (!sink.Begin(int(rgb.width), int(rgb.height), alpha)) return {TRowsEnd::Refused, ""};
        HandRows(sink, rgb.pixels, rgb.rowBytes, int(rgb.width), int(rgb.height), true);
        return {};
    }

private:
    TRowsResult Failed(avifResult res) {
        if (res == AVIF_RESULT_TRUNCATED_DATA) return {TRowsEnd::CutShort, ""};
        if (res == AVIF_RESULT_NO_CODEC_AVAILABLE || res == AVIF_RESULT_NOT_IMPLEMENTED)
            return {TRowsEnd::NotShown, std::string("AVIF picture this libavif does not read (") + avifResultToString(res) + ")"};
        return {TRowsEnd::Damaged, avifResultToString(res)};
    }
    std::string bytes_;
    avifDecoder* dec_ = nullptr;
};

class JxlPictureDecoder : public FileDecoder {
public:
    using FileDecoder::FileDecoder;
    ~JxlPictureDecoder() override {
        if (dec_) JxlDecoderDestroy(dec_);
    }
    TRowsResult Open(TImageHeader& head, TPixelSize) override {
        if (TRowsResult r = ReadWhole(fd_, size_, cancelled_, bytes_); r.End != TRowsEnd::Whole) return r;
        dec_ = JxlDecoderCreate(nullptr);
        if (JxlDecoderSubscribeEvents(dec_, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
            return {TRowsEnd::Damaged, "libjxl cannot start"};
        JxlDecoderSetInput(dec_, reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
        JxlDecoderCloseInput(dec_);
        for (;;) {
            const JxlDecoderStatus s = JxlDecoderProcessInput(dec_);
            if (s == JXL_DEC_BASIC_INFO) break;
            if (s == JXL_DEC_NEED_MORE_INPUT) return {TRowsEnd::CutShort, ""};
            return {TRowsEnd::Damaged, "a header libjxl cannot read"};
        }
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(dec_, &info) != JXL_DEC_SUCCESS) return {TRowsEnd::Damaged, "a header libjxl cannot read"};
        // Sizes as shown: libjxl turns the picture as its orientation says.
        const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
        head.Width = turned ? info.ysize : info.xsize;
        head.Height = turned ? info.xsize : info.ysize;
        alpha_ = info.alpha_bits > 0;
        if (head.Width <= 0 || head.Height <= 0) return {TRowsEnd::Damaged, "a size of zero"};
        // libjxl's frame in floats (3 or 4 channels) and the RGBA picture it is given.
        head.FixedBytes = int64_t(bytes_.size()) + head.Width * head.Height * (16 + 4) + (int64_t(4) << 20);
        head.ScalesByRows = true;
        w_ = int(head.Width);
        h_ = int(head.Height);
        return {};
    }
    TRowsResult Decode(TRowSink& sink) override {
        const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::vector<uint8_t> pixels;
        for (;;) {
            if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
            const JxlDecoderStatus s = JxlDecoderProcessInput(dec_);
            if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                size_t need = 0;
                if (JxlDecoderImageOutBufferSize(dec_, &format, &need) != JXL_DEC_SUCCESS ||
                    need != size_t(w_) * size_t(h_) * 4)
                    return {TRowsEnd::Damaged, "a picture of another size than its header says"};
                pixels.resize(need);
                if (JxlDecoderSetImageOutBuffer(dec_, &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS)
                    return {TRowsEnd::Damaged, "libjxl cannot decode it"};
            } else if (s == JXL_DEC_FULL_IMAGE) {
                break;
            } else if (s == JXL_DEC_NEED_MORE_INPUT) {
                return {TRowsEnd::CutShort, ""};
            } else if (s != JXL_DEC_SUCCESS && s != JXL_DEC_BASIC_INFO) {
                return {TRowsEnd::Damaged, "data libjxl cannot decode"};
            } else if (s == JXL_DEC_SUCCESS) {
                return {TRowsEnd::Damaged, "no picture in it"};
            }
        }
        if (!sink.Begin(w_, h_, alpha_)) return {TRowsEnd::Refused, ""};
        HandRows(sink, pixels.data(), int64_t(w_) * 4, w_, h_, true);
        return {};
    }

private:
    std::string bytes_;
    JxlDecoder* dec_ = nullptr;
    int w_ = 0, h_ = 0;
    bool alpha_ = false;
};

// A picture made by Qt handed on as rows (the raw preview's JPEG, the SVG drawing).
TRowsResult HandImage(TRowSink& sink, QImage image) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (!sink.Begin(image.width(), image.height(), image.hasAlphaChannel())) return {TRowsEnd::Refused, ""};
    for (int y = 0; y < image.height(); ++y) sink.Row(y, reinterpret_cast<const uint32_t*>(image.constScanLine(y)));
    return {};
}

// The JPEG in `jpeg` decoded by Qt's reader at the size that fits `box` (libjpeg scales while
// decoding, to an eighth at most).
TRowsResult HandJpeg(TRowSink& sink, const QByteArray& jpeg, TPixelSize size, TPixelSize box) {
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "jpeg");
    const TPixelSize fit = FitInBox(size, box);
    if (!(fit == size)) reader.setScaledSize(QSize(fit.W, fit.H));
    const QImage image = reader.read();
    if (image.isNull()) return {TRowsEnd::Damaged, "its preview cannot be decoded"};
    return HandImage(sink, image);
}

// What a JPEG of `size` decoded to fit `box` holds: the picture at the eighth of its size
// that covers the box, a copy of it, and some rows of the decoder's.
int64_t ScaledJpegBytes(TPixelSize size, TPixelSize box) {
    const TPixelSize fit = FitInBox(size, box);
    const double f = std::min(double(size.W) / fit.W, double(size.H) / fit.H);
    const int64_t num = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(8 / f)), 1, 8);
    return (size.W * num + 7) / 8 * ((size.H * num + 7) / 8) * 4 * 2 + int64_t(size.W) * 3 * 16;
}

class RawDecoder : public FileDecoder {
public:
    using FileDecoder::FileDecoder;
    TRowsResult Open(TImageHeader& head, TPixelSize box) override {
        box_ = box;
        // A raw file built on TIFF: the smallest of the previews in its directories that
        // covers the box; the picture's size is that of the largest.
        bytes_ = std::make_unique<TPictureBytes>(fd_, size_, cancelled_);
        const std::vector<TRawPreview> previews = RawPreviews(*bytes_);
        if (const TRawPreview* p = PreviewForBox(previews, box)) {
            preview_ = *p;
            head.Width = previews.front().Width;
            head.Height = previews.front().Height;
            const TPixelSize size{preview_->Width, preview_->Height};
            head.FixedBytes = (preview_->Form == TRawPreview::TForm::Rgb ? int64_t(256 << 10) + int64_t(size.W) * 8
                                                                          : preview_->Jpeg.Bytes + ScaledJpegBytes(size, box)) +
                              (int64_t(4) << 20);
            head.ScalesByRows = true;
            return {};
        }
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        // Any other: the preview libraw takes. libraw reads the file by name: the open
        // descriptor's own, so that no other file can take its place.
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        const int e = raw_.open_file(path.c_str());
        // libraw says so of a camera it does not know and of a raw file cut short alike.
        if (e == LIBRAW_FILE_UNSUPPORTED) return {TRowsEnd::NotShown, "raw file that libraw cannot read"};
        if (e != LIBRAW_SUCCESS) return {TRowsEnd::Damaged, libraw_strerror(e)};
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        const int t = raw_.unpack_thumb();
        if (t != LIBRAW_SUCCESS) return {TRowsEnd::NotShown, std::string("raw file without a preview libraw can take (") + libraw_strerror(t) + ")"};
        const libraw_thumbnail_t& th = raw_.imgdata.thumbnail;
        if (th.tformat != LIBRAW_THUMBNAIL_JPEG && th.tformat != LIBRAW_THUMBNAIL_BITMAP)
            return {TRowsEnd::NotShown, "raw file whose preview is in a form not read here"};
        if (th.tformat == LIBRAW_THUMBNAIL_JPEG) {
            QByteArray jpeg = QByteArray::fromRawData(th.thumb, static_cast<qsizetype>(th.tlength));
            QBuffer buffer(&jpeg);
            QImageReader reader(&buffer, "jpeg");
            const QSize s = reader.size();
            head.Width = s.width() > 0 ? s.width() : th.twidth;
            head.Height = s.height() > 0 ? s.height() : th.theight;
        } else {
            head.Width = th.twidth;
            head.Height = th.theight;
        }
        if (head.Width <= 0 || head.Height <= 0) return {TRowsEnd::Damaged, "a preview of size zero"};
        // The preview's bytes, and a bitmap handed on row by row or a JPEG decoded at the
        // eighth of its size that covers the box (libjpeg's scaling), with a copy of it.
        const int64_t decoded = th.tformat == LIBRAW_THUMBNAIL_JPEG ? ScaledJpegBytes({int(head.Width), int(head.Height)}, box) : 0;
        head.FixedBytes = int64_t(th.tlength) + decoded + (int64_t(4) << 20);
        head.ScalesByRows = true;
        w_ = int(head.Width);
        h_ = int(head.Height);
        return {};
    }
    TRowsResult Decode(TRowSink& sink) override {
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        if (preview_) {
            if (preview_->Form == TRawPreview::TForm::Rgb) return ReadRawPreviewRows(*bytes_, *preview_, sink);
            if (preview_->Jpeg.Bytes > MaxWholeFileBytes) return {TRowsEnd::NotShown, "raw file whose preview is above 64 MB"};
            QByteArray jpeg(static_cast<qsizetype>(preview_->Jpeg.Bytes), Qt::Uninitialized);
            if (!bytes_->ReadAt(preview_->Jpeg.At, jpeg.data(), size_t(jpeg.size()))) return BytesEnded(*bytes_);
            return HandJpeg(sink, jpeg, {preview_->Width, preview_->Height}, box_);
        }
        const libraw_thumbnail_t& th = raw_.imgdata.thumbnail;
        if (th.tformat == LIBRAW_THUMBNAIL_BITMAP) {
            if (int64_t(th.tlength) < int64_t(w_) * h_ * 3) return {TRowsEnd::Damaged, "a preview shorter than its size"};
            if (!sink.Begin(w_, h_, false)) return {TRowsEnd::Refused, ""};
            HandRows(sink, reinterpret_cast<const uint8_t*>(th.thumb), int64_t(w_) * 3, w_, h_, false);
            return {};
        }
        return HandJpeg(sink, QByteArray::fromRawData(th.thumb, static_cast<qsizetype>(th.tlength)), {w_, h_}, box_);
    }

private:
    std::unique_ptr<TPictureBytes> bytes_;
    std::optional<TRawPreview> preview_;
    LibRaw raw_;
    TPixelSize box_;
    int w_ = 0, h_ = 0;
};

class SvgDecoder : public FileDecoder {
public:
    using FileDecoder::FileDecoder;
    TRowsResult Open(TImageHeader& head, TPixelSize box) override {
        if (size_ > (int64_t(16) << 20)) return {TRowsEnd::NotShown, "drawing above 16 MB"};
        if (TRowsResult r = ReadWhole(fd_, size_, cancelled_, bytes_); r.End != TRowsEnd::Whole) return r;
        renderer_ = std::make_unique<QSvgRenderer>(QByteArray::fromRawData(bytes_.data(), qsizetype(bytes_.size())));
        if (!renderer_->isValid()) return {TRowsEnd::Damaged, "a drawing Qt SVG cannot read"};
        QSize s = renderer_->defaultSize();
        if (s.isEmpty()) s = QSize(512, 512);
        // A drawing has no pixels of its own: it is drawn to fill the box (at its own size
        // where no box is given).
        const TPixelSize fit = box.W > 0 && box.H > 0 ? FitInBox({s.width(), s.height()}, {box.W, box.H}) : TPixelSize{s.width(), s.height()};
        TPixelSize drawn = fit;
        if (box.W > 0 && box.H > 0 && (fit.W < box.W && fit.H < box.H)) {
            const double k = std::min(double(box.W) / s.width(), double(box.H) / s.height());
            drawn = {std::max(1, int(s.width() * k)), std::max(1, int(s.height() * k))};
        }
        head.Width = s.width();
        head.Height = s.height();
        drawn_ = drawn;
        head.FixedBytes = int64_t(bytes_.size()) * 16 + int64_t(drawn.W) * drawn.H * 8 + (int64_t(4) << 20);
        head.ScalesByRows = true;
        return {};
    }
    TRowsResult Decode(TRowSink& sink) override {
        QImage image(drawn_.W, drawn_.H, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        renderer_->render(&p);
        p.end();
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        return HandImage(sink, image);
    }

private:
    std::string bytes_;
    std::unique_ptr<QSvgRenderer> renderer_;
    TPixelSize drawn_;
};

}  // namespace

std::unique_ptr<TLibraryDecoder> LibraryDecoder(TImageKind kind, int fd, int64_t size, const std::atomic<bool>* cancelled) {
    switch (kind) {
        case TImageKind::Heif: return std::make_unique<HeifDecoder>(fd, size, cancelled);
        case TImageKind::Avif: return std::make_unique<AvifDecoder>(fd, size, cancelled);
        case TImageKind::Jxl: return std::make_unique<JxlPictureDecoder>(fd, size, cancelled);
        case TImageKind::Raw: return std::make_unique<RawDecoder>(fd, size, cancelled);
        case TImageKind::Svg: return std::make_unique<SvgDecoder>(fd, size, cancelled);
        default: return nullptr;
    }
}

}  // namespace Morvenic
