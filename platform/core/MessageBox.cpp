/*
 * Packs a question into a request and passes it to one of two replaceable handlers, whose answer
 * goes back unchanged. A handler set through SetMessageBoxHandler goes before the registered
 * default, and both are looked up anew for each box.
 */
#include "platform/core/MessageBox.h"

#include <utility>

namespace platform {

namespace {
MessageBoxHandler& Handler() {
    // Built on first use, so a registration made during another file's static initialization finds
    // it ready.
    static MessageBoxHandler handler;
    return handler;
}

MessageBoxHandler& DefaultHandler() {
    static MessageBoxHandler handler;
    return handler;
}

int Show(const MessageBoxRequest& req) {
    // An empty std::function tests false, so setting nullptr uncovers the default again.
    if (Handler()) return Handler()(req);
    if (DefaultHandler()) return DefaultHandler()(req);
    return mbNone;  // no window library: nobody to ask
}
}  // namespace

std::string CaptionOf(MsgKind kind) {
    switch (kind) {
        case MsgKind::Warning: return "Warning";
        case MsgKind::Error: return "Error";
        case MsgKind::Information: return "Information";
        case MsgKind::Confirm: return "Confirm";
        case MsgKind::Custom: return "";
    }
    return "";
}

int MessageDlg(const std::string& text, MsgKind kind, int buttons, int defaultButton,
               int escapeButton) {
    MessageBoxRequest req;
    req.Caption = CaptionOf(kind);
    req.Text = text;
    req.Kind = kind;
    req.Buttons = buttons;
    req.DefaultButton = defaultButton;
    req.EscapeButton = escapeButton;
    return Show(req);
}

int MessageBoxCaption(const std::string& caption, const std::string& text, MsgKind iconKind,
                      int buttons) {
    MessageBoxRequest req;
    req.Caption = caption;
    req.Text = text;
    req.Kind = iconKind;
    req.Buttons = buttons;
    // MessageDlg leaves this flag false even for MsgKind::Error; only a box with its own caption
    // sets it.
    req.ErrorIcon = iconKind == MsgKind::Error;
    return Show(req);
}

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

void SetDefaultMessageBoxHandler(MessageBoxHandler handler) {
    DefaultHandler() = std::move(handler);
}

}  // namespace platform
