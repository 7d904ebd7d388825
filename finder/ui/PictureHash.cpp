#include "finder/ui/PictureHash.h"

#include "finder/core/SimilarGroups.h"
#include "finder/ui/Thumbnailer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvenic {

namespace {

// The picture grey at side x side, shrunk with smoothing, so that the samples stand for the
// whole picture rather than for a few of its pixels.
void GreySamples(const QImage& picture, int side, uint8_t* out) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) std::memcpy(out + side * y, grey.constScanLine(y), size_t(side));
}

}  // namespace

std::optional<uint64_t> PictureHashOf(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    uint8_t samples[1024];
    GreySamples(picture, 32, samples);
    return PerceptualHash(samples);
}

std::optional<TPictureLook> PictureLookOf(const QImage& picture, TPixelSize pixels, bool fine) {
    if (picture.isNull()) return std::nullopt;
    uint8_t samples[1024];
    GreySamples(picture, 32, samples);
    // A picture of one colour has no shapes to compare: only its identical copies join it.
    if (!PerceptualHash(samples)) return std::nullopt;
    TPictureLook look;
    look.Hashes = OrientedHashes(samples);
    look.Pixels = int64_t(pixels.W) * pixels.H;
    if (fine) {
        look.Fine.resize(kFineSamples);
        GreySamples(picture, kFineSide, look.Fine.data());
        NormaliseFine(look.Fine.data());
    }
    return look;
}

TPictureDetail PictureDetailOf(const QImage& picture, TPixelSize pixels) {
    TPictureDetail d;
    if (picture.isNull()) return d;
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    std::vector<uint8_t> whole(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(whole.data() + size_t(y) * size_t(w), grey.constScanLine(y), size_t(w));
    const double scale = std::min(1.0, double(kDetailSide) / std::max(w, h));
    d.Width = std::max(1, int(std::lround(w * scale)));
    d.Height = std::max(1, int(std::lround(h * scale)));
    d.OwnWidth = pixels.W;
    d.OwnHeight = pixels.H;
    d.Grey = ShrinkGrey(whole.data(), w, h, d.Width, d.Height);
    return d;
}

namespace {

// The formats that keep every pixel as it was made (GIF's palette is one made for it).
bool KeepsEveryPixel(const QString& format) {
    for (const char* f : {"PNG", "BMP", "TGA", "PBM", "PGM", "PPM", "PCX", "ILBM"})
        if (format == QLatin1String(f)) return true;
    return false;
}

}  // namespace

std::optional<TPictureLook> PictureHash(const TPreviewContext& context, const TThumbnailCache& thumbnails,
                                        const TDupFile& file, bool fine, const std::atomic<bool>& stop) {
    // A thumbnail the desktop's cache holds for the file as it is now is the picture at 128
    // pixels already: looked at as it is, the picture itself is not decoded (where it says
    // the picture's own size, which the reference of a group is chosen by). The finer looks
    // want the file itself, for its detail.
    if (!fine && !file.Host.empty()) {
        const TCachedThumbnail cached = CachedThumbnail(file.Host, TThumbnailFlavour::Normal, thumbnails);
        if (!cached.Picture.isNull() && cached.Pixels.W > 0 && cached.Pixels.H > 0)
            return PictureLookOf(cached.Picture, cached.Pixels, fine);
    }
    // 128 pixels each way is plenty for 64 x 64 samples, and lets a JPEG decode at an eighth.
    TPreviewResult r = DecodePreview(context, file.Line, {128, 128}, &stop);
    std::optional<TPictureLook> look = PictureLookOf(r.Picture, r.Pixels, fine);
    if (look && fine) {
        // Whole where it is not large, so that every format's copy is shrunk the same way.
        const bool whole = r.Pixels.W <= kDetailDecodeWhole && r.Pixels.H <= kDetailDecodeWhole;
        const TPixelSize box = whole ? r.Pixels : TPixelSize{kDetailSide, kDetailSide};
        const QImage& detail =
            r.Pixels.W <= 128 && r.Pixels.H <= 128 ? r.Picture : DecodePreview(context, file.Line, box, &stop).Picture;
        look->Detail = PictureDetailOf(detail, r.Pixels);
        look->Detail.Lossless = KeepsEveryPixel(r.Format);
    }
    return look;
}

PictureHashFn PictureHashOn(std::shared_ptr<const TPreviewContext> context) {
    return [context = std::move(context), thumbnails = TThumbnailCache()](const TDupFile& file, bool fine,
                                                                           const std::atomic<bool>& stop) {
        return PictureHash(*context, thumbnails, file, fine, stop);
    };
}

}  // namespace Morvenic
