#pragma once
// The half of Morvenic that shows windows, in a module of its own (libmorvenic-window.so) that
// the program loads only when it needs it: a window to open, or pictures to decode for
// --similar. The command line's search, list, --help and --version then load QtCore and what
// the search needs, not Qt Gui, Widgets, PrintSupport, DBus or CUPS.
//
// The module holds its own copy of the core libraries: the program's copy only reads the
// command line and runs the command-line search, and hands over to the module what the
// module alone does. Nothing the two copies keep process-wide is shared between them.
#include "finder/core/Duplicates.h"

namespace Morvenic {

struct TWindowPart {
    // Runs the window program (application object, forms, event loop); the exit status.
    int (*Main)(int argc, char** argv);
    // The picture hash of --similar (finder/ui/PictureHash.h), callable from worker threads,
    // made on the calling thread with the module's drive table as it is now (its context).
    PictureHashFn (*PictureHashNow)();
};

}  // namespace Morvenic

// The one symbol the module exports for the program to look up.
#define MORVENIC_WINDOW_PART_SYMBOL "MorvenicWindowPart"
