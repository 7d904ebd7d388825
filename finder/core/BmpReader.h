#pragma once
// The BMP reader of our own: OS/2 and Windows headers (12 to 124 bytes), 1, 2, 4, 8, 16, 24
// and 32 bits, bit fields (with alpha where a mask gives it), RLE8 and RLE4, either row order.
// Rows are handed on as they are read (bottom up in most files), so that a picture of any
// size takes a row beside the fitted one. Plain code; safe on any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadBmpRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
