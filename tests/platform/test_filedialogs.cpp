// The real open dialog, offscreen: what its file-type list shows and which files it lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "TestSupport.h"
#include "platform/ui/FileDialogs.h"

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

// The name field takes a DOS path as the program shows them: on a mapped drive, relative to
// the folder shown, or rooted on its drive; a host name stays the host's.
TEST(FileDialog, ANameTypedAsADosPathNamesThatFile) {
    TempDir dir;
    testsupport::MakeDirs(dir / "c/LOGS");
    testsupport::MakeDirs(dir / "c/WORK");
    testsupport::MakeDirs(dir / "d");
    WriteFile(dir / "c/LOGS/OLD.LOG", "x\r\n");
    DriveMapping map({Drive('C', dir / "c"), Drive('D', dir / "d")});

    struct Case {
        platform::TFileDialog::Mode mode;
        const char* initialDir;
        const char* typed;
        const char* chosen;
    } cases[] = {
        {platform::TFileDialog::Mode::Save, "C:\\WORK", "C:\\LOGS\\MAY", "C:\\LOGS\\MAY.LOG"},
        {platform::TFileDialog::Mode::Save, "C:\\", "LOGS\\JUNE.TXT", "C:\\LOGS\\JUNE.TXT"},
        {platform::TFileDialog::Mode::Save, "C:\\WORK", "\\LOGS\\JULY", "C:\\LOGS\\JULY.LOG"},
        {platform::TFileDialog::Mode::Save, "C:\\LOGS", "AUG", "C:\\LOGS\\AUG.LOG"},
        {platform::TFileDialog::Mode::Open, "D:\\", "c:\\logs\\old.log", "C:\\LOGS\\OLD.LOG"},
    };
    for (const Case& c : cases) {
        platform::TFileDialog d;
        d.DialogMode = c.mode;
        d.Title = "Log";
        d.Filter = "Search Results Log|*.LOG";
        if (c.mode == platform::TFileDialog::Mode::Save) d.DefaultExt = "LOG";
        d.InitialDir = c.initialDir;
        d.Options = platform::ofNoChangeDir |
                    (c.mode == platform::TFileDialog::Mode::Open ? platform::ofFileMustExist : 0u);
        bool typed = false;
        QTimer poll;
        poll.setInterval(20);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) return;
            auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
            if (!typed && edit) {
                edit->setText(QString::fromStdString(c.typed));
                typed = true;
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (clock.elapsed() > 5000) {
                dlg->reject();  // the name was refused: the case fails below
            }
        });
        poll.start();
        const bool ok = d.Execute();
        poll.stop();
        EXPECT_TRUE(ok) << c.typed;
        if (ok) EXPECT_EQ(d.FileName, c.chosen) << c.typed;
    }
}
