#pragma once
// Morvenic's main window: the result list, the toolbar, the drive selector and the menu.
// Its handlers live in files by subject: Umorvenic.cpp (start-up, layout, search, help,
// about, exit), Umorvenic_viewer.cpp (view, erase, viewer set-up), Umorvenic_logs.cpp (save,
// open, delete log), Umorvenic_print.cpp (print), Umorvenic_preview.cpp (the preview window).
#include <QMainWindow>
#include <set>
#include <string>

#include "platform/ui/FileDialogs.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolButton;
class QWidget;

namespace platform { class TPrintDialog; }

namespace Morvenic {

class TListBox;
class TDrvComboBox;
class TDelDialog;
class TAboutBox;
class TViewerDlg;
class TPreviewWindow;

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Parts in their declared order.
    TListBox* ListBox = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton* ExitBtn = nullptr;
    QToolButton* SearchBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* OpenBtn = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* Functions1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* SearchforImageFiles1 = nullptr;
    QAction* SaveSearchResults = nullptr;
    QAction* OpenSearchLogFile1 = nullptr;
    QAction* PrintLogFile1 = nullptr;
    QAction* N2 = nullptr;
    QAction* DeleteLogFile1 = nullptr;
    QAction* N3 = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* About1 = nullptr;
    platform::TPrintDialog* PrintDialog = nullptr;
    platform::TFileDialog SaveDialog;
    platform::TFileDialog OpenDialog;
    QToolButton* BinLogbtn = nullptr;
    QAction* ConfigureExternalViewer1 = nullptr;
    QAction* N1 = nullptr;
    QToolButton* ViewBtn = nullptr;
    QToolButton* EraseBtn = nullptr;
    QAction* ViewImageFile = nullptr;
    QAction* EraseImageFile = nullptr;
    QAction* HelpItem = nullptr;
    TDrvComboBox* DrvComboBox = nullptr;
    // "Preview Image" (F3, checked while the preview window is shown) and its window,
    // made at the first use.
    QAction* PreviewImage1 = nullptr;
    TPreviewWindow* PreviewWindow = nullptr;

    // The six result commands, enabled or disabled together, in this order: ViewBtn,
    // ViewImageFile, EraseBtn, EraseImageFile, SaveBtn, SaveSearchResults.
    void SetResultCommandsEnabled(bool enabled);

private:
    // SearchBtnClick's body from the hourglass to the summary line or the message.
    void RunSearch();
    // The bodies of SaveBtnClick and OpenBtnClick, which may raise.
    void SaveLog();
    void OpenLog();
    // The preview menu item's settings and its connection.
    void SetUpPreview();
    // The lines of the opened log that were cut to 255 characters: they are listed, but View
    // and Erase refuse them (a cut path names another file, or none). Forgotten when the
    // list is next emptied.
    std::set<std::string> CutLines;
    bool RefusedAsCut(const std::string& line) const;

public slots:
    void FormCreate();
    void ExitBtnClick();
    void Exit1Click();
    void SearchBtnClick();               // Umorvenic.cpp
    void SearchforImageFiles1Click();
    void ViewBtnClick();                 // Umorvenic_viewer.cpp
    void ViewImageFileClick();
    void ListBoxDblClick();
    void EraseBtnClick();
    void EraseImageFileClick();
    void ConfigureExternalViewer1Click();
    void PreviewImage1Click(bool checked);  // Umorvenic_preview.cpp
    void SaveBtnClick();                 // Umorvenic_logs.cpp
    void SaveSearchResultsClick();
    void OpenBtnClick();
    void OpenSearchLogFile1Click();
    void BinLogbtnClick();
    void DeleteLogFile1Click();
    void PrintBtnClick();                // Umorvenic_print.cpp
    void PrintLogFile1Click();
    void HelpItemClick();
    void About1Click();
    void DrvComboBoxDropDown();
};

// The four windows, created in this order at start and living for the run.
extern TMainFrm* MainFrm;
extern TDelDialog* DelDialog;
extern TAboutBox* AboutBox;
extern TViewerDlg* ViewerDlg;

// Program start after the application object: title, help file, the four windows.
void CreateForms();
// Releases the four windows (tests create and release them per case).
void DestroyForms();

}  // namespace Morvenic
