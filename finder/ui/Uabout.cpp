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
    big.setPixelSize(48);
    big.setBold(true);
    big.setItalic(true);
    ui_->ProductName->setFont(big);
    // Colours from the palette, so that the box reads under a dark theme too: the name in the
    // palette's link colour (blue in a light one), the other lines in its text colour.
    ui_->ProductName->setForegroundRole(QPalette::Link);
    QFont small("MS Sans Serif");
    small.setPixelSize(11);
    small.setBold(true);
    // No contact line: there is no address to give.
    for (QLabel* l : {ui_->Version, ui_->Copyright}) l->setFont(small);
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
