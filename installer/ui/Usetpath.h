#pragma once
// The "Installation Path" dialog: the drive to install to. Created once at start and reused,
// so that its drive selector keeps the choice from one showing to the next.
#include <QDialog>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;

namespace platform {
class TDriveComboBox;
}

namespace Brevanor {

namespace Ui {
class TSetPathDlg;
}

class TSetPathDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetPathDlg(QWidget* parent = nullptr);
    ~TSetPathDlg() override;

    QPushButton* OKBtn;
    QFrame* Bevel1;
    platform::TDriveComboBox* DriveComboBox;
    QLabel* Label1;
    QLabel* Label2;

    // The letter of the drive chosen, as the selector reports it (lower case).
    char ChosenDrive() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::TSetPathDlg> ui;
};

extern TSetPathDlg* SetPathDlg;

}  // namespace Brevanor
