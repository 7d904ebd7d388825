#include "finder/ui/Uduplicates.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "finder/core/Globals.h"
#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/FileActions.h"
#include "finder/ui/PictureHash.h"
#include "finder/ui/PreviewDecoder.h"
#include "finder/ui/Thumbnailer.h"
#include "platform/core/Drives.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"

namespace Morvenic {

// ---- the run ---------------------------------------------------------------------------

TDupRun::TDupRun(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TDupRun::Poll);
}

TDupRun::~TDupRun() = default;  // the search stops and waits for its threads

void TDupRun::Start(std::vector<std::string> lines, bool similar) {
    TDupOptions options;
    if (similar) options.PictureHash = &PictureHash;
    search_ = std::make_unique<TDuplicateSearch>(std::move(lines), std::move(options));
    ended_ = false;
    search_->Start();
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
    search_->Wait();
    ended_ = true;
    timer_->stop();
    emit Finished();
}

// ---- the pictures' facts, after the run -------------------------------------------------

// Decoded on a thread of its own and handed back under `m`, where the window's thread takes
// them on a timer: nothing crosses the threads through Qt's event queue. The window going
// away only sets `stop` (the thread holds its own share of this).
struct TDupDialog::Details {
    std::atomic<bool> stop{false};
    std::thread worker;
    std::mutex m;
    std::vector<std::pair<size_t, TPreviewResult>> done;  // guarded by m: decoded, not yet shown
    bool ended = false;                                    // guarded by m: the thread is done
    // The window's thread only: the file item of each line still shown (Move to Trash takes
    // items out while the thread decodes), and the line of each file the thread is given.
    std::unordered_map<std::string, QTreeWidgetItem*> items;
    std::vector<std::string> lines;
    ~Details() {
        stop = true;
        if (worker.joinable()) worker.detach();  // a file that does not answer keeps it
    }
};

namespace {

QString Text(const std::string& s) { return platform::DisplayText(s); }
std::string Shown(const std::string& s) { return platform::DisplayText(s).toStdString(); }

constexpr int kLineRole = Qt::UserRole;       // a file item's list line
constexpr int kIndexRole = Qt::UserRole + 1;  // its index in the outcome's files
constexpr int kPixelsRole = Qt::UserRole + 2; // its pixel count, once decoded

}  // namespace

TDupDialog::TDupDialog(QWidget* parent) : QDialog(parent), run_(new TDupRun(this)) {
    setObjectName("DupDialog");
    setWindowTitle("Find Duplicates");
    resize(820, 560);
    auto* top = new QHBoxLayout;
    similar_ = new QCheckBox("&Similar pictures too", this);
    similar_->setObjectName("SimilarBox");
    findBtn_ = new QPushButton("&Find", this);
    findBtn_->setObjectName("FindBtn");
    top->addWidget(similar_);
    top->addStretch(1);
    top->addWidget(findBtn_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("Progress");
    progress_->setRange(0, 1000);
    progressText_ = new QLabel(this);
    progressText_->setObjectName("ProgressText");

    groups_ = new QTreeWidget(this);
    groups_->setObjectName("Groups");
    groups_->setColumnCount(4);
    groups_->setHeaderLabels({"File", "Size", "Date", "Pixels"});
    groups_->setIconSize(QSize(48, 48));
    groups_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    groups_->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* keep = new QHBoxLayout;
    keepRule_ = new QComboBox(this);
    keepRule_->setObjectName("KeepRule");
    keepRule_->addItems({"Keep the oldest", "Keep the newest", "Keep the largest picture",
                         "Keep the one in the current file's folder"});
    selectBtn_ = new QPushButton("Select &All But One", this);
    selectBtn_->setObjectName("SelectBtn");
    keep->addWidget(keepRule_);
    keep->addWidget(selectBtn_);
    keep->addStretch(1);

    auto* buttons = new QHBoxLayout;
    trashBtn_ = new QPushButton("Move to &Trash", this);
    trashBtn_->setObjectName("TrashBtn");
    showBtn_ = new QPushButton("Show in F&older", this);
    showBtn_->setObjectName("ShowBtn");
    openBtn_ = new QPushButton("&Open", this);
    openBtn_->setObjectName("OpenBtn");
    reportBtn_ = new QPushButton("Save &Report...", this);
    reportBtn_->setObjectName("ReportBtn");
    auto* closeBtn = new QPushButton("&Close", this);
    closeBtn->setObjectName("CloseBtn");
    for (QPushButton* b : {trashBtn_, showBtn_, openBtn_, reportBtn_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(closeBtn);

    status_ = new QLabel(this);
    status_->setObjectName("StatusLine");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(progress_);
    layout->addWidget(progressText_);
    layout->addWidget(groups_, 1);
    layout->addLayout(keep);
    layout->addLayout(buttons);
    layout->addWidget(status_);

    connect(findBtn_, &QPushButton::clicked, this, [this] { FindStopClick(); });
    connect(selectBtn_, &QPushButton::clicked, this, [this] {
        const auto rule = static_cast<Keep>(keepRule_->currentIndex());
        std::string folder;
        if (rule == Keep::InFolder) {
            const QTreeWidgetItem* cur = groups_->currentItem();
            if (!cur || !cur->parent()) {
                platform::MessageDlg("Choose a file first: the one kept is in its folder.",
                                     platform::TMsgKind::Information, platform::mbOK);
                return;
            }
            const std::string line = cur->data(0, kLineRole).toString().toStdString();
            folder = line.substr(0, line.find_last_of('\\') + 1);
        }
        SelectAllButOne(rule, folder);
    });
    connect(trashBtn_, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::MoveToTrashClick));
    connect(showBtn_, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::ShowInFolderClick));
    connect(openBtn_, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::OpenClick));
    connect(reportBtn_, &QPushButton::clicked, this, platform::GuardedSlot(this, &TDupDialog::SaveReportClick));
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(groups_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->parent()) OpenClick();
    });
    connect(run_, &TDupRun::Progress, this, &TDupDialog::RunProgress);
    connect(run_, &TDupRun::Finished, this, &TDupDialog::RunFinished);
    for (QPushButton* b : {selectBtn_, trashBtn_, showBtn_, openBtn_, reportBtn_}) b->setEnabled(false);
}

// The thumbnails' decode stops at its next read of the file and the window waits for it a
// moment, as the preview does, so that no decode runs on while the program ends; a file that
// does not answer keeps its thread, which is left behind.
TDupDialog::~TDupDialog() {
    if (!details_) return;
    details_->stop = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TPreviewDecoder::EndWaitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(details_->m);
            if (details_->ended) return;
        }
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool TDupDialog::Running() const { return run_->Running(); }

void TDupDialog::Find(std::vector<std::string> lines) {
    if (Running()) return;
    lines_ = std::move(lines);
    outcome_ = {};
    if (details_) details_->stop = true;  // the last run's thumbnails are not wanted any more
    details_.reset();
    groups_->clear();
    status_->clear();
    progress_->setValue(0);
    progressText_->setText("Looking at the files of the list...");
    findBtn_->setText("&Stop");
    similar_->setEnabled(false);
    for (QPushButton* b : {selectBtn_, trashBtn_, showBtn_, openBtn_, reportBtn_}) b->setEnabled(false);
    run_->Start(lines_, similar_->isChecked());
}

void TDupDialog::FindStopClick() {
    if (Running()) {
        run_->Stop();
        progressText_->setText("Stopping...");
        return;
    }
    Find(lines_);
}

void TDupDialog::RunProgress(const TDupProgress& p) {
    static const char* passes[] = {"Looking at the files", "Comparing first and last bytes", "Hashing",
                                   "Comparing bytes", "Hashing pictures", "Done"};
    const double share = p.BytesTotal ? double(p.BytesRead) / double(p.BytesTotal) : 0.0;
    progress_->setValue(int(std::min(1.0, share) * 1000));
    progressText_->setText(QString("%1: %2 of %3 files done, %4 of %5 read")
                               .arg(passes[int(p.Pass)])
                               .arg(p.FilesDone)
                               .arg(p.FilesTotal)
                               .arg(QString::fromStdString(FileSizeText(int64_t(p.BytesRead))))
                               .arg(QString::fromStdString(FileSizeText(int64_t(p.BytesTotal)))));
}

void TDupDialog::RunFinished() {
    outcome_ = run_->Outcome();
    findBtn_->setText("&Find");
    similar_->setEnabled(true);
    progress_->setValue(outcome_.Stopped ? progress_->value() : 1000);
    progressText_->setText(outcome_.Stopped ? "Stopped: no group is shown from a run that did not end."
                                            : "Done.");
    ShowGroups();
    selectBtn_->setEnabled(!outcome_.Groups.empty());
    for (QPushButton* b : {trashBtn_, showBtn_, openBtn_, reportBtn_}) b->setEnabled(!outcome_.Groups.empty());
}

void TDupDialog::ShowGroups() {
    groups_->clear();
    uint64_t wasted = 0;
    for (const TDupGroup& g : outcome_.Groups) {
        wasted += g.WastedBytes;
        auto* head = new QTreeWidgetItem(groups_);
        head->setText(0, QString::fromStdString(GroupHeading(outcome_, g) + ", " +
                                                FileSizeText(int64_t(g.WastedBytes)) + " to gain"));
        QFont bold = head->font(0);
        bold.setBold(true);
        head->setFont(0, bold);
        head->setFirstColumnSpanned(true);
        for (size_t i : g.Files) {
            const TDupFile& f = outcome_.Files[i];
            auto* item = new QTreeWidgetItem(head);
            QString name = Text(f.Line);
            for (const std::string& link : f.Links) name += "\n  also linked as " + Text(link);
            item->setText(0, name);
            item->setText(1, QString::fromStdString(FileSizeText(f.Size)));
            item->setText(2, QDateTime::fromMSecsSinceEpoch(f.MTimeNs / 1000000).toString("yyyy-MM-dd hh:mm"));
            item->setData(0, kLineRole, QString::fromStdString(f.Line));
            item->setData(0, kIndexRole, qulonglong(i));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
        head->setExpanded(true);
    }
    std::string text;
    if (!outcome_.Stopped) {
        text = outcome_.Groups.empty() ? "No copies were found among the files of the list."
                                       : std::to_string(outcome_.Groups.size()) + " groups, " +
                                             FileSizeText(int64_t(wasted)) + " to gain.";
    }
    if (outcome_.Changed)
        text += " " + std::to_string(outcome_.Changed) + " files changed or vanished during the run and were left out.";
    if (!outcome_.Unreadable.empty()) {
        text += " " + std::to_string(outcome_.Unreadable.size()) + " files could not be read:";
        for (size_t k = 0; k < outcome_.Unreadable.size() && k < 5; ++k)
            text += (k ? ", " : " ") + Shown(outcome_.Unreadable[k]);
        if (outcome_.Unreadable.size() > 5) text += ", ...";
        text += ".";
    }
    if (outcome_.Special) text += " " + std::to_string(outcome_.Special) + " lines name no regular file and were not opened.";
    for (const std::string& cache : CachesLeftOut(outcome_)) text += " " + cache;
    status_->setText(QString::fromStdString(text).trimmed());
    ShowDetails();
}

namespace {

// A grouped file's icon and pixel size from the desktop's thumbnail cache, the picture itself
// not decoded: the size from the thumbnail's chunks, else from the picture's header. Null
// picture when the cache has no valid thumbnail or the size cannot be told.
TPreviewResult DetailsFromCache(const std::string& host, TPixelSize box) {
    TPreviewResult r;
    const TCachedThumbnail cached = CachedThumbnail(host);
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
    std::vector<std::pair<std::string, std::string>> items;  // line, host
    for (int g = 0; g < groups_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* head = groups_->topLevelItem(g);
        for (int k = 0; k < head->childCount(); ++k) {
            const size_t index = head->child(k)->data(0, kIndexRole).toULongLong();
            items.emplace_back(head->child(k)->data(0, kLineRole).toString().toStdString(),
                               index < outcome_.Files.size() ? outcome_.Files[index].Host : std::string());
        }
    }
    if (items.empty()) return;
    details_ = std::make_shared<Details>();
    for (int g = 0; g < groups_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* head = groups_->topLevelItem(g);
        for (int k = 0; k < head->childCount(); ++k)
            details_->items.emplace(head->child(k)->data(0, kLineRole).toString().toStdString(), head->child(k));
    }
    for (const auto& item : items) details_->lines.push_back(item.first);
    std::weak_ptr<Details> weak = details_;
    auto body = [items, weak, drives = platform::TDriveTable::Current()]() {
        for (size_t k = 0; k < items.size(); ++k) {
            auto keep = weak.lock();
            if (!keep) return;
            if (keep->stop) break;
            const auto& [line, host] = items[k];
            TPreviewResult r = host.empty() ? TPreviewResult() : DetailsFromCache(host, {48, 48});
            if (r.Picture.isNull()) r = DecodePreview(*drives, line, {48, 48}, &keep->stop);
            std::lock_guard<std::mutex> lock(keep->m);
            keep->done.emplace_back(k, std::move(r));
        }
        if (auto keep = weak.lock()) {
            std::lock_guard<std::mutex> lock(keep->m);
            keep->ended = true;
        }
    };
    try {
        details_->worker = std::thread(body);
    } catch (const std::system_error&) {
        // No thread to be had: the list goes without thumbnails.
        details_->ended = true;
        return;
    }
    if (!detailsTimer_) {
        detailsTimer_ = new QTimer(this);
        detailsTimer_->setInterval(30);
        connect(detailsTimer_, &QTimer::timeout, this, &TDupDialog::TakeDetails);
    }
    detailsTimer_->start();
}

// What the details thread has decoded goes onto its items.
void TDupDialog::TakeDetails() {
    if (!details_) {
        detailsTimer_->stop();
        return;
    }
    std::vector<std::pair<size_t, TPreviewResult>> done;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(details_->m);
        done.swap(details_->done);
        ended = details_->ended;
    }
    if (ended) detailsTimer_->stop();
    for (const auto& [k, r] : done) {
        if (r.Picture.isNull() || k >= details_->lines.size()) continue;
        const auto it = details_->items.find(details_->lines[k]);
        if (it == details_->items.end()) continue;  // gone to the Trash meanwhile
        QTreeWidgetItem* item = it->second;
        item->setIcon(0, QIcon(QPixmap::fromImage(r.Picture)));
        item->setText(3, QString("%1 x %2").arg(r.Pixels.W).arg(r.Pixels.H));
        item->setData(0, kPixelsRole, qlonglong(r.Pixels.W) * r.Pixels.H);
    }
}

void TDupDialog::SelectAllButOne(Keep rule, const std::string& folder) {
    for (int g = 0; g < groups_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* head = groups_->topLevelItem(g);
        int kept = -1;
        for (int k = 0; k < head->childCount(); ++k) {
            const TDupFile& f = outcome_.Files[head->child(k)->data(0, kIndexRole).toULongLong()];
            if (kept < 0) {
                // In the folder itself: a file of a folder below it is not in it.
                if (rule != Keep::InFolder || f.Line.substr(0, f.Line.find_last_of('\\') + 1) == folder) kept = k;
                continue;
            }
            const TDupFile& best = outcome_.Files[head->child(kept)->data(0, kIndexRole).toULongLong()];
            bool better = false;
            switch (rule) {
            case Keep::Oldest: better = f.MTimeNs < best.MTimeNs; break;
            case Keep::Newest: better = f.MTimeNs > best.MTimeNs; break;
            case Keep::LargestPicture:
                better = head->child(k)->data(0, kPixelsRole).toLongLong() >
                         head->child(kept)->data(0, kPixelsRole).toLongLong();
                break;
            case Keep::InFolder: break;  // the first one in the folder
            }
            if (better) kept = k;
        }
        // Until every file's pixel size is known the largest cannot be told, and a guess
        // could put the original in the Trash.
        if (rule == Keep::LargestPicture)
            for (int k = 0; k < head->childCount(); ++k)
                if (!head->child(k)->data(0, kPixelsRole).isValid()) kept = -1;
        for (int k = 0; k < head->childCount(); ++k)
            head->child(k)->setCheckState(0, kept >= 0 && k != kept ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<std::string> TDupDialog::CheckedLines() const {
    std::vector<std::string> out;
    for (int g = 0; g < groups_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* head = groups_->topLevelItem(g);
        for (int k = 0; k < head->childCount(); ++k)
            if (head->child(k)->checkState(0) == Qt::Checked)
                out.push_back(head->child(k)->data(0, kLineRole).toString().toStdString());
    }
    return out;
}

std::vector<std::string> TDupDialog::ChosenLines() const {
    std::vector<std::string> out = CheckedLines();
    if (out.empty())
        if (const QTreeWidgetItem* cur = groups_->currentItem(); cur && cur->parent())
            out.push_back(cur->data(0, kLineRole).toString().toStdString());
    return out;
}

void TDupDialog::MoveToTrashClick() {
    const std::vector<std::string> lines = CheckedLines();
    if (lines.empty()) {
        platform::MessageDlg("Check the files to move to the Trash first.", platform::TMsgKind::Information,
                             platform::mbOK);
        return;
    }
    // A group whose every file is checked would leave no copy at all.
    for (int g = 0; g < groups_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* head = groups_->topLevelItem(g);
        int checked = 0;
        for (int k = 0; k < head->childCount(); ++k) checked += head->child(k)->checkState(0) == Qt::Checked;
        if (checked == head->childCount()) {
            platform::MessageDlg("Every file of a group is checked: keep one of them.",
                                 platform::TMsgKind::Warning, platform::mbOK);
            return;
        }
    }
    const std::string question = lines.size() == 1
                                     ? "Move " + Shown(lines[0]) + " to the Trash?"
                                     : "Move " + std::to_string(lines.size()) + " files to the Trash?";
    if (platform::MessageDlg(question, platform::TMsgKind::Confirm, platform::mbYes | platform::mbNo,
                             platform::mbYes) != platform::mbYes)
        return;
    // Group by group: a checked file goes only while it is still the file compared (another in
    // its place, or the file changed in place, is no copy) and while a file of its group that
    // stays is still the copy compared (one erased or changed meanwhile keeps nothing).
    std::vector<std::string> trashed, failed;
    for (int g = 0; g < groups_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* head = groups_->topLevelItem(g);
        std::vector<const TDupFile*> going;
        bool kept = false;
        for (int k = 0; k < head->childCount(); ++k) {
            const TDupFile& f = outcome_.Files[head->child(k)->data(0, kIndexRole).toULongLong()];
            if (head->child(k)->checkState(0) == Qt::Checked)
                going.push_back(&f);
            else
                kept = kept || StillAsCompared(f);
        }
        for (const TDupFile* f : going) {
            if (kept && StillAsCompared(*f) && TrashFiles({f->Host}).empty())
                trashed.push_back(f->Line);
            else
                failed.push_back(f->Line);
        }
    }
    RemoveFiles(trashed);
    if (!trashed.empty()) emit FilesTrashed(trashed);
    if (!failed.empty()) {
        std::string text = failed.size() == 1 ? "This file could not be moved to the Trash and is kept: "
                                              : "These files could not be moved to the Trash and are kept: ";
        for (size_t k = 0; k < failed.size(); ++k) text += (k ? ", " : "") + Shown(failed[k]);
        platform::MessageDlg(text + ".", platform::TMsgKind::Error, platform::mbOK);
    }
}

void TDupDialog::RemoveFiles(const std::vector<std::string>& lines) {
    const std::set<std::string> gone(lines.begin(), lines.end());
    for (TDupGroup& g : outcome_.Groups)
        std::erase_if(g.Files, [&](size_t i) { return gone.count(outcome_.Files[i].Line) > 0; });
    std::erase_if(outcome_.Groups, [](const TDupGroup& g) { return g.Files.size() < 2; });
    auto forget = [this](QTreeWidgetItem* item) {
        if (details_) details_->items.erase(item->data(0, kLineRole).toString().toStdString());
    };
    for (int g = groups_->topLevelItemCount() - 1; g >= 0; --g) {
        QTreeWidgetItem* head = groups_->topLevelItem(g);
        for (int k = head->childCount() - 1; k >= 0; --k)
            if (gone.count(head->child(k)->data(0, kLineRole).toString().toStdString())) {
                forget(head->child(k));
                delete head->takeChild(k);
            }
        if (head->childCount() < 2) {
            for (int k = 0; k < head->childCount(); ++k) forget(head->child(k));
            delete groups_->takeTopLevelItem(g);
        }
    }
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

void TDupDialog::ShowInFolderClick() {
    // The file manager shows the files chosen, as the list's Show in Folder does.
    std::vector<TListedFile> files;
    for (const std::string& line : ChosenLines()) {
        if (const auto host = ListedFileThere(line))
            files.push_back({line, *host, files.size()});
        else
            platform::MessageDlg("Unable to show " + Shown(line) + " in its folder", platform::TMsgKind::Error,
                                 platform::mbOK);
    }
    ShowFilesInFolders(files, this);
}

void TDupDialog::OpenClick() {
    std::vector<TListedFile> files;
    for (const std::string& line : ChosenLines()) {
        if (const auto host = ListedFileThere(line))
            files.push_back({line, *host, files.size()});
        else
            platform::MessageDlg("Unable to open " + Shown(line), platform::TMsgKind::Error, platform::mbOK);
    }
    for (const std::string& failure : OpenFiles(files))
        platform::MessageDlg(failure, platform::TMsgKind::Error, platform::mbOK);
}

void TDupDialog::SaveReportClick() {
    if (outcome_.Groups.empty()) return;
    platform::TFileDialog dialog;
    dialog.DialogMode = platform::TFileDialog::Mode::Save;
    dialog.Title = "Save Duplicates Report";
    dialog.Filter = "Duplicates Report|*.TXT";
    dialog.DefaultExt = "TXT";
    dialog.InitialDir = Finder().ProgramDir;
    dialog.Options = platform::ofOverwritePrompt | platform::ofNoChangeDir;
    if (!dialog.Execute(this)) return;
    WriteDuplicateReport(dialog.FileName, outcome_);
}

void TDupDialog::closeEvent(QCloseEvent* event) {
    run_->Stop();  // the run's end is told when it comes; nothing waits here
    QDialog::closeEvent(event);
}

}  // namespace Morvenic
