// HEIF, AVIF, JPEG XL, raw previews and SVG through their libraries, header first.
#include "finder/ui/LibraryDecode.h"

#include <unistd.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <avif/avif.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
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
        for (int x = 0; x < w; ++x, p += alpha ? 4 : 3)
            row[size_t(x)] = (alpha ? uint32_t(p[3]) << 24 : 0xff000000u) | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        sink.Row(y, row.data());
    }
}

class HeifDecoder : public TLibraryDecoder {
public:
    HeifDecoder(int fd, int64_t size, const std::atomic<bool>* cancelled) : fd_(fd), size_(size), cancelled_(cancelled) {}
    ~HeifDecoder() override {
        if (thumb_) heif_image_handle_release(thumb_);
        if (handle_) heif_image_handle_release(handle_);
        if (ctx_) heif_context_free(ctx_);
    }
    TRowsResult Open(TImageHeader& head, TPixelSize box) override {
        if (TRowsResult r = ReadWhole(fd_, size_, cancelled_, bytes_); r.End != TRowsEnd::Whole) return r;
        ctx_ = heif_context_alloc();
        heif_error e = heif_context_read_from_memory_without_copy(ctx_, bytes_.data(), bytes_.size(), nullptr);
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
        // The decoder's planes (up to 4:4:4 at 16 bits) and the RGBA picture made of them.
        head.FixedBytes = int64_t(bytes_.size()) + pixels * (6 + 4) + (int64_t(4) << 20);
        head.ScalesByRows = true;
        return {};
    }
    TRowsResult Decode(TRowSink& sink) override {
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        const heif_image_handle* used = thumb_ ? thumb_ : handle_;
        const bool alpha = heif_image_handle_has_alpha_channel(used);
        heif_image* img = nullptr;
        const heif_error e = heif_decode_image(used, &img, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
        if (e.code != heif_error_Ok) return Failed(e);
        struct Release {
            heif_image* i;
            ~Release() { heif_image_release(i); }
        } release{img};
        int stride = 0;
        const uint8_t* data = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(img, heif_channel_interleaved), h = heif_image_get_height(img, heif_channel_interleaved);
        if (!data || w <= 0 || h <= 0) return {TRowsEnd::Damaged, "no picture in it"};
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        if (!sink.Begin(w, h, alpha)) return {TRowsEnd::Refused, ""};
        HandRows(sink, data, stride, w, h, alpha);
        return {};
    }

private:
    TRowsResult Failed(const heif_error& e) {
        if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
            return {TRowsEnd::NotShown, std::string("HEIF picture this libheif does not read (") + e.message + ")"};
        if (e.code == heif_error_Decoder_plugin_error && !heif_have_decoder_for_format(heif_compression_HEVC))
            return {TRowsEnd::NotShown, "HEIF picture this libheif has no decoder for"};
        return {TRowsEnd::Damaged, e.message ? e.message : "libheif cannot read it"};
    }
    int fd_;
    int64_t size_;
    const std::atomic<bool>* cancelled_;
    std::string bytes_;
    heif_context* ctx_ = nullptr;
    heif_image_handle* handle_ = nullptr;
    heif_image_handle* thumb_ = nullptr;
};

class AvifDecoder : public TLibraryDecoder {
public:
    AvifDecoder(int fd, int64_t size, const std::atomic<bool>* cancelled) : fd_(fd), size_(size), cancelled_(cancelled) {}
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
    int fd_;
    int64_t size_;
    const std::atomic<bool>* cancelled_;
    std::string bytes_;
    avifDecoder* dec_ = nullptr;
};

class JxlPictureDecoder : public TLibraryDecoder {
public:
    JxlPictureDecoder(int fd, int64_t size, const std::atomic<bool>* cancelled) : fd_(fd), size_(size), cancelled_(cancelled) {}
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
    int fd_;
    int64_t size_;
    const std::atomic<bool>* cancelled_;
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

class RawDecoder : public TLibraryDecoder {
public:
    RawDecoder(int fd, int64_t, const std::atomic<bool>* cancelled) : fd_(fd), cancelled_(cancelled) {}
    TRowsResult Open(TImageHeader& head, TPixelSize box) override {
        box_ = box;
        // libraw reads the file by name: the open descriptor's own, so that no other file can
        // take its place.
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
        int64_t decoded = 0;
        if (th.tformat == LIBRAW_THUMBNAIL_JPEG) {
            const TPixelSize fit = FitInBox({int(head.Width), int(head.Height)}, box);
            const double f = std::min(double(head.Width) / fit.W, double(head.Height) / fit.H);
            const int64_t num = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(8 / f)), 1, 8);
            decoded = (head.Width * num + 7) / 8 * ((head.Height * num + 7) / 8) * 4 * 2 + head.Width * 3 * 16;
        }
        head.FixedBytes = int64_t(th.tlength) + decoded + (int64_t(4) << 20);
        head.ScalesByRows = true;
        w_ = int(head.Width);
        h_ = int(head.Height);
        return {};
    }
    TRowsResult Decode(TRowSink& sink) override {
        if (IsCancelled(cancelled_)) return {TRowsEnd::Cancelled, ""};
        const libraw_thumbnail_t& th = raw_.imgdata.thumbnail;
        if (th.tformat == LIBRAW_THUMBNAIL_BITMAP) {
            if (int64_t(th.tlength) < int64_t(w_) * h_ * 3) return {TRowsEnd::Damaged, "a preview shorter than its size"};
            if (!sink.Begin(w_, h_, false)) return {TRowsEnd::Refused, ""};
            HandRows(sink, reinterpret_cast<const uint8_t*>(th.thumb), int64_t(w_) * 3, w_, h_, false);
            return {};
        }
        QByteArray jpeg = QByteArray::fromRawData(th.thumb, static_cast<qsizetype>(th.tlength));
        QBuffer buffer(&jpeg);
        QImageReader reader(&buffer, "jpeg");
        const TPixelSize fit = FitInBox({w_, h_}, box_);
        if (!(fit == TPixelSize{w_, h_})) reader.setScaledSize(QSize(fit.W, fit.H));
        const QImage image = reader.read();
        if (image.isNull()) return {TRowsEnd::Damaged, "its preview cannot be decoded"};
        return HandImage(sink, image);
    }

private:
    int fd_;
    const std::atomic<bool>* cancelled_;
    LibRaw raw_;
    TPixelSize box_;
    int w_ = 0, h_ = 0;
};

class SvgDecoder : public TLibraryDecoder {
public:
    SvgDecoder(int fd, int64_t size, const std::atomic<bool>* cancelled) : fd_(fd), size_(size), cancelled_(cancelled) {}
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
    int fd_;
    int64_t size_;
    const std::atomic<bool>* cancelled_;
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
