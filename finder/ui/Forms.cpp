// Program start: the application's title and help file, then the four windows in their
// order; they live until the end of the run (or until DestroyForms).
#include "finder/ui/Uabout.h"
#include "finder/ui/Udelete.h"
#include "finder/ui/Umorvenic.h"
#include "finder/ui/Uviewer.h"
#include "platform/ui/Application.h"

namespace Morvenic {

TMainFrm* MainFrm = nullptr;
TDelDialog* DelDialog = nullptr;
TAboutBox* AboutBox = nullptr;
TViewerDlg* ViewerDlg = nullptr;

void CreateForms() {
    if (auto* app = platform::TApplication::Instance()) {
        app->Title = "Morvenic";
        app->HelpFile = "MORVENIC.HLP";
    }
    // The main window's FormCreate runs inside its constructor, before the others exist.
    MainFrm = new TMainFrm();
    DelDialog = new TDelDialog();
    AboutBox = new TAboutBox();
    ViewerDlg = new TViewerDlg();
    MainFrm->showMaximized();
}

void DestroyForms() {
    delete ViewerDlg;
    ViewerDlg = nullptr;
    delete AboutBox;
    AboutBox = nullptr;
    delete DelDialog;
    DelDialog = nullptr;
    delete MainFrm;
    MainFrm = nullptr;
}

}  // namespace Morvenic
