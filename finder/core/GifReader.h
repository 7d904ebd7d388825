#pragma once
// The GIF reader of our own for a first frame: its rows come out of the LZW stream and are
// handed on as they are made, the canvas around the frame transparent, so that a picture of
// any size takes a row beside the fitted one. The rows of an interlaced frame come in four
// passes (TRowSink::BeginPasses), each row once. Plain code; safe on any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadGifRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
