#pragma once
// The application object: title, help file, processing of pending messages, and the
// general error report (an exception that escapes an event handler is shown in a box
// captioned with the title, error icon, OK, the error's text followed by a full stop; the
// program goes on).
//
// Threads: the window's thread only.
#include <QApplication>
#include <exception>
#include <string>

namespace platform {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    static TApplication* Instance();

    std::string Title;     // caption of the general error report
    std::string HelpFile;  // "MORVENIC.HLP"

    // Lets the window system deliver every pending message, then returns.
    static void ProcessMessages();
    // Shows an exception through the general error report.
    void ShowException(const std::exception& e);
    void ShowException(const std::string& text);

    bool notify(QObject* receiver, QEvent* event) override;

    // Names the desktop entry the program's windows belong to: the desktop file name (the
    // Wayland app id) and the application name (the X window class, which the entry's
    // StartupWMClass names). `installedId` for the installed program (StartFolder.h), else
    // the id of the Program Manager entry that starts this program file; nothing when neither
    // applies. Call before the first window is made. Returns the id taken, or "".
    std::string IdentifyDesktopEntry(const std::string& installedId);
};

// Runs `f`; an exception escaping it goes to the general error report. For code that runs
// outside Qt's event delivery (a direct call from a test, a constructor).
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (auto* app = TApplication::Instance()) app->ShowException(e);
    }
}

// A slot for connect() that hands an error escaping `method` to the general error report.
// A handler that may raise is connected through it rather than letting its error unwind
// through Qt's signal code, which is not built to carry exceptions:
//     connect(button, &QToolButton::clicked, this, platform::GuardedSlot(this, &T::Click));
template <class T, class... Args>
auto GuardedSlot(T* receiver, void (T::*method)(Args...)) {
    return [receiver, method](Args... args) { Guarded([&] { (receiver->*method)(args...); }); };
}

// Busy (hourglass) and normal cursor for the whole application.
void SetBusyCursor(bool busy);

}  // namespace platform
