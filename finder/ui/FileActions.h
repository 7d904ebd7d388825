#pragma once
// What the desktop does with the files behind list lines: open them with their default
// applications, show them in the file manager, hand them to the clipboard or a drag
// (file URIs as text/uri-list and as GTK file managers' copied files, host paths as
// text/plain), move them into the Trash. The
// functions work on lines (TrashFiles on host paths), so that every window that lists files
// offers the same; the host file behind a line is found with DosToHostExactName, and a line
// whose exact path is gone is left out and named. TFileCommands puts them on a view over the
// result list's model (the list itself, or another view sharing its model and selection):
// its context menu, its keys and its drags.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QMenu;
class QMimeData;

namespace platform {
class TDriveVolumes;
struct TListedEntry;
}  // namespace platform

namespace Morvenic {

class TListBox;

// A line that names a file, the host path behind it and its place among the lines given.
struct TListedFile {
    std::string Line;
    std::string Host;
    size_t Index = 0;
};

// True for a line that an opened log held longer than 255 characters (it was cut).
using LineWasCutFn = std::function<bool(const std::string& line)>;

// The lines that name a file that is there, in their order. Lines that name none (the
// summary line, a cut line, a line that is no full path, a line on no drive) are left out;
// Refusal is the sentence for the first of them, which a command shows when no file is
// left. Lines whose file is no longer there (at its exact name) are left out into Gone.
// Lines whose drive letter now stands for another disk than the one `volumes` noted for it
// are left out too, and OtherDisk holds the sentence for each such letter ("G: is now another
// disk: ...").
struct TFileChoice {
    std::vector<TListedFile> Files;
    std::string Refusal;
    std::vector<std::string> Gone;
    std::vector<std::string> OtherDisk;
};
TFileChoice ChooseFiles(const std::vector<std::string>& lines, const LineWasCutFn& wasCut,
                        const platform::TDriveVolumes* volumes = nullptr);
// The sentence for lines whose files are gone ("C:\A.GIF is no longer there."); "" for none.
std::string GoneText(const std::vector<std::string>& lines);

// "file:///home/ann/My%20Pictures/A.GIF": every byte of the host path but the unreserved
// ones and "/" percent-encoded, so that any name (spaces, "#", "%", bytes that are no UTF-8)
// comes back byte for byte.
QByteArray FileUri(const std::string& hostPath);
// What the clipboard and a drag carry: text/uri-list (one URI a line, CR LF after each),
// x-special/gnome-copied-files and x-special/mate-copied-files (GTK file managers' own:
// "copy", then LF and a URI for each file) and text/plain (the host paths, one a line). Null
// for no files.
QMimeData* MimeDataFor(const std::vector<TListedFile>& files);

// Each file with the desktop's default application for its type. The sentences for those
// that could not be opened ("Unable to Open C:\A.GIF: ...").
std::vector<std::string> OpenFiles(const std::vector<TListedFile>& files);

// Shows the files in the file manager: org.freedesktop.FileManager1.ShowItems on the session
// bus, asked without waiting. Where no file manager answers (none on the bus, an error, no
// answer in time), their folders are opened with the default application instead (one
// question first when there are more than ten), and those that cannot be are reported. `done`
// runs on `context`'s thread once that is handled, with whether the file manager took them.
void ShowFilesInFolders(const std::vector<TListedFile>& files, QObject* context,
                        std::function<void(bool byFileManager)> done = {});

// Moves each listed file, noted when the user was asked (platform::NoteListedEntry), into the
// freedesktop Trash (never deleting it: a file the Trash cannot take stays where it is), for
// every window that trashes files: only the entry noted, reached again from its drive's root
// through folders that are no links. A folder is not trashed. The files that stayed, each
// with the reason, in their order.
struct TTrashFailure {
    std::string Host;
    std::string Reason;  // "Read-only file system", "this is a folder, not a file", ...
    bool TrashFailed = false;  // the reason is the trash's own ("the Trash of /media/x cannot be made ...")
};
std::vector<TTrashFailure> TrashFiles(const std::vector<platform::TListedEntry>& files);

// The question before files go to the Trash: "Move C:\A.GIF to the Trash?", and where a
// file's trash is not the home trash, where it goes ("... to the Trash of /media/x
// (/media/x/.Trash-1000)?"); a trash that file managers do not show is named as such, and
// the question's default answer is then No (`defaultNo`).
std::string TrashQuestion(const std::vector<TListedFile>& files, bool& defaultNo);
// For a question of its own (Find Duplicates'): the lines that say where files go that do not
// go to the home trash ("\r\nThey go to the Trash of /media/x (/media/x/.Trash-1000).", or how
// many of them go there), and the same words on a trash file managers do not show, with
// `defaultNo` set then; empty when every file goes to the home trash.
std::string TrashPlacesNote(const std::vector<TListedFile>& files, bool& defaultNo);

// The commands of a view over the result list (the list itself, or another view that shares
// its model): "&Open" (Enter), "Show in &Folder" (Ctrl+Alt+R), "&Copy" (Ctrl+C), "Copy DOS
// &Path", "Move to &Trash" (Delete), on the lines selected in the view, and the window's own
// View and Erase, in a context menu (right click, the Menu key).
class TFileCommands : public QObject {
    Q_OBJECT
public:
    // The actions are children of `window`, found there by their object names: OpenFile1,
    // ShowInFolder1, CopyFiles1, CopyDosPath1, MoveToTrash1.
    TFileCommands(TListBox* list, QWidget* window);
    ~TFileCommands() override;

    LineWasCutFn LineWasCut;
    // The window's View and Erase, shown in the menu as they are (their state included).
    // Open is enabled while View is, Move to Trash while Erase is (and lines may leave).
    void SetViewCommands(QAction* view, QAction* erase);
    // The view offers the menu, the keys and drags of the selected files.
    void Attach(QAbstractItemView* view);
    // The context menu for a view, as a right click shows it.
    std::unique_ptr<QMenu> MenuFor(QAbstractItemView* view);
    // Lines may leave the list (Move to Trash) only while nothing else fills it.
    void SetListChangesAllowed(bool allowed);

    // The commands on the lines selected in `view`.
    void Open(QAbstractItemView* view);
    void ShowInFolder(QAbstractItemView* view);
    void Copy(QAbstractItemView* view);
    void CopyDosPath(QAbstractItemView* view);
    void MoveToTrash(QAbstractItemView* view);

signals:
    // A Show in Folder has been handled: by the file manager, or by opening the folders.
    void ShownInFolder(bool byFileManager);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FollowViewCommands();
    QAbstractItemView* ViewInUse() const;
    std::vector<std::string> SelectedLines(QAbstractItemView* view, std::vector<int>* rows = nullptr) const;
    TFileChoice Choose(const std::vector<std::string>& lines) const;
    // The files of the lines selected in `view`; false (after saying why, where lines are
    // selected) when none is left to act on.
    bool ChooseSelected(QAbstractItemView* view, TFileChoice& choice, std::vector<int>* rows = nullptr) const;

    QPointer<TListBox> list_;  // goes before these commands when the window is taken down
    QWidget* window_;
    QAction* open_ = nullptr;
    QAction* showInFolder_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* copyDosPath_ = nullptr;
    QAction* trash_ = nullptr;
    QAction* view_ = nullptr;
    QAction* erase_ = nullptr;
    bool listChangesAllowed_ = true;
    std::vector<QPointer<QAbstractItemView>> views_;
    QPointer<QAbstractItemView> menuView_;  // the view whose menu is open
};

}  // namespace Morvenic
