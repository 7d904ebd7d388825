// Brevanor, the installer. Started with the installation disk's folder as working folder.
#include <QObject>

#include "installer/ui/Uinstall.h"
#include "installer/ui/Usetpath.h"
#include "platform/ui/Application.h"
#include "platform/core/Dde.h"

int main(int argc, char** argv) {
    platform::TApplication app(argc, argv);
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
