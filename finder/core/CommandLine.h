#pragma once
// Morvenic's command line: the search without a window (--search), the copies among the
// files it finds (--duplicates), --help and --version. Without arguments the program opens
// its window. The parsing and the run are plain code over the window's own search, list,
// summary line and duplicate finder, so that the two never disagree.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "finder/core/Duplicates.h"
#include "finder/core/ListFilter.h"

namespace Morvenic {

struct TCommandLine {
    enum class Run { Window, Help, Version, Search, Error };
    Run What = Run::Window;
    std::string Error;  // Run::Error: what is wrong, naming the argument
    // --search: the drive letter, upper case; or the folder as given (a DOS path or a host
    // folder), with Drive 0.
    char Drive = 0;
    std::string Folder;
    // The search options given as flags; unset ones come from the settings file.
    std::optional<bool> AnyCase, TodaysTypes, SkipHidden;
    bool HostPaths = false;  // print host paths instead of DOS paths
    std::string SaveFile;    // --save FILE, as typed; empty: none
    bool Duplicates = false; // print the groups of copies instead of the list
    bool Similar = false;    // --duplicates: similar pictures join the groups too
    // --changed-within, --changed-before, --size: only the files modified in that time and
    // of that size are printed (the summary line stays the search's; --save writes them all).
    TFactsFilter Filter;
    bool Csv = false;        // print the files as CSV instead of the list
    TSimilarLevel SimilarLevel = TDupOptions::DefaultSimilar;  // --similar=LEVEL
    // Standard output, standard error is a terminal (the program says so; the parser does
    // not look): a name holding a control byte is printed there in the shell's quoting
    // (platform::TerminalText), so that no name can command the terminal.
    bool OutIsTerminal = false, ErrIsTerminal = false;
    // Set by main: the process ends with the run, and the run writes to the process's own
    // standard output. A search that has written its list then ends the process itself
    // (_exit once the output is flushed), so that the lines and the walk are not freed one
    // block after another on the way out.
    bool EndsProcess = false;
};

// Parses the arguments after the program's name. The window toolkit's own options
// (-platform NAME, -style NAME, -reverse, ...) are left to the window.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

// Runs what the command line asks for unless it is the window: writes to `out` and `err`
// and returns the exit status (0 done; 1 no image files found, or with --duplicates no
// copies among them; 2 a wrong command line, a drive that is not there or cannot be read,
// a log or the list that cannot be written).
//
// The picture hash of --similar decodes pictures, which needs Qt Gui; the core links QtCore
// at most, so the program hands its decoder in (finder/ui/PictureHash.h). Without one,
// --similar is refused with status 2.
int RunCommandLine(const TCommandLine& command, std::ostream& out, std::ostream& err,
                   const PictureHashFn& pictureHash = {});

}  // namespace Morvenic
