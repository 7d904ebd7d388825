// The main window: layout, start-up (FormCreate), the search, exit, help, about, the drive
// selector's drop-down and the routing of the menu items to the toolbar buttons.
#include "finder/ui/Umorvenic.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <exception>

#include "finder/ui/Drvcombo.h"
#include "finder/ui/FileActions.h"
#include "finder/core/Globals.h"
#include "finder/ui/ListBox.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "finder/core/ViewerSetting.h"
#include "finder/ui/Uabout.h"
#include "finder/ui/Uoptions.h"
#include "platform/ui/PostToWindow.h"
#include "platform/ui/Application.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/FindFile.h"
#include "platform/ui/Help.h"
#include "platform/core/MessageBox.h"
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
    // Lines handed over by the walk are taken in as they come; the status line is
    // refreshed at most ten times a second.
    searchTimer_ = new QTimer(this);
    searchTimer_->setInterval(20);
    connect(searchTimer_, &QTimer::timeout, this, &TMainFrm::SearchTick);
    stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey_->setContext(Qt::WindowShortcut);
    stopKey_->setEnabled(false);
    connect(stopKey_, &QShortcut::activated, this, &TMainFrm::StopSearch);

    ui_->ListBox->setFocus();

    // An error in FormCreate is shown by the general error report and the start goes on.
    platform::Guarded([this] { FormCreate(); });
    searchOptions_ = ReadSearchOptions();
}

TMainFrm::~TMainFrm() {
    // A walk still running ends before the window it reports to.
    search_.reset();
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
    if (search_) {
        // The walk is told to end (it does within a buffer's read) and the search ends
        // without a word; the close goes on at once.
        closing_ = true;
        search_->Stop();
        emit SearchEnded();
    }
    QMainWindow::closeEvent(event);
}

bool TMainFrm::Searching() const { return search_ != nullptr; }

void TMainFrm::SearchBtnClick() {
    // While a search runs the button is its Stop: a click ends the walk and never starts
    // another one.
    if (search_) {
        StopSearch();
        return;
    }
    // However the search ends, the window's face comes back and the result commands are
    // enabled (on the way out, before any error reaches the general error report).
    struct AtEnd {
        TMainFrm* frm;
        ~AtEnd() {
            frm->search_.reset();
            frm->SetSearchRunning(false);
            frm->SetResultCommandsEnabled(true);
        }
    } atEnd{this};
    RunSearch();
}

void TMainFrm::RunSearch() {
    TFinderState& state = Finder();
    ui_->ListBox->Clear();
    state.ImageCount = 0;
    state.RootPath = SearchRootPath(ui_->DrvComboBox->SelectedDrive());
    state.VolumeLabel.clear();
    state.VolumeLabel = SearchVolumeLabel(state.RootPath);

    // The walk runs on worker threads while this thread goes on handling the window's events
    // (repaint, resize, the menus, Stop) until the walk is over. The lines found wait in the
    // list's update, put in order as they come, and are merged into place at its end; the
    // view shows the cleared list meanwhile.
    search_ = std::make_unique<TSearch>(state.RootPath, searchOptions_);
    searchError_ = nullptr;
    walkEnded_ = false;
    closing_ = false;
    const unsigned generation = ++searchGeneration_;
    SetSearchRunning(true);
    TResultList& items = ui_->ListBox->Items();
    items.BeginUpdate();
    std::exception_ptr error;
    try {
        search_->Start([this, generation] {
            platform::PostToWindowThread(this, [this, generation] { SearchWalkEnded(generation); });
        });
        searchTimer_->start();
        statusShown_ = {};
        SearchTick();
        if (!walkEnded_ && !closing_) {
            QEventLoop loop;
            connect(this, &TMainFrm::SearchEnded, &loop, &QEventLoop::quit);
            loop.exec();
        }
    } catch (...) {
        error = std::current_exception();
    }
    searchTimer_->stop();
    // The loop also ends when the application quits: the walk is then stopped here.
    if (!search_->Finished()) search_->Stop();
    search_->Wait();
    if (!error) error = searchError_;
    try {
        if (!error) search_->Drain(items);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        items.EndUpdate();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    state.ImageCount = search_->Count();
    if (!error && !search_->Failure().empty())
        error = std::make_exception_ptr(platform::EPlatformError(search_->Failure()));
    const bool stopped = search_->Stopped();
    ShowSearchResult();
    search_.reset();
    SetSearchRunning(false);
    if (closing_) return;  // Exit or the window's close: nothing more is shown
    if (error) std::rethrow_exception(error);

    if (state.ImageCount > 0)
        ui_->ListBox->Add(stopped ? StoppedSummaryLine(state.ImageCount, state.RootPath, state.VolumeLabel)
                             : SummaryLine(state.ImageCount, state.RootPath, state.VolumeLabel));
    else if (!stopped)
        platform::MessageDlg("No Image Files were found.", platform::MsgKind::Information, platform::mbOK);
}

void TMainFrm::StopSearch() {
    if (!search_ || !ui_->SearchBtn->isEnabled()) return;
    search_->Stop();
    // Until the walk has ended (a buffer's read at most) there is nothing to click.
    ui_->SearchBtn->setEnabled(false);
    ui_->SearchforImageFiles1->setEnabled(false);
    stopKey_->setEnabled(false);
    StatusLine->setText("Stopping the search...");
}

void TMainFrm::SearchWalkEnded(unsigned generation) {
    if (generation != searchGeneration_ || !search_) return;
    walkEnded_ = true;
    emit SearchEnded();
}

void TMainFrm::SetSearchRunning(bool running) {
    ui_->SearchBtn->setIcon(ButtonIcon(running ? "stop" : "search"));
    ui_->SearchBtn->setToolTip(running ? "Stop Search" : "Search Drive for Image Files");
    ui_->SearchforImageFiles1->setText(running ? "S&top Search" : "S&earch for Image Files");
    ui_->SearchBtn->setEnabled(true);
    ui_->SearchforImageFiles1->setEnabled(true);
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
    if (running)
        ui_->ListBox->viewport()->setCursor(Qt::BusyCursor);
    else
        ui_->ListBox->viewport()->unsetCursor();
}

namespace {

QString Plural(uint64_t n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

void TMainFrm::SearchTick() {
    if (!search_) return;
    if (!searchError_) {
        try {
            if (search_->Drain(ui_->ListBox->Items()) > 0) ui_->ListBox->Items().SortWaiting();
        } catch (...) {
            // The list is full: the walk ends and the refusal is reported at its end.
            searchError_ = std::current_exception();
            search_->Stop();
        }
    }
    if (!ui_->SearchBtn->isEnabled()) return;  // stopping
    const auto now = std::chrono::steady_clock::now();
    if (now - statusShown_ < std::chrono::milliseconds(100)) return;
    statusShown_ = now;
    platform::WalkProgress p = search_->Progress();
    QString text = QString("Searching %1  %2, %3")
                       .arg(QString::fromStdString(Finder().RootPath), Plural(p.Folders, "folder read", "folders read"),
                            Plural(p.Hits, "image file found", "image files found"));
    if (!p.Current.empty()) text += "  " + DisplayText(p.Current);
    StatusLine->setText(text);
    StatusLine->setToolTip(QString());
}

void TMainFrm::ShowSearchResult() {
    platform::WalkProgress p = search_->Progress();
    QStringList parts;
    if (search_->Stopped()) parts << "Search stopped.";
    parts << Plural(p.Folders, "folder read", "folders read") + ", " +
                 Plural(search_->Count(), "image file found", "image files found") + ".";
    const uint64_t unread = search_->UnreadFolders(), leftOut = search_->NamesLeftOut();
    if (unread) parts << Plural(unread, "folder could not be read", "folders could not be read") + ".";
    if (leftOut) parts << Plural(leftOut, "name left out", "names left out") + " (a list line cannot carry it).";
    if (const std::string more = MorePicturesText(search_->MoreWithAllOptions()); !more.empty())
        parts << QString::fromStdString(more);
    StatusLine->setText(parts.join(' '));

    // Which ones, in the tooltip.
    QStringList tip;
    const std::vector<platform::WalkSkip> skipped = search_->Skipped();
    constexpr size_t kShown = 40;
    for (size_t i = 0; i < skipped.size() && i < kShown; ++i) {
        const platform::WalkSkip& s = skipped[i];
        QString why = s.What == platform::WalkSkip::Kind::Folder
                          ? QString::fromLocal8Bit(platform::ErrnoText(s.Error).c_str())
                          : QString("name holds \\, CR, LF or Ctrl-Z");
        tip << DisplayText(s.Path) + "  (" + why + ")";
    }
    const uint64_t listed = static_cast<uint64_t>(tip.size());
    if (unread + leftOut > listed) tip << QString("... and %1 more").arg(unread + leftOut - listed);
    StatusLine->setToolTip(tip.join('\n'));
}

void TMainFrm::SearchOptions1Click() {
    TSearchOptionsDlg dlg(this);
    dlg.SetOptions(searchOptions_);
    if (dlg.exec() != QDialog::Accepted) return;
    // A write that fails keeps the options in use as they were.
    if (const std::string error = WriteSearchOptions(dlg.Options()); !error.empty()) {
        platform::MessageDlg(error, platform::MsgKind::Error, platform::mbOK);
        return;
    }
    searchOptions_ = ReadSearchOptions();
}

// The other menu items that click a button live with their buttons' handlers.
void TMainFrm::SearchforImageFiles1Click() { ui_->SearchBtn->click(); }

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
