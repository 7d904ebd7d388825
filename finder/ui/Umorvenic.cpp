// The main window: layout, start-up (FormCreate), the search, exit, help, about, the drive
// selector's drop-down and the routing of the menu items to the toolbar buttons.
#include "finder/ui/Umorvenic.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStatusBar>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>

#include <cctype>
#include <exception>
#include <optional>

#include "finder/ui/Drvcombo.h"
#include "finder/ui/FileActions.h"
#include "finder/ui/DetailsView.h"
#include "finder/ui/FilterBar.h"
#include "finder/core/Globals.h"
#include "finder/ui/ListBox.h"
#include "finder/core/ListLine.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "finder/ui/SearchRun.h"
#include "finder/core/ViewerSetting.h"
#include "finder/ui/ThumbnailGrid.h"
#include "finder/ui/Uabout.h"
#include "finder/ui/Uoptions.h"
#include "platform/ui/Application.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/FindFile.h"
#include "platform/ui/Help.h"
#include "platform/core/MessageBox.h"
#include "platform/core/XdgDirs.h"
#include "ui_Umorvenic.h"

static void InitFinderResources() { Q_INIT_RESOURCE(finder); }

namespace Morvenic {

namespace {

// A picture button's faces: the normal one and, where it has one, the disabled one.
QIcon ButtonIcon(const char* name, bool withDisabled = true) {
    QIcon icon;
    icon.addPixmap(QPixmap(QString(":/icons/%1.xpm").arg(name)), QIcon::Normal);
    if (withDisabled)
        icon.addPixmap(QPixmap(QString(":/icons/%1_disabled.xpm").arg(name)), QIcon::Disabled);
    return icon;
}

// The program's icon at every size the build rendered from its drawing.
QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/appicon/morvenic-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TMainFrm>()) {
    InitFinderResources();
    ui_->setupUi(this);
    setObjectName("MainFrm");
    setWindowIcon(ProgramIcon());
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    // Restored bounds (the form holds the size only); the window opens maximized
    // (CreateForms shows it so).
    setGeometry(QRect(QPoint(200, 99), size()));

    ui_->ExitBtn->setIcon(ButtonIcon("exit"));
    ui_->SearchBtn->setIcon(ButtonIcon("search"));
    ui_->ViewBtn->setIcon(ButtonIcon("view"));
    ui_->EraseBtn->setIcon(ButtonIcon("erase", false));
    ui_->PrintBtn->setIcon(ButtonIcon("print"));
    ui_->SaveBtn->setIcon(ButtonIcon("save"));
    ui_->OpenBtn->setIcon(ButtonIcon("open"));
    ui_->BinLogbtn->setIcon(ButtonIcon("binlog"));
    // The selector is as high as its style makes it.
    ui_->DrvComboBox->resize(ui_->DrvComboBox->width(), ui_->DrvComboBox->sizeHint().height());

    saveDialog_.DialogMode = platform::TFileDialog::Mode::Save;
    saveDialog_.Title = "Save Log File As..";
    saveDialog_.Filter = "Search Results Log|*.LOG";
    openDialog_.DialogMode = platform::TFileDialog::Mode::Open;
    openDialog_.Title = "Open Log File";
    openDialog_.Filter = "Search Results Log|*.LOG";

    connect(ui_->ExitBtn, &QToolButton::clicked, this, &TMainFrm::ExitBtnClick);
    connect(ui_->SearchBtn, &QToolButton::clicked, this, platform::GuardedSlot(this, &TMainFrm::SearchBtnClick));
    connect(ui_->ViewBtn, &QToolButton::clicked, this, &TMainFrm::ViewBtnClick);
    connect(ui_->EraseBtn, &QToolButton::clicked, this, &TMainFrm::EraseBtnClick);
    connect(ui_->PrintBtn, &QToolButton::clicked, this, platform::GuardedSlot(this, &TMainFrm::PrintBtnClick));
    connect(ui_->SaveBtn, &QToolButton::clicked, this, platform::GuardedSlot(this, &TMainFrm::SaveBtnClick));
    connect(ui_->OpenBtn, &QToolButton::clicked, this, platform::GuardedSlot(this, &TMainFrm::OpenBtnClick));
    connect(ui_->BinLogbtn, &QToolButton::clicked, this, &TMainFrm::BinLogbtnClick);
    connect(ui_->DrvComboBox, &TDrvComboBox::DropDown, this, &TMainFrm::DrvComboBoxDropDown);
    connect(ui_->ListBox, &TListBox::DblClick, this, &TMainFrm::ListBoxDblClick);

    connect(ui_->SearchforImageFiles1, &QAction::triggered, this, &TMainFrm::SearchforImageFiles1Click);
    connect(ui_->SearchFolder1, &QAction::triggered, this, platform::GuardedSlot(this, &TMainFrm::SearchFolder1Click));
    connect(ui_->ViewImageFile, &QAction::triggered, this, &TMainFrm::ViewImageFileClick);
    connect(ui_->EraseImageFile, &QAction::triggered, this, &TMainFrm::EraseImageFileClick);
    connect(ui_->PrintLogFile1, &QAction::triggered, this, &TMainFrm::PrintLogFile1Click);
    connect(ui_->SaveSearchResults, &QAction::triggered, this, &TMainFrm::SaveSearchResultsClick);
    connect(ui_->OpenSearchLogFile1, &QAction::triggered, this, &TMainFrm::OpenSearchLogFile1Click);
    connect(ui_->DeleteLogFile1, &QAction::triggered, this, &TMainFrm::DeleteLogFile1Click);
    connect(ui_->FindDuplicates1, &QAction::triggered, this, &TMainFrm::FindDuplicates1Click);
    connect(ui_->ConfigureExternalViewer1, &QAction::triggered, this, &TMainFrm::ConfigureExternalViewer1Click);
    connect(ui_->SearchOptions1, &QAction::triggered, this, &TMainFrm::SearchOptions1Click);
    connect(ui_->Exit1, &QAction::triggered, this, &TMainFrm::Exit1Click);
    connect(ui_->HelpItem, &QAction::triggered, this, &TMainFrm::HelpItemClick);
    connect(ui_->About1, &QAction::triggered, this, &TMainFrm::About1Click);
    SetUpPreview();
    SetUpThumbnails();
    SetUpFilter();
    SetUpDetails();

    // The desktop's commands on the list's files: its context menu, keys and drags.
    fileCommands_ = new TFileCommands(ui_->ListBox, this);
    fileCommands_->LineWasCut = [this](const std::string& line) { return CutLines.count(line) > 0; };
    fileCommands_->SetViewCommands(ui_->ViewImageFile, ui_->EraseImageFile);
    // The marks of cut lines go with the lines: when the list is next emptied (a search, the
    // next log), not when lines merely leave it.
    connect(ui_->ListBox->model(), &QAbstractItemModel::modelReset, this, [this] {
        if (ui_->ListBox->Count() == 0) CutLines.clear();
    });

    StatusLine = new QLabel(this);
    StatusLine->setObjectName("StatusLine");
    StatusLine->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(StatusLine, 1);
    stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey_->setContext(Qt::WindowShortcut);
    stopKey_->setEnabled(false);
    connect(stopKey_, &QShortcut::activated, this, &TMainFrm::StopSearch);

    connect(ui_->ListBox->model(), &QAbstractItemModel::rowsRemoved, this, &TMainFrm::ShowListedCount);
    connect(ui_->ListBox->model(), &QAbstractItemModel::modelReset, this, &TMainFrm::ShowListedCount);

    ui_->ListBox->setFocus();

    // An error in FormCreate is shown by the general error report and the start goes on.
    platform::Guarded([this] { FormCreate(); });
    searchOptions_ = ReadSearchOptions();
}

TMainFrm::~TMainFrm() {
    // A walk still running is let go before the window it reports to; an export not yet
    // written leaves the earlier file as it was.
    run_.reset();
    export_.reset();
    // The grid goes before the list whose model and selection it shows.
    delete thumbnailGrid_;
    thumbnailGrid_ = nullptr;
    delete detailsView_;
    detailsView_ = nullptr;
}

void TMainFrm::FormCreate() {
    // The start-up folder with one trailing backslash, and the viewer command kept there
    // (Viewer.CFG, made anew, empty, when it cannot be read). Either raising ends FormCreate,
    // with no folder and no viewer.
    Finder().ProgramDir.clear();
    Finder().ViewerCommand.clear();
    Finder().ProgramDir = StartFolder();
    Finder().ViewerCommand = ReadViewerSetting(Finder().ProgramDir);

    ui_->ListBox->SetSorted(true);
}

TListBox& TMainFrm::List() { return *ui_->ListBox; }

void TMainFrm::AddToFunctionsAfter(QAction* anchor, QAction* item) {
    const QList<QAction*> items = ui_->Functions1->actions();
    const qsizetype at = items.indexOf(anchor);
    ui_->Functions1->insertAction(at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr, item);
}

void TMainFrm::SetResultCommandsEnabled(bool enabled) {
    ui_->ViewBtn->setEnabled(enabled);
    ui_->ViewImageFile->setEnabled(enabled);
    ui_->EraseBtn->setEnabled(enabled);
    ui_->EraseImageFile->setEnabled(enabled);
    ui_->SaveBtn->setEnabled(enabled);
    ui_->SaveSearchResults->setEnabled(enabled);
}

void TMainFrm::ExitBtnClick() { close(); }
void TMainFrm::Exit1Click() { close(); }

void TMainFrm::closeEvent(QCloseEvent* event) {
    if (run_) {
        // The search ends at once and without a word (a worker held up in a folder read is
        // left behind, so that the program can end); the close goes on.
        run_->Abandon();
        run_.reset();
        SetSearchRunning(false);
        SetResultCommandsEnabled(true);
        emit SearchEnded();
    }
    QMainWindow::closeEvent(event);
}

bool TMainFrm::Searching() const { return run_ != nullptr; }

void TMainFrm::SearchBtnClick() {
    // While a search runs the button is its Stop: a click ends the walk and never starts
    // another one. The second click of a double click on Search (within the desktop's
    // double-click interval of the start) is not a Stop: many users double-click toolbar
    // buttons. Esc and the menu item stop at once.
    if (run_) {
        const auto sinceStart = std::chrono::steady_clock::now() - searchStarted_;
        if (sinceStart >= std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()))
            StopSearch();
        return;
    }
    RunSearch(SearchRootPath(ui_->DrvComboBox->SelectedDrive()));
}

void TMainFrm::SearchFolder1Click() {
    if (run_) return;
    const std::string start = !lastFolder_.empty() ? lastFolder_ : platform::HomeDir();
    const std::optional<std::string> chosen = platform::ChooseFolder(this, "Search Folder", start);
    if (!chosen) return;
    const TSearchFolder folder = ResolveSearchFolder(*platform::TDriveTable::Current(), *chosen);
    if (!folder.Error.empty()) {
        std::string text = folder.Error;
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        platform::MessageDlg(text + (text.back() == '.' ? "" : "."), platform::TMsgKind::Error, platform::mbOK);
        return;
    }
    lastFolder_ = folder.Host;
    RunSearch(folder.Dos);
}

void TMainFrm::RunSearch(const std::string& folder) {
    TFinderState& state = Finder();
    searchStatus_.clear();
    listedSaid_ = false;
    ui_->ListBox->Clear();
    state.ImageCount = 0;
    state.RootPath = SearchRootPath(folder[0]);
    state.SearchFolder = folder;
    state.VolumeLabel.clear();
    state.VolumeLabel = SearchVolumeLabel(state.RootPath);

    // The walk runs on worker threads while this thread goes on handling the window's events
    // (repaint, resize, the menus, Stop); the run tells its end by a signal.
    TSearchArgs args;
    args.Path = folder;
    args.Options = searchOptions_;
    args.Drives = platform::TDriveTable::Current();
    // The disk the lines are found on: its letter may stand for another one later.
    ui_->ListBox->Items().SetDriveVolumes(platform::TDriveVolumes::Take(*args.Drives, state.RootPath.substr(0, 1)));
    try {
        run_ = std::make_unique<TSearchRun>(std::move(args), ui_->ListBox->Items(), this);
        connect(run_.get(), &TSearchRun::Progress, this, &TMainFrm::SearchTick);
        connect(run_.get(), &TSearchRun::Finished, this, platform::GuardedSlot(this, &TMainFrm::SearchFinished));
        SetSearchRunning(true);
        statusShown_ = {};
        searchStarted_ = std::chrono::steady_clock::now();
        run_->Start();
    } catch (...) {
        // The run could not even be set up (no memory, no descriptor): the search ends here.
        if (run_) run_->Abandon();
        run_.reset();
        SetSearchRunning(false);
        SetResultCommandsEnabled(true);
        emit SearchEnded();
        throw;
    }
}

void TMainFrm::SearchFinished(const TSearchOutcome& outcome) {
    // However the search ended, the window's face comes back and the result commands are
    // enabled, before any error reaches the general error report; SearchEnded comes last.
    struct AtEnd {
        TMainFrm* frm;
        ~AtEnd() { emit frm->SearchEnded(); }
    } atEnd{this};
    TFinderState& state = Finder();
    state.ImageCount = outcome.Count;
    ShowSearchResult();
    // The run is in the middle of telling its end: it goes once the signal is over.
    run_.release()->deleteLater();
    SetSearchRunning(false);
    SetResultCommandsEnabled(true);
    if (outcome.Error) std::rethrow_exception(outcome.Error);

    struct Listed {
        TMainFrm* frm;
        ~Listed() {
            frm->listedAtEnd_ = frm->ui_->ListBox->Count();
            if (frm->filterBar_ && frm->filterBar_->Active()) frm->ShowListedCount();
        }
    } listed{this};
    if (state.ImageCount > 0)
        ui_->ListBox->Add(outcome.Stopped
                              ? StoppedSummaryLine(state.ImageCount, state.RootPath, state.VolumeLabel, state.SearchFolder)
                              : SummaryLine(state.ImageCount, state.RootPath, state.VolumeLabel, state.SearchFolder));
    else if (!outcome.Stopped)
        platform::MessageDlg("No Image Files were found.", platform::TMsgKind::Information, platform::mbOK);
}

void TMainFrm::StopSearch() {
    if (!run_ || run_->Stopping()) return;
    run_->Stop();
    // Until the run has ended (a buffer's read, or the moment a worker held up in a read is
    // given) there is nothing to click.
    ui_->SearchBtn->setEnabled(false);
    ui_->SearchforImageFiles1->setEnabled(false);
    stopKey_->setEnabled(false);
    StatusLine->setText("Stopping the search...");
}

void TMainFrm::SetSearchRunning(bool running) {
    ui_->SearchBtn->setIcon(ButtonIcon(running ? "stop" : "search"));
    ui_->SearchBtn->setToolTip(running ? "Stop Search" : "Search Drive for Image Files");
    ui_->SearchforImageFiles1->setText(running ? "Stop Se&arch" : "S&earch for Image Files");
    ui_->SearchBtn->setEnabled(true);
    ui_->SearchforImageFiles1->setEnabled(true);
    ui_->SearchFolder1->setEnabled(!running);
    stopKey_->setEnabled(running);
    // Nothing that acts on the list or the drive can be clicked meanwhile, so no click waits
    // to be replayed. The six result commands are enabled by the search's own end.
    if (running) SetResultCommandsEnabled(false);
    fileCommands_->SetListChangesAllowed(!running);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->PrintBtn, ui_->OpenBtn, ui_->BinLogbtn, ui_->DrvComboBox})
        w->setEnabled(!running);
    for (QAction* a : {ui_->PrintLogFile1, ui_->OpenSearchLogFile1, ui_->DeleteLogFile1, ui_->ConfigureExternalViewer1,
                       ui_->SearchOptions1, ui_->FindDuplicates1})
        a->setEnabled(!running);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(ui_->ListBox),
                                    static_cast<QAbstractItemView*>(thumbnailGrid_),
                                    static_cast<QAbstractItemView*>(detailsView_)}) {
        if (!view) continue;
        if (running)
            view->viewport()->setCursor(Qt::BusyCursor);
        else
            view->viewport()->unsetCursor();
    }
}

namespace {

QString Plural(uint64_t n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

void TMainFrm::SearchTick() {
    // Refreshed at most ten times a second, and left alone while the walk stops.
    if (!run_ || run_->Stopping()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - statusShown_ < std::chrono::milliseconds(100)) return;
    statusShown_ = now;
    platform::TWalkProgress p = run_->Search().Progress();
    QString text = QString("Searching %1  %2, %3")
                       .arg(DisplayText(Finder().SearchFolder), Plural(p.Folders, "folder read", "folders read"),
                            Plural(p.Hits, "image file found", "image files found"));
    if (!p.Current.empty()) text += "  " + DisplayText(p.Current);
    StatusLine->setText(text);
    StatusLine->setToolTip(QString());
}

void TMainFrm::ShowSearchResult() {
    const TSearch& search = run_->Search();
    platform::TWalkProgress p = search.Progress();
    QStringList parts;
    if (search.Stopped()) parts << "Search stopped.";
    parts << Plural(p.Folders, "folder read", "folders read") + ", " +
                 Plural(search.Count(), "image file found", "image files found") + ".";
    const uint64_t unread = search.UnreadFolders(), leftOut = search.NamesLeftOut();
    if (unread) parts << Plural(unread, "folder could not be read", "folders could not be read") + ".";
    if (leftOut) parts << Plural(leftOut, "name left out", "names left out") + " (a list line cannot carry it).";
    if (const uint64_t skipped = search.SkippedFolders())
        parts << Plural(skipped, "hidden or cache folder skipped", "hidden or cache folders skipped") + ".";
    if (const std::string more = MorePicturesText(search.MoreWithAllOptions()); !more.empty())
        parts << QString::fromStdString(more);
    searchStatus_ = parts.join(' ');
    StatusLine->setText(searchStatus_);

    // Which ones, in the tooltip.
    QStringList tip;
    const std::vector<platform::TWalkSkip> skipped = search.Skipped();
    constexpr size_t kShown = 40;
    for (size_t i = 0; i < skipped.size() && i < kShown; ++i) {
        const platform::TWalkSkip& s = skipped[i];
        QString why = s.What == platform::TWalkSkip::Kind::Folder
                          ? QString::fromLocal8Bit(platform::ErrnoText(s.Error).c_str())
                          : QString("name holds \\, CR, LF or Ctrl-Z");
        tip << DisplayText(s.Path) + "  (" + why + ")";
    }
    const uint64_t listed = static_cast<uint64_t>(tip.size());
    if (unread + leftOut > listed) tip << QString("... and %1 more").arg(unread + leftOut - listed);
    StatusLine->setToolTip(tip.join('\n'));
}

void TMainFrm::ShowListedCount() {
    // While a search runs, its progress owns the line.
    if (run_) return;
    QString text = searchStatus_;
    // Only under the list a search left (a log opened since says nothing of its own).
    if (!searchStatus_.isEmpty()) {
        if (ui_->ListBox->Count() < listedAtEnd_) listedSaid_ = true;
        int files = ui_->ListBox->Count();
        if (files > 0 && KindOfLine(ui_->ListBox->Line(0), false) == TLineKind::Summary) --files;
        if (listedSaid_) text += " " + Plural(static_cast<uint64_t>(files), "file listed", "files listed") + ".";
    }
    if (filterBar_ && filterBar_->Active()) text += (text.isEmpty() ? "" : " ") + filterBar_->ShownText() + ".";
    StatusLine->setText(text);
}

void TMainFrm::SearchOptions1Click() {
    TSearchOptionsDlg dlg(this);
    dlg.SetOptions(searchOptions_);
    if (dlg.exec() != QDialog::Accepted) return;
    // A write that fails keeps the options in use as they were.
    if (const std::string error = WriteSearchOptions(dlg.Options()); !error.empty()) {
        platform::MessageDlg(error, platform::TMsgKind::Error, platform::mbOK);
        return;
    }
    searchOptions_ = ReadSearchOptions();
}

// The other menu items that click a button live with their buttons' handlers. While a search
// runs the item is Stop Search, which stops at once, however soon after the start.
void TMainFrm::SearchforImageFiles1Click() {
    if (run_)
        StopSearch();
    else
        ui_->SearchBtn->click();
}

void TMainFrm::HelpItemClick() {
    auto* app = platform::TApplication::Instance();
    std::string file = app && !app->HelpFile.empty() ? app->HelpFile : std::string("MORVENIC.HLP");
    platform::WinHelp(this, file, platform::HELP_INDEX, 0);
}

void TMainFrm::About1Click() {
    if (!AboutBox) return;
    AboutBox->show();
    AboutBox->raise();
    AboutBox->activateWindow();
}

void TMainFrm::DrvComboBoxDropDown() {
    // The highlight keeps its position; the drive to search stays the one last picked.
    int index = ui_->DrvComboBox->currentIndex();
    ui_->DrvComboBox->RefreshDrives();
    ui_->DrvComboBox->setCurrentIndex(index < ui_->DrvComboBox->count() ? index : -1);
}

}  // namespace Morvenic
