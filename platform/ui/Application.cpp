/*
 * Stands between Qt's event delivery and the program's handlers: notify catches what escapes them
 * and passes it to ShowException, which reports it in a box under Title.
 */
#include "platform/ui/Application.h"

#include <QCursor>
#include <QEventLoop>

#include "platform/core/ProgMan.h"
#include "platform/core/StartFolder.h"
#include "platform/ui/QtMessageBox.h"
#include "platform/ui/QtPrinter.h"

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtMessageBox();
    SetDefaultPrinter([]() -> TPrinter& { return QtPrinter(); });
}

TApplication* TApplication::Instance() {
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::ProcessMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ShowException(const std::exception& e) { ShowException(std::string(e.what())); }

void TApplication::ShowException(const std::string& text) {
    std::string msg = text;
    // The report ends the text with a full stop, as the run-time's report did.
    if (msg.empty() || msg.back() != '.') msg += '.';
    MessageBoxCaption(Title, msg, TMsgKind::Error, mbOK);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(std::string("Unknown error"));
    }
    // Reached after a caught exception: the event is reported as not handled and the event loop
    // goes on.
    return false;
}

std::string TApplication::IdentifyDesktopEntry(const std::string& installedId) {
    // On Linux /proc/self/exe leads to the running program file, whatever name it was started by.
    // An empty id leaves both names untouched.
    const std::string id = InstalledProgram() ? installedId : ProgManEntryId("/proc/self/exe");
    if (id.empty()) return id;
    const QString name = QString::fromStdString(id);
    setDesktopFileName(name);
    setApplicationName(name);
    return id;
}

void SetBusyCursor(bool busy) {
    // Calls do not nest: each true pushes a cursor on Qt's override stack, and one false empties
    // the whole stack, so after two calls with true a single false restores the normal cursor.
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

}  // namespace platform
