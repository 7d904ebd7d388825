// The main window's Search Folder (the folder dialog's start, the folder's summary line, the
// refusal of a folder on no drive, the print title), SkipHidden's count under the list, and
// the count of what is listed after Move to Trash and Erase.
// CTest label: threads
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "FinderWindows.h"
#include "PicturesHome.h"
#include "RecordingPrinter.h"
#include "TestSupport.h"
#include "finder/core/Globals.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/PrintDialog.h"

using namespace Morvenic;
using finderwindows::Action;
using finderwindows::Lines;
using finderwindows::List;
using testsupport::TScopedEnv;

namespace {

class SearchFolderWindow : public finderwindows::TFinderWindows {
protected:
    // Declared ahead of the two environment settings, which take their paths: members are built in
    // this order and destroyed in reverse, so the folders outlast the variables naming them.
    testsupport::TTempDir config, data;
    TScopedEnv configHome{"XDG_CONFIG_HOME", config.Path().c_str()};
    TScopedEnv dataHome{"XDG_DATA_HOME", data.Path().c_str()};
    // Set in Start and not when the fixture is built; a test that goes straight to
    // TFinderWindows::Start leaves it null and HOME as it was.
    std::unique_ptr<TScopedEnv> home;
    std::vector<std::string> starts;  // where the folder dialog started, each time
    std::string chosen;               // what it answers; empty: Cancel

    // Hides the base class's Start and calls it last, once the files, HOME, the settings and the
    // dialog handler are in place for the window to find.
    void Start(bool skipHidden = false) {
        pictureshome::Make(disk.Path());
        home = std::make_unique<TScopedEnv>("HOME", disk.Path().c_str());
        // WriteSearchOptions returns an empty string on success and a sentence otherwise. The
        // third value is SkipHidden.
        if (skipHidden) ASSERT_EQ(WriteSearchOptions({false, false, true}), "");
        platform::SetFolderDialogHandler([this](const std::string& title, const std::string& start) {
            EXPECT_EQ(title, "Search Folder");
            starts.push_back(start);
            // No value stands for Cancel, which is why an empty chosen cannot be passed on as a
            // folder name.
            return chosen.empty() ? std::nullopt : std::optional<std::string>(chosen);
        });
        TFinderWindows::Start({testsupport::Drive('C', disk.Path(), "home")});
    }
    void TearDown() override {
        // The handler holds this fixture's pointer, so it is taken away before the fixture is
        // gone.
        platform::SetFolderDialogHandler(nullptr);
        TFinderWindows::TearDown();
    }
    // Takes a host folder, as the dialog would return it, not a DOS path.
    void SearchFolder(const std::string& host) {
        chosen = host;
        finderwindows::Search([] { Action("SearchFolder1")->trigger(); });
    }
    static QString Status() { return finderwindows::Part<QLabel>("StatusLine")->text(); }
    // Selects rows by their text, so tests need not know row numbers; a line that is not listed
    // fails the test.
    static void Select(const std::vector<std::string>& lines) {
        QItemSelectionModel* sel = List().selectionModel();
        sel->clearSelection();
        const std::vector<std::string> all = Lines();
        for (const std::string& l : lines) {
            const auto at = std::find(all.begin(), all.end(), l);
            ASSERT_NE(at, all.end()) << l;
            const QModelIndex i = List().model()->index(static_cast<int>(at - all.begin()), 0);
            sel->select(i, QItemSelectionModel::Select);
            // NoUpdate moves the current row without touching the selection. A flag that clears
            // would leave just the last of several lines selected.
            sel->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        }
        List().setFocus();
    }
};

}  // namespace

TEST_F(SearchFolderWindow, SearchesTheChosenFolderAloneAndNamesItInTheSummaryAndThePrint) {
    Start();
    SearchFolder(disk / "Pictures");
    ASSERT_EQ(starts, std::vector<std::string>{disk.Path()});  // the home, the first time
    std::vector<std::string> expected = pictureshome::Expected(false, "Pictures");
    const std::string summary =
        SummaryLine(static_cast<uint32_t>(expected.size()), "C:\\", "home", "C:\\Pictures\\");
    // Spells out the start of the sentence, because the list below is compared with a summary made
    // by SummaryLine itself and would not notice a change of wording. Finding it at position 0
    // means the line begins with it.
    EXPECT_EQ(summary.rfind(std::to_string(expected.size()) + " Possible Image Files Found in C:\\Pictures\\ on the C: "
                            "[HOME] Drive.",
                            0),
              0u);
    expected.insert(expected.begin(), summary);
    EXPECT_EQ(Lines(), expected);
    // RootPath stays the drive's root; the folder is kept beside it in SearchFolder.
    EXPECT_EQ(Finder().RootPath, "C:\\");
    EXPECT_EQ(Finder().SearchFolder, "C:\\Pictures\\");
    // The summary was put into expected above, so one is taken off: the count is of pictures, not
    // of lines.
    EXPECT_EQ(Finder().ImageCount, expected.size() - 1);

    // Printing titles the folder.
    platform::SetPrintDialogHandler([](platform::TPrintDialog&) { return true; });
    {
        testsupport::TMessageScript noPrinter;  // a machine without printers says so first
        // Has to exist before the click, since it collects what the printing draws.
        testsupport::TRecordingPrinter printer;
        finderwindows::Click("PrintBtn");
        bool titled = false;
        for (const auto& c : printer.Calls)
            if (c.Text.rfind("List of Possible Image Files found in C:\\Pictures\\ on the C: [HOME] Drive. Search Date: ",
                             0) == 0)
                titled = true;
        EXPECT_TRUE(titled);
    }
    platform::SetPrintDialogHandler(nullptr);

    // The next time the dialog starts at the folder searched; Cancel searches nothing.
    chosen.clear();
    // Triggered directly and not through SearchFolder, as Cancel starts no search to wait for.
    Action("SearchFolder1")->trigger();
    // The dialog is given the host folder, disk/Pictures, though the window keeps the DOS path
    // C:\\Pictures\\.
    EXPECT_EQ(starts.back(), disk / "Pictures");
    EXPECT_FALSE(MainFrm->Searching());
    EXPECT_EQ(Lines(), expected);

    // Search (the drive) is the drive's search as it always was.
    finderwindows::Search();
    // Without a folder argument SummaryLine gives the drive's form, so this also shows that the
    // folder searched before has left no trace in the line.
    EXPECT_EQ(Lines().front(), SummaryLine(static_cast<uint32_t>(pictureshome::Expected(false).size()), "C:\\", "home"));
}

TEST_F(SearchFolderWindow, AFolderOnNoDriveIsRefusedNamingTheDrives) {
    testsupport::TTempDir zee, outside;
    pictureshome::Make(disk.Path());
    // Sets its own handler and skips the fixture's Start, which would map C: alone; the refusal
    // has to name two drives.
    platform::SetFolderDialogHandler([&](const std::string&, const std::string&) {
        return std::optional<std::string>(outside.Path());
    });
    TFinderWindows::Start({testsupport::Drive('C', disk.Path(), "home"), testsupport::Drive('Z', zee.Path())});
    // Put in by hand so that there is something to lose: a refused folder must leave the earlier
    // list alone.
    List().Add("C:\\KEPT.GIF");
    testsupport::TMessageScript script;
    Action("SearchFolder1")->trigger();
    // Comparing the whole vector also shows that a single message came up.
    ASSERT_EQ(script.Texts(), std::vector<std::string>{outside.Path() + " lies on no drive; the drives are C: (" +
                                                       disk.Path() + "), Z: (" + zee.Path() + ")."});
    EXPECT_EQ(script.Requests()[0].Kind, platform::TMsgKind::Error);
    EXPECT_FALSE(MainFrm->Searching());
    EXPECT_EQ(Lines(), std::vector<std::string>{"C:\\KEPT.GIF"});
    // The handler refers to the local folder outside, so it is cleared before that goes out of
    // scope.
    platform::SetFolderDialogHandler(nullptr);
}

TEST_F(SearchFolderWindow, SkipHiddenIsCountedAndTheCountFollowsTrashAndErase) {
    Start(true);
    finderwindows::Search();
    const std::vector<std::string> listed = pictureshome::Expected(true);
    ASSERT_EQ(Lines().size(), listed.size() + 1);
    // Taken right after the search as the base for the checks below: the later texts must be these
    // same words with a count added behind them.
    const QString words = Status();
    EXPECT_TRUE(words.endsWith(" 4 hidden or cache folders skipped.")) << words.toStdString();
    EXPECT_FALSE(words.contains("listed")) << words.toStdString();
    const std::string summary = Lines().front();

    // Erase: the line stays listed (so does the file count), and the count follows the words.
    testsupport::TMessageScript script;
    Select({"C:\\notacache\\KEEP.GIF"});
    Action("EraseImageFile")->trigger();
    EXPECT_FALSE(std::filesystem::exists(disk / "notacache/KEEP.GIF")) << ::testing::PrintToString(script.Texts());
    // The file is gone from the disk but its line is still listed, so the number is the full
    // listed.size().
    EXPECT_EQ(Status(), words + QString(" %1 files listed.").arg(listed.size()));

    // Move to Trash: the search's words stay, the count of what is listed follows.
    script.Clear();
    // The second name holds a comma, quotes and an ampersand, to show that it comes through
    // selecting and moving as one file.
    Select({"C:\\web\\LOGO.GIF", "C:\\Pictures\\Tom, \"Jo\" & Ann.JPG"});
    QTest::keyClick(&List(), Qt::Key_Delete);
    ASSERT_EQ(script.Texts(), std::vector<std::string>{"Move 2 files to the Trash?"});
    EXPECT_FALSE(std::filesystem::exists(disk / "web/LOGO.GIF"));
    // Two less and not three: the moved files leave the list, while the line of the erased one
    // still counts.
    EXPECT_EQ(Status(), words + QString(" %1 files listed.").arg(listed.size() - 2));
    // The summary keeps the number the search found, although fewer files are listed by now.
    EXPECT_EQ(Lines().front(), summary);  // as the search wrote it
}

TEST_F(SearchFolderWindow, TheOptionsDialogTurnsSkipHiddenOnAndOff) {
    Start();
    EXPECT_FALSE(MainFrm->SearchOptions().SkipHidden);
    // On first, then off, so the second round starts from what the first one saved; hence the box
    // is expected to show the opposite of on when the dialog opens.
    for (bool on : {true, false}) {
        // Queued before the action is triggered, because the modal dialog holds up the trigger
        // until it closes; the timer fires inside the dialog's own event loop and works it from
        // there.
        QTimer::singleShot(0, [on] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            auto* box = dlg->findChild<QCheckBox*>("SkipHiddenBox");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Skip &hidden folders and caches");
            EXPECT_EQ(box->isChecked(), !on);
            box->setChecked(on);
            dlg->findChild<QPushButton*>("OKBtn")->click();
        });
        Action("SearchOptions1")->trigger();
        // The window's options and the settings file are checked apart: OK has to change both, the
        // one for the next search and the other for the next start.
        EXPECT_EQ(MainFrm->SearchOptions().SkipHidden, on);
        EXPECT_EQ(ReadSearchOptions().SkipHidden, on);
        // A new search is needed to see the effect, in the number of lines and in the words under
        // the list.
        finderwindows::Search();
        EXPECT_EQ(Lines().size(), pictureshome::Expected(on).size() + 1);
        EXPECT_EQ(Status().contains("hidden or cache folders skipped"), on) << Status().toStdString();
    }
}
