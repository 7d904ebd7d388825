// Morvenic: finds image files on a drive and lists them. The command line is read before any
// application object exists, so that --search, --help and --version need no display.
#include <QEvent>

#include <iostream>
#include <string>
#include <vector>

#include "finder/core/CommandLine.h"
#include "finder/ui/PictureHash.h"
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

}  // namespace

int main(int argc, char** argv) {
    const Morvenic::TCommandLine command = Morvenic::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // --similar decodes pictures with the window's decoder, which needs no application object.
    if (command.What != Morvenic::TCommandLine::Run::Window)
        return Morvenic::RunCommandLine(command, std::cout, std::cerr, 
                                        Morvenic::PictureHashOn(Morvenic::TPreviewContext::Now()));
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
