#pragma once
// The viewer setting (Viewer.CFG with its backup Viewer.BAK) and the start of the viewer on
// a list line: plain operations that the viewer dialog and the main window call.
#include <string>

namespace Morvenic {

// A viewer is configured unless the command is empty or a single space.
bool ViewerConfigured(const std::string& viewerCommand);

// The command as the program keeps it: the setting's text and one space, at most 255.
std::string ViewerCommandOf(const std::string& settingText);

// Saves a new setting in `programDir` (ending in "\"): the old backup is dropped when it
// can be, the current Viewer.CFG becomes Viewer.BAK (both outcomes ignored), then Viewer.CFG
// is written anew holding `text` with no line end. Raises EPlatformError when Viewer.CFG
// cannot be created, written or closed.
void SaveViewerSetting(const std::string& programDir, const std::string& text);

// Starts the viewer on one list line: the command's words and the line as one more argument,
// with no shell in between. Returns what the program start returned (32 or more: started).
int StartViewer(const std::string& viewerCommand, const std::string& line);

// A file the user may start as a program: a regular file with execute permission.
bool IsProgramFile(const std::string& hostPath);

// The text Browse puts into the edit field for a chosen program: its path, quoted when it
// holds a blank so that it stays one word of the command.
std::string ProgramPathText(const std::string& dosPath);

}  // namespace Morvenic
