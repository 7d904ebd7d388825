// The main window's preview command: Preview Image (F3) shows or hides the preview window,
// which follows the result list's current line; the item is checked while it is shown.
#include <QAction>
#include <QKeySequence>
#include <QToolButton>

#include "finder/ui/PreviewWindow.h"
#include "finder/ui/Umorvenic.h"

namespace Morvenic {

void TMainFrm::SetUpPreview() {
    PreviewImage1->setCheckable(true);
    PreviewImage1->setShortcut(QKeySequence(Qt::Key_F3));
    PreviewImage1->setShortcutContext(Qt::WindowShortcut);
    connect(PreviewImage1, &QAction::triggered, this, &TMainFrm::PreviewImage1Click);
}

void TMainFrm::PreviewImage1Click(bool checked) {
    if (!PreviewWindow) {
        PreviewWindow = new TPreviewWindow(ListBox, this);
        // A list from a log may hold cut lines; only such a list has the view command off.
        PreviewWindow->LineWasCut = [this](const std::string& line) { return CutLines.count(line) > 0; };
        // F3 in the preview window hides it again.
        PreviewWindow->addAction(PreviewImage1);
        connect(PreviewWindow, &TPreviewWindow::VisibilityChanged, PreviewImage1, &QAction::setChecked);
    }
    if (checked) PreviewWindow->ShowBeside();
    else PreviewWindow->hide();
}

}  // namespace Morvenic
