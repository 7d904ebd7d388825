#pragma once
// The "Installation Path" dialog: the drive to install to. Created once at start and reused,
// so that its drive selector keeps the choice from one showing to the next.
#include <QDialog>
#include <memory>

namespace Brevanor {

namespace Ui {
class TSetPathDlg;
}

class TSetPathDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetPathDlg(QWidget* parent = nullptr);
    ~TSetPathDlg() override;

    // The letter of the drive chosen, as the selector reports it (lower case).
    char ChosenDrive() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::TSetPathDlg> ui;  // the form's controls, by their names
};

extern TSetPathDlg* SetPathDlg;

}  // namespace Brevanor
