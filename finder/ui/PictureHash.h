#pragma once
// A picture's look for the duplicate finder: the picture decoded small (at reduced scale,
// with the preview's bounds), or its thumbnail where the desktop's cache holds a valid one
// that says the picture's size, made grey, shrunk to 32 x 32 and turned into the cosine-
// transform hash of each of its eight orientations, and on request shrunk to 64 x 64 for
// the finer comparison. Safe to call from worker threads: it reads only the file it is given.
#include <atomic>
#include <cstdint>
#include <optional>

#include <QImage>

#include "finder/core/Duplicates.h"
#include "finder/core/PreviewSource.h"

namespace Morvenic {

// The perceptual hash of a decoded picture as it is (any size, PerceptualHash of its 32 x 32
// grey samples); nullopt for a null picture and for one of a single colour.
std::optional<uint64_t> PictureHashOf(const QImage& picture);
// The look of a decoded picture of `pixels` (its own size); nullopt as PictureHashOf.
std::optional<TPictureLook> PictureLookOf(const QImage& picture, TPixelSize pixels, bool fine);
// The look of the picture a file of the run holds; nullopt when it cannot be decoded.
std::optional<TPictureLook> PictureHash(const TDupFile& file, bool fine, const std::atomic<bool>& stop);

}  // namespace Morvenic
