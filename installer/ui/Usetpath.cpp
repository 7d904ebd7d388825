#include "installer/ui/Usetpath.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "installer/ui/Uinstall.h"
#include "platform/ui/DriveComboBox.h"
#include "ui_Usetpath.h"

namespace Brevanor {

TSetPathDlg* SetPathDlg = nullptr;

TSetPathDlg::TSetPathDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TSetPathDlg>()) {
    ui->setupUi(this);
    OKBtn = ui->OKBtn;
    Bevel1 = ui->Bevel1;
    DriveComboBox = ui->DriveComboBox;
    Label1 = ui->Label1;
    Label2 = ui->Label2;

    setFixedSize(186, 142);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
    OKBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkOK));
    OKBtn->setDefault(true);
    setTabOrder(OKBtn, DriveComboBox);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // A stick plugged in after the start shows up when the list drops down; the drive
    // chosen so far stays chosen.
    connect(DriveComboBox, &platform::TDriveComboBox::DropDown, DriveComboBox,
            &platform::TDriveComboBox::RebuildKeepingDrive);
}

TSetPathDlg::~TSetPathDlg() {
    if (SetPathDlg == this) SetPathDlg = nullptr;
}

char TSetPathDlg::ChosenDrive() const { return DriveComboBox->SelectedDrive(); }

void TSetPathDlg::showEvent(QShowEvent* e) {
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    OKBtn->setFocus();
    QDialog::showEvent(e);
}

}  // namespace Brevanor
