#pragma once
// The TrueVision TGA reader of our own: colour-mapped, true-colour and grey pictures (types
// 1, 2, 3), raw or run-length encoded (9, 10, 11), of 8, 15, 16, 24 or 32 bits, either origin,
// with or without the 2.0 footer (which tells nothing the pixels need). Rows are handed on
// as they are read. Plain code; safe on any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadTgaRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
