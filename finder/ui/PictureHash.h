#pragma once
// A picture's perceptual hash for the duplicate finder: the picture decoded small (at
// reduced scale, with the preview's bounds), or its thumbnail where the desktop's cache holds
// a valid one, made grey, shrunk to 32 x 32 and turned into its cosine-transform hash. Safe to call from worker threads: it reads only the file it is given.
#include <atomic>
#include <cstdint>
#include <optional>

#include <QImage>

#include "finder/core/Duplicates.h"

namespace Morvenic {

// The perceptual hash of a decoded picture (any size, PerceptualHash of its 32 x 32 grey
// samples); nullopt for a null picture and for one of a single colour.
std::optional<uint64_t> PictureHashOf(const QImage& picture);
// The hash of the picture a file of the run holds; nullopt when it cannot be decoded.
std::optional<uint64_t> PictureHash(const TDupFile& file, const std::atomic<bool>& stop);

}  // namespace Morvenic
