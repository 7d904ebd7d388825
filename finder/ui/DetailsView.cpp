// The details: columns over the list's model and selection.
#include "finder/ui/DetailsView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <vector>

#include "finder/core/ImageHeader.h"
#include "finder/core/ListLine.h"
#include "finder/core/Settings.h"
#include "platform/core/DosPath.h"
#include "platform/core/JobWake.h"

namespace Morvenic {

namespace {

// Indexed by Column, whose values start at 1; slot 0 stands for the list's own line column. The
// titles also go into the menu actions' object names, as in ColumnSize.
const char* const kHeaders[] = {"", "Name", "Folder", "Size", "Modified", "Pixels", "Type"};

bool IsFileLine(std::string_view line) { return KindOfLine(std::string(line), false) == TLineKind::File; }

// What a picture's header tells of it: its size in pixels and its format.
void ReadHeaderAt(int dirFd, const char* name, std::string_view line, int64_t& width, int64_t& height,
                  std::string& type) {
    // O_NOFOLLOW makes the open fail when the last name is a link, and O_NONBLOCK keeps a named
    // pipe with no writer from holding the thread until S_ISREG leaves it out. On failure the
    // outputs keep the caller's values, so callers start them at zero and empty.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const TImageHeader h = ReadImageHeader(fd, static_cast<int64_t>(st.st_size), LineFileName(line));
        type = h.Kind != TImageKind::None ? ImageKindName(h.Kind) : h.Other;
        // The type is told even for a damaged picture, its size only when both sides are above
        // zero, so a width of 0 means no size to show.
        if (!h.Damaged && h.Width > 0 && h.Height > 0) {
            width = h.Width;
            height = h.Height;
        }
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace

TDetailsView::TDetailsView(TListBox* list, QWidget* parent) : QTableView(parent), list_(list) {
    setObjectName("DetailsView");
    // setModel gives the view a selection model of its own, so the list's is put in its place
    // afterwards; from then on both select the same rows.
    setModel(list->model());
    setSelectionModel(list->selectionModel());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setWordWrap(false);
    setShowGrid(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setStretchLastSection(false);

    wake_ = new platform::TJobWake(this);
    connect(wake_, &platform::TJobWake::Woken, this, &TDetailsView::TakeHeaders);
    // A header is shown as soon as it is read: a slow file holds up none behind it.
    jobs_ = std::make_unique<Jobs>(Jobs::Options{1, false, wake_->Waker()});

    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(300);
    connect(saveTimer_, &QTimer::timeout, this, &TDetailsView::Save);
    connect(header, &QHeaderView::sectionClicked, this, &TDetailsView::HeaderClicked);
    connect(header, &QHeaderView::customContextMenuRequested, this, &TDetailsView::HeaderMenu);
    connect(header, &QHeaderView::sectionResized, this, &TDetailsView::SaveLater);
    connect(header, &QHeaderView::sectionMoved, this, &TDetailsView::SaveLater);
    // What was read of the files goes with the lines: when the list is next emptied.
    connect(list_->model(), &QAbstractItemModel::modelReset, this, [this] {
        if (list_->Count() == 0) info_.clear();
    });

    const TDetailsPlace place = ReadDetailsPlace();
    dosPaths_ = place.DosPaths;
    // A stored column outside 1 to 6, such as 0 or 9, falls back to -1, the list's own order.
    sortColumn_ = place.SortColumn >= Name && place.SortColumn <= Type ? place.SortColumn : -1;
    descending_ = place.SortDescending;
    // The columns stay on the list's model from here on; the list and the grid show the
    // line alone (column 0), which the details hide.
    list_->SetColumns(this);
    for (int c = Name; c <= Type; ++c) setColumnWidth(c, c == Name ? 260 : c == Folder ? 320 : 110);
    if (!place.Columns.isEmpty()) header->restoreState(place.Columns);
    // Hidden after restoreState, which brings back the stored hidden flags and could show column 0
    // again.
    setColumnHidden(0, true);
}

// A job held by a file that does not answer is left behind with the jobs' state.
TDetailsView::~TDetailsView() {
    // The order's closure and the columns both point at this view, so the list must let go of them
    // before the view is destroyed.
    if (shown_) list_->SetRowOrder(nullptr);
    list_->SetColumns(nullptr);
}

// A sort chosen while hidden only marks the header; showing hands it to the list through
// ApplyOrder. Hiding saves at once instead of waiting for the timer.
void TDetailsView::SetShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (shown) {
        ApplyOrder();
    } else {
        Save();
        list_->SetRowOrder(nullptr);
    }
}

// Only the text of the Folder cells and title changes, so a repaint and a header signal are
// enough: a sort by Folder compares list positions, not paths, and stays valid.
void TDetailsView::SetDosPaths(bool dos) {
    dosPaths_ = dos;
    viewport()->update();
    emit model()->headerDataChanged(Qt::Horizontal, Folder, Folder);
    SaveLater();
}

QVariant TDetailsView::Header(int column, int role) const {
    if (role != Qt::DisplayRole || column < Name || column > Type) return {};
    if (column == Folder && dosPaths_) return QString("Folder (DOS)");
    return QString(kHeaders[column]);
}

// Finds or makes the entry for a line and looks its facts up on first use. factsKnown is set
// before the lookup, so a line with no host path is tried once and keeps empty facts. The
// reference outlives later insertions, as unordered_map does not move its elements, but not a
// clear.
TDetailsView::Info& TDetailsView::InfoOf(const std::string& line) const {
    Info& info = info_[line];
    if (!info.factsKnown) {
        info.factsKnown = true;
        if (const std::optional<std::string> host = platform::DosToHostExactName(line)) {
            info.facts = FactsOfHost(*host);
            // For /a/b.txt the cut is 2 and the folder /a; for /b.txt it is 0 and the slash itself
            // is kept, giving / rather than an empty text.
            const size_t cut = host->rfind('/');
            info.hostFolder = cut == std::string::npos ? *host : host->substr(0, cut == 0 ? 1 : cut);
        }
    }
    return info;
}

// Asks once a line: the mark is set first, so repaints while the job runs submit no second one.
void TDetailsView::AskHeader(const std::string& line, Info& info) const {
    if (info.headerAsked) return;
    info.headerAsked = true;
    const std::optional<std::string> host = platform::DosToHostExactName(line);
    if (!host) return;
    auto context = std::make_shared<const ReadContext>(ReadContext{platform::TDriveTable::Current()});
    // The job works on its own copies of the line and path and does not touch info_, which belongs
    // to the window thread. The line goes back with the result as the key TakeHeaders looks it up
    // by.
    jobs_->Submit(context, [line, host = *host](const ReadContext&, const std::atomic<bool>&) {
        HeaderResult r{line, 0, 0, ""};
        ReadHeaderAt(AT_FDCWD, host.c_str(), line, r.Width, r.Height, r.Type);
        return r;
    });
}

void TDetailsView::TakeHeaders() {
    const std::vector<Jobs::Done> done = jobs_->Take();
    for (const Jobs::Done& d : done) {
        if (d.Error) continue;  // an error reading a header leaves its cells empty
        auto it = info_.find(d.Value.Line);
        // The list may have been emptied since the job was submitted; such a result has no entry
        // and is dropped, not inserted.
        if (it == info_.end()) continue;
        it->second.headerKnown = true;
        it->second.width = d.Value.Width;
        it->second.height = d.Value.Height;
        it->second.type = d.Value.Type;
    }
    if (!done.empty()) viewport()->update();
}

QVariant TDetailsView::Data(int index, int column, int role) const {
    const std::string line(list_->Items().SettledView(index));
    const bool file = IsFileLine(line);
    if (role == Qt::TextAlignmentRole)
        return column == Size || column == Pixels ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole) return {};
    if (!file) return column == Name ? DisplayText(line) : QVariant();
    const size_t cut = line.rfind('\\');
    switch (column) {
        case Name: return DisplayText(line.substr(cut + 1));
        case Folder:
            if (dosPaths_) return DisplayText(line.substr(0, cut + 1));
            return QString::fromLocal8Bit(InfoOf(line).hostFolder.c_str());
        case Size: {
            const Info& i = InfoOf(line);
            return i.facts.Known ? QLocale().toString(static_cast<qulonglong>(i.facts.Bytes)) : QString();
        }
        case Modified: {
            const Info& i = InfoOf(line);
            return i.facts.Known ? QDateTime::fromSecsSinceEpoch(i.facts.Modified).toString("yyyy-MM-dd HH:mm")
                                 : QString();
        }
        case Pixels:
        case Type: {
            Info& i = InfoOf(line);
            // Reading starts here, when a cell's text is wanted, so a line whose Pixels and Type
            // are not displayed costs no job. The cell stays empty until TakeHeaders fills the
            // entry and repaints.
            AskHeader(line, i);
            if (!i.headerKnown) return QString();
            if (column == Type) return QString::fromStdString(i.type);
            return i.width > 0 ? QString("%1 \u00d7 %2").arg(i.width).arg(i.height) : QString();
        }
        default: return {};
    }
}

bool TDetailsView::HeaderRead(int index) const {
    const auto it = info_.find(std::string(list_->Items().SettledView(index)));
    return it != info_.end() && it->second.headerKnown;
}

void TDetailsView::HeaderClicked(int section) {
    if (section < Name || section > Type) return;
    // A new column starts ascending and the same one turns round: three clicks on Size after
    // another column give ascending, descending, ascending.
    SortBy(section, section == sortColumn_ ? !descending_ : false);
}

void TDetailsView::SortBy(int column, bool descending) {
    sortColumn_ = column;
    descending_ = descending;
    ApplyOrder();
    SaveLater();
}

void TDetailsView::ApplyOrder() {
    QHeaderView* header = horizontalHeader();
    if (sortColumn_ < 0) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        if (shown_) list_->SetRowOrder(nullptr);
        return;
    }
    header->setSortIndicator(sortColumn_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (!shown_) return;
    const int column = sortColumn_;
    const bool desc = descending_;
    // The keys are made for each sort (now, and when lines have joined) and go with it: the
    // order is kept as the rows' permutation alone.
    list_->SetRowOrder([this, column, desc]() -> std::function<bool(int, int)> {
        return OrderOf(column, desc);
    });
}

// Reads the keys of all lines as they are now and returns a comparison over them. The indexes it
// is given must be below the count read here, so a changed list needs a new call.
std::function<bool(int, int)> TDetailsView::OrderOf(int column, bool desc) const {
    TResultList& items = list_->Items();
    // What the sort compares (the header's sizes read here for a sort by them, every file's
    // at once); which lines are files is known once.
    const int n = items.SettledCount();
    struct Keys {
        std::vector<int64_t> key;
        std::vector<std::string> text;
        std::vector<char> file;
    };
    auto keys = std::make_shared<Keys>();
    // Only the array the column compares by is given room: key for Size, Modified and Pixels, text
    // for Name and Type, neither for Folder.
    keys->key.resize(static_cast<size_t>(column == Name || column == Folder || column == Type ? 0 : n));
    keys->text.resize(static_cast<size_t>(column == Name || column == Type ? n : 0));
    keys->file.resize(static_cast<size_t>(n));
    // Read for the sort alone, not kept: the view keeps what it showed.
    TLineFiles files;
    for (int i = 0; i < n; ++i) {
        const std::string line(items.SettledView(i));
        if (!IsFileLine(line)) continue;
        const size_t at = static_cast<size_t>(i);
        keys->file[at] = 1;
        switch (column) {
            case Name: keys->text[at] = line.substr(line.rfind('\\') + 1); break;
            case Size: keys->key[at] = static_cast<int64_t>(files.Facts(line).Bytes); break;
            case Modified: keys->key[at] = files.Facts(line).Modified; break;
            // Pixels sorts by area: 640 by 480 gives 307200 and, ascending, comes after 1000 by
            // 200 with 200000.
            case Pixels:
            case Type: {
                // A header the view has already read is used again; the others are opened here on
                // the calling thread, so the sort waits for them.
                const auto known = info_.find(line);
                if (known != info_.end() && known->second.headerKnown) {
                    if (column == Type)
                        keys->text[at] = known->second.type;
                    else
                        keys->key[at] = known->second.width * known->second.height;
                    break;
                }
                if (TLineFiles::TFile f; files.Find(line, f)) {
                    int64_t w = 0, h = 0;
                    std::string type;
                    ReadHeaderAt(f.DirFd, f.Name.c_str(), line, w, h, type);
                    if (column == Type)
                        keys->text[at] = type;
                    else
                        keys->key[at] = w * h;
                }
                break;
            }
            default: break;
        }
    }
    // The summary line stays first; ties keep the list's order.
    return [keys, column, desc](int a, int b) {
        const size_t ia = static_cast<size_t>(a), ib = static_cast<size_t>(b);
        const bool fa = keys->file[ia], fb = keys->file[ib];
        // Decided before desc is looked at, so lines that are no files come first in both
        // directions.
        if (fa != fb) return !fa;
        if (!fa) return false;
        int c = 0;
        // The list's own order serves as the folder order, and descending is that order reversed.
        if (column == Folder) c = a < b ? -1 : a > b;
        else if (column == Name || column == Type) c = CompareResultLines(keys->text[ia], keys->text[ib]);
        else c = keys->key[ia] < keys->key[ib] ? -1 : keys->key[ia] > keys->key[ib];
        // Both directions use a strict test, so equal keys give false either way. Negating the
        // ascending result instead would put each of two equal lines before the other, which
        // breaks a sort.
        return desc ? c > 0 : c < 0;
    };
}

void TDetailsView::HeaderMenu(const QPoint& at) {
    QMenu menu(this);
    for (int c = Name; c <= Type; ++c) {
        QAction* a = menu.addAction(kHeaders[c]);
        a->setObjectName(QString("Column%1").arg(kHeaders[c]));
        a->setCheckable(true);
        // Checked before the connection is made, so setting the starting state does not run the
        // handler.
        a->setChecked(!isColumnHidden(c));
        // The last column shown stays.
        connect(a, &QAction::toggled, this, [this, c](bool on) {
            // Counted before the change, so column c is still among them: with Name alone shown
            // the count is 1 and unticking it is refused.
            int shownColumns = 0;
            for (int k = Name; k <= Type; ++k) shownColumns += !isColumnHidden(k);
            if (!on && shownColumns <= 1) return;
            setColumnHidden(c, !on);
            SaveLater();
        });
    }
    menu.addSeparator();
    QAction* dos = menu.addAction("&DOS paths");
    dos->setObjectName("DosPaths1");
    dos->setCheckable(true);
    dos->setChecked(dosPaths_);
    connect(dos, &QAction::toggled, this, &TDetailsView::SetDosPaths);
    menu.exec(horizontalHeader()->mapToGlobal(at));
}

// Starting a running timer begins its 300 ms again, so the many signals of one column drag end in
// a single write.
void TDetailsView::SaveLater() { saveTimer_->start(); }

void TDetailsView::Save() {
    saveTimer_->stop();
    TDetailsPlace place;
    place.Columns = horizontalHeader()->saveState();
    place.DosPaths = dosPaths_;
    place.SortColumn = sortColumn_;
    place.SortDescending = descending_;
    WriteDetailsPlace(place);  // a settings file that cannot be written keeps the view as it is
}

void TDetailsView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

}  // namespace Morvenic
