// The real open and save dialogs, offscreen: what they list, what a typed name, a pattern or
// a click chooses, the question before a file is replaced, and names that are not UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include "TestSupport.h"
#include "platform/core/DisplayText.h"
#include "platform/core/Files.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/FileDialogs.h"

using platform::TFileDialog;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TMessageScript;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

TFileDialog LogDialog(TFileDialog::Mode mode, const char* initialDir) {
    TFileDialog d;
    d.DialogMode = mode;
    d.Title = "Log";
    d.Filter = "Search Results Log|*.LOG|All|*.*";
    d.InitialDir = initialDir;
    if (mode == TFileDialog::Mode::Save) {
        d.DefaultExt = "LOG";
        d.Options = platform::ofOverwritePrompt | platform::ofNoChangeDir;
    } else {
        d.Options = platform::ofFileMustExist | platform::ofNoChangeDir;
    }
    return d;
}

// Runs the dialog with `script` acting on it as a user would; a script that leaves it open
// ends with Cancel.
bool RunDialog(TFileDialog& d, const std::function<void(QDialog*)>& script) {
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        script(dlg);
        if (dlg->isVisible()) dlg->reject();
    });
    return d.Execute();
}

std::vector<std::string> Shown(QDialog* dlg, const char* list) {
    std::vector<std::string> out;
    auto* w = dlg->findChild<QListWidget*>(list);
    for (int i = 0; w && i < w->count(); ++i) out.push_back(w->item(i)->text().toStdString());
    return out;
}

void Type(QDialog* dlg, const QString& text) {
    auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

std::string Folder(QDialog* dlg) { return dlg->findChild<QLabel*>("folderLabel")->text().toStdString(); }

using Names = std::vector<std::string>;

}  // namespace

TEST(FileDialog, ListsTheFolderByTheFirstFileTypeWhateverTheCase) {
    TTempDir dir;
    for (const char* f : {"MAY.LOG", "june.log", "NOTE.TXT", ".HIDDEN.LOG", "SUB/IN.LOG"})
        WriteFile(dir / f, "");
    testsupport::MakeDirs(dir / "Old");
    TDriveMapping map({Drive('C', dir.Path())});
    TFileDialog d = LogDialog(TFileDialog::Mode::Open, "C:\\");
    d.Title = "Open Log File";
    bool ok = RunDialog(d, [&](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Open Log File");
        EXPECT_EQ(dlg->findChild<QComboBox*>("fileTypeCombo")->currentText(), "Search Results Log");
        EXPECT_EQ(Folder(dlg), "C:\\");
        EXPECT_EQ(Shown(dlg, "fileList"), (Names{"june.log", "MAY.LOG"}));
        EXPECT_EQ(Shown(dlg, "folderList"), (Names{"Old", "SUB"}));
        // The second type lists everything ordinary.
        auto* types = dlg->findChild<QComboBox*>("fileTypeCombo");
        types->setCurrentIndex(1);
        emit types->activated(1);
        EXPECT_EQ(Shown(dlg, "fileList"), (Names{"june.log", "MAY.LOG", "NOTE.TXT"}));
    });
    EXPECT_FALSE(ok);
}

// The name field takes a DOS path as the program shows them: on a mapped drive, relative to
// the folder shown, or rooted on its drive.
TEST(FileDialog, ANameTypedAsADosPathNamesThatFile) {
    TTempDir dir;
    testsupport::MakeDirs(dir / "c/LOGS");
    testsupport::MakeDirs(dir / "c/WORK");
    testsupport::MakeDirs(dir / "d");
    WriteFile(dir / "c/LOGS/OLD.LOG", "x\r\n");
    TDriveMapping map({Drive('C', dir / "c"), Drive('D', dir / "d")});

    struct Case {
        TFileDialog::Mode mode;
        const char* initialDir;
        const char* typed;
        const char* chosen;
    } cases[] = {
        {TFileDialog::Mode::Save, "C:\\WORK", "C:\\LOGS\\MAY", "C:\\LOGS\\MAY.LOG"},
        {TFileDialog::Mode::Save, "C:\\", "LOGS\\JUNE.TXT", "C:\\LOGS\\JUNE.TXT"},
        {TFileDialog::Mode::Save, "C:\\WORK", "\\LOGS\\JULY", "C:\\LOGS\\JULY.LOG"},
        {TFileDialog::Mode::Save, "C:\\LOGS", "AUG", "C:\\LOGS\\AUG.LOG"},
        {TFileDialog::Mode::Save, "C:\\WORK", "c:\\logs\\sep", "C:\\LOGS\\sep.LOG"},
        {TFileDialog::Mode::Open, "D:\\", "c:\\logs\\old.log", "C:\\LOGS\\OLD.LOG"},
        {TFileDialog::Mode::Open, "C:\\WORK", "..\\LOGS\\OLD.LOG", "C:\\LOGS\\OLD.LOG"},
    };
    for (const Case& c : cases) {
        TFileDialog d = LogDialog(c.mode, c.initialDir);
        TMessageScript script;
        const bool ok = RunDialog(d, [&](QDialog* dlg) { Type(dlg, c.typed); });
        EXPECT_TRUE(ok) << c.typed;
        EXPECT_EQ(ok ? d.FileName : "", c.chosen) << c.typed;
        EXPECT_TRUE(script.Requests().empty()) << c.typed;
    }
}

// As the platform's dialogs did, a pattern typed as the name lists the files it matches
// (in the folder it names) instead of naming a file.
TEST(FileDialog, APatternTypedBecomesTheFilter) {
    TTempDir dir;
    WriteFile(dir / "MAY.LOG", "");
    WriteFile(dir / "NOTE.TXT", "");
    WriteFile(dir / "LOGS/A.TXT", "");
    WriteFile(dir / "LOGS/B.LOG", "");
    TDriveMapping map({Drive('C', dir.Path())});
    TFileDialog d = LogDialog(TFileDialog::Mode::Save, "C:\\");
    TMessageScript script;
    const bool ok = RunDialog(d, [&](QDialog* dlg) {
        Type(dlg, "*.TXT");
        ASSERT_TRUE(dlg->isVisible());
        EXPECT_EQ(Shown(dlg, "fileList"), Names{"NOTE.TXT"});
        Type(dlg, "logs\\*.*");
        ASSERT_TRUE(dlg->isVisible());
        EXPECT_EQ(Folder(dlg), "C:\\LOGS");
        EXPECT_EQ(Shown(dlg, "fileList"), (Names{"A.TXT", "B.LOG"}));
        Type(dlg, "NEW");
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.FileName, "C:\\LOGS\\NEW.LOG");
    EXPECT_TRUE(script.Requests().empty());
}

// The question before a file is replaced names the file that would be: the one of exactly
// that name. A file that differs only in case is another file, and asks nothing.
TEST(FileDialog, TheOverwriteQuestionNamesTheFileOfThatExactName) {
    TTempDir dir;
    WriteFile(dir / "may.LOG", "THEIRS");
    WriteFile(dir / "JUNE.LOG", "OLD");
    TDriveMapping map({Drive('C', dir.Path())});
    {
        TFileDialog d = LogDialog(TFileDialog::Mode::Save, "C:\\");
        TMessageScript script;
        ASSERT_TRUE(RunDialog(d, [&](QDialog* dlg) { Type(dlg, "MAY"); }));
        EXPECT_EQ(d.FileName, "C:\\MAY.LOG");
        EXPECT_TRUE(script.Requests().empty());
    }
    TFileDialog d = LogDialog(TFileDialog::Mode::Save, "C:\\");
    TMessageScript script;
    script.Answer(platform::mbNo);
    script.Answer(platform::mbYes);
    const bool ok = RunDialog(d, [&](QDialog* dlg) {
        Type(dlg, "JUNE");
        EXPECT_TRUE(dlg->isVisible());  // No: the dialog stays
        Type(dlg, "JUNE.LOG");
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.FileName, "C:\\JUNE.LOG");
    ASSERT_EQ(script.Requests().size(), 2u);
    EXPECT_EQ(script.Requests()[0].Text, "C:\\JUNE.LOG already exists.\r\nDo you want to replace it?");
    EXPECT_EQ(script.Requests()[0].Buttons, platform::mbYes | platform::mbNo);
}

TEST(FileDialog, WhatCannotBeChosenIsSaidAndTheDialogStays) {
    TTempDir dir;
    TDriveMapping map({Drive('C', dir.Path())});
    TFileDialog d = LogDialog(TFileDialog::Mode::Open, "C:\\");
    TMessageScript script;
    RunDialog(d, [&](QDialog* dlg) {
        Type(dlg, "GONE.LOG");
        Type(dlg, "C:\\NODIR\\X.LOG");
        Type(dlg, "C:\\NODIR\\*.LOG");
        EXPECT_TRUE(dlg->isVisible());
    });
    EXPECT_EQ(script.Texts(), (Names{"C:\\GONE.LOG\r\nFile not found.", "C:\\NODIR\r\nPath not found.",
                                     "C:\\NODIR\r\nPath not found."}));
}

TEST(FileDialog, FoldersAndDrivesAreEnteredByTheirLists) {
    TTempDir dir;
    WriteFile(dir / "c/Logs/Old/A.LOG", "");
    WriteFile(dir / "d/D.LOG", "");
    TDriveMapping map({Drive('C', dir / "c"), Drive('D', dir / "d", "DATA")});
    TFileDialog d = LogDialog(TFileDialog::Mode::Open, "C:\\LOGS");
    bool ok = RunDialog(d, [&](QDialog* dlg) {
        EXPECT_EQ(Folder(dlg), "C:\\Logs");
        auto* folders = dlg->findChild<QListWidget*>("folderList");
        EXPECT_EQ(Shown(dlg, "folderList"), (Names{"..", "Old"}));
        emit folders->itemActivated(folders->item(1));
        EXPECT_EQ(Folder(dlg), "C:\\Logs\\Old");
        EXPECT_EQ(Shown(dlg, "fileList"), Names{"A.LOG"});
        emit folders->itemActivated(folders->item(0));
        emit folders->itemActivated(folders->item(0));
        EXPECT_EQ(Folder(dlg), "C:\\");
        auto* drives = dlg->findChild<platform::TDriveComboBox*>("driveCombo");
        ASSERT_NE(drives, nullptr);
        ASSERT_TRUE(drives->SetSelectedDrive('d'));
        EXPECT_EQ(Folder(dlg), "D:\\");
        // A click on a file names it; OK chooses it.
        auto* files = dlg->findChild<QListWidget*>("fileList");
        ASSERT_EQ(files->count(), 1);
        files->setCurrentRow(0);
        EXPECT_EQ(dlg->findChild<QLineEdit*>("fileNameEdit")->text(), "D.LOG");
        QTest::keyClick(dlg->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.FileName, "D:\\D.LOG");
}

// A program whose name is Latin-1, not UTF-8, is listed (in the one display form) and chosen
// byte for byte; the host filter decides what is listed.
TEST(FileDialog, NamesThatAreNotUtf8AreListedAndChosen) {
    TTempDir dir;
    const std::string latin = "SH\xD6W";  // SHÖW in Latin-1
    WriteFile(dir / ("bin/" + latin), "#!/bin/sh\n");
    chmod((dir / ("bin/" + latin)).c_str(), 0755);
    WriteFile(dir / "bin/readme", "");
    TDriveMapping map({Drive('C', dir.Path())});
    TFileDialog d;
    d.DialogMode = TFileDialog::Mode::Open;
    d.Filter = "Program Files|*";
    d.HostFilter = platform::IsExecutableFile;
    d.InitialDir = "C:\\BIN";
    d.Options = platform::ofFileMustExist;
    const bool ok = RunDialog(d, [&](QDialog* dlg) {
        auto* files = dlg->findChild<QListWidget*>("fileList");
        ASSERT_EQ(files->count(), 1);
        EXPECT_EQ(files->item(0)->text(), platform::DisplayText(latin));
        EXPECT_EQ(files->item(0)->text(), QString::fromUtf8("SH\u00D6W"));
        files->setCurrentRow(0);
        QTest::keyClick(dlg->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.FileName, "C:\\bin\\" + latin);
}
