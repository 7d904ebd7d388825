#pragma once
// The viewer setting (Viewer.CFG with its backup Viewer.BAK), the folder that holds it, the
// start of the viewer on a list line and the erasing of a listed file: plain operations that
// the viewer dialog and the main window call.
#include <optional>
#include <string>

#include "platform/core/ListedEntry.h"

namespace Morvenic {

// The folder the program keeps its setting in and starts its log dialogs in (ProgramDir):
// the working folder as a DOS path with one trailing "\" (a drive root already has it).
// Raises EPlatformError when the working folder lies on no drive (a DOSDRIVES table without
// a drive for it): the program then keeps nothing there and nowhere else either.
std::string StartFolder();

// A viewer is configured unless the command is empty or a single space.
bool ViewerConfigured(const std::string& viewerCommand);

// The command as the program keeps it: the setting's text and one space, at most 255.
std::string ViewerCommandOf(const std::string& settingText);

// The command kept in `programDir`'s Viewer.CFG (ending in "\"): its first line, up to a CR,
// a Ctrl-Z or the end, at most 255 characters, and one space. A file that cannot be read is
// made anew, empty, and the command is then empty (no viewer). Raises EPlatformError when it
// can be neither read nor made, or when there is no programDir.
std::string ReadViewerSetting(const std::string& programDir);

// Saves a new setting in `programDir` (ending in "\"): the old backup is dropped when it
// can be, the current Viewer.CFG becomes Viewer.BAK (both outcomes ignored), then Viewer.CFG
// is written anew holding `text` with no line end, whole or not at all. Raises EPlatformError
// with the run-time text when Viewer.CFG cannot be created, written or closed, or when there
// is no programDir.
void SaveViewerSetting(const std::string& programDir, const std::string& text);

// The argument the viewer is started with for a list line. A line that is a full DOS path on
// a mapped drive gives the host path of exactly that file, every name on the way taken byte
// for byte (DosToHostExactName); any other line (the summary line, a path on a drive not
// mapped here) is passed as it stands. nullopt when the line names a file whose exact path
// is gone (a folder on the way renamed, the file deleted): the viewer is then not started,
// so that it never shows a file of a similar name.
std::optional<std::string> ViewerArgument(const std::string& line);

// Starts the viewer: the command's words and `argument` (ViewerArgument) as one more word,
// with no shell in between. Returns what the program start returned (32 or more: started).
int StartViewer(const std::string& viewerCommand, const std::string& argument);

// A file the user may start as a program: a regular file with execute permission.
bool IsProgramFile(const std::string& hostPath);

// The text Browse puts into the edit field for a chosen program: its path, quoted when it
// holds a blank so that it stays one word of the command.
std::string ProgramPathText(const std::string& dosPath);

// Erases the file a list line names, true when it is gone. Only a full DOS path names a file
// (the summary line names none: taken as a path it would be relative to the working folder),
// and only the file of exactly that path is deleted (every name on the way taken byte for
// byte), never one that differs from it in case nor one in a case neighbour of its folder.
// The window notes the entry when it asks (NoteFileToErase) and erases what it noted: only
// that entry, reached again from the drive's root through folders that are no links
// (platform/core/ListedEntry.h); another file in its place, or a folder on the way swapped for
// a link, is refused and kept.
bool EraseListedFile(const std::string& line);
std::optional<platform::TListedEntry> NoteFileToErase(const std::string& line);
// `why`: for a refusal of that kind (the entry is not the one noted), the reason to show
// after "Unable to Erase LINE: "; "" for the ordinary failures (gone, read-only, a folder).
bool EraseListedFile(const platform::TListedEntry& noted, std::string* why = nullptr);

}  // namespace Morvenic
