#pragma once
// The previews a raw camera file built on TIFF carries (DNG, NEF, CR2, ARW, PEF, SRW...): its
// directories (IFD0, the ones chained after it and their SubIFDs) read for the pictures a
// camera puts beside its raw data, 8-bit RGB stored plainly or a JPEG (in a strip, or at the
// JPEGInterchangeFormat offset), so that a thumbnail is made from the smallest one that
// covers it rather than from the largest. The raw data itself (CFA or linear raw, more than 8
// bits, lossless JPEG) is never a preview. Plain code; safe on any thread.
#include <cstdint>
#include <vector>

#include "finder/core/ImageHeader.h"
#include "finder/core/PictureRows.h"
#include "finder/core/PreviewSource.h"

namespace Morvenic {

struct TRawPreview {
    enum class TForm { Rgb, Jpeg } Form = TForm::Rgb;
    int Width = 0, Height = 0;
    // Rgb: the strips, each RowsPerStrip rows of Width * 3 bytes (the last one fewer).
    std::vector<TFileSpan> Strips;
    int RowsPerStrip = 0;
    // Jpeg: the JPEG stream.
    TFileSpan Jpeg;
};

// The previews of a TIFF-built raw file, largest first; none for a file that is not TIFF or
// holds none. At most 64 directories are read, each once, and 16 SubIFDs of each.
std::vector<TRawPreview> RawPreviews(TPictureBytes& in);

// The smallest preview of the largest's shape that covers `box` as the largest would be fitted
// into it (as many pixels across and down as the fitted largest), or the largest where none
// smaller does.
const TRawPreview* PreviewForBox(const std::vector<TRawPreview>& previews, TPixelSize box);

// The rows of an Rgb preview, read a few rows at a time.
TRowsResult ReadRawPreviewRows(TPictureBytes& in, const TRawPreview& preview, TRowSink& sink);

}  // namespace Morvenic
