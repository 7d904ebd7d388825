#pragma once
// Morvenic's own settings beside Viewer.CFG: one INI file (QSettings, IniFormat) in the
// user's configuration folder, one group per subject. For the program's main thread only
// (the window's, or the command line's), never a worker's.
#include <QByteArray>
#include <QRect>

#include <string>

#include "finder/core/Search.h"

namespace Morvenic {

// $XDG_CONFIG_HOME/Morvenic/Morvenic.conf (~/.config/Morvenic/Morvenic.conf by default).
// "" when there is no configuration folder (no absolute HOME nor XDG_CONFIG_HOME): nothing is
// read, and a write says why it cannot be made.
std::string SettingsFilePath();

// The [Search] group: AnyCase, TodaysTypes and SkipHidden, true or false. A file that is
// missing, cannot be read or is malformed (a value other than true or false included), that
// is no regular file (a FIFO is never opened), or that is larger than 1 MiB (never read),
// gives all off.
TSearchOptions ReadSearchOptions();
// Writes the [Search] group, keeping the file's other groups, the file's mode and a link at
// its name (written through). On failure (a file over 1 MiB included: its other groups are
// not read, so could not be kept) the file is left as it was and the text of what went wrong
// is returned; empty on success.
std::string WriteSearchOptions(const TSearchOptions& options);

// Where the preview pane stands: the [Preview] group (Side=left or right, Floating, Width,
// FloatingGeometry=x,y,width,height). What is missing or malformed reads as the default:
// docked on the right, the default width.
struct TPreviewPlace {
    bool Left = false;       // docked left of the list, else right of it
    bool Floating = false;   // a window of its own
    int Width = 0;           // the docked width; 0: the default
    QRect FloatingGeometry;  // floating: where it was; null: where the window system puts it
    bool operator==(const TPreviewPlace&) const = default;
};
TPreviewPlace ReadPreviewPlace();
// Writes the [Preview] group as WriteSearchOptions writes its own (a width of 0 or a null
// geometry leaves the value written before).
std::string WritePreviewPlace(const TPreviewPlace& place);

// The Details view: the [Details] group (Columns: the header's state as the view saved it,
// base64; DosPaths=true or false; SortColumn, SortDescending). What is missing or malformed
// reads as the default: the columns as made, host folders, list order.
struct TDetailsPlace {
    QByteArray Columns;
    bool DosPaths = false;
    int SortColumn = -1;  // -1: the list's order
    bool SortDescending = false;
    bool operator==(const TDetailsPlace&) const = default;
};
TDetailsPlace ReadDetailsPlace();
std::string WriteDetailsPlace(const TDetailsPlace& place);

}  // namespace Morvenic
