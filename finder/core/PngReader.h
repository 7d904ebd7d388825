#pragma once
// The PNG reader of our own, through libpng: only the chunks that make the pixels reach it
// (`spans`, PngPixelSpans: no text chunk, profile or unknown chunk), every colour type and
// depth is made 8-bit colour row by row (palettes and tRNS, grey and grey with alpha, 16 bits
// rounded to 8), and an interlaced picture's seven passes are handed on as they come, each
// pixel once (TRowSink::BeginPasses), so that no picture is ever held whole. Plain code; safe
// on any thread.
#include <vector>

#include "finder/core/ImageHeader.h"
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadPngRows(TPictureBytes& in, const std::vector<TFileSpan>& spans, TRowSink& sink);

}  // namespace Morvenic
