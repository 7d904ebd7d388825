#include "finder/ui/Uabout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "ui_Uabout.h"

namespace Morvenic {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
    ui_->setupUi(this);
    setObjectName("AboutBox");
    // A dialog frame with only the system-menu icon, on top of other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(298, 213);
    setModal(false);

    Panel1 = ui_->Panel1;
    ProductName = ui_->ProductName;
    Version = ui_->Version;
    Copyright = ui_->Copyright;
    Label1 = ui_->Label1;
    OKButton = ui_->OKButton;

    QFont big("Lucida Handwriting");
    big.setPixelSize(48);
    big.setBold(true);
    big.setItalic(true);
    ProductName->setFont(big);
    ProductName->setStyleSheet("color: blue;");
    QFont small("MS Sans Serif");
    small.setPixelSize(11);
    small.setBold(true);
    for (QLabel* l : {Version, Copyright, Label1}) {
        l->setFont(small);
        l->setStyleSheet("color: black;");
    }
    OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::OKButtonClick() { close(); }

void TAboutBox::showEvent(QShowEvent* event) {
    // Centred on the screen each time it opens, with OK focused.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    OKButton->setFocus();
    QDialog::showEvent(event);
}

}  // namespace Morvenic
