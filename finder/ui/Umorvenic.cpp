// The main window: layout, start-up (FormCreate), the search, exit, help, about, the drive
// selector's drop-down and the routing of the menu items to the toolbar buttons.
#include "finder/ui/Umorvenic.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <exception>

#include "finder/ui/Drvcombo.h"
#include "finder/core/Globals.h"
#include "finder/ui/ListBox.h"
#include "finder/core/Search.h"
#include "finder/ui/Uabout.h"
#include "platform/ui/Application.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/FindFile.h"
#include "platform/ui/Help.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TextFile.h"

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

}  // namespace

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent) {
    InitFinderResources();
    setObjectName("MainFrm");
    setWindowTitle("Morvenic");
    setWindowIcon(QIcon(":/icons/morvenic.xpm"));
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    // Restored bounds; the window opens maximized (CreateForms shows it so).
    setGeometry(200, 99, 435, 300);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ListBox = new TListBox(central);
    ListBox->setObjectName("ListBox");

    auto* panel = new QFrame(central);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setFixedHeight(41);
    Panel1 = panel;
    Panel1->setObjectName("Panel1");

    layout->addWidget(Panel1);
    layout->addWidget(ListBox, 1);
    setCentralWidget(central);

    auto button = [this](const char* objName, int x, const char* tip, QIcon icon, QSize iconSize) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(objName);
        b->setAutoRaise(true);  // flat
        b->setGeometry(x, 8, 25, 25);
        b->setToolTip(tip);
        b->setIcon(icon);
        b->setIconSize(iconSize);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    const QSize s16(16, 16), s20(20, 20);
    ExitBtn = button("ExitBtn", 12, "Exit", ButtonIcon("exit"), s16);
    SearchBtn = button("SearchBtn", 40, "Search Drive for Image Files", ButtonIcon("search"), s16);
    ViewBtn = button("ViewBtn", 68, "View Image File", ButtonIcon("view"), s16);
    EraseBtn = button("EraseBtn", 96, "Erase Image File", ButtonIcon("erase", false), s20);
    PrintBtn = button("PrintBtn", 124, "Print Search Results", ButtonIcon("print"), s16);
    SaveBtn = button("SaveBtn", 152, "Save Search Results", ButtonIcon("save"), s16);
    OpenBtn = button("OpenBtn", 180, "Open Log File", ButtonIcon("open"), s16);
    BinLogbtn = button("BinLogbtn", 208, "Delete Log File", ButtonIcon("binlog"), s16);

    DrvComboBox = new TDrvComboBox(Panel1);
    DrvComboBox->setObjectName("DrvComboBox");
    DrvComboBox->setToolTip("Select Drive to Search");
    DrvComboBox->setGeometry(260, 9, 145, DrvComboBox->sizeHint().height());

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    setMenuBar(MainMenu);
    Functions1 = MainMenu->addMenu("&Functions");
    Functions1->setObjectName("Functions1");
    auto item = [](QMenu* menu, const char* objName, const char* caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(objName);
        return a;
    };
    auto separator = [](QMenu* menu, const char* objName) {
        QAction* a = menu->addSeparator();
        a->setObjectName(objName);
        return a;
    };
    SearchforImageFiles1 = item(Functions1, "SearchforImageFiles1", "S&earch for Image Files");
    ViewImageFile = item(Functions1, "ViewImageFile", "&View Image File");
    EraseImageFile = item(Functions1, "EraseImageFile", "E&rase Image File");
    PrintLogFile1 = item(Functions1, "PrintLogFile1", "&Print Log File");
    SaveSearchResults = item(Functions1, "SaveSearchResults", "&Save Search Results");
    OpenSearchLogFile1 = item(Functions1, "OpenSearchLogFile1", "&Open Search Log File");
    N2 = separator(Functions1, "N2");
    DeleteLogFile1 = item(Functions1, "DeleteLogFile1", "&Delete Log File");
    N3 = separator(Functions1, "N3");
    ConfigureExternalViewer1 = item(Functions1, "ConfigureExternalViewer1", "&Configure External Viewer");
    N1 = separator(Functions1, "N1");
    Exit1 = item(Functions1, "Exit1", "E&xit");
    HelpMenu = MainMenu->addMenu("&Help");
    HelpMenu->setObjectName("HelpMenu");
    HelpItem = item(HelpMenu, "HelpItem", "&Help");
    HelpItem->setShortcut(QKeySequence(Qt::Key_F1));
    HelpItem->setShortcutContext(Qt::WindowShortcut);
    About1 = item(HelpMenu, "About1", "&About");

    SaveDialog.DialogMode = platform::TFileDialog::Mode::Save;
    SaveDialog.Title = "Save Log File As..";
    SaveDialog.Filter = "Search Results Log|*.LOG";
    OpenDialog.DialogMode = platform::TFileDialog::Mode::Open;
    OpenDialog.Title = "Open Log File";
    OpenDialog.Filter = "Search Results Log|*.LOG";

    connect(ExitBtn, &QToolButton::clicked, this, &TMainFrm::ExitBtnClick);
    connect(SearchBtn, &QToolButton::clicked, this, &TMainFrm::SearchBtnClick);
    connect(ViewBtn, &QToolButton::clicked, this, &TMainFrm::ViewBtnClick);
    connect(EraseBtn, &QToolButton::clicked, this, &TMainFrm::EraseBtnClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TMainFrm::PrintBtnClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TMainFrm::SaveBtnClick);
    connect(OpenBtn, &QToolButton::clicked, this, &TMainFrm::OpenBtnClick);
    connect(BinLogbtn, &QToolButton::clicked, this, &TMainFrm::BinLogbtnClick);
    connect(DrvComboBox, &TDrvComboBox::DropDown, this, &TMainFrm::DrvComboBoxDropDown);
    connect(ListBox, &TListBox::DblClick, this, &TMainFrm::ListBoxDblClick);

    connect(SearchforImageFiles1, &QAction::triggered, this, &TMainFrm::SearchforImageFiles1Click);
    connect(ViewImageFile, &QAction::triggered, this, &TMainFrm::ViewImageFileClick);
    connect(EraseImageFile, &QAction::triggered, this, &TMainFrm::EraseImageFileClick);
    connect(PrintLogFile1, &QAction::triggered, this, &TMainFrm::PrintLogFile1Click);
    connect(SaveSearchResults, &QAction::triggered, this, &TMainFrm::SaveSearchResultsClick);
    connect(OpenSearchLogFile1, &QAction::triggered, this, &TMainFrm::OpenSearchLogFile1Click);
    connect(DeleteLogFile1, &QAction::triggered, this, &TMainFrm::DeleteLogFile1Click);
    connect(ConfigureExternalViewer1, &QAction::triggered, this, &TMainFrm::ConfigureExternalViewer1Click);
    connect(Exit1, &QAction::triggered, this, &TMainFrm::Exit1Click);
    connect(HelpItem, &QAction::triggered, this, &TMainFrm::HelpItemClick);
    connect(About1, &QAction::triggered, this, &TMainFrm::About1Click);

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

    ListBox->setFocus();

    // An error in FormCreate is shown by the general error report and the start goes on.
    platform::Guarded([this] { FormCreate(); });
}

TMainFrm::~TMainFrm() {
    // A walk still running ends before the window it reports to.
    search_.reset();
}

void TMainFrm::FormCreate() {
    // The start-up folder, with one trailing backslash (a drive root already has it).
    ProgramDir = platform::GetCurrentDir();
    if (ProgramDir.empty() || ProgramDir.back() != '\\') ProgramDir += '\\';

    // The viewer command: the first line of Viewer.CFG (up to CR or Ctrl-Z, at most 255)
    // and one space. A file that cannot be read is made anew, empty: no viewer configured.
    const std::string cfg = ProgramDir + "Viewer.CFG";
    bool read = false;
    try {
        platform::TextReader reader(cfg, platform::LineEnds::CrSkipLf, ShortStringMax);
        std::string line;
        if (!reader.ReadLine(line)) line.clear();
        reader.Close();
        ViewerCommand = ShortString(line + " ");
        read = true;
    } catch (const std::exception&) {
        ViewerCommand.clear();
    }
    if (!read) {
        // Neither readable nor creatable: the error ends FormCreate here.
        platform::TFile file = platform::TFile::Create(cfg);
        file.Close();
    }

    ListBox->SetSorted(true);
}

void TMainFrm::SetResultCommandsEnabled(bool enabled) {
    ViewBtn->setEnabled(enabled);
    ViewImageFile->setEnabled(enabled);
    EraseBtn->setEnabled(enabled);
    EraseImageFile->setEnabled(enabled);
    SaveBtn->setEnabled(enabled);
    SaveSearchResults->setEnabled(enabled);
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
    // enabled (on the way out, before any error reaches the general error report). The error
    // is handed over here rather than thrown on through the toolkit's signal code, which is
    // not built to carry exceptions.
    platform::Guarded([this] {
        struct AtEnd {
            TMainFrm* frm;
            ~AtEnd() {
                frm->search_.reset();
                frm->SetSearchRunning(false);
                frm->SetResultCommandsEnabled(true);
            }
        } atEnd{this};
        RunSearch();
    });
}

void TMainFrm::RunSearch() {
    ListBox->Clear();
    ImageCount = 0;
    char letter = DrvComboBox->SelectedDrive();
    RootPath = UpCaseAZ(std::string(1, letter)) + ":\\";

    VolumeLabel.clear();
    {
        platform::TSearchRec rec;
        if (platform::FindFirst(RootPath + "*.*", platform::faVolumeID, rec) == 0)
            VolumeLabel = ShortString(rec.Name);
        platform::FindClose(rec);
    }

    // The walk runs on worker threads while this thread goes on handling the window's events
    // (repaint, resize, the menus, Stop) until the walk is over. The lines found wait in the
    // list's update, put in order as they come, and are merged into place at its end; the
    // view shows the cleared list meanwhile.
    search_ = std::make_unique<TSearch>(RootPath);
    searchError_ = nullptr;
    walkEnded_ = false;
    closing_ = false;
    const unsigned generation = ++searchGeneration_;
    SetSearchRunning(true);
    TResultList& items = ListBox->Items();
    items.BeginUpdate();
    std::exception_ptr error;
    try {
        search_->Start([this, generation] {
            QMetaObject::invokeMethod(this, [this, generation] { SearchWalkEnded(generation); },
                                      Qt::QueuedConnection);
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
    ImageCount = search_->Count();
    if (!error && !search_->Failure().empty())
        error = std::make_exception_ptr(platform::EPlatformError(search_->Failure()));
    const bool stopped = search_->Stopped();
    ShowSearchResult();
    search_.reset();
    SetSearchRunning(false);
    if (closing_) return;  // Exit or the window's close: nothing more is shown
    if (error) std::rethrow_exception(error);

    if (ImageCount > 0)
        ListBox->Add(stopped ? StoppedSummaryLine(ImageCount, RootPath, VolumeLabel)
                             : SummaryLine(ImageCount, RootPath, VolumeLabel));
    else if (!stopped)
        platform::MessageDlg("No Image Files were found.", platform::MsgKind::Information, platform::mbOK);
}

void TMainFrm::StopSearch() {
    if (!search_ || !SearchBtn->isEnabled()) return;
    search_->Stop();
    // Until the walk has ended (a buffer's read at most) there is nothing to click.
    SearchBtn->setEnabled(false);
    SearchforImageFiles1->setEnabled(false);
    stopKey_->setEnabled(false);
    StatusLine->setText("Stopping the search...");
}

void TMainFrm::SearchWalkEnded(unsigned generation) {
    if (generation != searchGeneration_ || !search_) return;
    walkEnded_ = true;
    emit SearchEnded();
}

void TMainFrm::SetSearchRunning(bool running) {
    SearchBtn->setIcon(ButtonIcon(running ? "stop" : "search"));
    SearchBtn->setToolTip(running ? "Stop Search" : "Search Drive for Image Files");
    SearchforImageFiles1->setText(running ? "S&top Search" : "S&earch for Image Files");
    SearchBtn->setEnabled(true);
    SearchforImageFiles1->setEnabled(true);
    stopKey_->setEnabled(running);
    // Nothing that acts on the list or the drive can be clicked meanwhile, so no click waits
    // to be replayed. The six result commands are enabled by the search's own end.
    if (running) SetResultCommandsEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{PrintBtn, OpenBtn, BinLogbtn, DrvComboBox})
        w->setEnabled(!running);
    for (QAction* a : {PrintLogFile1, OpenSearchLogFile1, DeleteLogFile1, ConfigureExternalViewer1})
        a->setEnabled(!running);
    if (running)
        ListBox->viewport()->setCursor(Qt::BusyCursor);
    else
        ListBox->viewport()->unsetCursor();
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
            if (search_->Drain(ListBox->Items()) > 0) ListBox->Items().SortWaiting();
        } catch (...) {
            // The list is full: the walk ends and the refusal is reported at its end.
            searchError_ = std::current_exception();
            search_->Stop();
        }
    }
    if (!SearchBtn->isEnabled()) return;  // stopping
    const auto now = std::chrono::steady_clock::now();
    if (now - statusShown_ < std::chrono::milliseconds(100)) return;
    statusShown_ = now;
    platform::WalkProgress p = search_->Progress();
    QString text = QString("Searching %1  %2, %3")
                       .arg(QString::fromStdString(RootPath), Plural(p.Folders, "folder read", "folders read"),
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
    StatusLine->setText(parts.join(' '));

    // Which ones, in the tooltip.
    QStringList tip;
    const std::vector<platform::WalkSkip> skipped = search_->Skipped();
    constexpr size_t kShown = 40;
    for (size_t i = 0; i < skipped.size() && i < kShown; ++i) {
        const platform::WalkSkip& s = skipped[i];
        QString why = s.What == platform::WalkSkip::Kind::Folder
                          ? QString::fromLocal8Bit(std::strerror(s.Error))
                          : QString("name holds \\, CR, LF or Ctrl-Z");
        tip << DisplayText(s.Path) + "  (" + why + ")";
    }
    const uint64_t listed = static_cast<uint64_t>(tip.size());
    if (unread + leftOut > listed) tip << QString("... and %1 more").arg(unread + leftOut - listed);
    StatusLine->setToolTip(tip.join('\n'));
}

// The other menu items that click a button live with their buttons' handlers.
void TMainFrm::SearchforImageFiles1Click() { SearchBtn->click(); }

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
    int index = DrvComboBox->currentIndex();
    DrvComboBox->RefreshDrives();
    DrvComboBox->setCurrentIndex(index < DrvComboBox->count() ? index : -1);
}

}  // namespace Morvenic
