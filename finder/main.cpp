// Morvenic: finds image files on a drive and lists them.
#include <QEvent>
#include <cstring>
#include <iostream>

#include "finder/ui/Umorvenic.h"
#include "platform/core/StartFolder.h"
#include "platform/ui/Application.h"

#ifndef MORVENIC_DESKTOP_ID
#define MORVENIC_DESKTOP_ID "org.morvenic.Morvenic"
#endif

namespace {
// Closing the main window ends the program, whichever other windows are open.
class QuitOnMainClose : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Morvenic::MainFrm && event->type() == QEvent::Close)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return false;
    }
};

const char kHelp[] =
    "Usage: morvenic [--help | --version]\n"
    "\n"
    "Morvenic finds image files: pick a drive, and it lists every image file on it.\n"
    "\n"
    "Started from a shell in a terminal, Morvenic works in the current folder: Viewer.CFG,\n"
    "Viewer.BAK and the search logs are kept there. The installed program (/usr/bin/morvenic),\n"
    "started from its menu entry or in any other way, or from a folder that lies on no drive,\n"
    "works in $XDG_DATA_HOME/Morvenic (~/.local/share/Morvenic), made when missing.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n";

// --help and --version answer before the application object, which needs a display.
int CommandLine(int argc, char** argv) {
    if (argc < 2) return -1;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kHelp;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "Morvenic 1.10\n";
        return 0;
    }
    std::cerr << "morvenic: unknown option '" << argv[1] << "'\nTry 'morvenic --help'.\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (int rc = CommandLine(argc, argv); rc >= 0) return rc;
    platform::SettleStartFolder("Morvenic");
    platform::TApplication app(argc, argv);
    app.IdentifyDesktopEntry(MORVENIC_DESKTOP_ID);
    app.setQuitOnLastWindowClosed(false);
    Morvenic::CreateForms();
    app.setWindowIcon(Morvenic::MainFrm->windowIcon());  // the other windows show it too
    QuitOnMainClose filter;
    Morvenic::MainFrm->installEventFilter(&filter);
    int rc = app.exec();
    Morvenic::DestroyForms();
    return rc;
}
