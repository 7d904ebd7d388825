#pragma once
// The Netpbm reader of our own: PBM, PGM and PPM, plain (P1, P2, P3) and raw (P4, P5, P6), of
// any maximum value up to 65535; rows handed on as they are read, so that a picture of any
// size takes one row beside the fitted one. Plain code; safe on any thread.
#include "finder/core/PictureRows.h"

namespace Morvenic {

TRowsResult ReadPnmRows(TPictureBytes& in, TRowSink& sink);

}  // namespace Morvenic
