#include "platform/ui/FileDialogs.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <utility>

#include "platform/core/DosPath.h"

namespace platform {

namespace {
FileDialogHandler& Handler() {
    static FileDialogHandler handler;
    return handler;
}

// "*.LOG" → "*.[Ll][Oo][Gg]": the host's names are matched without regard to case, as DOS does.
QString CaseFreePattern(const std::string& pattern) {
    QString out;
    for (char c : pattern) {
        QChar q = QChar::fromLatin1(c);
        if (q.isLetter())
            out += QString("[%1%2]").arg(q.toLower()).arg(q.toUpper());
        else
            out += q;
    }
    return out;
}

// "Search Results Log|*.LOG|All|*.*" → Qt's "Search Results Log (*.[Ll]...)" entries.
QStringList QtFilters(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList pats = parts[i + 1].split(';', Qt::SkipEmptyParts);
        QStringList qp;
        for (const QString& p : pats) qp << CaseFreePattern(p.trimmed().toStdString());
        out << QString("%1 (%2)").arg(parts[i], qp.join(' '));
    }
    return out;
}

class HostFilterProxy : public QSortFilterProxyModel {
public:
    std::function<bool(const std::string&)> accept;
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs) return true;
        QModelIndex idx = fs->index(row, 0, parent);
        if (fs->isDir(idx)) return true;
        return accept(fs->filePath(idx).toStdString());
    }
};
}  // namespace

// A name typed in DOS form ("C:\LOGS\MAY.LOG", "LOGS\MAY.LOG", "\LOGS\MAY.LOG") stands for
// the host file of that DOS path, the folder the dialog shows being its current folder; any
// other name is the host's own. nullopt when the name is not in DOS form or its drive is not
// mapped.
std::optional<std::string> TypedDosName(const std::string& typed, const std::string& shownDosDir) {
    const bool drive =
        typed.size() >= 2 && std::isalpha(static_cast<unsigned char>(typed[0])) && typed[1] == ':';
    if (!drive && typed.find('\\') == std::string::npos) return std::nullopt;
    std::string dos = typed;
    if (!drive && shownDosDir.size() >= 2) {
        if (typed[0] == '\\')
            dos = shownDosDir.substr(0, 2) + typed;
        else
            dos = shownDosDir + (shownDosDir.back() == '\\' ? "" : "\\") + typed;
    }
    return DosToHost(dos);
}

namespace {
// The toolkit's dialog, taking a DOS path typed into its name field as the file it names:
// the program shows DOS paths everywhere, so that is what a user may type.
class DosFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) {
            const std::string typed = edit->text().trimmed().toStdString();
            if (!typed.empty() && typed.find('"') == std::string::npos) {
                const std::string shown = HostToDos(directory().absolutePath().toStdString());
                if (auto host = TypedDosName(typed, shown)) edit->setText(QString::fromStdString(*host));
            }
        }
        QFileDialog::accept();
    }
};
}  // namespace

void SetFileDialogHandler(FileDialogHandler handler) { Handler() = std::move(handler); }

bool TFileDialog::Execute(QWidget* parent) {
    std::string before = GetCurrentDir();
    bool ok = false;
    if (Handler()) {
        ok = Handler()(*this);
    } else {
        DosFileDialog dlg(parent, QString::fromStdString(Title));
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setAcceptMode(DialogMode == Mode::Save ? QFileDialog::AcceptSave
                                                   : QFileDialog::AcceptOpen);
        dlg.setFileMode(DialogMode == Mode::Save ? QFileDialog::AnyFile
                                                 : QFileDialog::ExistingFile);
        if (!(Options & ofOverwritePrompt)) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (Options & ofHideReadOnly) dlg.setOption(QFileDialog::ReadOnly, false);
        if (!Filter.empty()) dlg.setNameFilters(QtFilters(Filter));
        // The file-type list shows the filter's description ("Search Results Log"), not the
        // case-free pattern that does the matching.
        dlg.setOption(QFileDialog::HideNameFilterDetails, true);
        if (HostFilter) {
            auto* proxy = new HostFilterProxy;
            proxy->accept = HostFilter;
            dlg.setProxyModel(proxy);
        }
        if (!DefaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(DefaultExt));
        if (auto host = DosToHost(InitialDir.empty() ? before : InitialDir))
            dlg.setDirectory(QString::fromStdString(*host));
        if (!FileName.empty()) {
            std::string name = FileName;
            auto slash = name.find_last_of("\\:");
            if (slash != std::string::npos) name = name.substr(slash + 1);
            dlg.selectFile(QString::fromStdString(name));
        }
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            FileName = HostToDos(dlg.selectedFiles().first().toStdString());
            ok = true;
        }
    }
    if (ok && DialogMode == Mode::Save && !DefaultExt.empty()) {
        // A typed name without an extension gets the default one.
        auto sep = FileName.find_last_of(".\\:");
        if (sep == std::string::npos || FileName[sep] != '.') FileName += "." + DefaultExt;
    }
    if (Options & ofNoChangeDir) SetCurrentDir(before);
    return ok;
}

}  // namespace platform
