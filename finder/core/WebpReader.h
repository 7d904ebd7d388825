#pragma once
// The WebP reader of our own, through libwebp's incremental decoder: the file is handed over
// a buffer at a time, never held whole, and libwebp fits the picture to the sink's size while
// it decodes (TRowSink::BeginFitted), weighing colours by their alpha, so that a lossy picture
// takes its output and libwebp's rows of blocks. A lossless one is held by libwebp as colour
// words of the whole picture (its references reach back anywhere in it). An animation is
// NotShown here and left to the image plugin. Plain code; safe on any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadWebpRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
