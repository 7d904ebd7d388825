#pragma once
// The GIF reader of our own for a first frame that is not interlaced: its rows come out of
// the LZW stream top down and are handed on as they are made, the canvas around the frame
// transparent, so that a picture of any size takes a row beside the fitted one. An
// interlaced first frame is NotShown here (its rows come in four passes) and left to the
// image plugin. Plain code; safe on any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadGifRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
