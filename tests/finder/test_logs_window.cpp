// The log commands of the main window: Save, Open and Delete Log File through the real
// windows, with scripted file dialogs and message boxes, on a folder mapped as drive C:.
// CTest label: threads
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "finder/core/Globals.h"
#include "finder/ui/ListBox.h"
#include "FinderWindows.h"
#include "TestSupport.h"
#include "finder/ui/Udelete.h"
#include "finder/ui/Umorvenic.h"
#include "finder/ui/Uviewer.h"
#include "platform/ui/Application.h"
#include "platform/core/DosPath.h"
#include "platform/ui/FileDialogs.h"

using namespace Morvenic;
using namespace testsupport;
namespace fs = std::filesystem;
using platform::TFileDialog;

namespace {

// The leading digit sorts before "C:\", so a sorted list shows this line first wherever it was
// added among the paths.
const char* const Summary = "2 Possible Image Files Found on C:\\ [MYDISK] Drive.";

// Drive C: on a temporary folder, the program started in C:\APP, the four windows created.
// The file dialogs answer from `answers` (nullopt: cancelled) and record their settings.
class LogCommands : public finderwindows::TFinderWindows {
protected:
    // Installs the scripted dialog before Start, so a dialog opened during start-up would be
    // answered by it too.
    void SetUp() override {
        platform::SetFileDialogHandler([this](TFileDialog& d) {
            // The copy is taken before an answer is filled in, so FileName in it is the name the
            // program offered.
            seen.push_back(d);
            std::optional<std::string> a;
            if (!answers.empty()) {
                // Answers are used up from the front, one per dialog; with none left the dialog
                // counts as cancelled.
                a = answers.front();
                answers.erase(answers.begin());
            }
            // A dialog that moves about the folders before it closes.
            fs::current_path(dir.Path());
            // The working folder has been moved by now, so a cancelled dialog leaves it changed
            // just as an accepted one does.
            if (!a) return false;
            d.FileName = *a;
            return true;
        });
        Start({}, "APP");
        frm = MainFrm;
    }
    // The handler holds a pointer to this fixture, so it has to be taken away before the fixture
    // object is gone.
    void TearDown() override {
        TFinderWindows::TearDown();
        platform::SetFileDialogHandler(nullptr);
    }

    // In a sorted list the lines land in sorted order, not in the order given, so tests compare
    // against the sorted list.
    void Fill(const std::vector<std::string>& lines) {
        frm->List().Clear();
        for (const auto& l : lines) frm->List().Add(l);
    }
    std::vector<std::string> Listed() const { return finderwindows::Lines(); }
    std::vector<bool> ResultCommandsEnabled() const { return finderwindows::ResultCommandStates(); }
    // click() does nothing on a disabled button, so a test that has had the result commands turned
    // off must enable them before clicking Save.
    void Click(QToolButton* b) { b->click(); }
    // Runs a handler as the event loop would: an error escaping it goes to the general
    // report. (Called directly: an exception unwinding through Qt's own frames leaks.)
    void Run(void (TMainFrm::*handler)()) {
        // A lambda cannot capture a member by name, so a local copy of the pointer is captured
        // instead.
        TMainFrm* f = frm;
        platform::Guarded([f, handler] { (f->*handler)(); });
    }

    TTempDir& dir = disk;
    // Null until SetUp has run Start.
    TMainFrm* frm = nullptr;
    // One entry per dialog shown, in order. Tests that read seen[0] after several dialogs clear it
    // first.
    std::vector<TFileDialog> seen;
    // Set before the click that opens the dialog: the handler reads it while the click is still
    // running.
    std::vector<std::optional<std::string>> answers;
};

}  // namespace

// An empty list ends the save before a dialog opens, so neither a file dialog nor a message box is
// recorded.
TEST_F(LogCommands, SaveWithAnEmptyListAsksNothing) {
    TMessageScript script;
    frm->List().Clear();
    Click(finderwindows::Button("SaveBtn"));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(script.Requests().empty());
}

// Three typed names show how the extension is settled: .TXT is replaced by .LOG, a missing one is
// added, and .LOG stays. The same name must come from the dialog's WrittenName hook, so that the
// overwrite question is about the file that gets written.
TEST_F(LogCommands, SaveDialogSettingsAndTheNameTheLogGets) {
    ASSERT_EQ(Finder().ProgramDir, "C:\\APP\\");
    TMessageScript script;
    // The summary is added second but expected first in the file, because Save writes the lines in
    // the list's sorted order.
    Fill({"C:\\A.GIF", Summary, "C:\\B\\C.PCX"});
    // The dot in the folder name is a trap: taking the last dot of the whole path as the start of
    // the extension would turn C:\LOGS.D\MAY into C:\LOGS.LOG.
    fs::create_directories(dir / "LOGS.D");
    // The first case must replace this text completely.
    WriteFile(dir / "APP/MAY.LOG", "OLD\r\n");
    const struct { std::string typed; std::string written; } cases[] = {
        {"C:\\APP\\MAY.TXT", "APP/MAY.LOG"},  // the dialog's question was about MAY.LOG
        {"C:\\LOGS.D\\MAY", "LOGS.D/MAY.LOG"},
        {"C:\\APP\\JUNE.LOG", "APP/JUNE.LOG"},
    };
    // CR LF follows each line, the last one included.
    const std::string content = std::string(Summary) + "\r\nC:\\A.GIF\r\nC:\\B\\C.PCX\r\n";
    for (const auto& c : cases) {
        frm->SaveDialog().Options = platform::ofFileMustExist;  // replaced before every use
        // A wrong folder on purpose: the dialog must still open in C:\APP\.
        frm->SaveDialog().InitialDir = "C:\\";
        // Without this, seen[0] would still be the dialog of the case before.
        seen.clear();
        answers = {c.typed};
        Click(finderwindows::Button("SaveBtn"));
        ASSERT_EQ(seen.size(), 1u) << c.typed;
        const TFileDialog& d = seen[0];
        EXPECT_EQ(d.DialogMode, TFileDialog::Mode::Save);
        EXPECT_EQ(d.Title, "Save Log File As..");
        EXPECT_EQ(d.Filter, "Search Results Log|*.LOG");
        EXPECT_EQ(d.DefaultExt, "LOG");
        EXPECT_EQ(d.InitialDir, "C:\\APP\\");
        // The whole value is compared, so a flag left over from the options set above would fail
        // here.
        EXPECT_EQ(d.Options, unsigned(platform::ofOverwritePrompt | platform::ofNoChangeDir));
        ASSERT_TRUE(d.WrittenName);  // what the overwrite question asks about
        std::string writtenDos = "C:\\" + c.written;
        // The table holds names with the host's slashes; the hook answers in DOS form, as in
        // C:\APP\MAY.LOG.
        std::replace(writtenDos.begin(), writtenDos.end(), '/', '\\');
        EXPECT_EQ(d.WrittenName(c.typed), writtenDos);
        // The dialog handler moved the process to the root of C:, so being in APP again shows that
        // the command went back to the program's folder.
        EXPECT_EQ(fs::current_path(), fs::path(dir / "APP")) << c.typed;
        EXPECT_EQ(ReadFile(dir / c.written), content) << c.typed;
    }
    // The typed .TXT name must not appear as a second file beside MAY.LOG.
    EXPECT_FALSE(fs::exists(dir / "APP/MAY.TXT"));
    EXPECT_TRUE(script.Requests().empty());
    // The name last chosen is offered again; a cancelled dialog writes nothing.
    seen.clear();
    answers = {std::nullopt};
    // The last case wrote this log; with it removed, its absence after the cancelled dialog proves
    // that nothing was written.
    fs::remove(dir / "APP/JUNE.LOG");
    Click(finderwindows::Button("SaveBtn"));
    ASSERT_EQ(seen.size(), 1u);
    // This is the name the program put in the dialog, as the cancelled handler leaves FileName
    // alone.
    EXPECT_EQ(platform::FullDosPath(seen[0].FileName), "C:\\APP\\JUNE.LOG");
    EXPECT_FALSE(fs::exists(dir / "APP/JUNE.LOG"));
    // Saving changes nothing in the window.
    EXPECT_EQ(Listed(), (std::vector<std::string>{Summary, "C:\\A.GIF", "C:\\B\\C.PCX"}));
    EXPECT_EQ(ResultCommandsEnabled(), std::vector<bool>(6, true));
}

// The folder NODIR does not exist, so creating the log fails. Run passes the error to the general
// report, which must show it once, with the full DOS name.
TEST_F(LogCommands, SaveErrorsReachTheGeneralReport) {
    TMessageScript script;
    Fill({"C:\\A.GIF"});
    answers = {"C:\\NODIR\\MAY.LOG"};
    Run(&TMainFrm::SaveBtnClick);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Caption, "Morvenic");
    EXPECT_EQ(script.Requests()[0].Text, "Cannot create file C:\\NODIR\\MAY.LOG.");
    EXPECT_TRUE(script.Requests()[0].ErrorIcon);
}

// The new log is far larger than the disk, so the write fails part way. The earlier log must
// survive byte for byte, which rules out writing over it in place.
TEST_F(LogCommands, ASaveOnAFullDiskKeepsTheEarlierLog) {
    if (!IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string mnt = dir / "floppy";
    ASSERT_TRUE(MountTmpfs(mnt, 64 * 1024));
    // Unmounts on each way out of the test, a failed ASSERT included. The qualified call is needed
    // because plain Unmount inside the struct names the struct itself.
    struct Unmount {
        std::string p;
        ~Unmount() { testsupport::Unmount(p); }
    } unmount{mnt};
    // C: is listed again because a mapping stands for the whole set of drives instead of adding to
    // the one before. Declared after the guard, it is undone before the disk is unmounted.
    TDriveMapping withA({Drive('C', dir.Path(), "MYDISK"), Drive('A', mnt, "", platform::TDriveKind::Removable)});
    const std::string old = std::string(Summary) + "\r\nC:\\OLD.GIF\r\n";
    WriteFile(mnt + "/MAY.LOG", old);
    std::vector<std::string> lines;
    // A line takes 161 to 163 bytes with its CR LF, which makes 162,890 bytes for the thousand,
    // against 65,536 on the disk.
    for (int i = 0; i < 1000; ++i) lines.push_back("C:\\" + std::string(150, 'D') + "\\" + std::to_string(i) + ".GIF");
    Fill(lines);
    TMessageScript script;
    answers = {"A:\\MAY.LOG"};
    Run(&TMainFrm::SaveBtnClick);
    // Comparing the whole vector also checks that the error is reported once and nothing else is
    // said.
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Stream write error."});
    EXPECT_EQ(ReadFile(mnt + "/MAY.LOG"), old);
    // A single entry in the folder means that no partly written file was left beside the old log.
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt), fs::directory_iterator()), 1);
    // Opening it afterwards shows the earlier, complete list.
    answers = {"A:\\MAY.LOG"};
    Click(finderwindows::Button("OpenBtn"));
    EXPECT_EQ(Listed(), (std::vector<std::string>{Summary, "C:\\OLD.GIF"}));
}

// Runs Open twice, first cancelled and then accepted, while one vector records each change of the
// enabled state. That proves both that cancelling touches nothing and that the commands go off in
// a fixed order.
TEST_F(LogCommands, OpenDisablesInOrderAndListsTheLogSorted) {
    // Drive and label differ from those in the log's summary line, so reading them from the log
    // would show up at the end.
    Finder().RootPath = "D:\\";
    Finder().VolumeLabel = "PHOTOS";
    Fill({"C:\\KEEP.GIF"});
    // Mixed line ends: LF closes C:\A.GIF, the CR after it closes an empty line, and the last line
    // counts without an end. Four lines result.
    WriteFile(dir / "APP/MIXED.TXT", "c:\\b.gif\r\nC:\\A.GIF\n\r1 Possible Image Files Found on C:\\ [X] Drive.");

    // The order in which the six result commands are disabled.
    std::vector<std::string> order;
    // Buttons announce the change by an event and actions by a signal, so both ways feed the same
    // vector. Returning false lets the event go on to the button.
    struct Recorder : QObject {
        std::vector<std::string>* order;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::EnabledChange) order->push_back(o->objectName().toStdString());
            return false;
        }
    } recorder;
    recorder.order = &order;
    for (QToolButton* b : {finderwindows::Button("ViewBtn"), finderwindows::Button("EraseBtn"), finderwindows::Button("SaveBtn")}) {
        b->installEventFilter(&recorder);
        // The recorder logs object names, so they are set here to the names the expected order
        // uses.
        b->setObjectName(b == finderwindows::Button("ViewBtn") ? "ViewBtn" : b == finderwindows::Button("EraseBtn") ? "EraseBtn" : "SaveBtn");
    }
    const std::pair<QAction*, const char*> actions[] = {{finderwindows::Action("ViewImageFile"), "ViewImageFile"},
                                                        {finderwindows::Action("EraseImageFile"), "EraseImageFile"},
                                                        {finderwindows::Action("SaveSearchResults"), "SaveSearchResults"}};
    for (const auto& action : actions) {
        // A copy for the lambda, which outlives this turn of the loop.
        const char* name = action.second;
        QObject::connect(action.first, &QAction::enabledChanged, [&order, name] { order.push_back(name); });
    }

    // Cancelled: nothing changes.
    answers = {std::nullopt};
    Click(finderwindows::Button("OpenBtn"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].DialogMode, TFileDialog::Mode::Open);
    EXPECT_EQ(seen[0].Title, "Open Log File");
    EXPECT_EQ(seen[0].Filter, "Search Results Log|*.LOG");
    // No default extension here, unlike Save, so a name without one is looked for as it stands.
    EXPECT_EQ(seen[0].DefaultExt, "");
    EXPECT_EQ(seen[0].InitialDir, "C:\\APP\\");
    EXPECT_EQ(seen[0].Options,
              unsigned(platform::ofHideReadOnly | platform::ofNoChangeDir | platform::ofFileMustExist));
    EXPECT_EQ(Listed(), std::vector<std::string>{"C:\\KEEP.GIF"});
    EXPECT_TRUE(order.empty());

    answers = {"C:\\APP\\MIXED.TXT"};  // opened as named: no extension is forced on it
    TMessageScript script;
    Click(finderwindows::Button("OpenBtn"));
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_EQ(fs::current_path(), fs::path(dir / "APP"));
    // Sorted order: the empty line, then the digit, then the paths.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"", "1 Possible Image Files Found on C:\\ [X] Drive.",
                                                  "C:\\A.GIF", "c:\\b.gif"}));
    // Each button is followed at once by the menu item that belongs to it.
    EXPECT_EQ(order, (std::vector<std::string>{"ViewBtn", "ViewImageFile", "EraseBtn",
                                               "EraseImageFile", "SaveBtn", "SaveSearchResults"}));
    EXPECT_EQ(ResultCommandsEnabled(), std::vector<bool>(6, false));
    for (QToolButton* b : {finderwindows::Button("PrintBtn"), finderwindows::Button("OpenBtn"), finderwindows::Button("BinLogbtn"), finderwindows::Button("SearchBtn")})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(finderwindows::Action("PrintLogFile1")->isEnabled());
    EXPECT_TRUE(finderwindows::Action("DeleteLogFile1")->isEnabled());
    EXPECT_EQ(Finder().RootPath, "D:\\");
    EXPECT_EQ(Finder().VolumeLabel, "PHOTOS");
    // The recorder is a local and the buttons live on until TearDown, so it is detached first.
    for (QToolButton* b : {finderwindows::Button("ViewBtn"), finderwindows::Button("EraseBtn"), finderwindows::Button("SaveBtn")}) b->removeEventFilter(&recorder);
}

// The list holds a path of 249 characters and one with bytes above 127 that are not valid UTF-8;
// both must come back unchanged.
TEST_F(LogCommands, SavedThenOpenedGivesTheSameList) {
    std::vector<std::string> lines = {Summary, "C:\\A.GIF", "C:\\B\\" + std::string(240, 'N') + ".PCX",
                                      "C:\\\xC9T\xC9.BMP"};
    Fill(lines);
    // Taken from the list and not from lines, since sorting may have changed the order.
    const std::vector<std::string> before = Listed();
    answers = {"C:\\APP\\ROUND.LOG", "C:\\APP\\ROUND.LOG"};
    Click(finderwindows::Button("SaveBtn"));
    // Replaces the contents, so that an Open that did nothing could not pass.
    Fill({"C:\\OTHER.GIF"});
    Click(finderwindows::Button("OpenBtn"));
    EXPECT_EQ(Listed(), before);
}

// A fixture apart from LogCommands, whose SetUp starts the program at once: here the folder must
// be prepared before Start.
class LogCommandsAfterAStartUpFailure : public finderwindows::TFinderWindows {
protected:
    void TearDown() override {
        TFinderWindows::TearDown();
        platform::SetFileDialogHandler(nullptr);
    }
    TTempDir& dir = disk;
};

// Save must write the lines in the order they were added, and Open must list them in the order of
// the file.
TEST_F(LogCommandsAfterAStartUpFailure, AnUnsortedListKeepsItsOrderBothWays) {
    // Viewer.CFG can be neither read nor created (a folder holds its name): start-up reports
    // it and leaves the list unsorted, so lines stay in the order they come.
    MakeDirs(dir / "APP/Viewer.CFG");
    std::string answer;
    // The answer is captured by reference, so assigning to it changes what the next dialog
    // returns.
    platform::SetFileDialogHandler([&answer](TFileDialog& d) {
        d.FileName = answer;
        return true;
    });
    // Created before Start so that it catches the start-up message.
    TMessageScript script;
    Start({Drive('C', dir.Path())}, "APP");
    EXPECT_EQ(script.Requests().size(), 1u);
    // EXPECT does not stop the test, so the empty case is guarded before the first request is
    // read.
    EXPECT_EQ(script.Requests().empty() ? "" : script.Requests()[0].Caption, "Morvenic");
    TListBox* list = &MainFrm->List();
    EXPECT_FALSE(list->Sorted());
    // A sorted list would put the summary first and A before B; here the order of adding must
    // stand.
    for (const char* l : {"C:\\B.GIF", "C:\\A.GIF", Summary}) list->Add(l);
    answer = "C:\\APP\\U.LOG";
    finderwindows::Button("SaveBtn")->click();
    EXPECT_EQ(ReadFile(dir / "APP/U.LOG"), "C:\\B.GIF\r\nC:\\A.GIF\r\n" + std::string(Summary) + "\r\n");
    WriteFile(dir / "APP/V.LOG", "Z\r\nA\r\nM\r\n");
    answer = "C:\\APP\\V.LOG";
    finderwindows::Button("OpenBtn")->click();
    std::vector<std::string> listed;
    for (int i = 0; i < list->Count(); ++i) listed.push_back(list->Line(i));
    EXPECT_EQ(listed, (std::vector<std::string>{"Z", "A", "M"}));
    // The handler refers to a local of this body, so the windows and the handler both go before
    // the body ends.
    DestroyForms();
    platform::SetFileDialogHandler(nullptr);
}

// Covers a line that is too long, a missing file and a file with NUL bytes. The first two are
// reported, the third is read normally, and the result commands end up disabled in all three.
TEST_F(LogCommands, OpenErrorsReachTheGeneralReport) {
    // Two good lines come before the long one; they must stay listed although the read then fails.
    WriteFile(dir / "APP/LONG.LOG", "C:\\B.GIF\r\nC:\\A.GIF\r\n" + std::string(5000, 'x'));
    // The length 15 is given because a plain C string would end at the first NUL, after four
    // characters.
    WriteFile(dir / "APP/NUL.LOG", std::string("C:\\A\0.GIF\r\n\0\0\r\n", 15));
    const struct {
        const char* name;
        std::vector<std::string> listed;
        std::string report;
    } cases[] = {
        {"C:\\APP\\LONG.LOG", {"C:\\A.GIF", "C:\\B.GIF"}, "Line too long."},
        {"C:\\APP\\GONE.LOG", {}, "Cannot open file C:\\APP\\GONE.LOG."},
        {"C:\\APP\\NUL.LOG", {std::string("\0\0", 2), std::string("C:\\A\0.GIF", 9)}, ""},
    };
    for (const auto& c : cases) {
        // This line must be gone even for the missing file, so the list is emptied whether or not
        // the log opens.
        Fill({"C:\\KEEP.GIF"});
        // The case before left the commands disabled; enabling them makes the check at the end of
        // the loop mean something.
        frm->SetResultCommandsEnabled(true);
        TMessageScript script;
        answers = {std::string(c.name)};
        Run(&TMainFrm::OpenBtnClick);
        EXPECT_EQ(Listed(), c.listed) << c.name;
        if (c.report.empty()) {
            EXPECT_TRUE(script.Requests().empty()) << c.name;
        } else {
            ASSERT_EQ(script.Requests().size(), 1u) << c.name;
            EXPECT_EQ(script.Requests()[0].Caption, "Morvenic");
            EXPECT_EQ(script.Requests()[0].Text, c.report);
        }
        EXPECT_EQ(ResultCommandsEnabled(), std::vector<bool>(6, false)) << c.name;
    }
}

// Clicked as the user clicks them, through the button and the menu item: the error is
// reported and nothing is thrown through the toolkit's code.
TEST_F(LogCommands, ErrorsOfAClickedButtonOrMenuItemAreReportedByTheCommand) {
    const struct {
        // Goes through the real button or menu item, without the Guarded wrapper that Run
        // supplies.
        std::function<void()> click;
        const char* answer;
        const char* report;
    } cases[] = {
        {[] { finderwindows::Button("SaveBtn")->click(); }, "C:\\NODIR\\MAY.LOG",
         "Cannot create file C:\\NODIR\\MAY.LOG."},
        {[] { finderwindows::Action("SaveSearchResults")->trigger(); }, "C:\\NODIR\\MAY.LOG",
         "Cannot create file C:\\NODIR\\MAY.LOG."},
        {[] { finderwindows::Button("OpenBtn")->click(); }, "C:\\APP\\GONE.LOG",
         "Cannot open file C:\\APP\\GONE.LOG."},
        {[] { finderwindows::Action("OpenSearchLogFile1")->trigger(); }, "C:\\APP\\GONE.LOG",
         "Cannot open file C:\\APP\\GONE.LOG."},
    };
    for (const auto& c : cases) {
        // Save asks nothing when the list is empty, so a line is needed to reach the dialog at
        // all.
        Fill({"C:\\A.GIF"});
        frm->SetResultCommandsEnabled(true);
        TMessageScript script;
        answers = {std::string(c.answer)};
        EXPECT_NO_THROW(c.click()) << c.report;
        // Exactly one request: the error must not be reported a second time further out.
        ASSERT_EQ(script.Requests().size(), 1u) << c.report;
        EXPECT_EQ(script.Requests()[0].Caption, "Morvenic");
        EXPECT_EQ(script.Requests()[0].Text, c.report);
    }
}

// Both dialogs are cancelled; their modes, Save then Open, tell which command ran.
TEST_F(LogCommands, MenuItemsClickTheirButtons) {
    Fill({"C:\\A.GIF"});
    answers = {std::nullopt, std::nullopt};
    finderwindows::Action("SaveSearchResults")->trigger();
    finderwindows::Action("OpenSearchLogFile1")->trigger();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].DialogMode, TFileDialog::Mode::Save);
    EXPECT_EQ(seen[1].DialogMode, TFileDialog::Mode::Open);
}

TEST_F(LogCommands, DeleteLogFileShowsTheDialogOnTopOfTheUsableMainWindow) {
    WriteFile(dir / "APP/FIRST.LOG", "");
    ASSERT_NE(DelDialog, nullptr);
    EXPECT_FALSE(DelDialog->isVisible());
    // The list's folder has no closing backslash, unlike ProgramDir.
    EXPECT_EQ(DelDialog->findChild<TFileListBox*>("FileListBox")->Directory, "C:\\APP");
    Click(finderwindows::Button("BinLogbtn"));
    EXPECT_TRUE(DelDialog->isVisible());
    EXPECT_FALSE(DelDialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A log saved from the main window meanwhile shows at the next activation.
    frm->activateWindow();
    QApplication::setActiveWindow(frm);
    // The main window has to be active first, or the dialog would not be activated anew and its
    // list not refreshed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm));
    Fill({"C:\\A.GIF"});
    answers = {"C:\\APP\\SECOND.LOG"};
    Click(finderwindows::Button("SaveBtn"));
    finderwindows::Action("DeleteLogFile1")->trigger();  // already open: it only comes to the front
    ASSERT_TRUE(QTest::qWaitForWindowActive(DelDialog));
    EXPECT_TRUE(DelDialog->isVisible());
    std::vector<std::string> listed;
    const TFileListBox* logs = DelDialog->findChild<TFileListBox*>("FileListBox");
    for (int i = 0; i < logs->count(); ++i) listed.push_back(logs->Entry(i));
    // Viewer.CFG lies in the same folder but is not listed.
    EXPECT_EQ(listed, (std::vector<std::string>{"FIRST.LOG", "SECOND.LOG"}));
}

// A log whose name differs only in case is another log: Save writes the name chosen and
// leaves the other as it was; a pattern is no name at all.
TEST_F(LogCommands, SaveLeavesACaseTwinAloneAndRefusesAPattern) {
    Fill({"C:\\A.GIF"});
    WriteFile(dir / "APP/may.LOG", "THEIRS\r\n");
    TMessageScript script;
    // One answer for each of the two saves below.
    answers = {"C:\\APP\\MAY.LOG", "C:\\APP\\*.LOG"};
    Run(&TMainFrm::SaveBtnClick);
    Run(&TMainFrm::SaveBtnClick);
    EXPECT_EQ(ReadFile(dir / "APP/may.LOG"), "THEIRS\r\n");
    EXPECT_EQ(ReadFile(dir / "APP/MAY.LOG"), "C:\\A.GIF\r\n");
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Cannot create file C:\\APP\\*.LOG."});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "APP")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    // The full folder is compared, so a file really named *.LOG would be noticed. Capitals sort
    // before small letters here; Viewer.CFG was made at start-up.
    EXPECT_EQ(names, (std::vector<std::string>{"MAY.LOG", "Viewer.CFG", "may.LOG"}));
}

// Showing a minimized window is not enough: the command must also take it out of that state and
// make it active.
TEST_F(LogCommands, AMinimizedDeleteLogFileWindowIsRestoredByItsCommand) {
    finderwindows::Button("BinLogbtn")->click();
    DelDialog->showMinimized();
    ASSERT_TRUE(DelDialog->isMinimized());
    finderwindows::Action("DeleteLogFile1")->trigger();
    EXPECT_FALSE(DelDialog->isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(DelDialog));
}

// Started in a folder that lies on no drive (Z: named elsewhere): the start says so, and the
// program keeps nothing in that folder's stead anywhere: no Viewer.CFG, no logs listed.
TEST(StartedOnNoDrive, StartUpSaysSoAndNothingIsWrittenElsewhere) {
    TTempDir c, z, outside;
    // Z: gets a folder of its own, because a z can appear among the drives without being mapped,
    // as the drop-down test of the main window shows.
    TDriveMapping map({Drive('C', c.Path()), Drive('Z', z.Path())});
    // This log and HERE.LOG are bait: listing either would show that another folder had been taken
    // for the program's.
    WriteFile(z / "ROOT.LOG", "");
    WriteFile(outside / "HERE.LOG", "");
    TWorkingDir wd(outside.Path());
    TMessageScript script;
    CreateForms();
    const std::string refusal = "The start folder " + outside.Path() + " lies on no drive.";
    EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal});
    // An empty ProgramDir is how the program notes that it has no folder.
    EXPECT_EQ(Finder().ProgramDir, "");
    EXPECT_EQ(Finder().ViewerCommand, "");
    EXPECT_EQ(DelDialog->findChild<TFileListBox*>("FileListBox")->count(), 0);

    // Drops the start-up message, so the next check sees just the one caused by OK.
    script.Clear();
    finderwindows::Action("ConfigureExternalViewer1")->trigger();
    ViewerDlg->SetEditText("C:\\V.EXE");
    ViewerDlg->findChild<QPushButton*>("OKBtn")->click();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal});
    // The refused setting keeps the dialog open with what was typed.
    EXPECT_TRUE(ViewerDlg->isVisible());
    for (const std::string& folder : {c.Path(), z.Path(), outside.Path()}) {
        EXPECT_FALSE(fs::exists(folder + "/Viewer.CFG")) << folder;
        EXPECT_FALSE(fs::exists(folder + "/Viewer.BAK")) << folder;
    }
    EXPECT_EQ(fs::current_path(), fs::path(outside.Path()));
    // No fixture does it for a plain TEST, so the windows are destroyed here, while the drive
    // mapping still stands.
    DestroyForms();
}

// What the last search said under the list (folders it could not read) does not describe a
// list read from a log.
TEST_F(LogCommands, OpenClearsTheLastSearchsStatusLine) {
    WriteFile(dir / "APP/A.LOG", "C:\\A.GIF\r\n");
    auto* status = finderwindows::Part<QLabel>("StatusLine");
    ASSERT_NE(status, nullptr);
    status->setText("3 folders could not be read.");
    // The tooltip carries the details of the last search, so it has to be emptied along with the
    // text.
    status->setToolTip("C:\\LOCKED");
    answers = {"C:\\APP\\A.LOG"};
    Click(finderwindows::Button("OpenBtn"));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"C:\\A.GIF"}));
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_TRUE(status->toolTip().isEmpty());
}
