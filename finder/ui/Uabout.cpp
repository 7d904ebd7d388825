/*
 * Builds a small fixed-size, non-modal About window from its form, then sets fonts, colours and
 * the OK icon in code. Closing it hides the window without destroying it, so the same object can
 * be shown again, and each showing recentres it and returns the focus to OK.
 */
#include "finder/ui/Uabout.h"

#include <QStyle>

#include "ui_Uabout.h"
#include "platform/ui/ShowWindow.h"

namespace Morvenic {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
    ui_->setupUi(this);
    setObjectName("AboutBox");
    // A dialog frame with only the system-menu icon, on top of other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(298, 213);
    setModal(false);

    QFont big("Lucida Handwriting");
    // Sizes in pixels, not points, keep the text the same height whatever the screen's dots per
    // inch, matching the fixed window size.
    big.setPixelSize(48);
    big.setBold(true);
    big.setItalic(true);
    ui_->ProductName->setFont(big);
    ui_->ProductName->setStyleSheet("color: blue;");
    QFont small("MS Sans Serif");
    small.setPixelSize(11);
    small.setBold(true);
    for (QLabel* l : {ui_->Version, ui_->Copyright, ui_->Label1}) {
        l->setFont(small);
        l->setStyleSheet("color: black;");
    }
    ui_->OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(ui_->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

// Defined here because unique_ptr needs the complete form class to delete it, and the header only
// declares that class.
TAboutBox::~TAboutBox() = default;

void TAboutBox::OKButtonClick() { close(); }

void TAboutBox::showEvent(QShowEvent* event) {
    // Centred on the screen each time it opens, with OK focused.
    platform::CentreOnScreen(this);
    ui_->OKButton->setFocus();
    QDialog::showEvent(event);
}

}  // namespace Morvenic
