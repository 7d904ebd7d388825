#pragma once
// A picture's look for the duplicate finder: the picture decoded small (at reduced scale,
// with the preview's bounds), or its thumbnail where the desktop's cache holds a valid one
// that says the picture's size, made grey, shrunk to 32 x 32 and turned into the cosine-
// transform hash of each of its eight orientations, and on request shrunk to 64 x 64 for
// the finer comparison (then never from a thumbnail) and decoded again, whole up to
// kDetailDecodeWhole a side, for the detail comparison.
//
// Threads: PictureHashOf, PictureLookOf and PictureHash run on any thread; PictureHash reads
// only the file it is given, on the context it is handed (the run's drive table, its test
// hooks, the desktop's cache as it was found when the run was made).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>

#include "finder/core/Duplicates.h"
#include "finder/core/PreviewSource.h"
#include "finder/core/ThumbnailCache.h"
#include "finder/ui/PreviewDecoder.h"

namespace Morvenic {

// The perceptual hash of a decoded picture as it is (any size, PerceptualHash of its 32 x 32
// grey samples); nullopt for a null picture and for one of a single colour.
std::optional<uint64_t> PictureHashOf(const QImage& picture);
// The look of a decoded picture of `pixels` (its own size); nullopt as PictureHashOf.
std::optional<TPictureLook> PictureLookOf(const QImage& picture, TPixelSize pixels, bool fine);
// The detail of a decoded picture of `pixels` (its own size).
TPictureDetail PictureDetailOf(const QImage& picture, TPixelSize pixels);
// The look of the picture a file of the run holds; nullopt when it cannot be decoded.
std::optional<TPictureLook> PictureHash(const TPreviewContext& context, const TThumbnailCache& thumbnails,
                                        const TDupFile& file, bool fine, const std::atomic<bool>& stop);
// A run's picture look over `context`, taken on the window's thread when the run is made
// (with the desktop's thumbnail cache as it is found then).
PictureHashFn PictureHashOn(std::shared_ptr<const TPreviewContext> context);

}  // namespace Morvenic
