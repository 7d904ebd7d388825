// The common open and save dialogs, built on the platform's own enumeration so that they see
// the DOS world as the programs do: drives and DOS paths, names byte for byte (a name that is
// not UTF-8 is listed and chosen like any other), wildcards as filters.
#include "platform/ui/FileDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/CaseAZ.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Files.h"
#include "platform/core/FindFile.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/core/FolderList.h"

namespace platform {

namespace {

FileDialogHandler& Handler() {
    static FileDialogHandler handler;
    return handler;
}

struct FilterEntry {
    QString description;
    std::vector<std::string> patterns;  // "*.LOG"; several were written "*.BMP;*.PCX"
};

// "Search Results Log|*.LOG|All|*.*" → its entries.
std::vector<FilterEntry> ParseFilter(const std::string& filter) {
    std::vector<FilterEntry> out;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= filter.size()) {
        const size_t bar = filter.find('|', at);
        parts.push_back(filter.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FilterEntry e;
        e.description = DisplayText(parts[i]);
        size_t from = 0;
        const std::string& pats = parts[i + 1];
        while (from <= pats.size()) {
            const size_t semi = pats.find(';', from);
            std::string p = pats.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
            while (!p.empty() && p.front() == ' ') p.erase(p.begin());
            while (!p.empty() && p.back() == ' ') p.pop_back();
            if (!p.empty()) e.patterns.push_back(p);
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        out.push_back(std::move(e));
    }
    return out;
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }
bool IsSep(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& dosDir, const std::string& name) {
    return dosDir + (!dosDir.empty() && dosDir.back() == '\\' ? "" : "\\") + name;
}

// A regular file on the host (hidden names too: a typed name may name one).
bool IsHostFile(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool HostEntryExists(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

// The names of a folder's entries of one kind, sorted as DOS lists them (case ignored).
std::vector<std::string> Names(const std::string& dosDir, bool folders) {
    return SortedNames(Join(dosDir, "*.*"), folders ? faDirectory : 0, [folders](const TSearchRec& rec) {
        return ((rec.Attr & faDirectory) != 0) == folders;
    });
}

// A DOS folder with its names as the host holds them (C:\LOGS shows as C:\Logs), on its
// own drive.
std::string ShownFolder(const std::string& dosDir) {
    const std::string full = FullDosPath(dosDir);
    const std::shared_ptr<const TDriveTable> drives = TDriveTable::Current();
    const TDriveInfo* drive = drives->Find(full[0]);
    const auto host = DosToHost(*drives, full);
    if (!drive || !host || host->compare(0, drive->HostRoot.size(), drive->HostRoot) != 0) return full;
    std::string rel = host->substr(drive->HostRoot.size());
    std::replace(rel.begin(), rel.end(), '/', '\\');
    if (rel.empty() || rel[0] != '\\') rel = "\\" + rel;
    return full.substr(0, 2) + rel;
}

QListWidgetItem* NameItem(const std::string& name, const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, DisplayText(name));
    item->setData(Qt::UserRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    return item;
}
std::string ItemName(const QListWidgetItem* item) {
    return item ? item->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

// The dialog: a name field over the files of the folder shown, the folders beside it, the
// file types and the drives below, as the platform's common dialogs were laid out.
class DosFileDialog : public QDialog {
public:
    DosFileDialog(TFileDialog& spec, QWidget* parent) : QDialog(parent), spec_(spec) {
        setObjectName("FileDialog");
        setWindowTitle(DisplayText(spec.Title));
        setModal(true);

        name_ = new QLineEdit(this);
        name_->setObjectName("fileNameEdit");
        files_ = new QListWidget(this);
        files_->setObjectName("fileList");
        folderLabel_ = new QLabel(this);
        folderLabel_->setObjectName("folderLabel");
        folders_ = new QListWidget(this);
        folders_->setObjectName("folderList");
        types_ = new QComboBox(this);
        types_->setObjectName("fileTypeCombo");
        drives_ = new TDriveComboBox(this);
        drives_->setObjectName("driveCombo");
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
        buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
        buttons->button(QDialogButtonBox::Ok)->setDefault(true);

        auto label = [this](const char* text, QWidget* buddy) {
            auto* l = new QLabel(text, this);
            l->setBuddy(buddy);
            return l;
        };
        auto* grid = new QGridLayout(this);
        grid->addWidget(label("File &Name:", name_), 0, 0);
        grid->addWidget(name_, 1, 0);
        grid->addWidget(files_, 2, 0, 2, 1);
        grid->addWidget(label("&Directories:", folders_), 0, 1);
        grid->addWidget(folderLabel_, 1, 1);
        grid->addWidget(folders_, 2, 1, 2, 1);
        grid->addWidget(label("List Files of &Type:", types_), 4, 0);
        grid->addWidget(types_, 5, 0);
        grid->addWidget(label("Dri&ves:", drives_), 4, 1);
        grid->addWidget(drives_, 5, 1);
        grid->addWidget(buttons, 1, 2, 3, 1, Qt::AlignTop);
        buttons->setOrientation(Qt::Vertical);
        resize(480, 320);

        filters_ = ParseFilter(spec.Filter);
        for (const FilterEntry& e : filters_) types_->addItem(e.description);
        if (filters_.empty()) types_->addItem("*.*");
        patterns_ = filters_.empty() ? std::vector<std::string>{"*.*"} : filters_.front().patterns;

        connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { edited_.SetShown(t); });
        connect(files_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            if (item) SetName(ItemName(item));
        });
        // Enter in the list presses OK, as anywhere in the dialog; a double click chooses too.
        connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            SetName(ItemName(item));
            Accept();
        });
        connect(folders_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
            const std::string n = ItemName(item);
            if (n == "..") {
                const size_t cut = dir_.find_last_of('\\');
                EnterFolder(cut <= 2 ? dir_.substr(0, 3) : dir_.substr(0, cut));
            } else {
                EnterFolder(Join(dir_, n));
            }
        });
        connect(types_, &QComboBox::activated, this, [this](int index) {
            if (index >= 0 && static_cast<size_t>(index) < filters_.size()) {
                patterns_ = filters_[static_cast<size_t>(index)].patterns;
                ListFiles();
            }
        });
        connect(drives_, &TDriveComboBox::DriveChanged, this, [this](char letter) {
            const std::string root = std::string(1, UpCaseAZ(letter)) + ":\\";
            if (DirectoryExists(root)) EnterFolder(root);
        });
        connect(buttons, &QDialogButtonBox::accepted, this, &DosFileDialog::Accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        const std::string start = spec.InitialDir.empty() ? GetCurrentDir() : spec.InitialDir;
        EnterFolder(DirectoryExists(start) ? FullDosPath(start) : GetCurrentDir());
        if (!spec.FileName.empty()) {
            const size_t sep = spec.FileName.find_last_of("\\/:");
            SetName(sep == std::string::npos ? spec.FileName : spec.FileName.substr(sep + 1));
        }
        name_->setFocus();
    }

    // The DOS path chosen, once accepted.
    const std::string& Chosen() const { return chosen_; }

private:
    void SetName(const std::string& bytes) {
        edited_.SetBytes(bytes);
        name_->setText(edited_.Shown());
    }

    void EnterFolder(const std::string& dosDir) {
        dir_ = ShownFolder(dosDir);
        folderLabel_->setText(DisplayText(dir_));
        folders_->clear();
        const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
        if (dir_.size() > 3) folders_->addItem(NameItem("..", folderIcon));
        for (const std::string& n : Names(dir_, true)) folders_->addItem(NameItem(n, folderIcon));
        const QSignalBlocker quiet(drives_);
        for (int i = 0; i < drives_->count(); ++i)
            if (LowCaseAZ(drives_->itemText(i).at(0).toLatin1()) == LowCaseAZ(dir_[0])) drives_->setCurrentIndex(i);
        ListFiles();
    }

    void ListFiles() {
        const QSignalBlocker quiet(files_);
        files_->clear();
        const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
        for (const std::string& n : Names(dir_, false)) {
            const bool matches = std::any_of(patterns_.begin(), patterns_.end(),
                                             [&n](const std::string& p) { return MatchesMask(n, p); });
            if (!matches) continue;
            if (spec_.HostFilter) {
                const auto host = DosToHostForWriting(Join(dir_, n));
                if (!host || !spec_.HostFilter(*host)) continue;
            }
            files_->addItem(NameItem(n, fileIcon));
        }
    }

    bool Warn(const std::string& text, int buttons = mbOK) {
        return MessageDlg(text, TMsgKind::Warning, buttons) == mbYes;
    }

    // OK or Enter: a folder is entered, a pattern becomes the filter, a file is chosen.
    void Accept() {
        if (chosen_.size() > 0 || folders_->hasFocus()) return;  // Enter there opened the folder already
        std::string typed = edited_.Bytes();
        while (!typed.empty() && typed.front() == ' ') typed.erase(typed.begin());
        while (!typed.empty() && typed.back() == ' ') typed.pop_back();
        if (typed.empty()) return;

        // The name as a DOS path: with a drive, rooted on the drive shown, or in the folder shown.
        std::string path = typed;
        const bool drive = HasDriveSpec(typed);
        if (!drive) path = IsSep(typed[0]) ? dir_.substr(0, 2) + typed : Join(dir_, typed);
        const size_t sep = path.find_last_of("\\/:");
        const std::string folder = path.substr(0, sep + 1);
        const std::string last = path.substr(sep + 1);

        if (HasWildcard(last)) {
            // As the platform's dialogs did: the pattern lists the files, in the folder named.
            if (!DirectoryExists(folder)) return void(Warn(FullDosPath(folder) + "\r\nPath not found."));
            patterns_ = {last};
            EnterFolder(folder);
            return;
        }
        std::string full = FullDosPath(path);
        if (last.empty() || DirectoryExists(full)) {
            if (!DirectoryExists(full)) return void(Warn(full + "\r\nPath not found."));
            EnterFolder(full);
            SetName("");
            return;
        }
        if (!DirectoryExists(folder)) return void(Warn(FullDosPath(folder) + "\r\nPath not found."));

        if (spec_.DialogMode == TFileDialog::Mode::Open) {
            const auto host = DosToHost(full);
            if (!host || !IsHostFile(*host)) {
                if (spec_.Options & ofFileMustExist) return void(Warn(full + "\r\nFile not found."));
                chosen_ = full;
            } else {
                chosen_ = HostToDos(*host);  // the name as the folder holds it
            }
        } else {
            // The default extension makes the name the question is about.
            if (!spec_.DefaultExt.empty() && last.find('.') == std::string::npos)
                full += "." + spec_.DefaultExt;
            // The file of exactly that name is the one a save writes: a name that differs
            // only in case is another file and is left alone.
            const auto host = DosToHostForWriting(full);
            if (!host) return void(Warn(full + "\r\nPath not found."));
            // The question is about the file the caller will write.
            const auto written = spec_.WrittenName ? DosToHostExactName(spec_.WrittenName(HostToDos(*host))) : host;
            if ((spec_.Options & ofOverwritePrompt) && written && HostEntryExists(*written) &&
                !Warn(HostToDos(*written) + " already exists.\r\nDo you want to replace it?", mbYes | mbNo))
                return;
            chosen_ = HostToDos(*host);
        }
        accept();
    }

    TFileDialog& spec_;
    QLineEdit* name_ = nullptr;
    QListWidget* files_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QListWidget* folders_ = nullptr;
    QComboBox* types_ = nullptr;
    TDriveComboBox* drives_ = nullptr;
    TEditedBytes edited_;
    std::vector<FilterEntry> filters_;
    std::vector<std::string> patterns_;
    std::string dir_;
    std::string chosen_;
};

}  // namespace

void SetFileDialogHandler(FileDialogHandler handler) { Handler() = std::move(handler); }

namespace {
FolderDialogHandler& FolderHandler() {
    static FolderDialogHandler handler;
    return handler;
}
}  // namespace

void SetFolderDialogHandler(FolderDialogHandler handler) { FolderHandler() = std::move(handler); }

std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& startHost) {
    if (FolderHandler()) return FolderHandler()(title, startHost);
    // The desktop's own dialog (a portal's where the desktop has one); host paths in and out.
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                             QString::fromLocal8Bit(startHost.c_str()));
    if (chosen.isEmpty()) return std::nullopt;
    return std::string(chosen.toLocal8Bit().constData());
}

std::optional<std::string> TypedDosName(const std::string& typed, const std::string& shownDosDir) {
    const bool drive = HasDriveSpec(typed);
    if (!drive && typed.find('\\') == std::string::npos) return std::nullopt;
    std::string dos = typed;
    if (!drive && shownDosDir.size() >= 2) dos = IsSep(typed[0]) ? shownDosDir.substr(0, 2) + typed : Join(shownDosDir, typed);
    return DosToHost(dos);
}

bool TFileDialog::Execute(QWidget* parent) {
    std::string before = GetCurrentDir();
    const bool onDrive = CurrentDirOnDrive();
    bool ok = false;
    if (Handler()) {
        ok = Handler()(*this);
    } else {
        DosFileDialog dlg(*this, parent);
        if (dlg.exec() == QDialog::Accepted && !dlg.Chosen().empty()) {
            FileName = dlg.Chosen();
            ok = true;
        }
    }
    if (ok && DialogMode == Mode::Save && !DefaultExt.empty()) {
        // A typed name without an extension gets the default one.
        auto sep = FileName.find_last_of(".\\:");
        if (sep == std::string::npos || FileName[sep] != '.') FileName += "." + DefaultExt;
    }
    if ((Options & ofNoChangeDir) && onDrive) SetCurrentDir(before);
    return ok;
}

}  // namespace platform
