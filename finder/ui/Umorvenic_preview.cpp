// The main window's preview command: Preview Image (F3) shows or hides the preview pane, a
// dock that follows the result list's current line; the item is checked while it is shown.
// Where the pane stands (its side, or floating, and its size) is kept in the [Preview] group
// of the settings file from one run to the next.
#include <QAction>

#include <algorithm>

#include "finder/core/Settings.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/PreviewWindow.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/ShowWindow.h"
#include "ui_Umorvenic.h"

namespace Morvenic {

namespace {

constexpr int kDefaultPaneWidth = 420;

}  // namespace

void TMainFrm::SetUpPreview() {
    connect(ui_->PreviewImage1, &QAction::triggered, this, &TMainFrm::PreviewImage1Click);
    // The toolbar's controls stand at fixed places: beside the pane the list narrows no
    // further than they reach, and a window too narrow for both grows instead.
    ui_->Panel1->setMinimumWidth(ui_->DrvComboBox->geometry().right() + 12);
}

void TMainFrm::PreviewImage1Click(bool checked) {
    if (!previewWindow_) {
        previewWindow_ = new TPreviewWindow(ui_->ListBox, this);
        // A list from a log may hold cut lines; only such a list has the view command off.
        previewWindow_->LineWasCut = [this](const std::string& line) { return CutLines.count(line) > 0; };
        previewWindow_->OtherDisk = [this](const std::string& line) {
            return ui_->ListBox->Items().DriveVolumes().Refusal(line);
        };
        // F3 in the floating pane hides it again.
        previewWindow_->addAction(ui_->PreviewImage1);
        connect(previewWindow_, &TPreviewWindow::VisibilityChanged, ui_->PreviewImage1, &QAction::setChecked);
        PlacePreview();
        connect(previewWindow_, &QDockWidget::dockLocationChanged, this, &TMainFrm::SavePreviewPlace);
        connect(previewWindow_, &QDockWidget::topLevelChanged, this, &TMainFrm::SavePreviewPlace);
        connect(previewWindow_, &TPreviewWindow::SizeSettled, this, &TMainFrm::SavePreviewPlace);
    }
    if (checked) ShowPreview();
    else previewWindow_->hide();
}

void TMainFrm::PlacePreview() {
    const TPreviewPlace place = ReadPreviewPlace();
    const Qt::DockWidgetArea area = place.Left ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea;
    // A width kept from a narrower pane comes back at the narrowest the pane is shown.
    previewWidth_ = std::max(place.Width > 0 ? place.Width : kDefaultPaneWidth, TPreviewWindow::MinimumWidth);
    const bool floating = place.Floating;
    const QRect floatingAt = place.FloatingGeometry;
    previewWindow_->hide();
    addDockWidget(area, previewWindow_);
    if (floating) {
        previewWindow_->setFloating(true);
        // Where it was; ShowPreview keeps it within the screen it is on then.
        if (floatingAt.isValid()) previewWindow_->setGeometry(floatingAt);
    }
}

void TMainFrm::ShowPreview() {
    if (previewWindow_->isFloating()) {
        previewWindow_->show();
        platform::FitOnScreen(previewWindow_);
        previewWindow_->raise();
        return;
    }
    // Docked, the pane takes its width from the list; where the list would become narrower
    // than the toolbar, a window that is not maximized grows, within its screen (moving
    // away from the screen's edge where it stands at it).
    if (!isMaximized() && !isFullScreen()) {
        const int need = centralWidget()->minimumSizeHint().width() + previewWidth_ + 8;
        const int grow = std::max(0, need - centralWidget()->width());
        if (grow > 0) {
            resize(width() + grow, height());
            platform::FitOnScreen(this);
        }
    }
    // What the window has room for beside the list, down to the pane's narrowest.
    const int room = width() - centralWidget()->minimumSizeHint().width() - 8;
    const int paneWidth = std::max(TPreviewWindow::MinimumWidth, std::min(previewWidth_, room));
    previewWindow_->SetPreferredWidth(paneWidth);
    previewWindow_->show();
    layout()->activate();
    resizeDocks({previewWindow_}, {paneWidth}, Qt::Horizontal);
    layout()->activate();
}

void TMainFrm::SavePreviewPlace() {
    if (!previewWindow_ || !previewWindow_->isVisible()) return;
    TPreviewPlace place;
    place.Left = dockWidgetArea(previewWindow_) == Qt::LeftDockWidgetArea;
    place.Floating = previewWindow_->isFloating();
    if (place.Floating) {
        place.FloatingGeometry = previewWindow_->geometry();
    } else {
        previewWidth_ = previewWindow_->width();
        place.Width = previewWidth_;
    }
    // A place that cannot be kept costs nothing now: the pane stands where it is, and the
    // next run puts it where it stood last.
    (void)WritePreviewPlace(place);
}

}  // namespace Morvenic
