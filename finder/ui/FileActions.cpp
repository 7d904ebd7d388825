// The desktop's ways with the files of list lines, and the context menu that offers them.
#include "finder/ui/FileActions.h"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "finder/core/ListLine.h"
#include "finder/ui/ListBox.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/ListedEntry.h"
#include "platform/core/MessageBox.h"
#include "platform/core/RealPath.h"
#include "platform/core/Trash.h"
#include "platform/ui/Application.h"

namespace Morvenic {

namespace {

// More files than this are opened (or folders shown) only after a question: each one may
// start a program.
constexpr size_t kOpenWithoutAsking = 10;
// A file manager started by the bus for the call may take a while to answer.
constexpr int kFileManagerTimeoutMs = 10000;

void Information(const std::string& text) {
    platform::MessageDlg(text, platform::TMsgKind::Information, platform::mbOK);
}

bool Confirmed(const std::string& text) {
    return platform::MessageDlg(text, platform::TMsgKind::Confirm, platform::mbYes | platform::mbCancel,
                                platform::mbYes, platform::mbCancel) == platform::mbYes;
}

// One box for a command's failures, one sentence a line.
void Report(const std::vector<std::string>& sentences) {
    if (sentences.empty()) return;
    std::string text;
    for (const std::string& s : sentences)
        if (!s.empty()) text += (text.empty() ? "" : "\r\n") + s;
    if (!text.empty()) Information(text);
}

std::string ParentOf(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : host.substr(0, slash);
}

QUrl UrlOf(const std::string& host) { return QUrl::fromEncoded(FileUri(host), QUrl::StrictMode); }

}  // namespace

TFileChoice ChooseFiles(const std::vector<std::string>& lines, const LineWasCutFn& wasCut,
                        const platform::TDriveVolumes* volumes) {
    TFileChoice choice;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string refusal = NamesNoFile(line, wasCut && wasCut(line));
        std::optional<std::string> host;
        if (refusal.empty()) {
            host = platform::DosToHostExactName(line);
            if (!host) refusal = "There is no drive " + line.substr(0, 2) + ": the line names no file.";
        }
        if (!refusal.empty()) {
            if (choice.Refusal.empty()) choice.Refusal = refusal;
            continue;
        }
        // A letter that now stands for another disk: its files are not the ones listed.
        if (const std::string other = volumes ? volumes->Refusal(line) : std::string(); !other.empty()) {
            if (std::find(choice.OtherDisk.begin(), choice.OtherDisk.end(), other) == choice.OtherDisk.end())
                choice.OtherDisk.push_back(other);
            continue;
        }
        // The entry itself, a link included: a link to nowhere is still the listed file.
        struct stat st;
        if (::lstat(host->c_str(), &st) != 0) {
            choice.Gone.push_back(line);
            continue;
        }
        choice.Files.push_back({line, *host, i});
    }
    return choice;
}

namespace {

// The sentences for the lines a command left out (another disk now, a file gone).
std::string LeftOutText(const TFileChoice& choice) {
    std::string text;
    for (const std::string& s : choice.OtherDisk) text += (text.empty() ? "" : "\r\n") + s;
    const std::string gone = GoneText(choice.Gone);
    if (!gone.empty()) text += (text.empty() ? "" : "\r\n") + gone;
    return text;
}

}  // namespace

std::string GoneText(const std::vector<std::string>& lines) {
    if (lines.empty()) return "";
    if (lines.size() == 1) return lines.front() + " is no longer there.";
    std::string text = "These files are no longer there:";
    for (const std::string& l : lines) text += "\r\n" + l;
    return text;
}

QByteArray FileUri(const std::string& hostPath) {
    return "file://" + QByteArray(hostPath.data(), static_cast<qsizetype>(hostPath.size())).toPercentEncoding("/");
}

QMimeData* MimeDataFor(const std::vector<TListedFile>& files) {
    if (files.empty()) return nullptr;
    // GTK file managers paste from their own type: "copy", then one URI a line, with no line
    // break after the last (Caja reads the same text under MATE's name).
    QByteArray uris, copied = "copy", paths;
    for (const TListedFile& f : files) {
        const QByteArray uri = FileUri(f.Host);
        uris += uri + "\r\n";
        copied += '\n' + uri;
        if (!paths.isEmpty()) paths += '\n';
        paths += QByteArray(f.Host.data(), static_cast<qsizetype>(f.Host.size()));
    }
    auto* data = new QMimeData;
    data->setData("text/uri-list", uris);
    data->setData("x-special/gnome-copied-files", copied);
    data->setData("x-special/mate-copied-files", copied);
    data->setData("text/plain", paths);
    return data;
}

std::vector<std::string> OpenFiles(const std::vector<TListedFile>& files) {
    std::vector<std::string> failures;
    for (const TListedFile& f : files) {
        struct stat st;
        if (::stat(f.Host.c_str(), &st) != 0) {
            failures.push_back("Unable to Open " + f.Line + ": " +
                               (errno == ENOENT ? std::string("the file is no longer there.")
                                                : platform::ErrnoText(errno) + "."));
            continue;
        }
        if (!QDesktopServices::openUrl(UrlOf(f.Host)))
            failures.push_back("Unable to Open " + f.Line + ": no program could be started for it.");
    }
    return failures;
}

namespace {

// Opens the folders of the files with the default application, each folder once (after one
// question when there are many), and reports those that could not be opened.
void OpenFolders(const std::vector<TListedFile>& files) {
    std::vector<std::string> folders;
    std::set<std::string> seen;
    std::vector<const TListedFile*> firstIn;
    for (const TListedFile& f : files)
        if (seen.insert(ParentOf(f.Host)).second) {
            folders.push_back(ParentOf(f.Host));
            firstIn.push_back(&f);
        }
    if (folders.size() > kOpenWithoutAsking && !Confirmed("Open " + std::to_string(folders.size()) + " folders?"))
        return;
    std::vector<std::string> failures;
    for (size_t i = 0; i < folders.size(); ++i)
        if (!QDesktopServices::openUrl(UrlOf(folders[i])))
            failures.push_back("Unable to Show the Folder of " + firstIn[i]->Line + ": no program could be started for it.");
    Report(failures);
}

}  // namespace

void ShowFilesInFolders(const std::vector<TListedFile>& files, QObject* context, std::function<void(bool)> done) {
    if (files.empty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolders(files);
        if (done) done(false);
        return;
    }
    QStringList uris;
    for (const TListedFile& f : files) uris << QString::fromLatin1(FileUri(f.Host));
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << uris << QString();
    // Asked without waiting: the window stays live while a file manager starts; where none
    // answers (none on the bus, an error, no answer in time) the folders are opened instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, files, done = std::move(done)] {
        watcher->deleteLater();
        const bool byFileManager = !watcher->isError();
        platform::Guarded([&] {
            if (!byFileManager) OpenFolders(files);
            if (done) done(byFileManager);
        });
    });
}

std::vector<TTrashFailure> TrashFiles(const std::vector<platform::TListedEntry>& files) {
    std::vector<TTrashFailure> failures;
    for (const platform::TListedEntry& f : files) {
        if (S_ISDIR(f.Mode)) {
            failures.push_back({f.Host, "this is a folder, not a file"});
            continue;
        }
        const platform::TTrashResult r = platform::MoveToTrash(f);
        if (!r.Ok) failures.push_back({f.Host, r.Reason, r.TrashFailed});
    }
    return failures;
}

namespace {

// The trashes other than the home trash that `files` go to, in the order met, with how many
// files go to each.
struct TrashPlace {
    platform::TTrashPlace Where;
    size_t Files = 0;
};
std::vector<TrashPlace> TrashPlaces(const std::vector<TListedFile>& files) {
    std::vector<TrashPlace> places;
    std::map<std::string, std::optional<platform::TTrashPlace>> byFolder;  // files of a folder share their trash
    for (const TListedFile& f : files) {
        const auto [known, fresh] = byFolder.emplace(ParentOf(f.Host), std::nullopt);
        if (fresh) known->second = platform::TrashPlaceOf(f.Host);
        const std::optional<platform::TTrashPlace>& where = known->second;
        if (!where || where->Home) continue;  // one that cannot be told fails with its reason
        auto it = std::find_if(places.begin(), places.end(),
                               [&](const TrashPlace& p) { return p.Where.Folder == where->Folder; });
        if (it == places.end()) it = places.insert(places.end(), TrashPlace{*where, 0});
        ++it->Files;
    }
    return places;
}

std::string Named(const platform::TTrashPlace& p) { return "the Trash of " + p.Top + " (" + p.Folder + ")"; }

// "\r\nFile managers do not show ..." for each trash they do not show; `defaultNo` set then.
std::string UnshownTrashes(const std::vector<TrashPlace>& places, bool& defaultNo) {
    std::string text;
    for (const TrashPlace& p : places) {
        if (p.Where.Shown) continue;
        defaultNo = true;
        text += places.size() == 1 ? "\r\nFile managers do not show that Trash: its files can only be found in that folder."
                                   : "\r\nFile managers do not show the Trash of " + p.Where.Top + ".";
    }
    return text;
}

}  // namespace

std::string TrashQuestion(const std::vector<TListedFile>& files, bool& defaultNo) {
    defaultNo = false;
    const std::vector<TrashPlace> places = TrashPlaces(files);
    const std::string what = files.size() == 1 ? files.front().Line : std::to_string(files.size()) + " files";
    std::string text;
    if (places.empty()) return "Move " + what + " to the Trash?";
    if (places.size() == 1 && places.front().Files == files.size()) {
        text = "Move " + what + " to " + Named(places.front().Where) + "?";
    } else {
        text = "Move " + what + " to the Trash?";
        for (const TrashPlace& p : places)
            text += "\r\n" + std::to_string(p.Files) + (p.Files == 1 ? " of them goes to " : " of them go to ") +
                    Named(p.Where) + ".";
    }
    return text + UnshownTrashes(places, defaultNo);
}

std::string TrashPlacesNote(const std::vector<TListedFile>& files, bool& defaultNo) {
    defaultNo = false;
    const std::vector<TrashPlace> places = TrashPlaces(files);
    std::string text;
    for (const TrashPlace& p : places)
        text += "\r\n" + (p.Files == files.size() ? std::string(files.size() == 1 ? "It goes to " : "They go to ")
                                                   : std::to_string(p.Files) + (p.Files == 1 ? " of them goes to "
                                                                                            : " of them go to ")) +
                Named(p.Where) + ".";
    return text + UnshownTrashes(places, defaultNo);
}

// ---- the commands of a view ----------------------------------------------------------------

TFileCommands::TFileCommands(TListBox* list, QWidget* window) : QObject(window), list_(list), window_(window) {
    auto make = [this](const char* name, const char* text, QList<QKeySequence> keys, void (TFileCommands::*run)(QAbstractItemView*)) {
        auto* a = new QAction(text, window_);
        a->setObjectName(name);
        a->setShortcuts(keys);
        a->setProperty("keys", QVariant::fromValue(keys));
        // The keys belong to the views the commands are attached to, not to the whole window.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, [this, run] {
            if (QAbstractItemView* v = ViewInUse()) platform::Guarded([&] { (this->*run)(v); });
        });
        return a;
    };
    open_ = make("OpenFile1", "&Open", {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, &TFileCommands::Open);
    showInFolder_ = make("ShowInFolder1", "Show in &Folder", {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)},
                         &TFileCommands::ShowInFolder);
    copy_ = make("CopyFiles1", "&Copy", {QKeySequence(Qt::CTRL | Qt::Key_C)}, &TFileCommands::Copy);
    copyDosPath_ = make("CopyDosPath1", "Copy DOS &Path", {}, &TFileCommands::CopyDosPath);
    trash_ = make("MoveToTrash1", "Move to &Trash", {QKeySequence(Qt::Key_Delete)}, &TFileCommands::MoveToTrash);

    list_->SetDragData([this](const std::vector<int>& rows) -> QMimeData* {
        std::vector<std::string> lines;
        for (int r : rows) lines.push_back(list_->Line(r));
        return MimeDataFor(Choose(lines).Files);
    });
    Attach(list_);
    window_->installEventFilter(this);
}

TFileCommands::~TFileCommands() {
    if (list_) list_->SetDragData(nullptr);
}

void TFileCommands::SetViewCommands(QAction* view, QAction* erase) {
    view_ = view;
    erase_ = erase;
    // Open goes with View and Move to Trash with Erase: off for a list from a log until a
    // search has run (and while one runs).
    for (QAction* a : {view, erase})
        if (a) connect(a, &QAction::changed, this, &TFileCommands::FollowViewCommands);
    FollowViewCommands();
}

void TFileCommands::FollowViewCommands() {
    open_->setEnabled(!view_ || view_->isEnabled());
    trash_->setEnabled(listChangesAllowed_ && (!erase_ || erase_->isEnabled()));
}

void TFileCommands::Attach(QAbstractItemView* view) {
    views_.emplace_back(view);
    for (QAction* a : {open_, showInFolder_, copy_, copyDosPath_, trash_}) view->addAction(a);
    view->setContextMenuPolicy(Qt::DefaultContextMenu);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setDefaultDropAction(Qt::CopyAction);
}

void TFileCommands::SetListChangesAllowed(bool allowed) {
    listChangesAllowed_ = allowed;
    FollowViewCommands();
}

std::unique_ptr<QMenu> TFileCommands::MenuFor(QAbstractItemView* view) {
    auto menu = std::make_unique<QMenu>(view);
    menu->setObjectName("FileMenu");
    menu->addAction(open_);
    menu->addAction(showInFolder_);
    if (view_) menu->addAction(view_);
    menu->addSeparator();
    menu->addAction(copy_);
    menu->addAction(copyDosPath_);
    menu->addSeparator();
    menu->addAction(trash_);
    if (erase_) menu->addAction(erase_);
    return menu;
}

bool TFileCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)) {
        // A modal dialog over the window takes its keys: Enter typed there never opens
        // the list's files, whatever widget of the window last had the focus.
        const bool live = event->type() == QEvent::WindowUnblocked;
        for (QAction* a : {open_, showInFolder_, copy_, copyDosPath_, trash_})
            a->setShortcuts(live ? a->property("keys").value<QList<QKeySequence>>() : QList<QKeySequence>{});
        return false;
    }
    if (event->type() != QEvent::ContextMenu) return false;
    QAbstractItemView* view = nullptr;
    for (const auto& v : views_)
        if (v && (watched == v || watched == v->viewport())) view = v;
    if (!view) return false;
    auto* e = static_cast<QContextMenuEvent*>(event);
    QPoint at = e->globalPos();
    if (e->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard the menu opens at the current line, or at the view's corner.
        const QRect row = view->visualRect(view->currentIndex());
        const QPoint local = row.isValid() && view->viewport()->rect().intersects(row) ? row.bottomLeft() : QPoint(0, 0);
        at = view->viewport()->mapToGlobal(local);
    }
    std::unique_ptr<QMenu> menu = MenuFor(view);
    menuView_ = view;
    menu->exec(at);
    menuView_ = nullptr;
    return true;
}

QAbstractItemView* TFileCommands::ViewInUse() const {
    if (menuView_) return menuView_;
    // A key: the view that has the focus (the action's keys work inside the views only).
    const QWidget* focus = QApplication::focusWidget();
    for (const auto& v : views_)
        if (v && focus && (focus == v || v->isAncestorOf(focus))) return v;
    for (const auto& v : views_)
        if (v && v->isVisible()) return v;
    return list_;
}

std::vector<std::string> TFileCommands::SelectedLines(QAbstractItemView* view, std::vector<int>* rows) const {
    std::vector<int> selected = SelectedRows(*view);
    std::vector<std::string> lines;
    lines.reserve(selected.size());
    for (int r : selected) lines.push_back(list_->Line(r));
    if (rows) *rows = std::move(selected);
    return lines;
}

TFileChoice TFileCommands::Choose(const std::vector<std::string>& lines) const {
    return ChooseFiles(lines, LineWasCut, list_ ? &list_->Items().DriveVolumes() : nullptr);
}

bool TFileCommands::ChooseSelected(QAbstractItemView* view, TFileChoice& choice, std::vector<int>* rows) const {
    const std::vector<std::string> lines = SelectedLines(view, rows);
    if (lines.empty()) return false;
    choice = Choose(lines);
    if (!choice.Files.empty()) return true;
    // Nothing to act on: why, in one sentence (a drive that is another disk now, the files
    // that are gone, else the line that names none).
    const std::string leftOut = LeftOutText(choice);
    Information(leftOut.empty() ? choice.Refusal : leftOut);
    return false;
}

void TFileCommands::Open(QAbstractItemView* view) {
    if (!open_->isEnabled()) return;
    TFileChoice choice;
    if (!ChooseSelected(view, choice)) return;
    if (choice.Files.size() > kOpenWithoutAsking &&
        !Confirmed("Open " + std::to_string(choice.Files.size()) + " files?"))
        return;
    std::vector<std::string> failures = OpenFiles(choice.Files);
    failures.push_back(LeftOutText(choice));
    Report(failures);
}

void TFileCommands::ShowInFolder(QAbstractItemView* view) {
    TFileChoice choice;
    if (!ChooseSelected(view, choice)) return;
    Report({LeftOutText(choice)});
    ShowFilesInFolders(choice.Files, this, [this](bool byFileManager) { emit ShownInFolder(byFileManager); });
}

void TFileCommands::Copy(QAbstractItemView* view) {
    TFileChoice choice;
    if (!ChooseSelected(view, choice)) return;
    QApplication::clipboard()->setMimeData(MimeDataFor(choice.Files));
    Report({LeftOutText(choice)});
}

void TFileCommands::CopyDosPath(QAbstractItemView* view) {
    const std::vector<std::string> lines = SelectedLines(view);
    if (lines.empty()) return;
    // The lines as they stand, whatever they name.
    QByteArray text;
    for (const std::string& l : lines) {
        if (!text.isEmpty()) text += '\n';
        text += QByteArray(l.data(), static_cast<qsizetype>(l.size()));
    }
    auto* data = new QMimeData;
    data->setData("text/plain", text);
    QApplication::clipboard()->setMimeData(data);
}

void TFileCommands::MoveToTrash(QAbstractItemView* view) {
    if (!trash_->isEnabled()) return;
    std::vector<int> rows;
    TFileChoice choice;
    if (!ChooseSelected(view, choice, &rows)) return;
    // Lines that name one entry of a folder (a line twice in a log, two drives over one folder)
    // trash it once, and all of them leave the list with it. Another name of the same file (a
    // hard link) is an entry of its own and stays.
    std::vector<TListedFile> distinct;
    std::map<std::string, size_t> byEntry;  // the folder as it really is, and the name
    std::vector<size_t> fileOf;             // for each chosen line, its file in `distinct`
    for (const TListedFile& f : choice.Files) {
        const std::string real = platform::RealEntryPath(f.Host);
        const auto [it, fresh] = byEntry.emplace(real.empty() ? f.Host : real, distinct.size());
        if (fresh) distinct.push_back(f);
        fileOf.push_back(it->second);
    }
    // Each entry is noted as the question names it: only that one goes after the answer.
    std::vector<platform::TListedEntry> noted;
    std::map<std::string, std::string> failed;  // host, reason
    std::set<std::string> trashFailed;          // hosts whose trash could not be made
    for (const TListedFile& f : distinct) {
        platform::TEntryRefusal why;
        if (auto e = platform::NoteListedEntry(f.Line, &why)) noted.push_back(std::move(*e));
        else failed.emplace(f.Host, why.Reason);
    }
    bool defaultNo = false;
    const std::string question = TrashQuestion(distinct, defaultNo);
    const int no = defaultNo ? platform::mbNo : platform::mbCancel;
    if (platform::MessageDlg(question, platform::TMsgKind::Confirm, platform::mbYes | no,
                             defaultNo ? no : platform::mbYes, no) != platform::mbYes)
        return;

    platform::SetBusyCursor(true);
    const std::vector<TTrashFailure> failures = TrashFiles(noted);
    platform::SetBusyCursor(false);
    for (const TTrashFailure& f : failures) {
        failed.emplace(f.Host, f.Reason);
        if (f.TrashFailed) trashFailed.insert(f.Host);
    }
    std::vector<std::string> hosts;
    for (const TListedFile& f : distinct) hosts.push_back(f.Host);

    // The trashed files' lines leave the list (the summary line stays as it was written); the
    // line that takes the place of the first one becomes the current line.
    std::vector<int> gone;
    struct Kept {
        std::string Line, Reason;
        bool TrashFailed;
    };
    std::vector<Kept> kept;  // one line a file
    std::set<size_t> keptFiles;
    for (size_t i = 0; i < choice.Files.size(); ++i) {
        const TListedFile& f = choice.Files[i];
        const auto why = failed.find(hosts[fileOf[i]]);
        if (why != failed.end()) {
            if (keptFiles.insert(fileOf[i]).second)
                kept.push_back({f.Line, why->second, trashFailed.count(why->first) > 0});
            continue;
        }
        const int row = rows[f.Index];
        if (row < list_->Count() && list_->Line(row) == f.Line) gone.push_back(row);
    }
    if (!gone.empty()) {
        const int first = *std::min_element(gone.begin(), gone.end());
        list_->Items().Remove(gone);
        if (list_->Count() > 0) list_->SetItemIndex(std::min(first, list_->Count() - 1));
    }

    std::vector<std::string> report;
    if (kept.size() == 1) {
        // The trash's own failure is said as such: "Permission denied" alone reads as the file's.
        const Kept& k = kept.front();
        report.push_back(k.TrashFailed ? k.Line + " could not be moved: " + k.Reason + "; the file is kept."
                                       : "Unable to move " + k.Line + " to the Trash (" + k.Reason + "); the file is kept.");
    } else if (!kept.empty()) {
        std::string text = "Unable to move these files to the Trash; they are kept:";
        for (const Kept& k : kept) text += "\r\n" + k.Line + (k.TrashFailed ? ": " + k.Reason : " (" + k.Reason + ")");
        report.push_back(text);
    }
    report.push_back(LeftOutText(choice));
    Report(report);
}

}  // namespace Morvenic
