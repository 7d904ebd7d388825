#pragma once
// Morvenic's main window: the result list, the toolbar, the drive selector and the menu.
// Its handlers live in files by subject: Umorvenic.cpp (start-up, layout, search, help,
// about, exit), Umorvenic_viewer.cpp (view, erase, viewer set-up), Umorvenic_logs.cpp (save,
// open, delete log), Umorvenic_print.cpp (print).
#include <QMainWindow>

#include <chrono>
#include <exception>
#include <memory>

#include "platform/ui/FileDialogs.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QShortcut;
class QTimer;
class QToolButton;
class QWidget;

namespace platform { class TPrintDialog; }

namespace Morvenic {

class TListBox;
class TDrvComboBox;
class TDelDialog;
class TAboutBox;
class TViewerDlg;
class TSearch;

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

    // Under the list: the search's progress, then what it read and what it could not read
    // (those folders and names in its tooltip).
    QLabel* StatusLine = nullptr;

    // The six result commands, enabled or disabled together, in this order: ViewBtn,
    // ViewImageFile, EraseBtn, EraseImageFile, SaveBtn, SaveSearchResults.
    void SetResultCommandsEnabled(bool enabled);

    // True while a search runs: its walk goes on and the window stays live meanwhile.
    bool Searching() const;

signals:
    // The search's walk is over (finished, stopped, failed, or the window closed).
    void SearchEnded();

protected:
    // Closing the window during a search stops the walk first; nothing is asked.
    void closeEvent(QCloseEvent* event) override;

private:
    // SearchBtnClick's body from the start of the walk to the summary line or the message.
    void RunSearch();
    // Ends the running walk early (the Stop button, its menu item and Esc).
    void StopSearch();
    // The window's face while a search runs: Search becomes Stop, the commands that would act
    // on the list or the drive are off, the list shows the busy cursor.
    void SetSearchRunning(bool running);
    // The timer's work: lines handed over go into the list (in order among themselves, so
    // that the end only merges), and the status line is refreshed.
    void SearchTick();
    void SearchWalkEnded(unsigned generation);
    void ShowSearchResult();

    std::unique_ptr<TSearch> search_;
    QTimer* searchTimer_ = nullptr;
    QShortcut* stopKey_ = nullptr;
    std::exception_ptr searchError_;  // the list's refusal during the walk
    unsigned searchGeneration_ = 0;
    std::chrono::steady_clock::time_point statusShown_{};
    bool walkEnded_ = false;
    bool closing_ = false;
    // The bodies of SaveBtnClick and OpenBtnClick, which may raise.
    void SaveLog();
    void OpenLog();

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
