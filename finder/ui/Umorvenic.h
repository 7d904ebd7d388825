#pragma once
// Morvenic's main window: the result list, the toolbar, the drive selector and the menu.
// Its handlers live in files by subject: Umorvenic.cpp (start-up, layout, search, help,
// about, exit), Umorvenic_viewer.cpp (view, erase, viewer set-up), Umorvenic_logs.cpp (save,
// open, delete log), Umorvenic_print.cpp (print), Umorvenic_preview.cpp (the preview window),
// Umorvenic_thumbs.cpp (the grid of thumbnails).
#include <QMainWindow>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <string>

#include "finder/core/Search.h"
#include "platform/ui/FileDialogs.h"

class QAbstractItemView;
class QAction;
class QLabel;
class QShortcut;
class QTimer;
class QWidget;

namespace platform { class TPrintDialog; }
namespace Ui { class TMainFrm; }

namespace Morvenic {

class TListBox;
class TDrvComboBox;
class TDelDialog;
class TAboutBox;
class TViewerDlg;
class TPreviewWindow;
class TSearchRun;
struct TSearchOutcome;
class TThumbnailGrid;
class TFileCommands;
class TDupDialog;

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // The result list, for tests and benchmarks (the window's own handlers use the form's
    // control directly); they reach the other parts of the form by object name (findChild).
    TListBox& List();
    // The log dialogs' settings (title, filter; the rest is set by each command).
    platform::TFileDialog& SaveDialog() { return saveDialog_; }
    platform::TFileDialog& OpenDialog() { return openDialog_; }

    // The six result commands, enabled or disabled together, in this order: ViewBtn,
    // ViewImageFile, EraseBtn, EraseImageFile, SaveBtn, SaveSearchResults.
    void SetResultCommandsEnabled(bool enabled);

    // True while a search runs: its walk goes on and the window stays live meanwhile.
    bool Searching() const;

    // The Search Options in use: read from the settings file at start and after OK.
    const TSearchOptions& SearchOptions() const { return searchOptions_; }

signals:
    // The search is over (finished, stopped, failed, or the window closed), its summary
    // line written or its message shown.
    void SearchEnded();
    // Export List's file is written (or its error shown).
    void ExportEnded();

protected:
    // Closing the window during a search stops the walk first; nothing is asked.
    void closeEvent(QCloseEvent* event) override;

private:
    // The form: the parts in their declared order (ListBox, Panel1, the toolbar buttons, the
    // menu and its items, DrvComboBox), and "Preview Image" (PreviewImage1, F3, checked while
    // the preview window is shown).
    std::unique_ptr<Ui::TMainFrm> ui_;
    // Non-visual parts: the print set-up dialog (made at the first print) and the log dialogs.
    platform::TPrintDialog* printDialog_ = nullptr;
    platform::TFileDialog saveDialog_;
    platform::TFileDialog openDialog_;
    // The preview pane, made at the first use of Preview Image.
    TPreviewWindow* previewWindow_ = nullptr;
    // Open, Show in Folder, Copy, Move to Trash: the list's context menu and keys.
    TFileCommands* fileCommands_ = nullptr;
    // The duplicate finder's window, made at its first use.
    TDupDialog* dupDialog_ = nullptr;
    // Under the list: the search's progress, then what it read and what it could not read
    // (those folders and names in its tooltip).
    QLabel* StatusLine = nullptr;

    // SearchBtnClick's body: the list emptied, the globals set, the run of `folder` (a drive's
    // root, or one folder on it, ending in "\") started.
    void RunSearch(const std::string& folder);
    // The host folder the folder dialog starts in: the last one searched, else the home.
    std::string lastFolder_;
    // The run's end: the status line, the window's face back, the six result commands
    // enabled, then the summary line, the message or the error (a guarded slot).
    void SearchFinished(const TSearchOutcome& outcome);
    // Ends the running walk early (the Stop button, its menu item and Esc).
    void StopSearch();
    // The window's face while a search runs: Search becomes Stop, the commands that would act
    // on the list or the drive are off, the list shows the busy cursor.
    void SetSearchRunning(bool running);
    // The status line while the walk goes on.
    void SearchTick();
    void ShowSearchResult();
    // The line under the list after a search: the search's words, then how many files are
    // listed once lines have left the list (Move to Trash) or a file was erased, then how many
    // of them the filter shows.
    void ShowListedCount();
    QString searchStatus_;  // what ShowSearchResult said; empty once the list is another's
    int listedAtEnd_ = 0;   // the lines the search left
    bool listedSaid_ = false;
    // The filter bar above the list (Show Filter Bar, Ctrl+F) and Export List; both in
    // Umorvenic_filter.cpp.
    void SetUpFilter();
    // Puts `item` in the Functions menu after `anchor` (at its end without `anchor`).
    void AddToFunctionsAfter(QAction* anchor, QAction* item);
    class TFilterBar* filterBar_ = nullptr;
    QAction* ShowFilter1 = nullptr;
    QAction* ExportList1 = nullptr;
    platform::TFileDialog exportDialog_;
    // The export running: its records made by background jobs while the window stays live,
    // written as they come and put in place at the end. Export List is off meanwhile.
    struct TExportRun;
    std::shared_ptr<TExportRun> export_;
    void ExportTaken();
    void EndExport();

    TSearchOptions searchOptions_;
    // The running search, owned by the window; released once it has ended.
    std::unique_ptr<TSearchRun> run_;
    QShortcut* stopKey_ = nullptr;
    std::chrono::steady_clock::time_point statusShown_{};
    // When the running search started: a click on Stop sooner than a double click's interval
    // after it is the double click's second click on Search, and is ignored.
    std::chrono::steady_clock::time_point searchStarted_{};
    // The preview menu item's connection.
    void SetUpPreview();
    // The pane's side (or floating place) and width from the settings file; showing it; and
    // keeping where the user put it.
    void PlacePreview();
    void ShowPreview();
    void SavePreviewPlace();
    int previewWidth_ = 0;
    // Show Thumbnails (ShowThumbnails1, Ctrl+T, checked while the grid is shown) and the
    // grid of thumbnails (ThumbnailGrid, made at its first use) in the list's place.
    void SetUpThumbnails();
    QAction* ShowThumbnails1 = nullptr;
    TThumbnailGrid* thumbnailGrid_ = nullptr;
    // Show Details (ShowDetails1, checked while the details are shown; one choice with Show
    // Thumbnails among the list, the grid and the details) and the details (DetailsView,
    // made at its first use) in the list's place: Umorvenic_details.cpp.
    void SetUpDetails();
    QAction* ShowDetails1 = nullptr;
    class TDetailsView* detailsView_ = nullptr;
    // The lines of the opened log that were cut to 255 characters: they are listed, but View
    // and Erase refuse them (a cut path names another file, or none). Forgotten when the
    // list is next emptied.
    std::set<std::string> CutLines;
    bool RefusedAsCut(const std::string& line) const;
    // A line whose drive letter now stands for another disk than the one it was found on:
    // says so and is true.
    bool RefusedAsOtherDisk(const std::string& line) const;

public slots:
    // Search, Save, Open and Print may raise: their buttons are connected as guarded slots
    // (a direct call gets the error).
    void FormCreate();
    void ExitBtnClick();
    void Exit1Click();
    void SearchBtnClick();               // Umorvenic.cpp
    void SearchforImageFiles1Click();
    // Search Folder: the desktop's folder dialog, then the search of that folder alone.
    void SearchFolder1Click();
    void ViewBtnClick();                 // Umorvenic_viewer.cpp
    void ViewImageFileClick();
    void ListBoxDblClick();
    void EraseBtnClick();
    void EraseImageFileClick();
    void ConfigureExternalViewer1Click();
    void SearchOptions1Click();          // Umorvenic.cpp
    void PreviewImage1Click(bool checked);  // Umorvenic_preview.cpp
    void ShowThumbnails1Click(bool checked);  // Umorvenic_thumbs.cpp
    void ShowDetails1Click(bool checked);     // Umorvenic_details.cpp
    // A view over the list's lines put after the list, hidden, with the list's file commands
    // (Umorvenic_thumbs.cpp); then `view` or the list shown in the other's place.
    void PlaceView(QAbstractItemView* view);
    void ShowInListPlace(QAbstractItemView* view, bool shown);
    void SaveBtnClick();                 // Umorvenic_logs.cpp
    void SaveSearchResultsClick();
    void OpenBtnClick();
    void OpenSearchLogFile1Click();
    void BinLogbtnClick();
    void DeleteLogFile1Click();
    void FindDuplicates1Click();         // Umorvenic_duplicates.cpp
    // The lines shown, as CSV, in a file the save dialog names (Umorvenic_filter.cpp).
    void ExportList1Click();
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
