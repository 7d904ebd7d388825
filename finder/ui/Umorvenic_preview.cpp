// The main window's preview command: Preview Image (F3) shows or hides the preview window,
// which follows the result list's current line; the item is checked while it is shown.
#include <QAction>

#include "finder/ui/PreviewWindow.h"
#include "finder/ui/Umorvenic.h"
#include "ui_Umorvenic.h"

namespace Morvenic {

void TMainFrm::SetUpPreview() {
    connect(ui_->PreviewImage1, &QAction::triggered, this, &TMainFrm::PreviewImage1Click);
}

void TMainFrm::PreviewImage1Click(bool checked) {
    if (!previewWindow_) {
        previewWindow_ = new TPreviewWindow(ui_->ListBox, this);
        // A list from a log may hold cut lines; only such a list has the view command off.
        previewWindow_->LineWasCut = [this](const std::string& line) { return CutLines.count(line) > 0; };
        // F3 in the preview window hides it again.
        previewWindow_->addAction(ui_->PreviewImage1);
        connect(previewWindow_, &TPreviewWindow::VisibilityChanged, ui_->PreviewImage1, &QAction::setChecked);
    }
    if (checked) previewWindow_->ShowBeside();
    else previewWindow_->hide();
}

}  // namespace Morvenic
