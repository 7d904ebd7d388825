// The real open dialog, offscreen: what its file-type list shows and which files it lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListView>
#include <QTimer>

#include <algorithm>

#include "TestSupport.h"
#include "platform/FileDialogs.h"

using testsupport::Drive;
using testsupport::DriveMapping;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(FileDialog, FileTypeShowsTheFiltersDescriptionAndListsMatchesOfAnyCase) {
    TempDir dir;
    WriteFile(dir / "MAY.LOG", "");
    WriteFile(dir / "june.log", "");
    WriteFile(dir / "NOTE.TXT", "");
    DriveMapping map({Drive('C', dir.Path())});

    platform::TFileDialog d;
    d.DialogMode = platform::TFileDialog::Mode::Open;
    d.Title = "Open Log File";
    d.Filter = "Search Results Log|*.LOG";
    d.InitialDir = "C:\\";
    d.Options = platform::ofFileMustExist | platform::ofNoChangeDir;

    QString shown;
    QStringList listed;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        if (auto* combo = dlg->findChild<QComboBox*>("fileTypeCombo")) shown = combo->currentText();
        auto* view = dlg->findChild<QListView*>("listView");
        listed.clear();
        if (view && view->model()) {
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                listed << view->model()->index(r, 0, root).data().toString();
        }
        // The folder is read in the background: wait for both logs, or give up after a while.
        if (listed.size() >= 2 || clock.elapsed() > 5000) dlg->reject();
    });
    poll.start();
    EXPECT_FALSE(d.Execute());
    poll.stop();

    EXPECT_EQ(shown.toStdString(), "Search Results Log");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed.join('|').toStdString(), "MAY.LOG|june.log");
}
