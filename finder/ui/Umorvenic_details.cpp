// The main window's details command: Show Details puts the details in the list's place and
// back; the list, the grid and the details are one choice of three views over the same
// lines, selection and current line, with the same file commands.
#include <QAction>
#include <QBoxLayout>
#include <QMenu>

#include "finder/ui/DetailsView.h"
#include "finder/ui/FileActions.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/ThumbnailGrid.h"
#include "finder/ui/Umorvenic.h"
#include "ui_Umorvenic.h"

namespace Morvenic {

void TMainFrm::SetUpDetails() {
    ShowDetails1 = new QAction("Sho&w Details", this);
    ShowDetails1->setObjectName("ShowDetails1");
    ShowDetails1->setCheckable(true);
    // In the Functions menu after Show Thumbnails.
    AddToFunctionsAfter(ShowThumbnails1, ShowDetails1);
    connect(ShowDetails1, &QAction::triggered, this, &TMainFrm::ShowDetails1Click);
}

void TMainFrm::ShowDetails1Click(bool checked) {
    TListBox* list = ui_->ListBox;
    if (checked && !detailsView_) {
        detailsView_ = new TDetailsView(list, list->parentWidget());
        connect(detailsView_, &TDetailsView::DblClick, this, &TMainFrm::ListBoxDblClick);
        PlaceView(detailsView_);
    }
    if (!detailsView_) return;
    // One view at a time: the details take the grid's place too.
    if (checked && ShowThumbnails1->isChecked()) ShowThumbnails1Click(false);
    ShowDetails1->setChecked(checked);
    detailsView_->SetShown(checked);
    ShowInListPlace(detailsView_, checked);
}

}  // namespace Morvenic
