// The main window's thumbnails command: Show Thumbnails (Ctrl+T) puts the grid of thumbnails
// in the list's place and back; both show the same lines with the same selection and
// current line, and the grid carries the list's file commands (context menu, keys, drags),
// so every command acts alike in either.
#include <QAction>
#include <QBoxLayout>
#include <QKeySequence>
#include <QMenu>

#include "finder/ui/FileActions.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/ThumbnailGrid.h"
#include "finder/ui/Umorvenic.h"
#include "ui_Umorvenic.h"

namespace Morvenic {

void TMainFrm::SetUpThumbnails() {
    ShowThumbnails1 = new QAction("Show &Thumbnails", this);
    ShowThumbnails1->setObjectName("ShowThumbnails1");
    ShowThumbnails1->setCheckable(true);
    ShowThumbnails1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    ShowThumbnails1->setShortcutContext(Qt::WindowShortcut);
    // In the Functions menu after Preview Image.
    AddToFunctionsAfter(ui_->PreviewImage1, ShowThumbnails1);
    connect(ShowThumbnails1, &QAction::triggered, this, &TMainFrm::ShowThumbnails1Click);
}

void TMainFrm::ShowThumbnails1Click(bool checked) {
    TListBox* list = ui_->ListBox;
    if (checked && !thumbnailGrid_) {
        thumbnailGrid_ = new TThumbnailGrid(list, list->parentWidget());
        thumbnailGrid_->LineWasCut = [this](const std::string& line) { return CutLines.count(line) > 0; };
        thumbnailGrid_->OtherDisk = [this](const std::string& line) {
            return ui_->ListBox->Items().DriveVolumes().Refusal(line);
        };
        connect(thumbnailGrid_, &TThumbnailGrid::DblClick, this, &TMainFrm::ListBoxDblClick);
        PlaceView(thumbnailGrid_);
    }
    if (!thumbnailGrid_) return;
    // One view at a time: the grid takes the details' place too.
    if (checked && ShowDetails1->isChecked()) ShowDetails1Click(false);
    ShowThumbnails1->setChecked(checked);
    ShowInListPlace(thumbnailGrid_, checked);
}

void TMainFrm::PlaceView(QAbstractItemView* view) {
    TListBox* list = ui_->ListBox;
    view->hide();
    if (auto* layout = qobject_cast<QBoxLayout*>(list->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(list) + 1, view, 1);
    // The list's context menu, its keys (Enter, Delete, Ctrl+C, ...) and its drags.
    fileCommands_->Attach(view);
    if (Searching()) view->viewport()->setCursor(Qt::BusyCursor);
}

void TMainFrm::ShowInListPlace(QAbstractItemView* view, bool shown) {
    QAbstractItemView* list = ui_->ListBox;
    QAbstractItemView* now = shown ? view : list;
    now->show();
    (shown ? list : view)->hide();
    // The current line stays current and comes into view.
    if (now->currentIndex().isValid()) now->scrollTo(now->currentIndex());
    now->setFocus();
}

}  // namespace Morvenic
