// Brevanor, the installer. Started with the installation disk's folder as working folder.
#include <QObject>
#include <iostream>

#include "installer/core/CommandLine.h"
#include "installer/ui/Uinstall.h"
#include "installer/ui/Usetpath.h"
#include "platform/ui/Application.h"
#include "platform/core/QtMessages.h"
#include "platform/core/Dde.h"

int main(int argc, char** argv) {
    platform::InstallQtMessageFilter();
    // --help and --version answer before the application object, which needs a display.
    if (auto rc = Brevanor::HandleCommandLine({argv + 1, argv + argc}, std::cout, std::cerr)) return *rc;
    platform::TApplication app(argc, argv);
    // The installer has no menu entry of its own (it runs from its disk): its windows' class
    // is its own id.
    app.setDesktopFileName(QStringLiteral("org.morvenic.Brevanor"));
    app.setApplicationName(QStringLiteral("org.morvenic.Brevanor"));
    // The program's DDE instance comes before any window: the installation run needs it.
    platform::InitDde();
    Brevanor::MainFrm = new Brevanor::TMainFrm;
    Brevanor::SetPathDlg = new Brevanor::TSetPathDlg(Brevanor::MainFrm);
    // Closing the main window ends the program, whatever other window is still open.
    QObject::connect(Brevanor::MainFrm, &QDialog::finished, &app, &QCoreApplication::quit);
    Brevanor::MainFrm->show();
    int rc = app.exec();
    delete Brevanor::MainFrm;
    return rc;
}
