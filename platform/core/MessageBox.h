#pragma once
// The platform's modal message box: caption by kind, the text, a row of buttons in the fixed
// order "&Yes", "&No", "&OK", "&Cancel", "Abort", "&Retry", "&Ignore", "&All", "&Help".
// The answer is the button pressed, or mbNone when the box was closed without a button.
// Tests replace the box by a script (SetMessageBoxHandler) and assert on the requests.
//
// Threads: the window's thread only (the box is a window; the handler is unguarded).
#include <functional>
#include <string>

namespace platform {

enum class TMsgKind { Warning, Error, Information, Confirm, Custom };

enum TMsgButton : int {
    mbNone = 0,
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
    mbIgnore = 1 << 6,
    mbAll = 1 << 7,
    mbHelp = 1 << 8,
};

struct TMessageBoxRequest {
    std::string Caption;   // "Warning", "Error", "Information", "Confirm", or the custom one
    std::string Text;
    TMsgKind Kind = TMsgKind::Information;
    int Buttons = mbOK;     // a set of TMsgButton
    int DefaultButton = 0;  // 0: the first button of the row
    int EscapeButton = 0;   // the button Esc presses; 0: the platform's choice
    bool ErrorIcon = false; // the general error report's box
};

// Shows the box (modal) and returns the button pressed.
int MessageDlg(const std::string& text, TMsgKind kind, int buttons, int defaultButton = 0,
               int escapeButton = 0);
// A box with its own caption (the general error report: caption = application title,
// error icon, one OK button).
int MessageBoxCaption(const std::string& caption, const std::string& text, TMsgKind iconKind,
                      int buttons);

// Replaces the real box (nullptr restores it). The handler returns the button pressed.
using MessageBoxHandler = std::function<int(const TMessageBoxRequest&)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
// The real box, registered by the window library; without one a box answers mbNone.
void SetDefaultMessageBoxHandler(MessageBoxHandler handler);

// The caption of a kind: "Warning", "Error", "Information", "Confirm".
std::string CaptionOf(TMsgKind kind);

}  // namespace platform
