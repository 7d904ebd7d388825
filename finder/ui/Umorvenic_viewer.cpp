// View, erase and the viewer set-up of the main window. View and erase work on the list's
// current line (the one with the focus mark); the list itself is never changed here.
#include "finder/ui/Umorvenic.h"

#include <QToolButton>

#include "finder/core/Globals.h"
#include "finder/core/ListLine.h"
#include "finder/core/ViewerSetting.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Uviewer.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/ShowWindow.h"
#include "ui_Umorvenic.h"

namespace Morvenic {

namespace {

void Information(const std::string& text) {
    platform::MessageDlg(text, platform::TMsgKind::Information, platform::mbOK);
}

}  // namespace

bool TMainFrm::RefusedAsCut(const std::string& line) const {
    if (CutLines.find(line) == CutLines.end()) return false;
    Information(CutLineNamesNoFile());
    return true;
}

bool TMainFrm::RefusedAsOtherDisk(const std::string& line) const {
    const std::string refusal = ui_->ListBox->Items().DriveVolumes().Refusal(line);
    if (refusal.empty()) return false;
    Information(refusal);
    return true;
}

void TMainFrm::ViewBtnClick() {
    // The missing set-up is reported first, also when nothing is selected.
    if (!ViewerConfigured(Finder().ViewerCommand)) {
        Information("No External Image Viewer Configured");
        return;
    }
    if (ui_->ListBox->SelCount() == 0) return;
    int current = ui_->ListBox->ItemIndex();
    if (current < 0) return;
    const std::string line = ui_->ListBox->Line(current);
    if (RefusedAsCut(line) || RefusedAsOtherDisk(line)) return;
    const std::optional<std::string> argument = ViewerArgument(line);
    if (!argument) {
        Information("Unable to View " + line);
        return;
    }
    // Whether the viewer started is not reported: a viewer that fails shows its own error.
    StartViewer(Finder().ViewerCommand, *argument);
}

void TMainFrm::ViewImageFileClick() { ui_->ViewBtn->click(); }

void TMainFrm::ListBoxDblClick() {
    if (ui_->ViewBtn->isEnabled()) ui_->ViewBtn->click();
}

void TMainFrm::EraseBtnClick() {
    int selected = ui_->ListBox->SelCount();
    if (selected == 0) return;
    if (selected > 1) {
        Information("To Erase a File, Select One File Only.");
        return;
    }
    int current = ui_->ListBox->ItemIndex();
    if (current < 0) return;
    const std::string line = ui_->ListBox->Line(current);
    if (RefusedAsCut(line) || RefusedAsOtherDisk(line)) return;
    // The entry asked about is the one erased: noted now, found again after the answer.
    const std::optional<platform::TListedEntry> noted = NoteFileToErase(line);
    if (platform::MessageDlg("Erase " + line, platform::TMsgKind::Warning,
                             platform::mbYes | platform::mbCancel, platform::mbYes,
                             platform::mbCancel) != platform::mbYes)
        return;
    std::string why;
    if (noted && EraseListedFile(*noted, &why)) {
        // The line stays listed; the line under the list says how many are.
        listedSaid_ = true;
        ShowListedCount();
        Information(line + " has been Erased");
        return;
    }
    Information("Unable to Erase " + line + (why.empty() ? "" : ": " + why + "."));
}

void TMainFrm::EraseImageFileClick() { ui_->EraseBtn->click(); }

void TMainFrm::ConfigureExternalViewer1Click() {
    if (!ViewerDlg) return;
    // Refilled at every opening: text typed and then cancelled is not seen again.
    ViewerDlg->SetEditText(Finder().ViewerCommand);
    platform::ShowInFront(ViewerDlg);
}

}  // namespace Morvenic
