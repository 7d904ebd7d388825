// View, erase and the viewer set-up of the main window. View and erase work on the list's
// current line (the one with the focus mark); the list itself is never changed here.
#include "finder/ui/Umorvenic.h"

#include <QLineEdit>
#include <QToolButton>

#include <cctype>

#include "finder/core/Globals.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Uviewer.h"
#include "finder/core/ViewerSetting.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

namespace Morvenic {

namespace {

void Information(const std::string& text) {
    platform::MessageDlg(text, platform::MsgKind::Information, platform::mbOK);
}

// A line that names a file by its full DOS path. Any other line (the summary line) names
// no file: taken as a path it would be relative to the working folder.
bool IsFullDosPath(const std::string& line) {
    return line.size() >= 4 && std::isalpha(static_cast<unsigned char>(line[0])) && line[1] == ':' &&
           line[2] == '\\';
}

}  // namespace

void TMainFrm::ViewBtnClick() {
    // The missing set-up is reported first, also when nothing is selected.
    if (!ViewerConfigured(ViewerCommand)) {
        Information("No External Image Viewer Configured");
        return;
    }
    if (ListBox->SelCount() == 0) return;
    int current = ListBox->ItemIndex();
    if (current < 0) return;
    // Whether the viewer started is not reported: a viewer that fails shows its own error.
    StartViewer(ViewerCommand, ListBox->Line(current));
}

void TMainFrm::ViewImageFileClick() { ViewBtn->click(); }

void TMainFrm::ListBoxDblClick() {
    if (ViewBtn->isEnabled()) ViewBtn->click();
}

void TMainFrm::EraseBtnClick() {
    int selected = ListBox->SelCount();
    if (selected == 0) return;
    if (selected > 1) {
        Information("To Erase a File, Select One File Only.");
        return;
    }
    int current = ListBox->ItemIndex();
    if (current < 0) return;
    const std::string line = ListBox->Line(current);
    if (platform::MessageDlg("Erase " + line, platform::MsgKind::Warning,
                             platform::mbYes | platform::mbCancel, platform::mbYes,
                             platform::mbCancel) != platform::mbYes)
        return;
    bool erased = IsFullDosPath(line) && platform::DeleteFile(line);
    Information(erased ? line + " has been Erased" : "Unable to Erase " + line);
}

void TMainFrm::EraseImageFileClick() { EraseBtn->click(); }

void TMainFrm::ConfigureExternalViewer1Click() {
    if (!ViewerDlg) return;
    // Refilled at every opening: text typed and then cancelled is not seen again.
    ViewerDlg->SetEditText(ViewerCommand);
    ViewerDlg->show();
    ViewerDlg->raise();
    ViewerDlg->activateWindow();
}

}  // namespace Morvenic
