// The viewer dialog and the main window's view and erase commands, driven offscreen with a
// real stand-in viewer that records the arguments it was started with.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "finder/core/Globals.h"
#include "finder/ui/ListBox.h"
#include "finder/core/Search.h"
#include "FinderWindows.h"
#include "TestSupport.h"
#include "finder/ui/Drvcombo.h"
#include "finder/ui/Umorvenic.h"
#include "finder/ui/Uviewer.h"
#include "platform/ui/Application.h"

using namespace Morvenic;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TMessageScript;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::TWorkingDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
using Words = std::vector<std::string>;

namespace {

// Drive C: on a temporary folder holding the program's folder and a stand-in viewer; each
// run of the viewer leaves one file under runs/ with its arguments, NUL-terminated.
class Viewer : public finderwindows::TFinderWindows {
protected:
    void SetUp() override {
        fs::create_directories(disk / "runs");
        WriteFile(disk / "My Viewers/show view",
                  "#!/bin/sh\n"
                  "out='" + disk / "runs" + "'/$$\n"
                  ": > \"$out.part\"\n"
                  "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                  "mv \"$out.part\" \"$out\"\n");
        chmod((disk / "My Viewers/show view").c_str(), 0755);
    }
    void Start(const std::string* cfg = nullptr) {
        if (cfg) WriteFile(disk / "Prog/Viewer.CFG", *cfg);
        TFinderWindows::Start({}, "Prog");
        ASSERT_NE(ViewerDlg, nullptr);
    }
    void Configure(const std::string& command) { Finder().ViewerCommand = command; }
    // A part of the viewer dialog, by its name in the form.
    template <class W>
    W* Part(const char* name) {
        W* w = ViewerDlg->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Select(std::vector<int> lines) {
        ListBox().SetItemIndex(lines.front());
        for (int i : lines) ListBox().SetSelected(i, true);
    }
    TListBox& ListBox() { return *&MainFrm->List(); }
    int IndexOf(const std::string& line) {
        for (int i = 0; i < ListBox().Count(); ++i)
            if (ListBox().Line(i) == line) return i;
        ADD_FAILURE() << "not listed: " << line;
        return -1;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (int i = 0; i < ListBox().Count(); ++i) out.push_back(ListBox().Line(i));
        return out;
    }
    void ClearRuns() {
        for (const auto& e : fs::directory_iterator(disk / "runs")) fs::remove_all(e.path());
    }
    // The argument lists of the viewer's runs: waits for the first one (bounded), then a
    // moment longer so that a second run would show.
    std::vector<Words> Runs(bool expectOne = true) {
        auto count = [&] {
            return std::distance(fs::directory_iterator(disk / "runs"), fs::directory_iterator());
        };
        for (int i = 0; expectOne && i < 1000 && count() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<Words> runs;
        for (const auto& e : fs::directory_iterator(disk / "runs")) {
            if (e.path().extension() == ".part") continue;
            std::string data = ReadFile(e.path());
            Words args;
            size_t start = 0;
            for (size_t i = 0; i < data.size(); ++i)
                if (data[i] == '\0') args.push_back(data.substr(start, i - start)), start = i + 1;
            runs.push_back(args);
        }
        return runs;
    }

    TMessageScript script;
    const std::string viewer = "\"C:\\My Viewers\\show view\" --fit ";
};

}  // namespace

TEST_F(Viewer, DialogPartsAndSettings) {
    Start();
    TViewerDlg& d = *ViewerDlg;
    EXPECT_EQ(d.windowTitle(), "Configure External Image Viewer");
    EXPECT_EQ(d.size(), QSize(317, 214));
    EXPECT_FALSE(d.isModal());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(d.font().family(), "MS Sans Serif");
    EXPECT_EQ(d.font().pixelSize(), 11);
    EXPECT_TRUE(d.font().bold());
    EXPECT_EQ(Part<QLabel>("Label1")->text(), "Enter the name (including full path) of your");
    EXPECT_EQ(Part<QLabel>("Label2")->text(), "external Image Viewer.");
    EXPECT_EQ(Part<QPushButton>("OKBtn")->text(), "&Save");
    EXPECT_TRUE(Part<QPushButton>("OKBtn")->isDefault());
    EXPECT_FALSE(Part<QPushButton>("OKBtn")->icon().isNull());
    EXPECT_EQ(Part<QPushButton>("CancelBtn")->text(), "&Cancel");
    EXPECT_FALSE(Part<QPushButton>("CancelBtn")->icon().isNull());
    EXPECT_EQ(Part<QPushButton>("BitBtn1")->text(), "&Browse");
    EXPECT_EQ(Part<QFrame>("Bevel1")->geometry(), QRect(8, 8, 300, 161));
    EXPECT_EQ(Part<QFrame>("Bevel1")->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(Part<QLineEdit>("EditBox")->text(), "");
    // Labels above the field, Browse below it, Save and Cancel at the bottom left.
    EXPECT_LT(Part<QLabel>("Label2")->geometry().bottom(), Part<QLineEdit>("EditBox")->geometry().top());
    EXPECT_GT(Part<QPushButton>("BitBtn1")->geometry().top(), Part<QLineEdit>("EditBox")->geometry().bottom());
    EXPECT_GT(Part<QPushButton>("OKBtn")->geometry().top(), Part<QFrame>("Bevel1")->geometry().bottom());
    EXPECT_LT(Part<QPushButton>("OKBtn")->x(), Part<QPushButton>("CancelBtn")->x());
    EXPECT_LT(Part<QPushButton>("CancelBtn")->geometry().right(), d.width() / 2 + 40);
    EXPECT_EQ(d.OpenDialog.Title, "Browse for External Image Viewer..");
}

TEST_F(Viewer, MenuOpensRefilledModelessAndCancelOrEscOnlyHide) {
    const std::string cfg = "C:\\BIN\\SHOW";
    Start(&cfg);
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ViewerDlg));
    EXPECT_EQ(Part<QLineEdit>("EditBox")->text(), "C:\\BIN\\SHOW ");  // the trailing space included
    EXPECT_EQ(QApplication::focusWidget(), Part<QPushButton>("CancelBtn"));
    EXPECT_TRUE(MainFrm->isEnabled());  // the main window stays usable

    Part<QLineEdit>("EditBox")->setFocus();
    Part<QLineEdit>("EditBox")->setText("typed and cancelled");
    QTest::mouseClick(Part<QPushButton>("CancelBtn"), Qt::LeftButton);
    EXPECT_FALSE(ViewerDlg->isVisible());
    EXPECT_EQ(Finder().ViewerCommand, "C:\\BIN\\SHOW ");

    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    EXPECT_EQ(Part<QLineEdit>("EditBox")->text(), "C:\\BIN\\SHOW ");
    Part<QLineEdit>("EditBox")->setText("typed again");
    QTest::keyClick(ViewerDlg, Qt::Key_Escape);
    EXPECT_FALSE(ViewerDlg->isVisible());
    ViewerDlg->show();
    ViewerDlg->close();  // the title bar's close
    EXPECT_FALSE(ViewerDlg->isVisible());
    EXPECT_EQ(ReadFile(disk / "Prog/Viewer.CFG"), "C:\\BIN\\SHOW");
    EXPECT_FALSE(fs::exists(disk / "Prog/Viewer.BAK"));
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(Viewer, OpenAndSaveAddsOneTrailingSpaceEachTime) {
    const std::string cfg = "C:\\BIN\\SHOW";
    Start(&cfg);
    for (std::string expected : {"C:\\BIN\\SHOW ", "C:\\BIN\\SHOW  "}) {
        finderwindows::Action("ConfigureExternalViewer1")->trigger();
        QTest::mouseClick(Part<QPushButton>("OKBtn"), Qt::LeftButton);
        EXPECT_FALSE(ViewerDlg->isVisible());
        EXPECT_EQ(ReadFile(disk / "Prog/Viewer.CFG"), expected);
        EXPECT_EQ(Finder().ViewerCommand, expected + " ");
    }
    EXPECT_EQ(ReadFile(disk / "Prog/Viewer.BAK"), "C:\\BIN\\SHOW ");
}

TEST_F(Viewer, EnterSavesFromTheEditFieldAndBytesSurviveAnOpenAndSave) {
    const std::string cfg = "C:\\BIN\\SH\xD6W";  // an ANSI byte, not UTF-8
    Start(&cfg);
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ViewerDlg));
    Part<QLineEdit>("EditBox")->setFocus();  // from Cancel, which has the focus at first
    QTest::keyClick(Part<QLineEdit>("EditBox"), Qt::Key_Return);
    EXPECT_FALSE(ViewerDlg->isVisible());
    EXPECT_EQ(ReadFile(disk / "Prog/Viewer.CFG"), "C:\\BIN\\SH\xD6W ");

    // The field takes no more than the setting holds.
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    Part<QLineEdit>("EditBox")->clear();
    Part<QLineEdit>("EditBox")->setFocus();
    QTest::keyClicks(Part<QLineEdit>("EditBox"), QString(300, 'a'));
    EXPECT_EQ(Part<QLineEdit>("EditBox")->text().size(), 255);
}

TEST_F(Viewer, EmptyFieldSavesAnEmptySettingThatCountsAsNone) {
    const std::string cfg = "C:\\BIN\\SHOW";
    Start(&cfg);
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    Part<QLineEdit>("EditBox")->clear();
    QTest::mouseClick(Part<QPushButton>("OKBtn"), Qt::LeftButton);
    EXPECT_EQ(ReadFile(disk / "Prog/Viewer.CFG"), "");
    EXPECT_EQ(Finder().ViewerCommand, " ");
    ListBox().Add("C:\\A.GIF");
    Select({0});
    finderwindows::Button("ViewBtn")->click();
    EXPECT_EQ(script.Texts(), Words{"No External Image Viewer Configured"});
}

TEST_F(Viewer, BrowseReplacesTheWholeFieldWithTheChosenProgram) {
    WriteFile(disk / "bin/show", "#!/bin/sh\n");
    chmod((disk / "bin/show").c_str(), 0755);
    WriteFile(disk / "bin/readme.exe", "");
    Start();
    std::vector<std::string> titles, filters;
    std::vector<bool> accepts;
    std::string answer = "C:\\bin\\show";
    bool confirm = true;
    platform::SetFileDialogHandler([&](platform::TFileDialog& d) {
        titles.push_back(d.Title);
        filters.push_back(d.Filter.substr(0, d.Filter.find('|')));
        accepts = {d.HostFilter(disk / "bin/show"), d.HostFilter(disk / "bin/readme.exe")};
        if (confirm) d.FileName = answer;
        return confirm;
    });
    struct Reset { ~Reset() { platform::SetFileDialogHandler(nullptr); } } reset;

    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    Part<QLineEdit>("EditBox")->setText("C:\\OLD.EXE /with /args");
    QTest::mouseClick(Part<QPushButton>("BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(titles, Words{"Browse for External Image Viewer.."});
    EXPECT_EQ(filters, Words{"Program Files"});
    EXPECT_EQ(accepts, (std::vector<bool>{true, false}));  // programs by permission, not by .EXE
    EXPECT_EQ(Part<QLineEdit>("EditBox")->text(), "C:\\bin\\show");  // arguments gone, no trailing space

    confirm = false;
    QTest::mouseClick(Part<QPushButton>("BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(Part<QLineEdit>("EditBox")->text(), "C:\\bin\\show");

    QTest::mouseClick(Part<QPushButton>("OKBtn"), Qt::LeftButton);
    EXPECT_EQ(Finder().ViewerCommand, "C:\\bin\\show ");

    // A program in a folder with a blank stays one word, and then really starts.
    confirm = true;
    answer = "C:\\My Viewers\\show view";
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    QTest::mouseClick(Part<QPushButton>("BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(Part<QLineEdit>("EditBox")->text(), "\"C:\\My Viewers\\show view\"");
    QTest::mouseClick(Part<QPushButton>("OKBtn"), Qt::LeftButton);
    WriteFile(disk / "A.GIF", "x");
    ListBox().Add("C:\\A.GIF");
    Select({0});
    finderwindows::Button("ViewBtn")->click();
    EXPECT_EQ(Runs(), (std::vector<Words>{{disk / "A.GIF"}}));
}

// Viewer.CFG cannot be written (a tmpfs remounted read-only): the general error report shows
// the platform's text, the dialog stays open and the command in use stays the old one.
TEST_F(Viewer, FailedSaveIsReportedAndKeepsTheDialogOpen) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string prog = disk / "Prog";
    ASSERT_TRUE(testsupport::MountTmpfs(prog, 1 << 20));
    struct Unmounter { std::string p; ~Unmounter() { testsupport::Unmount(p); } } unmount{prog};
    const std::string cfg = "C:\\BIN\\SHOW";
    Start(&cfg);
    ASSERT_EQ(mount(nullptr, prog.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    Part<QLineEdit>("EditBox")->setText("C:\\NEW.EXE");
    QTest::mouseClick(Part<QPushButton>("OKBtn"), Qt::LeftButton);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Caption, "Morvenic");
    EXPECT_EQ(script.Requests()[0].Text, "Disk is write-protected.");
    EXPECT_EQ(script.Requests()[0].Kind, platform::TMsgKind::Error);
    EXPECT_TRUE(ViewerDlg->isVisible());
    EXPECT_EQ(Finder().ViewerCommand, "C:\\BIN\\SHOW ");
    EXPECT_EQ(ReadFile(prog + "/Viewer.CFG"), "C:\\BIN\\SHOW");
    DestroyForms();  // before the folder is unmounted
}

TEST_F(Viewer, ViewStartsTheViewerOnceOnTheCurrentLine) {
    // Names a shell would take apart; the program gets each one whole, as its host path.
    WriteFile(disk / "Pictures/a b;touch pwned;$(touch pwned).GIF", "x");
    WriteFile(disk / "Pictures/HOLIDAY.GIF", "x");
    WriteFile(disk / "Pictures/OTHER.GIF", "x");
    Start();
    finderwindows::Search();
    ASSERT_EQ(ListBox().Count(), 4);
    const std::string summary = "3 Possible Image Files Found on C:\\ [MYDISK] Drive.";
    const std::string odd = "C:\\Pictures\\a b;touch pwned;$(touch pwned).GIF";
    Configure(viewer);

    struct Case {
        const char* name;
        std::vector<std::string> selected;  // the first one is the current line
        Words args;
    } cases[] = {
        {"odd name", {odd}, {"--fit", disk / "Pictures/a b;touch pwned;$(touch pwned).GIF"}},
        {"several lines", {"C:\\Pictures\\HOLIDAY.GIF", odd, "C:\\Pictures\\OTHER.GIF"},
         {"--fit", disk / "Pictures/HOLIDAY.GIF"}},
        {"summary line", {summary}, {"--fit", summary}},
    };
    TWorkingDir inRuns(disk / "runs");  // where "touch pwned" would land
    for (const auto& c : cases) {
        ClearRuns();
        std::vector<int> idx;
        for (const auto& l : c.selected) idx.push_back(IndexOf(l));
        Select(idx);
        finderwindows::Button("ViewBtn")->click();
        EXPECT_EQ(Runs(), std::vector<Words>{c.args}) << c.name;
    }
    EXPECT_FALSE(fs::exists(disk / "runs/pwned"));
    EXPECT_FALSE(fs::exists(disk / "Prog/pwned"));
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(Viewer, LongCommandLinePassedWhole) {
    const std::string dir = std::string(90, 'D');
    WriteFile(disk / (dir + "/" + std::string(60, 'f') + ".GIF"), "x");
    Start();
    finderwindows::Search();
    Configure(viewer);
    Select({IndexOf("C:\\" + dir + "\\" + std::string(60, 'f') + ".GIF")});
    finderwindows::Action("ViewImageFile")->trigger();
    EXPECT_EQ(Runs(), (std::vector<Words>{{"--fit", disk / (dir + "/" + std::string(60, 'f') + ".GIF")}}));
}

TEST_F(Viewer, NothingToViewAndTheMissingViewerFirst) {
    WriteFile(disk / "A.GIF", "x");
    Start();
    ListBox().Add("C:\\A.GIF");
    // No viewer: the message comes first, even with nothing selected.
    for (std::string none : {"", " "}) {
        script.Clear();
        Configure(none);
        finderwindows::Button("ViewBtn")->click();
        EXPECT_EQ(script.Texts(), Words{"No External Image Viewer Configured"});
        EXPECT_EQ(script.Requests()[0].Caption, "Information");
        EXPECT_EQ(script.Requests()[0].Buttons, platform::mbOK);
    }
    script.Clear();
    Configure(viewer);
    finderwindows::Button("ViewBtn")->click();
    finderwindows::Button("EraseBtn")->click();
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_TRUE(Runs(false).empty());

    // A viewer that cannot start is not reported.
    Configure("C:\\NO\\SUCH\\VIEWER ");
    Select({0});
    finderwindows::Button("ViewBtn")->click();
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(Viewer, DoubleClickViewsOnlyWhileViewIsEnabled) {
    WriteFile(disk / "A.GIF", "x");
    Start();
    ListBox().Add("C:\\A.GIF");
    Configure(viewer);
    Select({0});
    QRect r = ListBox().visualRect(ListBox().model()->index(0, 0));
    QTest::mouseDClick(ListBox().viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(Runs(), (std::vector<Words>{{"--fit", disk / "A.GIF"}}));

    ClearRuns();
    MainFrm->SetResultCommandsEnabled(false);  // as after a log was opened
    QTest::mouseDClick(ListBox().viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_TRUE(Runs(false).empty());
}

TEST_F(Viewer, EraseAsksDeletesAndLeavesTheListAlone) {
    WriteFile(disk / "Pictures/HOLIDAY.GIF", "x");
    WriteFile(disk / "Pictures/OTHER.GIF", "x");
    Start();
    finderwindows::Search();
    const std::vector<std::string> before = Lines();
    ASSERT_EQ(before.size(), 3u);
    const std::string line = "C:\\Pictures\\HOLIDAY.GIF";

    // Several lines: refused.
    Select({IndexOf(line), IndexOf("C:\\Pictures\\OTHER.GIF")});
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), Words{"To Erase a File, Select One File Only."});

    // The question, answered Cancel: nothing happens.
    script.Clear();
    Select({IndexOf(line)});
    script.Answer(platform::mbCancel);
    finderwindows::Action("EraseImageFile")->trigger();
    ASSERT_EQ(script.Requests().size(), 1u);
    const auto& ask = script.Requests()[0];
    EXPECT_EQ(ask.Text, "Erase C:\\Pictures\\HOLIDAY.GIF");
    EXPECT_EQ(ask.Caption, "Warning");
    EXPECT_EQ(ask.Kind, platform::TMsgKind::Warning);
    EXPECT_EQ(ask.Buttons, platform::mbYes | platform::mbCancel);
    EXPECT_EQ(ask.DefaultButton, platform::mbYes);
    EXPECT_EQ(ask.EscapeButton, platform::mbCancel);
    EXPECT_TRUE(fs::exists(disk / "Pictures/HOLIDAY.GIF"));

    // Yes: erased; a second time it is gone.
    script.Clear();
    script.Answer(platform::mbYes);
    script.Answer(platform::mbOK);
    script.Answer(platform::mbYes);
    script.Answer(platform::mbOK);
    finderwindows::Button("EraseBtn")->click();
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{"Erase " + line, line + " has been Erased", "Erase " + line,
                                     "Unable to Erase " + line}));
    EXPECT_EQ(script.Requests()[1].Caption, "Information");
    EXPECT_FALSE(fs::exists(disk / "Pictures/HOLIDAY.GIF"));
    EXPECT_TRUE(fs::exists(disk / "Pictures/OTHER.GIF"));
    EXPECT_EQ(Lines(), before);
    EXPECT_EQ(Finder().ImageCount, 2u);
}

// The summary line names no file. Taken as a path it would be relative to the working folder,
// so a file placed there under that name must survive.
TEST_F(Viewer, EraseOfTheSummaryLineIsRefused) {
    WriteFile(disk / "HOLIDAY.GIF", "x");
    Start();
    finderwindows::Search();
    const std::string summary = "1 Possible Image Files Found on C:\\ [MYDISK] Drive.";
    const std::string decoy = disk / "Prog/1 Possible Image Files Found on C:/ [MYDISK] Drive.";
    WriteFile(decoy, "keep");
    Select({IndexOf(summary)});
    script.Answer(platform::mbYes);
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{"Erase " + summary, "Unable to Erase " + summary}));
    EXPECT_TRUE(fs::exists(decoy));
    EXPECT_EQ(ListBox().Count(), 2);
}

// PHOTO.GIF is listed; photo.gif, its case twin, is not (the test counts case). Erasing the
// listed file twice must never reach the twin.
TEST_F(Viewer, EraseNeverReachesACaseTwin) {
    WriteFile(disk / "PHOTO.GIF", "listed");
    WriteFile(disk / "photo.gif", "twin");
    Start();
    finderwindows::Search();
    ASSERT_EQ(Lines(), (std::vector<std::string>{"1 Possible Image Files Found on C:\\ [MYDISK] Drive.",
                                                 "C:\\PHOTO.GIF"}));
    Select({IndexOf("C:\\PHOTO.GIF")});
    for (int i = 0; i < 2; ++i) script.Answer(platform::mbYes), script.Answer(platform::mbOK);
    finderwindows::Button("EraseBtn")->click();
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{"Erase C:\\PHOTO.GIF", "C:\\PHOTO.GIF has been Erased",
                                     "Erase C:\\PHOTO.GIF", "Unable to Erase C:\\PHOTO.GIF"}));
    EXPECT_FALSE(fs::exists(disk / "PHOTO.GIF"));
    EXPECT_EQ(ReadFile(disk / "photo.gif"), "twin");
}

// C:\PICS\A.GIF is listed; then PICS is renamed away and a folder pics with an A.GIF of its
// own stands beside it. Neither command may reach pics/A.GIF: the listed path is gone.
TEST_F(Viewer, ViewAndEraseNeverReachAFileBelowACaseNeighbourOfTheListedFolder) {
    WriteFile(disk / "PICS/A.GIF", "listed");
    Start();
    finderwindows::Search();
    const std::string line = "C:\\PICS\\A.GIF";
    ASSERT_GE(IndexOf(line), 0);
    fs::rename(disk / "PICS", disk / "MOVED");
    WriteFile(disk / "pics/A.GIF", "neighbour");
    Configure(viewer);
    Select({IndexOf(line)});

    script.Answer(platform::mbOK);
    finderwindows::Button("ViewBtn")->click();
    script.Answer(platform::mbYes);
    script.Answer(platform::mbOK);
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{"Unable to View " + line, "Erase " + line, "Unable to Erase " + line}));
    EXPECT_TRUE(Runs(false).empty());
    EXPECT_EQ(ReadFile(disk / "pics/A.GIF"), "neighbour");
    EXPECT_EQ(ReadFile(disk / "MOVED/A.GIF"), "listed");

    // Back under its own name, the listed file is viewed again.
    fs::rename(disk / "MOVED", disk / "PICS");
    script.Clear();
    finderwindows::Button("ViewBtn")->click();
    EXPECT_EQ(Runs(), (std::vector<Words>{{"--fit", disk / "PICS/A.GIF"}}));
    EXPECT_TRUE(script.Requests().empty());
}

// C:\Pictures\A2.GIF is asked about; while the question is up Pictures becomes a link to a
// folder outside the drive that holds an A2.GIF of its own. Yes erases neither file: the
// entry asked about is not where the path leads now, and the other file was never listed.
TEST_F(Viewer, EraseReachesOnlyTheFileTheQuestionNamed) {
    WriteFile(disk / "Pictures/A2.GIF", "listed");
    TTempDir outside;
    WriteFile(outside / "A2.GIF", "other");
    Start();
    finderwindows::Search();
    const std::string line = "C:\\Pictures\\A2.GIF";
    Select({IndexOf(line)});
    script.Answer(platform::mbYes, [&] {
        fs::rename(disk / "Pictures", disk / "Pictures.old");
        fs::create_directory_symlink(outside.Path(), disk / "Pictures");
    });
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(),
              (Words{"Erase " + line, "Unable to Erase " + line + ": C:\\Pictures is now a link, not the folder listed."}));
    EXPECT_EQ(ReadFile(outside / "A2.GIF"), "other");
    EXPECT_EQ(ReadFile(disk / "Pictures.old/A2.GIF"), "listed");

    // Another file put in the listed one's place meanwhile is not erased either.
    fs::remove(disk / "Pictures");
    fs::rename(disk / "Pictures.old", disk / "Pictures");
    script.Clear();
    script.Answer(platform::mbYes, [&] {
        fs::rename(disk / "Pictures/A2.GIF", disk / "A2.KEPT");
        WriteFile(disk / "Pictures/A2.GIF", "put in its place");
    });
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{"Erase " + line, "Unable to Erase " + line +
                                                          ": another file has taken its place since the question."}));
    EXPECT_EQ(ReadFile(disk / "Pictures/A2.GIF"), "put in its place");
    EXPECT_EQ(ReadFile(disk / "A2.KEPT"), "listed");
}

// G: is a stick at a folder of its own; it is searched, then another stick holding the same
// names is mounted there instead, and G: stands for it. View and Erase refuse the old lines
// with one sentence and the new stick's file stays; the first stick plugged in again (another
// mount, the same file system) is the listed disk again.
TEST_F(Viewer, ViewAndEraseRefuseALineWhoseDriveIsNowAnotherDisk) {
    TTempDir images;
    const std::string stick = images / "stick";
    testsupport::TSwappedDisks disks(stick, images.Path());
    if (!disks.Why().empty()) GTEST_SKIP() << disks.Why();
    WriteFile(stick + "/DCIM/IMG_0001.JPG", "stick A's picture");
    ASSERT_TRUE(disks.Swap());
    WriteFile(stick + "/DCIM/IMG_0001.JPG", "stick B's picture");
    ASSERT_TRUE(disks.Back());
    TFinderWindows::Start({Drive('C', disk.Path(), "MYDISK"), Drive('G', stick, "", platform::TDriveKind::Removable)},
                         "Prog");
    ASSERT_TRUE(finderwindows::Part<TDrvComboBox>("DrvComboBox")->SetSelectedDrive('G'));
    finderwindows::Search();
    const std::string line = "G:\\DCIM\\IMG_0001.JPG";
    ASSERT_GE(IndexOf(line), 0);
    Configure(viewer);
    Select({IndexOf(line)});

    ASSERT_TRUE(disks.Swap());
    const std::string refusal =
        "G: is now another disk: the list's lines of G: were found on the disk it stood for then.";
    finderwindows::Button("ViewBtn")->click();
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{refusal, refusal}));
    EXPECT_TRUE(Runs(false).empty());
    EXPECT_EQ(ReadFile(stick + "/DCIM/IMG_0001.JPG"), "stick B's picture");

    ASSERT_TRUE(disks.Back());
    script.Clear();
    script.Answer(platform::mbYes);
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{"Erase " + line, line + " has been Erased"}));
    EXPECT_FALSE(fs::exists(stick + "/DCIM/IMG_0001.JPG"));
}

// A log line longer than 255 characters comes back cut, and the cut text may name another
// file (here one that exists). It is listed, but View and Erase refuse it, whatever enabled
// them; once a search has replaced the list, the same text found by the search is a file.
TEST_F(Viewer, ACutLogLineIsListedButNeitherViewedNorErased) {
    const std::string cutPath = "C:\\Pictures\\" + std::string(239, 'N') + ".GIF";  // 255
    ASSERT_EQ(cutPath.size(), 255u);
    const std::string hostOfCut = disk / ("Pictures/" + std::string(239, 'N') + ".GIF");
    WriteFile(hostOfCut, "another file");
    Start();
    WriteFile(disk / "Prog/CUT.LOG", "C:\\A.GIF\r\n" + cutPath + "X\\REAL.GIF\r\n");
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\Prog\\CUT.LOG";
        return true;
    });
    struct Reset { ~Reset() { platform::SetFileDialogHandler(nullptr); } } reset;
    finderwindows::Button("OpenBtn")->click();
    ASSERT_EQ(Lines(), (std::vector<std::string>{"C:\\A.GIF", cutPath}));

    MainFrm->SetResultCommandsEnabled(true);
    Configure(viewer);
    Select({IndexOf(cutPath)});
    finderwindows::Button("ViewBtn")->click();
    finderwindows::Button("EraseBtn")->click();
    const std::string refusal = "The line was cut to 255 characters when the log was read: it names no file.";
    EXPECT_EQ(script.Texts(), (Words{refusal, refusal}));
    EXPECT_EQ(script.Requests()[0].Caption, "Information");
    EXPECT_TRUE(Runs(false).empty());
    EXPECT_TRUE(fs::exists(hostOfCut));
    // The uncut line beside it is a line like any other.
    script.Clear();
    Select({IndexOf("C:\\A.GIF")});
    script.Answer(platform::mbCancel);
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), Words{"Erase C:\\A.GIF"});

    // A search lists the file of that name: the mark went with the log's lines.
    finderwindows::Search();
    script.Clear();
    Select({IndexOf(cutPath)});
    script.Answer(platform::mbYes);
    finderwindows::Button("EraseBtn")->click();
    EXPECT_EQ(script.Texts(), (Words{"Erase " + cutPath, cutPath + " has been Erased"}));
    EXPECT_FALSE(fs::exists(hostOfCut));
}

// A setting in Latin-1 keeps its bytes through an edit of another part of the field.
TEST_F(Viewer, AnEditKeepsTheBytesItDidNotTouch) {
    const std::string cfg = "C:\\BIN\\SH\xD6W";
    Start(&cfg);
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    auto* edit = Part<QLineEdit>("EditBox");
    EXPECT_EQ(edit->text(), QString::fromUtf8("C:\\BIN\\SH\u00D6W "));  // shown as the list shows it
    edit->setFocus();
    edit->end(false);
    QTest::keyClicks(edit, "--fit");
    edit->home(false);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, "D");
    QTest::mouseClick(Part<QPushButton>("OKBtn"), Qt::LeftButton);
    EXPECT_EQ(ReadFile(disk / "Prog/Viewer.CFG"), "D:\\BIN\\SH\xD6W --fit");
    EXPECT_EQ(Finder().ViewerCommand, "D:\\BIN\\SH\xD6W --fit ");
}

// Its command brings a minimized dialog back, not only to the front.
TEST_F(Viewer, AMinimizedDialogIsRestoredByItsCommand) {
    Start();
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    ViewerDlg->showMinimized();
    ASSERT_TRUE(ViewerDlg->isMinimized());
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    EXPECT_FALSE(ViewerDlg->isMinimized());
    EXPECT_TRUE(ViewerDlg->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(ViewerDlg));
}
