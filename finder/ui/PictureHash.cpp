#include "finder/ui/PictureHash.h"

#include "finder/ui/PreviewDecoder.h"

namespace Morvenic {

std::optional<uint64_t> PictureHashOf(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    // Shrunk in two steps, each averaging what it drops, so that the 72 samples stand for
    // the whole picture rather than 72 of its pixels.
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.width() > 72 || grey.height() > 64)
        grey = grey.scaled(72, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    grey = grey.scaled(9, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .convertToFormat(QImage::Format_Grayscale8);
    uint8_t samples[72];
    for (int y = 0; y < 8; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < 9; ++x) samples[y * 9 + x] = row[x];
    }
    return DifferenceHash(samples);
}

std::optional<uint64_t> PictureHash(const TDupFile& file, const std::atomic<bool>& stop) {
    // 128 pixels each way is plenty for 72 samples, and lets a JPEG decode at an eighth.
    TPreviewResult r = DecodePreview(file.Line, {128, 128}, &stop);
    return PictureHashOf(r.Picture);
}

}  // namespace Morvenic
