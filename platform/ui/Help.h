#pragma once
// The help viewer (WinHelp's place): an HTML help file found next to the program or in the
// working folder, shown in the platform's help window at its index. A missing file is
// reported by the help window itself.
//
// Threads: the window's thread only (a window).
#include <string>

class QWidget;

namespace platform {

enum : int { HELP_CONTEXT = 1, HELP_QUIT = 2, HELP_INDEX = 3, HELP_CONTENTS = 3 };

// Where the help file was found (host path), or empty.
std::string FindHelpFile(const std::string& helpFile);
// Shows the help window for `command` (HELP_INDEX: the index). Returns false when the file
// was not found (after the help window has said so).
bool WinHelp(QWidget* owner, const std::string& helpFile, int command, unsigned long data);
// The help window while one exists (its browser is the child named "HelpBrowser").
QWidget* HelpWindow();

}  // namespace platform
