#include "finder/ui/PictureHash.h"

#include "finder/ui/Thumbnailer.h"

#include <cstring>

namespace Morvenic {

std::optional<uint64_t> PictureHashOf(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    // Shrunk with smoothing, so that the 1,024 samples stand for the whole picture rather
    // than for 1,024 of its pixels.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    uint8_t samples[1024];
    for (int y = 0; y < 32; ++y) std::memcpy(samples + 32 * y, grey.constScanLine(y), 32);
    return PerceptualHash(samples);
}

std::optional<uint64_t> PictureHash(const TPreviewContext& context, const TThumbnailCache& thumbnails,
                                    const TDupFile& file, const std::atomic<bool>& stop) {
    // A thumbnail the desktop's cache holds for the file as it is now is the picture at 128
    // pixels already: hashed as it is, the picture itself is not decoded.
    if (!file.Host.empty()) {
        const TCachedThumbnail cached = CachedThumbnail(file.Host, TThumbnailFlavour::Normal, thumbnails);
        if (!cached.Picture.isNull()) return PictureHashOf(cached.Picture);
    }
    // 128 pixels each way is plenty for 72 samples, and lets a JPEG decode at an eighth.
    TPreviewResult r = DecodePreview(context, file.Line, {128, 128}, &stop);
    return PictureHashOf(r.Picture);
}

PictureHashFn PictureHashOn(std::shared_ptr<const TPreviewContext> context) {
    return [context = std::move(context), thumbnails = TThumbnailCache()](const TDupFile& file,
                                                                           const std::atomic<bool>& stop) {
        return PictureHash(*context, thumbnails, file, stop);
    };
}

}  // namespace Morvenic
