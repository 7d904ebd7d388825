// The help window: one per process, an HTML browser over the help file, opened at its top
// (the index). When the file cannot be found the window says so and where it looked.
#include "platform/ui/Help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include "platform/core/StartFolder.h"
#include "platform/ui/ShowWindow.h"

namespace platform {

namespace {

class THelpWindow : public QWidget {
public:
    explicit THelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
        setObjectName("HelpWindow");
        setAttribute(Qt::WA_DeleteOnClose, false);
        resize(640, 480);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Browser = new QTextBrowser(this);
        Browser->setObjectName("HelpBrowser");
        Browser->setOpenExternalLinks(true);
        layout->addWidget(Browser);
    }
    QTextBrowser* Browser;
};

QPointer<THelpWindow>& Window() {
    static QPointer<THelpWindow> w;
    return w;
}

// A file of that name in a folder, its case ignored when there is no exact match.
std::string FindIn(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return {};
    QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile()) return dir.filePath(name).toStdString();
    const QStringList entries = dir.entryList(QDir::Files);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e).toStdString();
    return {};
}

QString Escaped(const QString& s) { return s.toHtmlEscaped(); }

}  // namespace

std::string FindHelpFile(const std::string& helpFile) {
    if (helpFile.empty()) return {};
    QString name = QString::fromStdString(helpFile);
    if (QFileInfo(name).isAbsolute()) return QFileInfo(name).isFile() ? helpFile : std::string();
    // Next to the program first (an installed program's files lie in the installation's data
    // folder), then the working folder.
    std::string found;
    if (QCoreApplication::instance()) {
        found = FindIn(QCoreApplication::applicationDirPath(), name);
        if (found.empty() && InstalledProgram())
            found = FindIn(QString::fromStdString(InstalledDataDir()) + "/" +
                               QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                           name);
    }
    if (found.empty()) found = FindIn(QDir::currentPath(), name);
    return found;
}

QWidget* HelpWindow() { return Window().data(); }

bool WinHelp(QWidget* owner, const std::string& helpFile, int command, unsigned long data) {
    (void)data;
    if (command == HELP_QUIT) {
        if (Window()) Window()->hide();
        return true;
    }
    if (!Window() || Window()->parentWidget() != owner) {
        delete Window().data();
        Window() = new THelpWindow(owner);
    }
    THelpWindow* w = Window();
    std::string path = FindHelpFile(helpFile);
    bool found = !path.empty();
    if (found) {
        w->setWindowTitle(QString::fromStdString(helpFile) + " - Help");
        w->Browser->clearHistory();
        // The .HLP name says nothing to the browser about its type: it is HTML.
        w->Browser->setSource(QUrl::fromLocalFile(QString::fromStdString(path)),
                              QTextDocument::HtmlResource);
        w->Browser->scrollToAnchor("index");
    } else {
        w->setWindowTitle("Help");
        QString name = Escaped(QString::fromStdString(helpFile));
        QString where = Escaped(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                             : QString());
        w->Browser->setHtml(QString("<h2>Cannot find the help file</h2><p>The help file <b>%1</b> "
                                    "was not found next to the program (%2) nor in the working "
                                    "folder (%3).</p>")
                                .arg(name, where, Escaped(QDir::currentPath())));
    }
    ShowInFront(w);
    return found;
}

}  // namespace platform
