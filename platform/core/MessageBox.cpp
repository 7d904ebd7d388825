/*
 * Turns the arguments of either box function into one request and passes it to a replaceable
 * handler, whose answer goes back to the caller unchanged.
 */
#include "platform/core/MessageBox.h"

#include <utility>

namespace platform {

namespace {
// Built on first use, so another file's static initializer can already register a handler.
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

MessageBoxHandler& DefaultHandler() {
    static MessageBoxHandler handler;
    return handler;
}

int Show(const TMessageBoxRequest& req) {
    // The replacement wins over the registered box; an empty std::function tests false, so after
    // SetMessageBoxHandler(nullptr) requests reach DefaultHandler again.
    if (Handler()) return Handler()(req);
    if (DefaultHandler()) return DefaultHandler()(req);
    return mbNone;  // no window library: nobody to ask
}
}  // namespace

std::string CaptionOf(TMsgKind kind) {
    switch (kind) {
        case TMsgKind::Warning: return "Warning";
        case TMsgKind::Error: return "Error";
        case TMsgKind::Information: return "Information";
        case TMsgKind::Confirm: return "Confirm";
        case TMsgKind::Custom: return "";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "";
}

int MessageDlg(const std::string& text, TMsgKind kind, int buttons, int defaultButton,
               int escapeButton) {
    TMessageBoxRequest req;
    req.Caption = CaptionOf(kind);
    req.Text = text;
    req.Kind = kind;
    req.Buttons = buttons;
    req.DefaultButton = defaultButton;
    req.EscapeButton = escapeButton;
    return Show(req);
}

int MessageBoxCaption(const std::string& caption, const std::string& text, TMsgKind iconKind,
                      int buttons) {
    TMessageBoxRequest req;
    req.Caption = caption;
    req.Text = text;
    req.Kind = iconKind;
    req.Buttons = buttons;
    // MessageDlg leaves this false even for TMsgKind::Error, so a handler can tell the two error
    // boxes apart.
    req.ErrorIcon = iconKind == TMsgKind::Error;
    return Show(req);
}

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

void SetDefaultMessageBoxHandler(MessageBoxHandler handler) {
    DefaultHandler() = std::move(handler);
}

}  // namespace platform
