/*
 * Runs an open or save dialog and leaves the chosen file in FileName as a DOS path. An installed
 * handler replaces the Qt dialog altogether; otherwise the settings are translated for Qt, the
 * dialog runs, and the host path picked is translated back. The default extension and the return
 * to the earlier directory apply to both routes.
 */
#include "platform/FileDialogs.h"

#include <QFileDialog>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>
#include <unistd.h>
#include <utility>

#include "platform/DosPath.h"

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
    // Entries come in pairs, so a last description without a pattern is dropped: "A|*.x|B" gives
    // one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList pats = parts[i + 1].split(';', Qt::SkipEmptyParts);
        QStringList qp;
        for (const QString& p : pats) qp << CaseFreePattern(p.trimmed().toStdString());
        out << QString("%1 (%2)").arg(parts[i], qp.join(' '));
    }
    return out;
}

// Directories pass whatever the filter says, so that the user can still walk through them; only
// files are put to accept. That function must be set before the model is used, since calling an
// empty one throws.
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

void SetFileDialogHandler(FileDialogHandler handler) { Handler() = std::move(handler); }

bool TFileDialog::Execute(QWidget* parent) {
    // Taken before anything can move the working directory; it serves as the starting folder when
    // InitialDir is empty and as the place to return to.
    std::string before = GetCurrentDir();
    bool ok = false;
    if (Handler()) {
        ok = Handler()(*this);
    } else {
        QFileDialog dlg(parent, QString::fromStdString(Title));
        // The proxy model set further down works only with Qt's own dialog, not with a native one.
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
            // Leaves the bare name for the dialog: both "C:\LOGS\A.LOG" and "C:A.LOG" give
            // "A.LOG".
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
        // Only a dot after the last backslash or colon counts as an extension. With the default
        // "LOG", "C:\V1.0\REPORT" becomes "C:\V1.0\REPORT.LOG", while "C:\REPORT.TXT" stays as it
        // is.
        if (sep == std::string::npos || FileName[sep] != '.') FileName += "." + DefaultExt;
    }
    // Done after a cancelled dialog as well.
    if (Options & ofNoChangeDir) SetCurrentDir(before);
    return ok;
}

}  // namespace platform
