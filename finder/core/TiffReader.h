#pragma once
// TIFF through libtiff, in bands: a strip or a row of tiles at a time is decoded to RGBA
// (TIFFRGBAImageGet from the band's first row) and handed on row by row, so a decode holds
// one band beside the fitted picture whatever the picture's size. The first picture of the
// file only. libtiff's messages are kept for the sentence, never printed. Plain code; safe on
// any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

// The rows of one band, at most: what a decode of this file holds in RGBA beside its strip.
TRowsResult ReadTiffRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
