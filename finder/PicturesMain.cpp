// The picture hash of --similar (libmorvenic-pictures.so): the decoders over Qt Gui, without
// the windows.
#include "finder/Parts.h"
#include "finder/ui/PictureHash.h"

namespace {

Morvenic::PictureHashFn HashNow() { return Morvenic::PictureHashOn(Morvenic::TPreviewContext::Now()); }

const Morvenic::TPicturesPart kPart{&HashNow};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Morvenic::TPicturesPart* MorvenicPicturesPart() {
    return &kPart;
}
