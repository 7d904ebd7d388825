#include "finder/ui/Uduplicates.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTimer>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "finder/core/Globals.h"
#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/DupGroupsModel.h"
#include "finder/ui/FileActions.h"
#include "finder/ui/PictureHash.h"
#include "finder/ui/PreviewDecoder.h"
#include "finder/ui/Thumbnailer.h"
#include "platform/core/Drives.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/ListedEntry.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"
#include "platform/core/JobWake.h"
#include "ui_Uduplicates.h"

namespace Morvenic {

// ---- the run ---------------------------------------------------------------------------

TDupRun::TDupRun(QObject* parent)
    : QObject(parent), timer_(new QTimer(this)), wake_(new platform::TJobWake(this)) {
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TDupRun::Poll);
    connect(wake_, &platform::TJobWake::Woken, this, &TDupRun::Poll);
}

// The search stops and waits for its end at most the jobs' EndWaitMs (a pass held by a file
// that does not answer is let go); the wake, a child, goes after it.
TDupRun::~TDupRun() = default;

void TDupRun::Start(std::vector<std::string> lines, TSimilarLevel similar) {
    // The run's context, taken here on the window's thread: the drive table its lines are
    // read on, which its picture hashes decode on too, and the test hooks of now.
    const std::shared_ptr<const TPreviewContext> context = TPreviewContext::Now();
    TDupOptions options;
    options.Drives = context->Drives;
    if (similar != TSimilarLevel::ExactOnly) options.PictureHash = PictureHashOn(context);
    options.Similar = similar;
    search_ = std::make_unique<TDuplicateSearch>(std::move(lines), std::move(options));
    ended_ = false;
    search_->Start(wake_->Waker());
    timer_->start();
}

void TDupRun::Stop() {
    if (search_) search_->Stop();
}

const TDupOutcome& TDupRun::Outcome() const {
    static const TDupOutcome none;
    return search_ ? search_->Outcome() : none;
}

void TDupRun::Poll() {
    if (!search_ || ended_) return;
    emit Progress(search_->Progress());
    if (!search_->Finished()) return;
    ended_ = true;
    timer_->stop();
    emit Finished();
}

// ---- the pictures' facts, after the run -------------------------------------------------

// The pictures' facts are jobs of their own, one a grouped file, on one thread, handed back
// through the jobs' inbox; a new run cancels the last run's generation.
struct TDupDialog::Details {
    using Jobs = platform::TBackgroundJobs<TPreviewContext, TPreviewResult>;
    explicit Details(std::function<void()> wake) : jobs(Jobs::Options{1, true, std::move(wake)}) {}
    // The last run's pictures are not wanted any more.
    void Drop() {
        jobs.Cancel();
        items.clear();
        lines.clear();
    }
    Jobs jobs;
    // The window's thread only: the file of each line still shown (Move to Trash takes files
    // out while the jobs decode), and the line of each job by its serial.
    std::unordered_map<std::string, size_t> items;
    std::unordered_map<uint64_t, std::string> lines;
};

namespace {

std::string Shown(const std::string& s) { return platform::DisplayText(s).toStdString(); }

}  // namespace

TDupDialog::TDupDialog(QWidget* parent)
    : QDialog(parent), run_(new TDupRun(this)), ui_(std::make_unique<Ui::TDupDialog>()) {
    ui_->setupUi(this);
    resize(820, 560);
    model_ = new TDupGroupsModel(selection_, this);
    ui_->Groups->setModel(model_);
    ui_->Groups->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    // Size, Date and Pixels as wide as their text: the file's name takes what is left.
    for (int column = 1; column < 4; ++column)
        ui_->Groups->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    connect(ui_->FindBtn, &QPushButton::clicked, this, [this] { FindStopClick(); });
    connect(ui_->SelectBtn, &QPushButton::clicked, this, [this] {
        const auto rule = static_cast<Keep>(ui_->KeepRule->currentIndex());
        std::string folder;
        if (rule == Keep::InFolder) {
            const size_t cur = model_->FileAt(ui_->Groups->currentIndex());
            if (cur == SIZE_MAX) {
                platform::MessageDlg("Choose a file first: the one kept is in its folder.",
                                     platform::TMsgKind::Information, platform::mbOK);
                return;
            }
            const std::string& line = selection_.Outcome().Files[cur].Line;
            folder = line.substr(0, line.find_last_of('\\') + 1);
        }
        SelectAllButOne(rule, folder);
    });
    connect(ui_->TrashBtn, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::MoveToTrashClick));
    connect(ui_->ShowBtn, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::ShowInFolderClick));
    connect(ui_->OpenBtn, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::OpenClick));
    connect(ui_->ReportBtn, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::SaveReportClick));
    connect(ui_->CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(ui_->Groups, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (model_->FileAt(index) != SIZE_MAX) OpenClick();
    });
    connect(run_, &TDupRun::Progress, this, &TDupDialog::RunProgress);
    connect(run_, &TDupRun::Finished, this, &TDupDialog::RunFinished);
    EnableCommands(false);
}

// The pictures' decode stops at its next read of the file and the window waits for it at most
// the jobs' EndWaitMs, so that no decode runs on while the program ends; a file that does not
// answer keeps its thread, which is let go.
TDupDialog::~TDupDialog() {
    ui_->Groups->setModel(nullptr);  // the selection it shows goes before the view does
}

void TDupDialog::EnableCommands(bool on) {
    for (QPushButton* b : {ui_->SelectBtn, ui_->TrashBtn, ui_->ShowBtn, ui_->OpenBtn, ui_->ReportBtn}) b->setEnabled(on);
}

bool TDupDialog::Running() const { return run_->Running(); }

void TDupDialog::Find(std::vector<std::string> lines) {
    if (Running()) return;
    lines_ = std::move(lines);
    if (details_) details_->Drop();
    model_->Reset([this] { selection_ = TDupSelection(); });
    ui_->StatusLine->clear();
    ui_->Progress->setValue(0);
    ui_->ProgressText->setText("Looking at the files of the list...");
    ui_->FindBtn->setText("&Stop");
    ui_->SimilarityBox->setEnabled(false);
    EnableCommands(false);
    // The box's entries are the levels in their order.
    run_->Start(lines_, static_cast<TSimilarLevel>(ui_->SimilarityBox->currentIndex()));
}

void TDupDialog::FindStopClick() {
    if (Running()) {
        run_->Stop();
        ui_->ProgressText->setText("Stopping...");
        return;
    }
    Find(lines_);
}

void TDupDialog::RunProgress(const TDupProgress& p) {
    static const char* passes[] = {"Looking at the files", "Comparing first and last bytes", "Hashing",
                                   "Comparing bytes", "Hashing pictures", "Done"};
    const double share = p.BytesTotal ? double(p.BytesRead) / double(p.BytesTotal) : 0.0;
    ui_->Progress->setValue(int(std::min(1.0, share) * 1000));
    ui_->ProgressText->setText(QString("%1: %2 of %3 files done, %4 of %5 read")
                                   .arg(passes[int(p.Pass)])
                                   .arg(p.FilesDone)
                                   .arg(p.FilesTotal)
                                   .arg(QString::fromStdString(FileSizeText(int64_t(p.BytesRead))))
                                   .arg(QString::fromStdString(FileSizeText(int64_t(p.BytesTotal)))));
}

void TDupDialog::RunFinished() {
    model_->Reset([this] { selection_ = TDupSelection(run_->Outcome()); });
    ui_->FindBtn->setText("&Find");
    ui_->SimilarityBox->setEnabled(true);
    const bool stopped = selection_.Outcome().Stopped;
    ui_->Progress->setValue(stopped ? ui_->Progress->value() : 1000);
    ui_->ProgressText->setText(stopped ? "Stopped: no group is shown from a run that did not end." : "Done.");
    ShowGroups();
    EnableCommands(!selection_.Outcome().Groups.empty());
    // Lines from a log are not opened or trashed from here, as the main window neither views
    // nor erases them.
    for (QPushButton* b : {ui_->TrashBtn, ui_->OpenBtn}) b->setEnabled(b->isEnabled() && !fromLog_);
}

void TDupDialog::SetListFromLog(bool fromLog) {
    if (!Running()) fromLog_ = fromLog;
}

void TDupDialog::ShowGroups() {
    ui_->StatusLine->setText(QString::fromStdString(selection_.CountLine()));
    ShowDetails();
}

namespace {

// A grouped file's icon and pixel size from the desktop's thumbnail cache, the picture itself
// not decoded: the size from the thumbnail's chunks, else from the picture's header. Null
// picture when the cache has no valid thumbnail or the size cannot be told.
TPreviewResult DetailsFromCache(const TThumbnailCache& thumbnails, const std::string& host, TPixelSize box) {
    TPreviewResult r;
    const TCachedThumbnail cached = CachedThumbnail(host, TThumbnailFlavour::Normal, thumbnails);
    if (cached.Picture.isNull()) return r;
    r.Pixels = cached.Pixels;
    if (r.Pixels.W <= 0 || r.Pixels.H <= 0) {
        const TPreviewFile file = TPreviewFile::OpenHost(host);
        if (!file.IsOpen()) return r;
        const std::string name = host.substr(host.find_last_of('/') + 1);
        const TImageHeader head = ReadImageHeader(file.Fd(), file.Size(), name);
        if (head.Kind == TImageKind::None || head.Width <= 0 || head.Height <= 0 || head.Width > INT32_MAX ||
            head.Height > INT32_MAX)
            return r;
        r.Pixels = {static_cast<int>(head.Width), static_cast<int>(head.Height)};
    }
    const TPixelSize fit = FitInBox({cached.Picture.width(), cached.Picture.height()}, box);
    r.Picture = cached.Picture.scaled(fit.W, fit.H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return r;
}

}  // namespace

// Pixel sizes and thumbnails of the grouped files off the window's thread: from the
// desktop's thumbnail cache where it holds them, else decoded small.
void TDupDialog::ShowDetails() {
    const TDupOutcome& o = selection_.Outcome();
    std::vector<std::pair<std::string, std::string>> items;  // line, host
    std::vector<size_t> files;
    for (const TDupGroup& g : o.Groups)
        for (size_t i : g.Files) {
            items.emplace_back(o.Files[i].Line, o.Files[i].Host);
            files.push_back(i);
        }
    if (items.empty()) return;
    if (!details_) {
        detailsWake_ = new platform::TJobWake(this);
        connect(detailsWake_, &platform::TJobWake::Woken, this, &TDupDialog::TakeDetails);
        details_ = std::make_unique<Details>(detailsWake_->Waker());
    }
    details_->Drop();
    for (size_t k = 0; k < items.size(); ++k) details_->items.emplace(items[k].first, files[k]);
    const std::shared_ptr<const TPreviewContext> context = TPreviewContext::Now();
    const TThumbnailCache thumbnails;  // the desktop's cache as it is found now
    for (const auto& [line, host] : items) {
        const uint64_t serial = details_->jobs.Submit(
            context, [line = line, host = host, thumbnails](const TPreviewContext& context,
                                                            const std::atomic<bool>& cancelled) {
                TPreviewResult r = host.empty() ? TPreviewResult() : DetailsFromCache(thumbnails, host, {48, 48});
                if (r.Picture.isNull()) r = DecodePreview(context, line, {48, 48}, &cancelled);
                return r;
            });
        details_->lines.emplace(serial, line);
    }
}

// What the pictures' jobs have decoded goes onto its items.
void TDupDialog::TakeDetails() {
    if (!details_) return;
    for (const auto& done : details_->jobs.Take()) {
        const TPreviewResult& r = done.Value;
        const auto line = details_->lines.find(done.Serial);
        if (done.Error || r.Picture.isNull() || line == details_->lines.end()) continue;
        const auto it = details_->items.find(line->second);
        if (it == details_->items.end()) continue;  // gone to the Trash meanwhile
        model_->SetDetails(it->second, QIcon(QPixmap::fromImage(r.Picture)), r.Pixels.W, r.Pixels.H);
    }
}

void TDupDialog::SelectAllButOne(Keep rule, const std::string& folder) {
    selection_.SelectAllButOne(rule, folder);
    model_->ChecksChanged();
}

std::vector<std::string> TDupDialog::CheckedLines() const {
    std::vector<std::string> out;
    for (size_t i : selection_.CheckedFiles()) out.push_back(selection_.Outcome().Files[i].Line);
    return out;
}

std::vector<std::string> TDupDialog::ChosenLines() const {
    std::vector<std::string> out = CheckedLines();
    if (out.empty())
        if (const size_t cur = model_->FileAt(ui_->Groups->currentIndex()); cur != SIZE_MAX)
            out.push_back(selection_.Outcome().Files[cur].Line);
    return out;
}

void TDupDialog::MoveToTrashClick() {
    if (fromLog_) return;
    const TDupSelection::TQuestion question = selection_.TrashQuestion();
    if (question.Text.empty()) {
        platform::MessageDlg("Check the files to move to the Trash first.", platform::TMsgKind::Information,
                             platform::mbOK);
        return;
    }
    if (selection_.SomeGroupWholeChecked()) {
        platform::MessageDlg("Every file of a group is checked: keep one of them.", platform::TMsgKind::Warning,
                             platform::mbOK);
        return;
    }
    // A checked file on a drive that now stands for another disk: nothing goes.
    for (size_t i : selection_.CheckedFiles())
        if (OnAnotherDisk(selection_.Outcome().Files[i].Line)) return;
    // The entries the question names: only those go after the answer.
    std::map<size_t, platform::TListedEntry> noted;
    std::vector<TListedFile> going;
    for (size_t i : selection_.CheckedFiles()) {
        const TDupFile& f = selection_.Outcome().Files[i];
        if (auto e = platform::NoteListedEntry(f.Line)) noted.emplace(i, std::move(*e));
        going.push_back({f.Line, f.Host, i});
    }
    // Where a file's trash is not the home trash, the question says where it goes.
    bool defaultNo = false;
    const std::string where = TrashPlacesNote(going, defaultNo);
    if (platform::MessageDlg(question.Text + where, platform::TMsgKind::Confirm, platform::mbYes | platform::mbNo,
                             question.DefaultYes && !defaultNo ? platform::mbYes : platform::mbNo) != platform::mbYes)
        return;
    // Looked at on the disk after the question: what stays and what goes are still the files
    // the run compared.
    TDupSelection::TTrashPlan plan = selection_.PlanTrash();
    std::vector<size_t> trashed;
    for (size_t i : plan.Going) {
        const auto entry = noted.find(i);
        if (entry == noted.end()) {
            plan.Refused.push_back({i, "it is gone"});
            continue;
        }
        const std::vector<TTrashFailure> failed = TrashFiles({entry->second});
        if (failed.empty())
            trashed.push_back(i);
        else
            plan.Refused.push_back({i, "the Trash did not take it: " + failed[0].Reason});
    }
    std::vector<std::string> lines;
    for (size_t i : trashed) lines.push_back(selection_.Outcome().Files[i].Line);
    RemoveFiles(trashed);
    if (!lines.empty()) emit FilesTrashed(lines);
    if (!plan.Refused.empty())
        platform::MessageDlg(selection_.RefusalText(plan.Refused), platform::TMsgKind::Error, platform::mbOK);
}

void TDupDialog::RemoveFiles(const std::vector<size_t>& files) {
    if (files.empty()) return;
    if (details_)
        for (size_t i : files) details_->items.erase(selection_.Outcome().Files[i].Line);
    model_->Reset([&] { selection_.Remove(files); });
    ui_->StatusLine->setText(QString::fromStdString(selection_.CountLine()));
    EnableCommands(!selection_.Outcome().Groups.empty());
}

namespace {

// The host path of a listed file that is still there under every one of its exact names;
// none once it, or a folder on its way, has gone (a case neighbour is never taken for it).
std::optional<std::string> ListedFileThere(const std::string& line) {
    auto host = platform::DosToHostExactName(line);
    struct stat st {};
    if (!host || ::lstat(host->c_str(), &st) != 0) return std::nullopt;
    return host;
}

}  // namespace

bool TDupDialog::OnAnotherDisk(const std::string& line) {
    const std::string other = volumes_.Refusal(line);
    if (other.empty()) return false;
    platform::MessageDlg(other, platform::TMsgKind::Error, platform::mbOK);
    return true;
}

void TDupDialog::ShowInFolderClick() {
    // The file manager shows the files chosen, as the list's Show in Folder does.
    std::vector<TListedFile> files;
    for (const std::string& line : ChosenLines()) {
        if (OnAnotherDisk(line)) continue;
        if (const auto host = ListedFileThere(line))
            files.push_back({line, *host, files.size()});
        else
            platform::MessageDlg("Unable to show " + Shown(line) + " in its folder", platform::TMsgKind::Error,
                                 platform::mbOK);
    }
    ShowFilesInFolders(files, this);
}

void TDupDialog::OpenClick() {
    if (fromLog_) return;
    std::vector<TListedFile> files;
    for (const std::string& line : ChosenLines()) {
        if (OnAnotherDisk(line)) continue;
        if (const auto host = ListedFileThere(line))
            files.push_back({line, *host, files.size()});
        else
            platform::MessageDlg("Unable to open " + Shown(line), platform::TMsgKind::Error, platform::mbOK);
    }
    for (const std::string& failure : OpenFiles(files))
        platform::MessageDlg(failure, platform::TMsgKind::Error, platform::mbOK);
}

void TDupDialog::SaveReportClick() {
    if (selection_.Outcome().Groups.empty()) return;
    platform::TFileDialog dialog;
    dialog.DialogMode = platform::TFileDialog::Mode::Save;
    dialog.Title = "Save Duplicates Report";
    dialog.Filter = "Duplicates Report|*.TXT";
    dialog.DefaultExt = "TXT";
    dialog.InitialDir = Finder().ProgramDir;
    dialog.Options = platform::ofOverwritePrompt | platform::ofNoChangeDir;
    if (!dialog.Execute(this)) return;
    WriteDuplicateReport(dialog.FileName, selection_.Outcome());
}

void TDupDialog::reject() {
    run_->Stop();  // hidden, the window would otherwise go on reading every file of the list
    QDialog::reject();
}

void TDupDialog::closeEvent(QCloseEvent* event) {
    run_->Stop();  // the run's end is told when it comes; nothing waits here
    QDialog::closeEvent(event);
}

}  // namespace Morvenic
