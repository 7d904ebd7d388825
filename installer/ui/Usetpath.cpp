/*
 * Shows a small fixed-size window with a drive selector and an OK button, and reports the drive
 * picked there. The selector itself holds the choice, so ChosenDrive still answers after the
 * window has closed, for as long as the dialog object lives. Every showing centres the window
 * again and puts the focus back on OK.
 */
#include "installer/ui/Usetpath.h"

#include <QPushButton>

#include "installer/ui/Uinstall.h"
#include "platform/ui/ShowWindow.h"
#include "platform/ui/DriveComboBox.h"
#include "ui_Usetpath.h"

namespace Brevanor {

TSetPathDlg* SetPathDlg = nullptr;

TSetPathDlg::TSetPathDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TSetPathDlg>()) {
    ui->setupUi(this);

    setFixedSize(186, 142);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
    ui->OKBtn->setIcon(BitBtnGlyph(TBitBtnKind::bkOK));
    ui->OKBtn->setDefault(true);
    setTabOrder(ui->OKBtn, ui->DriveComboBox);
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // A stick plugged in after the start shows up when the list drops down; the drive
    // chosen so far stays chosen.
    connect(ui->DriveComboBox, &platform::TDriveComboBox::DropDown, ui->DriveComboBox,
            &platform::TDriveComboBox::RebuildKeepingDrive);
}

TSetPathDlg::~TSetPathDlg() {
    // Cleared only when it points to this very dialog, so destroying another instance leaves the
    // shared pointer alone.
    if (SetPathDlg == this) SetPathDlg = nullptr;
}

char TSetPathDlg::ChosenDrive() const { return ui->DriveComboBox->SelectedDrive(); }

void TSetPathDlg::showEvent(QShowEvent* e) {
    platform::CentreOnScreen(this);
    ui->OKBtn->setFocus();
    QDialog::showEvent(e);
}

}  // namespace Brevanor
