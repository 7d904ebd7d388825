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

    // The names of the working folder's ordinary files at start, sorted without regard to case.
    std::vector<std::string> FileListBox;
    // The working folder at start, as a full DOS path: the copy's source.
    std::string DirListBox;
    std::unique_ptr<TCCopyBoxDlg> CCopyDlg;
    platform::TDdeClientConv DdeClient;
    // The Program Manager command lines of the run, sent as one request.
    std::vector<std::string> MemoLines;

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
    void EnterFinishedState(const std::string& text);

    std::unique_ptr<Ui::TMainFrm> ui;  // the form's controls, by their names
    bool running_ = false;
    bool finished_ = false;
    bool closeAfterRun_ = false;
    bool centred_ = false;
};

extern TMainFrm* MainFrm;

// The glyphs of the bitmap button kinds.
enum class TBitBtnKind { bkOK, bkCancel, bkIgnore };
QIcon BitBtnGlyph(TBitBtnKind kind);

// True when `target` is a regular file of the size of `source` (a regular file too): the
// program file is registered only then.
bool CopiedWhole(const std::string& source, const std::string& target);

// The text of the finished state: "Installation Complete" when every file was copied and the
// program is there to be registered; otherwise what happened, as "Installation incomplete:
// 1 of 2 files copied.", "Installation stopped: 1 of 2 files copied." or, when every file
// came but the program was not among them, "Installation incomplete: program file not found."
inline constexpr const char* kInstallCompleteText = "Installation Complete";
// A file the user chose to keep at the overwrite question counts as in place.
std::string FinishedText(const TCopyResult& copy, bool programWhole);
// The text of the finished state when Program Manager refused the group for a reason it
// gave (and the installer showed).
inline constexpr const char* kGroupRefusedText = "Installation incomplete: no program group made.";

// The message of every failed installation run.
inline constexpr const char* kInstallFailedText =
    "Directory already exists. Installation cancelled.";

}  // namespace Brevanor
