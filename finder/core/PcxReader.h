#pragma once
// The readers of our own for the DOS era's paint formats. PCX (ZSoft): 1, 2, 4 and 8 bits in
// one plane, 1 bit in 3 or 4 planes (EGA), 8 bits in 3 or 4 planes (true colour), run-length
// encoded or raw, the 16 colours of the header or the 256 at the file's end. ILBM and PBM (IFF,
// Deluxe Paint): BMHD, CMAP, CAMG, BODY raw or ByteRun1, 1 to 8 planes, 24 planes, Extra Half
// Brite and HAM6/HAM8, a mask plane passed over. Rows are handed on as they are read.
// Plain code; safe on any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadPcxRows(TPictureBytes& in, TRowSink& sink);
TRowsResult ReadIlbmRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
