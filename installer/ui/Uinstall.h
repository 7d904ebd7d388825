#pragma once
// Brevanor's main window: the installer state, INSTALL.INF, the files to install, the
// choice of the target drive, and the installation run with its program group.
#include <QDialog>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

#include "installer/core/CCopydlg.h"
#include "platform/core/Dde.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Brevanor {

namespace Ui {
class TMainFrm;
}

class TMainFrm : public QDialog {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate.
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Installer state, one per program run.
    std::string DrivePath;
    std::string DirName;
    std::string GroupName;
    std::string AppliName;

    QLabel* AppliLabel;
    QLabel* Label2;
    QFrame* Bevel1;
    QPushButton* ContBtn;
    QPushButton* CancelBtn;
    QLabel* TextLbl2;
    QLineEdit* DirNameEd;
    QLabel* TextLbl3;
    QLabel* TextLbl1;
    QLabel* DriveLbl;
    QLabel* Label7;
    QPushButton* SetPathBtn;
    // The names of the working folder's ordinary files at start, sorted without regard to case.
    std::vector<std::string> FileListBox;
    // The working folder at start, as a full DOS path: the copy's source.
    std::string DirListBox;
    std::unique_ptr<TCCopyBoxDlg> CCopyDlg;
    QLabel* Image1;
    QFrame* Bevel2;
    platform::TDdeClientConv DdeClient;
    // The Program Manager command lines of the run (shown one per line in the hidden Memo).
    QPlainTextEdit* Memo;
    std::vector<std::string> MemoLines;
    QLabel* TextLbl4;

    bool Running() const { return running_; }
    bool Finished() const { return finished_; }

public slots:
    void CancelBtnClick();
    void FormCreate();
    void ContBtnClick();
    void SetPathBtnClick();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ShowDrive();
    void SetButtonsEnabled(bool enabled);
    void EnterFinishedState();

    std::unique_ptr<Ui::TMainFrm> ui;
    bool running_ = false;
    bool finished_ = false;
    bool closeAfterRun_ = false;
    bool centred_ = false;
};

extern TMainFrm* MainFrm;

// The glyphs of the bitmap button kinds.
enum class TBitBtnKind { bkOK, bkCancel, bkIgnore };
QIcon BitBtnGlyph(TBitBtnKind kind);

// The message of every failed installation run.
inline constexpr const char* kInstallFailedText =
    "Directory already exists. Installation cancelled.";

}  // namespace Brevanor
