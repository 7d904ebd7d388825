// The installer's window offscreen: start-up, the drive choice, and the installation run.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/statvfs.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "installer/ui/TestHooks.h"
#include "installer/ui/CCopy.h"
#include "InstallTestHome.h"
#include "Painted.h"
#include "TestSupport.h"
#include "installer/ui/Uinstall.h"
#include "installer/ui/Usetpath.h"
#include "platform/core/Dde.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/core/MessageBox.h"
#include "platform/core/ProgMan.h"

namespace fs = std::filesystem;
using namespace Brevanor;
using installtest::TFakeHome;
using testsupport::TTempDir;

namespace {

// Expected texts in the tests are plain literals, so Qt strings are turned into std::string, which
// googletest compares by content and prints readably on a failure.
std::string S(const QString& q) { return q.toStdString(); }

// rfind with position 0 can match only at index 0, so this is a "starts with" test:
// "[AddItem(C:\\..." counts, "[CreateGroup(Morvenic)]" does not.
bool HasAddItem(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.rfind("[AddItem(", 0) == 0; });
}

// A control of a form, by its name.
template <class T>
T* W(QObject* form, const char* name) {
    // The lookup goes by type as well as name and does not descend into nested widgets, so a label
    // asked for as a button comes back as nullptr. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value; the wrong name is printed with the failure.
    T* w = form->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A service in Program Manager's place that records each request and may look at the window
// while the run is in progress.
class ProgManRecorder {
public:
    // The accept flag becomes the result of every Execute: true plays a Program Manager that takes
    // the request, false one that refuses it.
    ProgManRecorder(bool accept = true) {
        // The registered factory holds this object's address, so the recorder must stay where it
        // was built for as long as the registration stands; the destructor takes the registration
        // away.
        platform::RegisterDdeService("ProgMan", [this, accept](const std::string& topic) {
            struct Conv : platform::TDdeServerConv {
                ProgManRecorder* rec;
                bool accept;
                bool Execute(const std::string& data) override {
                    // The request is stored before the hook runs, so the hook can already see it,
                    // and the answer goes back only after the hook returns. That keeps the
                    // installer in the middle of its run while the hook looks at the window.
                    rec->requests.push_back(data);
                    if (rec->during) rec->during();
                    return accept;
                }
            };
            topics.push_back(topic);
            auto c = std::make_unique<Conv>();
            c->rec = this;
            c->accept = accept;
            return std::unique_ptr<platform::TDdeServerConv>(std::move(c));
        });
    }
    // The registration that points at this object goes first, then the real service is put back,
    // so that a later test which makes no recorder talks to the real one.
    ~ProgManRecorder() {
        platform::RegisterDdeService("ProgMan", nullptr);
        platform::RegisterProgManService();
    }
    // One entry in requests for each Execute and one in topics for each conversation opened, both
    // in order of arrival.
    std::vector<std::string> requests, topics;
    // Empty unless a test sets it; Execute checks for that before calling.
    std::function<void()> during;
};

// An installation disk in D:, the current drive; an empty C:; E: another drive.
class InstallerWindow : public ::testing::Test {
protected:
    // home_ and drives_ are built from paths under tmp_, so tmp_ has to be declared, and thereby
    // constructed, before them.
    InstallerWindow()
        : home_(tmp_ / "home"),
          drives_({testsupport::Drive('C', tmp_ / "c"), testsupport::Drive('D', tmp_ / "disk"),
                   testsupport::Drive('E', tmp_ / "e")}) {
        testsupport::MakeDirs(tmp_ / "c");
        testsupport::MakeDirs(tmp_ / "e");
        testsupport::MakeDirs(tmp_ / "home");
        // The line starting with a semicolon is a comment. The three after it give, in this order,
        // the directory name, the group name and the program name without its ".exe".
        testsupport::WriteFile(disk("INSTALL.INF"),
                               "; Morvenic\r\nMORVENIC\r\nMorvenic\r\nMorvenic\r\n");
        testsupport::WriteFile(disk("Morvenic.exe"), "program");
        // The run test checks that the copied program can still be started, which means something
        // only if the source carries the execute bit.
        fs::permissions(disk("Morvenic.exe"), fs::perms::owner_exec, fs::perm_options::add);
        testsupport::WriteFile(disk("MORVENIC.HLP"), "<html></html>");
        // "install", "Install1.dll" and INSTALL.INF are there to be listed but not copied;
        // ".hidden" and SUBDIR are there to be left out of both lists.
        testsupport::WriteFile(disk("install"), "installer");
        testsupport::WriteFile(disk("Install1.dll"), "x");
        testsupport::WriteFile(disk("zeta"), "z");
        testsupport::WriteFile(disk("a.txt"), "a");
        testsupport::WriteFile(disk(".hidden"), "h");
        testsupport::MakeDirs(disk("SUBDIR"));
        platform::InitDde();
    }
    // The windows go in reverse order of creation: the dialog first, then the main window that was
    // handed to its constructor.
    ~InstallerWindow() override {
        delete SetPathDlg;
        delete MainFrm;
    }
    std::string disk(const std::string& rel) { return tmp_ / ("disk/" + rel); }
    // Start-up as the program does it, in the disk's folder.
    void Start() {
        // The disk folder, which stands for D:, is the current one while both constructors run.
        // This is what makes D: the start drive, and the main window reads INSTALL.INF from there
        // as it is built.
        testsupport::TWorkingDir cwd(tmp_ / "disk");
        // The order matters: the dialog's constructor takes the main window, so MainFrm must exist
        // first.
        MainFrm = new TMainFrm;
        SetPathDlg = new TSetPathDlg(MainFrm);
    }
    // Runs the Change Drive dialog; `act` runs once it is open.
    void ChangeDrive(std::function<void()> act) {
        bool ran = false;
        // The click below does not return until the dialog is closed, so the action is queued
        // beforehand and fires from the dialog's own event loop. It has to close the dialog
        // itself, or the click would not come back. Capturing by reference works because the
        // locals outlive that loop.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(SetPathDlg->isVisible());
            ran = true;
            act();
        });
        W<QPushButton>(MainFrm, "SetPathBtn")->click();
        // If the click opened no dialog, the queued action would not have run by now, and the
        // checks inside it would be skipped without notice.
        EXPECT_TRUE(ran);
    }

    // Members are destroyed in reverse order, so the folder outlives the home and the drive
    // mapping that point into it.
    TTempDir tmp_;
    TFakeHome home_;
    testsupport::TDriveMapping drives_;
    // Takes the place of the message boxes: it records what the installer asks or reports, and
    // gives the answers a test has queued.
    testsupport::TMessageScript messages_;
};

}  // namespace

// Under a dark theme every text reads: the program's name and the closing words in the link
// colour, the rest (the window's and the copy window's) in the text colour.
TEST_F(InstallerWindow, TextsTakeTheirColoursFromThePalette) {
    // The palette is changed before any window is built and stays in force until the test ends.
    const testsupport::TDarkPalette dark;
    Start();
    TCCopyBox copyBox;
    std::vector<QLabel*> labels;
    for (QWidget* w : {static_cast<QWidget*>(MainFrm), static_cast<QWidget*>(&copyBox)})
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty()) labels.push_back(l);
    // Guards against an empty loop: if the labels were not found, the colour checks below would
    // pass without looking at anything.
    ASSERT_GE(labels.size(), 8u);
    for (QLabel* l : labels) {
        // Polishing lets the style and palette settle as they would on first showing; these
        // windows are not shown here.
        l->window()->ensurePolished();
        const bool link = l->objectName() == "AppliLabel" || l->objectName() == "TextLbl4";
        // The closing words have no background of their own to paint them against.
        const QColor got = l->objectName() == "TextLbl4" ? l->palette().color(l->foregroundRole())
                                                          : testsupport::TextColour(l);
        EXPECT_TRUE(testsupport::NearColour(got, link ? dark.Link() : dark.Text()))
            << l->objectName().toStdString() << ": " << got.name().toStdString();
    }
}

TEST_F(InstallerWindow, StartUpReadsTheDiskAndShowsTheProposal) {
    Start();
    EXPECT_TRUE(messages_.Requests().empty());
    // The proposal is C: although the program was started from D:; the start drive shows up only
    // in DirListBox, further down.
    EXPECT_EQ(MainFrm->DrivePath, "C:\\");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "DriveLbl")->text()), "C:\\ Drive");
    EXPECT_EQ(MainFrm->DirName, "MORVENIC");
    EXPECT_EQ(MainFrm->GroupName, "Morvenic");
    EXPECT_EQ(MainFrm->AppliName, "Morvenic");
    // Ordinary files only, sorted without regard to case, install files left out.
    EXPECT_EQ(MainFrm->FileListBox,
              (std::vector<std::string>{"a.txt", "install", "INSTALL.INF", "Install1.dll",
                                        "Morvenic.exe", "MORVENIC.HLP", "zeta"}));
    // Of the seven names listed, the three install files drop out and four remain. This is the 4
    // in the "of 4 files copied" texts of the later tests.
    EXPECT_EQ(MainFrm->CCopyDlg->FileList,
              (std::vector<std::string>{"a.txt", "Morvenic.exe", "MORVENIC.HLP", "zeta"}));
    EXPECT_EQ(MainFrm->DirListBox, "D:\\");

    EXPECT_EQ(MainFrm->size(), QSize(422, 271));
    EXPECT_EQ(S(W<QLabel>(MainFrm, "AppliLabel")->text()), "Morvenic");
    EXPECT_EQ(S(W<QLineEdit>(MainFrm, "DirNameEd")->text()), "MORVENIC");
    EXPECT_TRUE(W<QLineEdit>(MainFrm, "DirNameEd")->isReadOnly());
    // The field can be read but is not a stop for the Tab key, so keyboard focus moves among the
    // buttons only.
    EXPECT_FALSE(W<QLineEdit>(MainFrm, "DirNameEd")->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl1")->text()), "The folowing directory will be created on your");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl2")->text()), "To accept the default settings click Continue.");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl3")->text()), "To  install to different drive click Change Drive.");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl4")->text()), "Installation Complete");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "Label2")->text()), "Installation Program");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "Label7")->text()), "Directory Name:");
    EXPECT_TRUE(MainFrm->windowTitle().startsWith("Installation Program.  "));
    struct {
        QPushButton* b;
        const char* text;
        const char* hint;
        QRect geom;
    } buttons[] = {
        {W<QPushButton>(MainFrm, "ContBtn"), "&Install", "Start Installation", {24, 224, 93, 33}},
        {W<QPushButton>(MainFrm, "SetPathBtn"), "Change &Drive", "Select Drive to Install to", {148, 224, 125, 33}},
        {W<QPushButton>(MainFrm, "CancelBtn"), "&Cancel", "Cancel Installation", {308, 224, 93, 33}},
    };
    for (auto& b : buttons) {
        EXPECT_EQ(S(b.b->text()), b.text);
        EXPECT_EQ(S(b.b->toolTip()), b.hint);
        EXPECT_EQ(b.b->geometry(), b.geom) << b.text;
        EXPECT_TRUE(b.b->isEnabled());
    }
    EXPECT_TRUE(W<QPushButton>(MainFrm, "ContBtn")->isDefault());
    // The closing words have their text from the start and are merely hidden. isHidden is asked
    // rather than isVisible, because in a window that was not shown isVisible is false for all
    // controls.
    EXPECT_TRUE(W<QLabel>(MainFrm, "TextLbl4")->isHidden());
    EXPECT_EQ(W<QLabel>(MainFrm, "TextLbl4")->geometry(), QRect(48, 104, 328, 36));
    EXPECT_EQ(W<QLineEdit>(MainFrm, "DirNameEd")->geometry(), QRect(28, 172, 145, 24));
}

TEST_F(InstallerWindow, DirectoryFieldShowsUpperCase) {
    testsupport::WriteFile(disk("INSTALL.INF"), "MorDir\r\nGroup\r\nFinder\r\n");
    Start();
    // Only the field shows capitals; the stored name keeps the spelling of INSTALL.INF.
    EXPECT_EQ(MainFrm->DirName, "MorDir");
    EXPECT_EQ(S(W<QLineEdit>(MainFrm, "DirNameEd")->text()), "MORDIR");
}

TEST_F(InstallerWindow, EnterOrEscapeAtOnceEndsTheProgram) {
    // Each key ends the program, so each gets a freshly started window.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        Start();
        MainFrm->show();
        // QApplication reports a focus widget only for the active window, so the window is made
        // active before the focus is checked and the key sent.
        QApplication::setActiveWindow(MainFrm);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(MainFrm));
        // The focus is on Cancel: Enter presses it; Escape presses it as the cancel button.
        EXPECT_EQ(QApplication::focusWidget(), W<QPushButton>(MainFrm, "CancelBtn"));
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(MainFrm->isVisible()) << key;
        EXPECT_TRUE(fs::is_empty(tmp_ / "c")) << "nothing was installed";
        // Tab goes Cancel, Change Drive, Install.
        EXPECT_EQ(W<QPushButton>(MainFrm, "CancelBtn")->nextInFocusChain(), W<QPushButton>(MainFrm, "SetPathBtn"));
        EXPECT_EQ(W<QPushButton>(MainFrm, "SetPathBtn")->nextInFocusChain(), W<QPushButton>(MainFrm, "ContBtn"));
        delete MainFrm;
    }
}

// Each case puts another entry in place of INSTALL.INF and starts anew. Whatever is wrong with it,
// there is one message, the three names stay empty and the window still comes up; pressing Install
// then ends the program before any group request.
TEST_F(InstallerWindow, BadInstallInfIsReportedAndTheRunStops) {
    struct Case {
        const char* content;  // nullptr: no file; "fifo" or "/dev/...": such an entry
        const char* message;
    } cases[] = {
        {nullptr, "INSTALL.INF File missing. Installation cancelled."},
        {"ONLY\r\nTWO\r\n", "INSTALL.INF corrupted. Installation cancelled."},
        {";\r\nMOR\"VENIC\r\nMorvenic\r\nMorvenic\r\n",
         "INSTALL.INF corrupted, line 2: the directory name holds a double quote. Installation "
         "cancelled."},
        // Neither holds the start: each is a file that cannot be read.
        {"fifo", "INSTALL.INF File missing. Installation cancelled."},
        {"/dev/zero", "INSTALL.INF File missing. Installation cancelled."},
    };
    for (const auto& c : cases) {
        // This removes the entry itself whatever its kind, so for the symbolic link the device it
        // leads to is untouched. After the case without a file there is nothing to remove, which
        // is no error.
        fs::remove(disk("INSTALL.INF"));
        const std::string content = c.content ? c.content : "";
        // Opening a fifo for reading waits for a writer, and /dev/zero has no end, so reading
        // either like an ordinary file would hang the start instead of failing it.
        if (content == "fifo")
            ASSERT_EQ(mkfifo(disk("INSTALL.INF").c_str(), 0644), 0);
        else if (content.rfind("/dev/", 0) == 0)
            fs::create_symlink(content, disk("INSTALL.INF"));
        else if (c.content)
            testsupport::WriteFile(disk("INSTALL.INF"), content);
        messages_.Clear();
        ProgManRecorder progman;
        Start();
        // An ASSERT, since the lines below take the first request by index.
        ASSERT_EQ(messages_.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(messages_.Requests()[0].Caption, "Information");
        EXPECT_EQ(messages_.Requests()[0].Buttons, platform::mbOK);
        EXPECT_TRUE(MainFrm->DirName.empty() && MainFrm->GroupName.empty() &&
                    MainFrm->AppliName.empty());
        EXPECT_TRUE(W<QLineEdit>(MainFrm, "DirNameEd")->text().isEmpty());
        EXPECT_TRUE(W<QLabel>(MainFrm, "AppliLabel")->text().isEmpty());
        // The copy list is built from the folder and does not depend on INSTALL.INF, so it holds
        // the usual four names even when that file is missing.
        EXPECT_EQ(MainFrm->CCopyDlg->FileList.size(), 4u) << "files are chosen all the same";
        EXPECT_TRUE(W<QPushButton>(MainFrm, "ContBtn")->isEnabled());

        MainFrm->show();
        messages_.Clear();
        // With the directory name empty, the run stops at the message for an existing directory,
        // so nothing is copied.
        W<QPushButton>(MainFrm, "ContBtn")->click();
        EXPECT_EQ(messages_.Texts(),
                  std::vector<std::string>{"Directory already exists. Installation cancelled."});
        EXPECT_FALSE(MainFrm->isVisible()) << "the program ends";
        EXPECT_TRUE(progman.requests.empty());
        // The next pass calls Start again, which overwrites both global pointers, so this pair has
        // to be deleted first.
        delete SetPathDlg;
        delete MainFrm;
    }
}

TEST_F(InstallerWindow, ChangeDriveStartsAtTheStartDriveAndKeepsItsChoice) {
    Start();
    EXPECT_EQ(SetPathDlg->windowTitle(), "Installation Path");
    EXPECT_EQ(S(W<QLabel>(SetPathDlg, "Label1")->text()), "Select Drive to Install");
    EXPECT_EQ(S(W<QLabel>(SetPathDlg, "Label2")->text()), "Program to.");
    EXPECT_EQ(SetPathDlg->size(), QSize(186, 142));
    // First opening: the drive current at start, OK at once makes it the target.
    ChangeDrive([] {
        EXPECT_EQ(W<platform::TDriveComboBox>(SetPathDlg, "DriveComboBox")->SelectedDrive(), 'd');
        EXPECT_EQ(SetPathDlg->focusWidget(), W<QPushButton>(SetPathDlg, "OKBtn"));
        W<QPushButton>(SetPathDlg, "OKBtn")->click();
    });
    // The path takes the selector's lower-case letter, so it changes from "C:\\" to "d:\\"; only
    // the label is put in capitals.
    EXPECT_EQ(MainFrm->DrivePath, "d:\\");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "DriveLbl")->text()), "D:\\ Drive");
    // Closed from its system menu: nothing changes, but the selector keeps what was picked.
    ChangeDrive([] {
        ASSERT_TRUE(W<platform::TDriveComboBox>(SetPathDlg, "DriveComboBox")->SetSelectedDrive('e'));
        SetPathDlg->close();
    });
    EXPECT_EQ(MainFrm->DrivePath, "d:\\");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "DriveLbl")->text()), "D:\\ Drive");
    // The same dialog object is opened again, so the 'e' picked before the close is still
    // selected, and this time OK makes it the target.
    ChangeDrive([] {
        EXPECT_EQ(W<platform::TDriveComboBox>(SetPathDlg, "DriveComboBox")->SelectedDrive(), 'e');
        W<QPushButton>(SetPathDlg, "OKBtn")->click();
    });
    EXPECT_EQ(MainFrm->DrivePath, "e:\\");
    EXPECT_EQ(S(W<QLabel>(MainFrm, "DriveLbl")->text()), "E:\\ Drive");
}

TEST_F(InstallerWindow, RunInstallsAndRegistersTheGroup) {
    Start();
    MainFrm->show();
    ProgManRecorder progman;
    // The hook is called from inside the group request, while the click on Install further down
    // has not yet returned, so it sees the window in mid-run.
    progman.during = [] {
        // While the run is in progress no second run and no drive change can start.
        EXPECT_TRUE(MainFrm->Running());
        EXPECT_FALSE(W<QPushButton>(MainFrm, "ContBtn")->isEnabled());
        EXPECT_FALSE(W<QPushButton>(MainFrm, "SetPathBtn")->isEnabled());
        EXPECT_FALSE(W<QPushButton>(MainFrm, "CancelBtn")->isEnabled());
        // The handlers are called directly, past the disabled buttons, to show that they turn down
        // a call during a run by themselves. A second run would appear as a second request in the
        // count at the end.
        MainFrm->ContBtnClick();
        MainFrm->SetPathBtnClick();
    };
    // The click returns only when the whole run is over, so everything below looks at the finished
    // state.
    W<QPushButton>(MainFrm, "ContBtn")->click();
    // The text after << is evaluated only when the check fails, so index 0 is taken only if there
    // is a message.
    EXPECT_TRUE(messages_.Requests().empty()) << messages_.Texts()[0];
    EXPECT_TRUE(fs::is_directory(tmp_ / "c/MORVENIC"));
    const std::vector<std::string> lines = {"[CreateGroup(Morvenic)]",
                                            "[AddItem(C:\\MORVENIC\\Morvenic.exe)]",
                                            "[ShowGroup(Morvenic,8)]"};
    EXPECT_EQ(MainFrm->MemoLines, lines);
    EXPECT_EQ(progman.topics, std::vector<std::string>{"ProgMan"});
    std::string request;
    // All lines travel in a single request, each ended by CR LF. The closing zero byte is part of
    // the expected string and is added with push_back, because appending the literal "\0" would
    // add nothing.
    for (const auto& l : lines) request += l + "\r\n";
    request.push_back('\0');
    EXPECT_EQ(progman.requests, std::vector<std::string>{request});
    // The run uses the copy list up, so an empty list shows that no file was left waiting.
    EXPECT_TRUE(MainFrm->CCopyDlg->FileList.empty());
    // The files beside the installer, but for the install files, folders and hidden files.
    std::vector<std::string> copied;
    for (auto& e : fs::directory_iterator(tmp_ / "c/MORVENIC"))
        copied.push_back(e.path().filename().string());
    // A directory iterator promises no order, hence the sort. It goes by byte value, so
    // "MORVENIC.HLP" comes before "Morvenic.exe" ('O' is below 'o') and capitals before "a.txt",
    // unlike the installer's own list.
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"MORVENIC.HLP", "Morvenic.exe", "a.txt", "zeta"}));
    EXPECT_EQ(testsupport::ReadFile(tmp_ / "c/MORVENIC/Morvenic.exe"), "program");
    EXPECT_NE(fs::status(tmp_ / "c/MORVENIC/Morvenic.exe").permissions() & fs::perms::owner_exec, fs::perms::none)
        << "the program can still be started";

    // The finished state.
    EXPECT_TRUE(MainFrm->Finished());
    EXPECT_TRUE(MainFrm->isVisible());
    EXPECT_FALSE(W<QLabel>(MainFrm, "TextLbl4")->isHidden());
    EXPECT_FALSE(W<QLabel>(MainFrm, "TextLbl1")->isHidden()) << "the instructions stay beneath";
    EXPECT_FALSE(W<QPushButton>(MainFrm, "ContBtn")->isEnabled());
    EXPECT_FALSE(W<QPushButton>(MainFrm, "SetPathBtn")->isEnabled());
    EXPECT_TRUE(W<QPushButton>(MainFrm, "CancelBtn")->isEnabled());
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl4")->text()), "Installation Complete");
    EXPECT_FALSE(W<QLabel>(MainFrm, "TextLbl4")->wordWrap());
    EXPECT_EQ(S(W<QPushButton>(MainFrm, "CancelBtn")->text()), "Finished");
    EXPECT_EQ(S(W<QPushButton>(MainFrm, "CancelBtn")->toolTip()), "Click to Finish");
    // QIcon has no comparison, so both icons are drawn at 16 by 16 and their pixels compared.
    EXPECT_EQ(W<QPushButton>(MainFrm, "CancelBtn")->icon().pixmap(16, 16).toImage(),
              BitBtnGlyph(TBitBtnKind::bkIgnore).pixmap(16, 16).toImage());
    // Qt hides a window whose flags are changed until it is shown again, which is why the test
    // next waits for it to become active.
    EXPECT_TRUE(MainFrm->windowFlags() & Qt::WindowStaysOnTopHint);
    // The window shown again on top is the active one, its focus on "Finished": Enter ends.
    EXPECT_TRUE(QTest::qWaitForWindowActive(MainFrm));
    EXPECT_EQ(QApplication::focusWidget(), W<QPushButton>(MainFrm, "CancelBtn"));
    // Escape no longer presses it; a click ends the program.
    QTest::keyClick(MainFrm, Qt::Key_Escape);
    EXPECT_TRUE(MainFrm->isVisible());
    W<QPushButton>(MainFrm, "CancelBtn")->click();
    EXPECT_FALSE(MainFrm->isVisible());
    EXPECT_EQ(progman.requests.size(), 1u) << "one run only";
}

TEST_F(InstallerWindow, RunAfterChangeDriveUsesThatDrive) {
    Start();
    ChangeDrive([] {
        W<platform::TDriveComboBox>(SetPathDlg, "DriveComboBox")->SetSelectedDrive('e');
        W<QPushButton>(SetPathDlg, "OKBtn")->click();
    });
    ProgManRecorder progman;
    W<QPushButton>(MainFrm, "ContBtn")->click();
    EXPECT_TRUE(fs::is_directory(tmp_ / "e/MORVENIC"));
    EXPECT_FALSE(fs::exists(tmp_ / "c/MORVENIC"));
    // The lower-case letter from the selector runs through to the target directory and the AddItem
    // line.
    EXPECT_EQ(MainFrm->CCopyDlg->TargetDir, "e:\\MORVENIC");
    ASSERT_EQ(MainFrm->MemoLines.size(), 3u);
    EXPECT_EQ(MainFrm->MemoLines[1], "[AddItem(e:\\MORVENIC\\Morvenic.exe)]");
}

TEST_F(InstallerWindow, SecondRunStopsAtTheExistingDirectory) {
    // The directory is there before the run begins, with a file in it whose survival shows that
    // the run neither copied into the directory nor cleared it.
    testsupport::WriteFile(tmp_ / "c/MORVENIC/old.txt", "kept");
    Start();
    MainFrm->show();
    ProgManRecorder progman;
    W<QPushButton>(MainFrm, "ContBtn")->click();
    EXPECT_EQ(messages_.Texts(),
              std::vector<std::string>{"Directory already exists. Installation cancelled."});
    EXPECT_EQ(messages_.Requests()[0].Caption, "Information");
    EXPECT_FALSE(MainFrm->isVisible());
    EXPECT_TRUE(progman.requests.empty()) << "no group command is sent";
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tmp_ / "c/MORVENIC"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"old.txt"}) << "nothing copied";
}

TEST_F(InstallerWindow, FinishedEvenWhenProgramManagerRefusesOrIsAbsent) {
    for (int absent = 0; absent < 2; ++absent) {
        // The directory made by the first pass would stop the second one with "Directory already
        // exists", so it is removed.
        fs::remove_all(tmp_ / "c/MORVENIC");
        messages_.Clear();
        // The recorder is built in place because its registration keeps its address. It is
        // destroyed at the end of each pass, which also brings the real service back.
        std::optional<ProgManRecorder> refusing;
        refusing.emplace(false);
        // In the second pass the name is unregistered again while the recorder lives on, so its
        // request count can show that nothing reached it: 1 when refusing, 0 when absent.
        if (absent) platform::RegisterDdeService("ProgMan", nullptr);
        Start();
        MainFrm->show();
        W<QPushButton>(MainFrm, "ContBtn")->click();
        EXPECT_TRUE(messages_.Requests().empty()) << absent;
        EXPECT_TRUE(MainFrm->Finished()) << absent;
        EXPECT_TRUE(MainFrm->isVisible()) << absent;
        EXPECT_EQ(refusing->requests.size(), absent ? 0u : 1u);
        delete SetPathDlg;
        delete MainFrm;
    }
}

// The real service over a menu folder that leads out of the user's folders (a link an
// attacker planted towards /etc): the installer shows why no group was made, the folder
// named, and the finished state does not claim a complete installation.
TEST_F(InstallerWindow, MenuFolderLeadingOutIsNamedAndTheRunIsNotComplete) {
    // The folder outside the home lies in the test's own temporary directory, and the menu folder
    // is a symbolic link to it.
    const std::string outside = tmp_ / "etc";
    testsupport::MakeDirs(outside);
    testsupport::MakeDirs(tmp_ / "home/.local/share");
    const std::string folder = tmp_ / "home/.local/share/applications";
    fs::create_symlink(outside, folder);
    Start();
    MainFrm->show();
    // There is no recorder in this test, so the request goes to the real service, which meets the
    // link.
    W<QPushButton>(MainFrm, "ContBtn")->click();
    ASSERT_EQ(messages_.Requests().size(), 1u);
    EXPECT_EQ(messages_.Requests()[0].Kind, platform::TMsgKind::Error);
    EXPECT_NE(messages_.Texts()[0].find(folder), std::string::npos) << messages_.Texts()[0];
    EXPECT_TRUE(MainFrm->Finished());
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl4")->text()), kGroupRefusedText);
    // Nothing was written through the link, while the files copied before the group request stay
    // where they are.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(testsupport::ReadFile(tmp_ / "c/MORVENIC/Morvenic.exe"), "program") << "the copy stays";
}

TEST_F(InstallerWindow, CloseDuringTheRunEndsTheProgramAfterIt) {
    Start();
    MainFrm->show();
    ProgManRecorder progman;
    // The close arrives while the run is still on the call stack. The window must outlast it, then
    // be gone by the time the click returns, without a finished state waiting for the user.
    progman.during = [] {
        MainFrm->close();
        EXPECT_TRUE(MainFrm->isVisible()) << "the run goes on to its end";
    };
    W<QPushButton>(MainFrm, "ContBtn")->click();
    EXPECT_EQ(progman.requests.size(), 1u);
    EXPECT_FALSE(MainFrm->isVisible());
}

TEST_F(InstallerWindow, CopyStoppedByTheUserStillGivesTheGroupAndTheFinishedState) {
    Start();
    MainFrm->show();
    ProgManRecorder progman;
    // Cancel in the progress window as soon as the copy lets input through; then Yes to the
    // copy's own question.
    bool pressed = false;
    // Queued before the click, since the click blocks until the run ends; it fires the first time
    // the copy processes events.
    QTimer::singleShot(0, [&] {
        // An ASSERT in a lambda leaves only the lambda. pressed then stays false, and the check
        // after the run fails as well.
        ASSERT_NE(testhooks::ShownCopyBox(), nullptr) << "the progress window is up";
        testhooks::ShownCopyBox()->findChild<QPushButton*>("BitBtn1")->click();
        pressed = true;
    });
    // The answer has to be waiting before the run starts, because the question comes up inside the
    // click.
    messages_.Answer(platform::mbYes);
    W<QPushButton>(MainFrm, "ContBtn")->click();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(messages_.Texts(),
              std::vector<std::string>{"Do you really want to interrupt the copy process?"});
    EXPECT_TRUE(MainFrm->CCopyDlg->Cancelled);
    // How many files arrive before the stop depends on timing, so the number is counted on the
    // disk and the expected text is built from it.
    const size_t copied = std::distance(fs::directory_iterator(tmp_ / "c/MORVENIC"), fs::directory_iterator());
    EXPECT_LT(copied, 4u) << "the copy stopped early";
    EXPECT_EQ(progman.requests.size(), 1u);
    EXPECT_TRUE(MainFrm->Finished());
    EXPECT_TRUE(MainFrm->isVisible());
    EXPECT_EQ(testhooks::ShownCopyBox(), nullptr) << "the progress window is gone";
    // The finished state says what happened; an item only for a program that is there.
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl4")->text()),
              "Installation stopped: " + std::to_string(copied) + " of 4 files copied.");
    // For the same reason the test does not assume whether the program was among the files copied.
    // It asks the disk, and the item must be there exactly when the program is, in the memo lines
    // and in the request alike.
    const bool program = fs::exists(tmp_ / "c/MORVENIC/Morvenic.exe");
    EXPECT_EQ(HasAddItem(MainFrm->MemoLines), program);
    EXPECT_EQ(progman.requests[0].find("[AddItem(") != std::string::npos, program);
}

// A target without room for the files: no item for the program that is not there, and the
// finished state says how far the copy came.
TEST_F(InstallerWindow, CopyOutOfRoomRegistersNoItemAndSaysSo) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    // The target holds 64 KiB, and the program below is made 256 KiB, so it cannot fit whatever
    // else is copied.
    ASSERT_TRUE(testsupport::MountTmpfs(tmp_ / "c", 64 * 1024));
    // A local of the test body, so it is destroyed before the fixture's tmp_ and the mount is gone
    // when the folder is deleted. It also runs when an ASSERT leaves the test early.
    struct Unmount {
        std::string at;
        ~Unmount() { testsupport::Unmount(at); }
    } unmount{tmp_ / "c"};
    testsupport::WriteFile(disk("Morvenic.exe"), std::string(256 * 1024, 'p'));
    Start();
    MainFrm->show();
    ProgManRecorder progman;
    W<QPushButton>(MainFrm, "ContBtn")->click();
    EXPECT_TRUE(MainFrm->Finished());
    EXPECT_FALSE(CopiedWhole("D:\\Morvenic.exe", "C:\\MORVENIC\\Morvenic.exe"));
    // Each true result adds one. The expected number comes from the files themselves, so it does
    // not depend on which of the small ones still found room.
    size_t whole = 0;
    for (const char* name : {"a.txt", "Morvenic.exe", "MORVENIC.HLP", "zeta"})
        whole += CopiedWhole(std::string("D:\\") + name, std::string("C:\\MORVENIC\\") + name);
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl4")->text()),
              "Installation incomplete: " + std::to_string(whole) + " of 4 files copied.");
    EXPECT_FALSE(W<QLabel>(MainFrm, "TextLbl4")->isHidden());
    EXPECT_EQ(messages_.Texts(),
              std::vector<std::string>{"Insufficient space on target for all of the selected files"});
    EXPECT_EQ(MainFrm->MemoLines,
              (std::vector<std::string>{"[CreateGroup(Morvenic)]", "[ShowGroup(Morvenic,8)]"}));
    ASSERT_EQ(progman.requests.size(), 1u);
    EXPECT_EQ(progman.requests[0].find("AddItem"), std::string::npos);
}

// A target that passes every room check but runs out while the program is written (past its
// twelfth block an ext2 file needs a block of block numbers too): the copy names the file in
// an error box, the cut program is gone, no item is registered, and the finished state says
// how far the copy came, never "Directory already exists".
TEST_F(InstallerWindow, DiskFullWhileTheProgramIsWrittenIsReportedAndNothingCutIsRegistered) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a disk image needs root";
    const std::string image = tmp_ / "ext2.img";
    {
        // The image starts as an empty file and is then set to 1 MiB, that is 1024 blocks of 1
        // KiB.
        std::ofstream(image).close();
        fs::resize_file(image, 1 << 20);
    }
    auto quietly = [](const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    // Blocks of 1 KiB make the sums below come out, and -m 0 reserves nothing for root, so the
    // free space statvfs reports is all that can be written. -F is needed because the image is a
    // plain file and not a device.
    if (!quietly("mkfs.ext2 -q -F -b 1024 -m 0 -N 32 '" + image + "'"))
        GTEST_SKIP() << "mkfs.ext2 is not there or failed";
    if (!quietly("mount -o loop '" + image + "' '" + std::string(tmp_ / "c") + "'"))
        GTEST_SKIP() << "a loop mount was refused";
    struct Unmount {
        std::string at;
        ~Unmount() { testsupport::Unmount(at); }
    } unmount{tmp_ / "c"};
    // 99 blocks of 1 KiB left; the folder and a.txt take one each, and the program's 97
    // blocks of data fit the 97 that remain, but its block of block numbers does not.
    {
        // The filler grows by 1 KiB a pass until no more than 99 KiB are free. Each write is
        // flushed, since bytes still in the stream's buffer would not show in the next statvfs.
        // The inner block closes the file before the run.
        std::ofstream fill(std::string(tmp_ / "c/FILL"), std::ios::binary);
        const std::string kb(1024, 'f');
        struct statvfs v{};
        while (statvfs(std::string(tmp_ / "c").c_str(), &v) == 0 &&
               static_cast<int64_t>(v.f_bavail * v.f_frsize) > 99 * 1024)
            fill.write(kb.data(), static_cast<std::streamsize>(kb.size())).flush();
    }
    // 97 * 1024 - 100 is 99228 bytes, more than the 98304 that 96 blocks hold, so it takes 97.
    // Twelve are addressed directly; the other 85 need the extra block of numbers, making 98 where
    // 97 are free.
    testsupport::WriteFile(disk("Morvenic.exe"), std::string(97 * 1024 - 100, 'p'));
    Start();
    MainFrm->show();
    ProgManRecorder progman;
    W<QPushButton>(MainFrm, "ContBtn")->click();
    EXPECT_TRUE(MainFrm->Finished());
    ASSERT_EQ(messages_.Texts(), std::vector<std::string>{"Disk full: C:\\MORVENIC\\Morvenic.exe."});
    EXPECT_EQ(messages_.Requests()[0].Kind, platform::TMsgKind::Error);
    EXPECT_FALSE(fs::exists(tmp_ / "c/MORVENIC/Morvenic.exe")) << "no cut program that passes for whole";
    // The one file is a.txt, which sorts before the program. The copy ends at the program, so the
    // two names after it do not count.
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl4")->text()), "Installation incomplete: 1 of 4 files copied.");
    EXPECT_EQ(MainFrm->MemoLines,
              (std::vector<std::string>{"[CreateGroup(Morvenic)]", "[ShowGroup(Morvenic,8)]"}));
}

// INSTALL.INF names a program the disk does not hold: every file is copied, but there is
// nothing to register.
TEST_F(InstallerWindow, ProgramNotOnTheDiskRegistersNoItem) {
    testsupport::WriteFile(disk("INSTALL.INF"), "MORVENIC\r\nMorvenic\r\nMissing\r\n");
    Start();
    ProgManRecorder progman;
    W<QPushButton>(MainFrm, "ContBtn")->click();
    EXPECT_TRUE(MainFrm->Finished());
    // All four files arrive, so the count gives no reason for a warning; the missing program alone
    // keeps the text from saying "Installation Complete".
    EXPECT_EQ(S(W<QLabel>(MainFrm, "TextLbl4")->text()),
              "Installation incomplete: program file not found.");
    EXPECT_FALSE(HasAddItem(MainFrm->MemoLines));
    ASSERT_EQ(progman.requests.size(), 1u);
    EXPECT_EQ(progman.requests[0].find("AddItem"), std::string::npos);
}

// The first half checks when a copied file counts as whole, with pairs of files on two mapped
// drives. The second half checks how the closing text is chosen from the copy's result and the
// presence of the program.
TEST(InstallTally, FilesCountOnlyWhenWholeAndTheTextSaysWhatHappened) {
    TTempDir tmp;
    testsupport::TDriveMapping drives({testsupport::Drive('C', tmp / "c"), testsupport::Drive('D', tmp / "d")});
    testsupport::WriteFile(tmp / "d/WHOLE.EXE", "program");
    testsupport::WriteFile(tmp / "c/T/WHOLE.EXE", "program");
    testsupport::WriteFile(tmp / "d/CUT.HLP", "help text");
    // The target holds 4 of the source's 9 bytes, as after a copy that was cut off.
    testsupport::WriteFile(tmp / "c/T/CUT.HLP", "help");
    testsupport::WriteFile(tmp / "d/GONE.TXT", "x");
    // The fifo and its empty source both report size 0, so comparing sizes alone would let it
    // pass; the target must be an ordinary file too.
    ASSERT_EQ(mkfifo((tmp / "c/T/FIFO").c_str(), 0644), 0);
    testsupport::WriteFile(tmp / "d/FIFO", "");
    EXPECT_TRUE(CopiedWhole("D:\\WHOLE.EXE", "C:\\T\\WHOLE.EXE"));
    EXPECT_FALSE(CopiedWhole("D:\\CUT.HLP", "C:\\T\\CUT.HLP"));
    EXPECT_FALSE(CopiedWhole("D:\\GONE.TXT", "C:\\T\\GONE.TXT"));
    EXPECT_FALSE(CopiedWhole("D:\\FIFO", "C:\\T\\FIFO")) << "of size 0, but no file";
    EXPECT_FALSE(CopiedWhole("D:\\NONE", "C:\\T\\NONE"));
    using End = TCopyResult::TEnd;
    // Builds a copy result from its end and its counts; kept, the files left as they were at the
    // user's "No", is 0 unless given.
    auto run = [](End end, size_t asked, size_t copied, size_t kept = 0) {
        TCopyResult r;
        r.End = end;
        r.Asked = asked;
        r.Copied = copied;
        r.Kept = kept;
        return r;
    };
    // Kept files count towards the total: 1 copied and 1 kept make up the 2 asked for, while 1
    // copied and none kept do not. A failed end is incomplete even at 2 of 2. A missing program is
    // named only when the copy itself gives no complaint, so 0 of 3 after a stop still reads
    // "stopped".
    struct Case {
        TCopyResult copy;
        bool program;
        const char* text;
    } cases[] = {
        {run(End::Done, 2, 2), true, "Installation Complete"},
        {run(End::Stopped, 2, 2), true, "Installation Complete"},  // stopped after the last file
        {run(End::Done, 2, 1, 1), true, "Installation Complete"},  // one kept at "No"
        {run(End::Done, 2, 1), true, "Installation incomplete: 1 of 2 files copied."},
        {run(End::Failed, 2, 1), false, "Installation incomplete: 1 of 2 files copied."},
        {run(End::Failed, 2, 2), true, "Installation incomplete: 2 of 2 files copied."},
        {run(End::Stopped, 3, 0), false, "Installation stopped: 0 of 3 files copied."},
        {run(End::Done, 2, 2), false, "Installation incomplete: program file not found."},
        {run(End::Done, 0, 0), false, "Installation incomplete: program file not found."},
    };
    for (const auto& c : cases) EXPECT_EQ(FinishedText(c.copy, c.program), c.text) << c.text;
}
