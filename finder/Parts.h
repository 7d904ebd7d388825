#pragma once
// What Morvenic does beyond the command line's search, in two modules that the program loads
// only when it needs one, so that the search, the list, --csv, --duplicates, --help and
// --version load QtCore and what the search needs, not Qt Gui, Widgets, PrintSupport, DBus
// or CUPS:
//   libmorvenic-window.so    the windows (finder_ui and all below it);
//   libmorvenic-pictures.so  the picture hash of --similar: the decoders and Qt Gui alone.
//
// Each module holds its own copy of the core libraries: the program's copy only reads the
// command line and runs the command-line search, and hands over to the module what the
// module alone does. Nothing the copies keep process-wide is shared between them, and one
// process loads one module at most.
#include "finder/core/Duplicates.h"

namespace Morvenic {

struct TWindowPart {
    // Runs the window program (application object, forms, event loop); the exit status.
    int (*Main)(int argc, char** argv);
};

struct TPicturesPart {
    // The picture hash of --similar (finder/ui/PictureHash.h), callable from worker threads,
    // made on the calling thread with the module's drive table as it is now (its context).
    PictureHashFn (*PictureHashNow)();
};

}  // namespace Morvenic

// The one symbol each module exports for the program to look up.
#define MORVENIC_WINDOW_PART_SYMBOL "MorvenicWindowPart"
#define MORVENIC_PICTURES_PART_SYMBOL "MorvenicPicturesPart"
