// The windows of Morvenic (libmorvenic-window.so): the application object, the forms and the
// event loop.
#include <QEvent>

#include "finder/Parts.h"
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

int WindowMain(int argc, char** argv) {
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

const Morvenic::TWindowPart kPart{&WindowMain};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Morvenic::TWindowPart* MorvenicWindowPart() {
    return &kPart;
}
