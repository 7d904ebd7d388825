// The main window driven offscreen: layout, menu, start-up, the search and its messages.
// CTest label: threads
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "finder/ui/Drvcombo.h"
#include "finder/ui/FileActions.h"
#include "finder/core/Globals.h"
#include "finder/core/ResultList.h"
#include "FinderWindows.h"
#include "Painted.h"
#include "TestSupport.h"
#include "finder/ui/Uabout.h"
#include "finder/ui/Uviewer.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Help.h"

using namespace Morvenic;
using finderwindows::Lines;
using finderwindows::ResultCommandStates;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TMessageScript;
using testsupport::TTempDir;
using testsupport::TWorkingDir;
using testsupport::WriteFile;

namespace {

// The finder's windows on a temporary C:, with scripted boxes.
class MainWindow : public finderwindows::TFinderWindows {
protected:
    // The qualified name is needed: a plain Search() in here would call this method again without
    // end.
    void Search() { finderwindows::Search(); }

    // A member, so it exists before a test calls Start and records start-up messages as well.
    TMessageScript script;
};

// Six flags for the six result commands: a button and a menu item each for View, Erase and Save.
const std::vector<bool> kAllOn(6, true), kAllOff(6, false);

}  // namespace

// Checks the window against fixed pixel positions, so moving a control means changing the numbers
// here too.
TEST_F(MainWindow, WindowPanelAndToolbarLayout) {
    Start();
    EXPECT_EQ(MainFrm->windowTitle(), "Morvenic");
    // Tested as a flag, since the window state can combine several.
    EXPECT_TRUE(MainFrm->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(MainFrm->font().pixelSize(), 13);
    EXPECT_EQ(finderwindows::Part<QWidget>("Panel1")->height(), 41);
    // The window icon: the program's drawing rendered at each size a desktop asks for.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QPixmap p = MainFrm->windowIcon().pixmap(QSize(size, size));
        // QIcon may return a smaller pixmap than asked for but not enlarge one, so equal sizes
        // show that the icon really supplies each size.
        EXPECT_EQ(p.size(), QSize(size, size)) << size;
        // A centre pixel that is not fully transparent shows that something was drawn.
        EXPECT_TRUE(p.toImage().pixelColor(size / 2, size / 2).alpha() > 0) << size;
    }
    EXPECT_EQ(platform::TApplication::Instance()->Title, "Morvenic");
    EXPECT_EQ(platform::TApplication::Instance()->HelpFile, "MORVENIC.HLP");

    // The buttons stand 28 pixels apart, 25 for the button and 3 for the gap: 12, 40, 68 and so on
    // up to 208. The Erase picture is 20 pixels wide, the others 16.
    struct Btn {
        QToolButton* b;
        int x;
        const char* tip;
        int pictureSize;
    } buttons[] = {
        {finderwindows::Button("ExitBtn"), 12, "Exit", 16},
        {finderwindows::Button("SearchBtn"), 40, "Search Drive for Image Files", 16},
        {finderwindows::Button("ViewBtn"), 68, "View Image File", 16},
        {finderwindows::Button("EraseBtn"), 96, "Erase Image File", 20},
        {finderwindows::Button("PrintBtn"), 124, "Print Search Results", 16},
        {finderwindows::Button("SaveBtn"), 152, "Save Search Results", 16},
        {finderwindows::Button("OpenBtn"), 180, "Open Log File", 16},
        {finderwindows::Button("BinLogbtn"), 208, "Delete Log File", 16},
    };
    for (const auto& c : buttons) {
        // Stops here, because the checks that follow dereference the button.
        ASSERT_NE(c.b, nullptr) << c.tip;
        EXPECT_EQ(c.b->parentWidget(), finderwindows::Part<QWidget>("Panel1")) << c.tip;
        EXPECT_EQ(c.b->geometry(), QRect(c.x, 8, 25, 25)) << c.tip;
        EXPECT_EQ(c.b->toolTip(), c.tip);
        EXPECT_TRUE(c.b->autoRaise()) << c.tip;  // flat
        QIcon icon = c.b->icon();
        QImage normal = icon.pixmap(c.pictureSize, QIcon::Normal).toImage();
        EXPECT_EQ(normal.size(), QSize(c.pictureSize, c.pictureSize)) << c.tip;
        // Erase is left out, so its disabled face is not checked.
        if (c.b != finderwindows::Button("EraseBtn")) {
            // A face of its own for the disabled state, not the normal one.
            QImage disabled = icon.pixmap(16, QIcon::Disabled).toImage();
            EXPECT_EQ(disabled.size(), QSize(16, 16)) << c.tip;
            // Both images are brought to one format first; otherwise a mere difference in format
            // would count as a different picture.
            EXPECT_NE(disabled.convertToFormat(QImage::Format_ARGB32),
                      normal.convertToFormat(QImage::Format_ARGB32)) << c.tip;
        }
    }
    EXPECT_EQ(finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")->parentWidget(), finderwindows::Part<QWidget>("Panel1"));
    EXPECT_EQ(finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")->x(), 260);
    EXPECT_EQ(finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")->y(), 9);
    EXPECT_EQ(finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")->width(), 145);
    EXPECT_EQ(finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")->toolTip(), "Select Drive to Search");
    // Extended selection lets the user mark several lines with Ctrl and Shift.
    EXPECT_EQ(MainFrm->List().selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(MainWindow, MenuCaptionsSeparatorsAndShortcut) {
    Start();
    // The bar found by name must be the one the window really uses.
    ASSERT_EQ(MainFrm->menuBar(), finderwindows::Part<QMenuBar>("MainMenu"));
    QList<QAction*> top = finderwindows::Part<QMenuBar>("MainMenu")->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), "&Functions");
    EXPECT_EQ(top[0]->menu(), finderwindows::Part<QMenu>("Functions1"));
    EXPECT_EQ(top[1]->text(), "&Help");
    EXPECT_EQ(top[1]->menu(), finderwindows::Part<QMenu>("HelpMenu"));

    struct Item {
        QAction* action;
        const char* caption;  // empty: a separator
    };
    // Kept in the order shown on screen. A new menu item needs a row at its place here, and a
    // topic in the help, which the last test of the main window checks.
    std::vector<Item> functions = {
        {finderwindows::Action("SearchforImageFiles1"), "S&earch for Image Files"},
        {finderwindows::Action("SearchFolder1"), "Search &Folder…"},
        {finderwindows::Action("ViewImageFile"), "&View Image File"},
        {finderwindows::Action("PreviewImage1"), "Preview &Image"},
        {finderwindows::Action("ShowThumbnails1"), "Show &Thumbnails"},
        {finderwindows::Action("ShowDetails1"), "Sho&w Details"},
        {finderwindows::Action("ShowFilter1"), "Show Filter &Bar"},
        {finderwindows::Action("EraseImageFile"), "E&rase Image File"},
        {finderwindows::Action("PrintLogFile1"), "&Print Log File"},
        {finderwindows::Action("SaveSearchResults"), "&Save Search Results"},
        {finderwindows::Action("ExportList1"), "Export &List…"},
        {finderwindows::Action("OpenSearchLogFile1"), "&Open Search Log File"},
        {finderwindows::Action("N2"), ""},
        {finderwindows::Action("DeleteLogFile1"), "&Delete Log File"},
        {finderwindows::Action("FindDuplicates1"), "Find D&uplicates..."},
        {finderwindows::Action("N3"), ""},
        {finderwindows::Action("ConfigureExternalViewer1"), "&Configure External Viewer"},
        {finderwindows::Action("SearchOptions1"), "Search Optio&ns..."},
        {finderwindows::Action("N1"), ""},
        {finderwindows::Action("Exit1"), "E&xit"},
    };
    QList<QAction*> got = finderwindows::Part<QMenu>("Functions1")->actions();
    // Stops on a wrong count, since the loop below indexes both lists with the same number.
    ASSERT_EQ(got.size(), static_cast<qsizetype>(functions.size()));
    for (size_t i = 0; i < functions.size(); ++i) {
        // Comparing the action itself and not just its caption shows that the item found by name
        // is the one standing at this place.
        EXPECT_EQ(got[i], functions[i].action) << i;
        // The empty caption doubles as the separator mark, so the first character alone decides.
        EXPECT_EQ(got[i]->isSeparator(), functions[i].caption[0] == 0) << i;
        if (functions[i].caption[0]) EXPECT_EQ(got[i]->text(), functions[i].caption);
    }
    QList<QAction*> help = finderwindows::Part<QMenu>("HelpMenu")->actions();
    ASSERT_EQ(help.size(), 2);
    EXPECT_EQ(help[0], finderwindows::Action("HelpItem"));
    EXPECT_EQ(help[0]->text(), "&Help");
    EXPECT_EQ(help[0]->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(help[1], finderwindows::Action("About1"));
    EXPECT_EQ(help[1]->text(), "&About");
    // Both dialogs have their title and filter from the start, before either has been shown.
    EXPECT_EQ(MainFrm->SaveDialog().Title, "Save Log File As..");
    EXPECT_EQ(MainFrm->SaveDialog().Filter, "Search Results Log|*.LOG");
    EXPECT_EQ(MainFrm->OpenDialog().Title, "Open Log File");
    EXPECT_EQ(MainFrm->OpenDialog().Filter, "Search Results Log|*.LOG");
}

// The result commands switch as one group, and the list is empty at the start, so their state does
// not follow from the number of lines.
TEST_F(MainWindow, ResultCommandsEnabledTogetherOthersStay) {
    Start();
    EXPECT_EQ(ResultCommandStates(), kAllOn);  // nothing disables them at start
    MainFrm->SetResultCommandsEnabled(false);
    EXPECT_EQ(ResultCommandStates(), kAllOff);
    // The element type is spelled out because the list mixes buttons and a combo box, from which
    // the compiler could not deduce one type.
    for (QWidget* w : std::initializer_list<QWidget*>{finderwindows::Button("ExitBtn"), finderwindows::Button("SearchBtn"), finderwindows::Button("PrintBtn"),
                                                      finderwindows::Button("OpenBtn"), finderwindows::Button("BinLogbtn"), finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    for (QAction* a : {finderwindows::Action("SearchforImageFiles1"), finderwindows::Action("PrintLogFile1"), finderwindows::Action("OpenSearchLogFile1"),
                       finderwindows::Action("DeleteLogFile1"), finderwindows::Action("ConfigureExternalViewer1"), finderwindows::Action("Exit1"),
                       finderwindows::Action("HelpItem"), finderwindows::Action("About1")})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    MainFrm->SetResultCommandsEnabled(true);
    EXPECT_EQ(ResultCommandStates(), kAllOn);
}

// The root of a drive already ends in a backslash and must not get a second one, while C:\PICS
// gets its first.
TEST_F(MainWindow, ProgramDirIsTheWorkingFolderWithOneBackslash) {
    struct Case {
        const char* work;
        const char* programDir;
    } cases[] = {{"", "C:\\"}, {"PICS", "C:\\PICS\\"}, {"PICS/MAY 2024", "C:\\PICS\\MAY 2024\\"}};
    for (const auto& c : cases) {
        // An empty drive list leaves the choice of drives to Start, which here puts the fixture's
        // folder on C:.
        Start({}, c.work);
        EXPECT_EQ(Finder().ProgramDir, c.programDir) << c.work;
        DestroyForms();
        // Gives up the working folder of this case before the next Start chooses another.
        cwd.reset();
    }
}

// The command is the first line of Viewer.CFG with a space added, held to 255 characters. A
// missing file gives an empty command, while an empty one gives a single space.
TEST_F(MainWindow, ViewerCfgIsReadUpToCrOrCtrlZ) {
    // The lengths lie around the limit: 254 letters and the space just fit into 255, while 300 are
    // cut to 255 and leave no room for the space.
    const std::string a255(255, 'A'), a254(254, 'A'), a300(300, 'A');
    struct Case {
        const char* label;
        bool exists;
        std::string content;
        std::string viewerCommand;
    } cases[] = {
        {"missing", false, "", ""},
        {"empty", true, "", " "},
        {"CR LF", true, "C:\\VIEW\\SHOW.EXE\r\nSECOND", "C:\\VIEW\\SHOW.EXE "},
        {"Ctrl-Z", true, "SHOW.EXE\x1AJUNK\r\n", "SHOW.EXE "},
        {"no line end", true, "SHOW.EXE -f", "SHOW.EXE -f "},
        {"254", true, a254, a254 + " "},
        {"300 cut, space lost", true, a300 + "\r\n", a255},
    };
    for (const auto& c : cases) {
        std::string cfg = disk / "Viewer.CFG";
        // The case before left a file here, and the first case needs none.
        std::filesystem::remove(cfg);
        if (c.exists) WriteFile(cfg, c.content);
        Start();
        EXPECT_EQ(Finder().ViewerCommand, c.viewerCommand) << c.label;
        // True for the missing file as well, since start-up creates it.
        ASSERT_TRUE(std::filesystem::is_regular_file(cfg)) << c.label;
        // An existing file is left as it was; a missing one is made empty.
        EXPECT_EQ(testsupport::ReadFile(cfg), c.content) << c.label;
        // A configuration that could be read or created leaves the list sorted; the failing start
        // in the next test does not.
        EXPECT_TRUE(MainFrm->List().Sorted()) << c.label;
        EXPECT_TRUE(script.Requests().empty()) << c.label;
        DestroyForms();
        cwd.reset();
    }
}

TEST_F(MainWindow, ViewerCfgNeitherReadableNorCreatableGoesToTheGeneralReport) {
    // A folder in the way: it cannot be read as a file nor created as one (also as root).
    testsupport::MakeDirs(disk / "Viewer.CFG");
    // A leftover value that must be cleared even though reading fails.
    Finder().ViewerCommand = "stale ";
    Start();
    ASSERT_EQ(script.Requests().size(), 1u);
    const auto& r = script.Requests()[0];
    EXPECT_EQ(r.Caption, "Morvenic");
    EXPECT_TRUE(r.ErrorIcon);
    EXPECT_EQ(r.Buttons, platform::mbOK);
    ASSERT_FALSE(r.Text.empty());
    // The wording is left open; the text just has to be there and end in a full stop.
    EXPECT_EQ(r.Text.back(), '.');
    EXPECT_EQ(Finder().ViewerCommand, "");
    // The start goes on, with the list left unsorted.
    EXPECT_FALSE(MainFrm->List().Sorted());
    // This window exists too, so start-up went on past the error.
    EXPECT_NE(AboutBox, nullptr);
    EXPECT_EQ(Finder().ProgramDir, "C:\\");
}

// Paths sort without regard to case: b.JPG comes before PICS, although a small b has a higher code
// than a capital P.
TEST_F(MainWindow, SearchListsSortedPathsAndTheSummaryFirst) {
    WriteFile(disk / "b.JPG", "");
    WriteFile(disk / "A.GIF", "");
    WriteFile(disk / "PICS/zz.BMP", "");
    // Not an image, so it stays out of both the list and the count.
    WriteFile(disk / "PICS/NOTES.TXT", "");
    WriteFile(disk / "PICS/Old/MAY.PCX", "");
    // The label has eleven characters and comes back with a dot after the eighth: holidayp.ics.
    // The summary line shows it in capitals, while VolumeLabel keeps the small letters.
    Start({Drive('C', disk.Path(), "holidaypics")});
    // Turned off first, so that the check below proves that the search turned them on.
    MainFrm->SetResultCommandsEnabled(false);
    Search();
    std::vector<std::string> want = {
        "4 Possible Image Files Found on C:\\ [HOLIDAYP.ICS] Drive.",
        "C:\\A.GIF", "C:\\b.JPG", "C:\\PICS\\Old\\MAY.PCX", "C:\\PICS\\zz.BMP",
    };
    EXPECT_EQ(Lines(), want);
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_EQ(Finder().ImageCount, 4u);
    EXPECT_EQ(Finder().RootPath, "C:\\");
    EXPECT_EQ(Finder().VolumeLabel, "holidayp.ics");  // as the lookup returned it, dot after eight
    EXPECT_EQ(ResultCommandStates(), kAllOn);
    // No wait cursor may be left behind once the search is over.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A second search starts again from an empty list and a count of 0.
    std::filesystem::remove(disk / "b.JPG");
    Search();
    // Three paths and the summary. Had the old lines stayed, there would be nine.
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_EQ(Lines()[0], "3 Possible Image Files Found on C:\\ [HOLIDAYP.ICS] Drive.");
}

// A drive without a label still gets its brackets in the summary, empty ones.
TEST_F(MainWindow, SearchOfAnotherDriveWithoutLabel) {
    TTempDir floppy;
    for (const char* n : {"ONE.GIF", "TWO.TIF", "THREE.TGA"}) WriteFile(floppy / n, "");
    Start({Drive('C', disk.Path(), "MYDISK"), Drive('A', floppy.Path(), "", platform::TDriveKind::Removable)});
    // The combo takes the drive as a small letter, but the paths and RootPath show a capital.
    ASSERT_TRUE(finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")->SetSelectedDrive('a'));
    Search();
    // Stops on a wrong count, as the next lines index into the result.
    ASSERT_EQ(Lines().size(), 4u);
    EXPECT_EQ(Lines()[0], "3 Possible Image Files Found on A:\\ [] Drive.");
    EXPECT_EQ(Lines()[1], "A:\\ONE.GIF");
    EXPECT_EQ(Finder().RootPath, "A:\\");
    EXPECT_EQ(Finder().VolumeLabel, "");
}

// A drive without images and one whose folder has vanished end alike: one message, an empty list,
// a count of 0 and the commands enabled.
TEST_F(MainWindow, NothingFoundShowsTheOneMessageAndEnablesTheCommands) {
    struct Case {
        const char* label;
        bool removeDrive;
    } cases[] = {{"no images", false}, {"drive gone", true}};
    for (const auto& c : cases) {
        TTempDir d;
        WriteFile(d / "README.TXT", "");
        Start({Drive('C', disk.Path()), Drive('D', d.Path())});
        ASSERT_TRUE(finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")->SetSelectedDrive('d'));
        // A line from before, which must be gone even though the search finds nothing to replace
        // it.
        MainFrm->List().Add("C:\\OLD.GIF");
        // Done after the drive was selected, so that the search itself is what meets the missing
        // folder.
        if (c.removeDrive) std::filesystem::remove_all(d.Path());
        MainFrm->SetResultCommandsEnabled(false);
        // The script belongs to the fixture and would otherwise still hold the message of the
        // first case.
        script.Clear();
        Search();
        ASSERT_EQ(script.Requests().size(), 1u) << c.label;
        EXPECT_EQ(script.Requests()[0].Caption, "Information");
        EXPECT_EQ(script.Requests()[0].Kind, platform::TMsgKind::Information);
        EXPECT_EQ(script.Requests()[0].Text, "No Image Files were found.");
        EXPECT_EQ(script.Requests()[0].Buttons, platform::mbOK);
        // With nothing found there is no summary line either.
        EXPECT_EQ(MainFrm->List().Count(), 0) << c.label;
        EXPECT_EQ(Finder().ImageCount, 0u);
        EXPECT_EQ(ResultCommandStates(), kAllOn) << c.label;
        DestroyForms();
        cwd.reset();
    }
}

// The walk breaks off in the middle, and what the search has to put right at its end must still
// happen before the error is reported.
TEST_F(MainWindow, AnErrorInTheWalkStillEnablesTheCommandsThenReports) {
    for (const char* n : {"A.GIF", "B.GIF", "C.GIF"}) WriteFile(disk / n, "");
    Start();
    // Three files against room for two, so the third insertion raises the error.
    MainFrm->List().Items().SetCapacity(2);  // the list refuses the third line
    MainFrm->SetResultCommandsEnabled(false);
    Search();
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Caption, "Morvenic");
    EXPECT_EQ(script.Requests()[0].Text, "Unable to insert a line.");
    EXPECT_TRUE(script.Requests()[0].ErrorIcon);
    EXPECT_EQ(Lines().size(), 2u);  // what was added stays; no summary line
    // Which two files came first is not fixed, so the lines are checked by their drive alone. It
    // also shows that neither is the summary.
    for (const std::string& l : Lines()) EXPECT_EQ(l.substr(0, 3), "C:\\");
    EXPECT_EQ(ResultCommandStates(), kAllOn);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A list left with updates off would no longer repaint itself.
    EXPECT_TRUE(MainFrm->List().updatesEnabled());
}

TEST_F(MainWindow, SearchMenuItemClicksTheButton) {
    WriteFile(disk / "A.GIF", "");
    Start();
    // Watches the button, so the count shows that the menu item goes through it and does not start
    // a search by itself.
    QSignalSpy searchClicks(finderwindows::Button("SearchBtn"), &QToolButton::clicked);
    // Search is handed the trigger as the way to start, and returns when the search has ended.
    finderwindows::Search([] { finderwindows::Action("SearchforImageFiles1")->trigger(); });
    EXPECT_EQ(searchClicks.count(), 1);
    // The one image and the summary.
    EXPECT_EQ(Lines().size(), 2u);  // the search ran
}

// Search has to come first and run to its end, so that the buttons of the later pairs are enabled
// and can be clicked.
TEST_F(MainWindow, EachDuplicatingMenuItemClicksItsButton) {
    Start();
    platform::SetFileDialogHandler([](platform::TFileDialog&) { return false; });  // Open: cancelled
    struct Pair {
        QAction* item;
        QToolButton* button;
    } pairs[] = {
        {finderwindows::Action("SearchforImageFiles1"), finderwindows::Button("SearchBtn")}, {finderwindows::Action("ViewImageFile"), finderwindows::Button("ViewBtn")},
        {finderwindows::Action("EraseImageFile"), finderwindows::Button("EraseBtn")},        {finderwindows::Action("PrintLogFile1"), finderwindows::Button("PrintBtn")},
        {finderwindows::Action("SaveSearchResults"), finderwindows::Button("SaveBtn")},      {finderwindows::Action("OpenSearchLogFile1"), finderwindows::Button("OpenBtn")},
    };
    for (const auto& p : pairs) {
        // A new spy for each pair, so the count begins at 0.
        QSignalSpy clicks(p.button, &QToolButton::clicked);
        if (p.button == finderwindows::Button("SearchBtn"))
            finderwindows::Search([&] { p.item->trigger(); });  // to its end, so that the others are enabled
        else
            platform::Guarded([&] { p.item->trigger(); });
        EXPECT_EQ(clicks.count(), 1) << p.item->objectName().toStdString();
    }
    // A disabled result command's item clicks nothing.
    MainFrm->SetResultCommandsEnabled(false);
    QSignalSpy viewClicks(finderwindows::Button("ViewBtn"), &QToolButton::clicked);
    finderwindows::Action("ViewImageFile")->trigger();
    EXPECT_EQ(viewClicks.count(), 0);
    // The handler is global and would otherwise answer dialogs in later tests.
    platform::SetFileDialogHandler(nullptr);
}

TEST_F(MainWindow, AboutAndViewerTextsTakeTheirColoursFromThePalette) {
    // Has to be in place before the windows are created and must last until their colours are
    // read.
    const testsupport::TDarkPalette dark;
    Start();
    std::vector<QLabel*> labels;
    // The casts give both dialogs one pointer type, so that they can stand in the same list.
    for (QWidget* w : {static_cast<QWidget*>(AboutBox), static_cast<QWidget*>(ViewerDlg)})
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty()) labels.push_back(l);
    // Guards against a loop over too few labels. About has three with text, so at least two must
    // come from the viewer dialog.
    ASSERT_GE(labels.size(), 5u);
    for (QLabel* l : labels) {
        // These windows have not been shown, so styles and palette might not have been applied
        // yet.
        l->window()->ensurePolished();
        // The product name takes the palette's link colour and the other labels its text colour.
        const QColor want = l->objectName() == "ProductName" ? dark.Link() : dark.Text();
        const QColor got = testsupport::TextColour(l);
        EXPECT_TRUE(testsupport::NearColour(got, want)) << l->objectName().toStdString() << ": " << got.name().toStdString();
    }
}

TEST_F(MainWindow, ExitAboutAndHelp) {
    // Written to the working folder, where the help command looks for it.
    WriteFile(disk / "MORVENIC.HLP", "<html><body><h1>Index</h1><p>Searching a drive</p></body></html>");
    Start();
    ASSERT_TRUE(MainFrm->isVisible());

    finderwindows::Action("About1")->trigger();
    ASSERT_TRUE(AboutBox->isVisible());
    EXPECT_EQ(AboutBox->windowTitle(), "About Morvenic");
    EXPECT_TRUE(AboutBox->windowFlags() & Qt::WindowStaysOnTopHint);
    // Stays on top without blocking the main window.
    EXPECT_FALSE(AboutBox->isModal());
    ASSERT_NE(AboutBox->findChild<QLabel*>("ProductName"), nullptr);
    EXPECT_EQ(AboutBox->findChild<QLabel*>("ProductName")->text(), "Morvenic");
    EXPECT_EQ(AboutBox->findChild<QLabel*>("Version")->text(), "Version 1.10");
    // The name, the version and the makers: no contact line, since there is no address to give.
    std::vector<std::string> texts;
    for (const QLabel* l : AboutBox->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
    // The full list is compared in order, so one more label in the box fails here.
    EXPECT_EQ(texts, (std::vector<std::string>{"Morvenic", "Version 1.10", "\u00a9 2026 The Morvenic Developers"}));
    EXPECT_EQ(AboutBox->size(), QSize(298, 213));
    // OK hides the box without destroying it, so the same object can be shown again.
    AboutBox->findChild<QPushButton*>("OKButton")->click();
    EXPECT_FALSE(AboutBox->isVisible());  // hidden, kept for the next time
    ASSERT_NE(AboutBox, nullptr);

    finderwindows::Action("HelpItem")->trigger();
    QWidget* help = platform::HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    // Found by object name, so renaming the browser in the help window breaks this.
    auto* browser = help->findChild<QTextBrowser*>("HelpBrowser");
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains("Searching a drive"));
    EXPECT_TRUE(script.Requests().empty());

    // Without a help file the help window says so; the program shows nothing of its own.
    std::filesystem::remove(disk / "MORVENIC.HLP");
    finderwindows::Action("HelpItem")->trigger();
    EXPECT_TRUE(platform::HelpWindow()->findChild<QTextBrowser*>("HelpBrowser")->toPlainText().contains(
        "Cannot find the help file"));
    // The missing file is told inside the help window, with no message box.
    EXPECT_TRUE(script.Requests().empty());

    finderwindows::Action("Exit1")->trigger();
    EXPECT_FALSE(MainFrm->isVisible());
    // Shown again, so that the Exit button is tested by itself after the menu item.
    MainFrm->show();
    finderwindows::Button("ExitBtn")->click();
    EXPECT_FALSE(MainFrm->isVisible());
}

// The highlighted row and the selected drive are two separate things: a refresh keeps the row
// number and the drive, even when that row now holds another drive.
TEST_F(MainWindow, DropDownRefreshKeepsPositionAndSelectedDrive) {
    TTempDir d, e, f;
    Start({Drive('C', disk.Path(), "MYDISK"), Drive('E', e.Path(), "EDISK")});
    auto* combo = finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox");
    EXPECT_EQ(combo->SelectedDrive(), 'c');  // the current drive at creation
    ASSERT_TRUE(combo->SetSelectedDrive('e'));
    ASSERT_EQ(combo->currentIndex(), 1);

    // D: is connected ahead of E:; dropping down shows it, the highlight stays at 1.
    TDriveMapping more({Drive('C', disk.Path(), "MYDISK"), Drive('D', d.Path(), "NEW"),
                       Drive('E', e.Path(), "EDISK")});
    MainFrm->DrvComboBoxDropDown();
    ASSERT_EQ(combo->count(), 4);  // c d e z
    // Row 1 was e: before the refresh and is d: now.
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->currentText(), "d: [NEW]");
    EXPECT_EQ(combo->SelectedDrive(), 'e');  // until the user picks again

    // The real drop-down runs the same handler.
    TDriveMapping less({Drive('C', disk.Path(), "MYDISK")});
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(combo->count(), 2);  // c z
    EXPECT_EQ(combo->currentIndex(), 1);
    // E: is no longer in the list, yet it stays the selected drive.
    EXPECT_EQ(combo->SelectedDrive(), 'e');
}

namespace {

// The help file shipped with the program.
std::string ShippedHelpFile() { return std::string(MORVENIC_SOURCE_DIR) + "/finder/help/MORVENIC.HLP"; }

}  // namespace

// Looks in the raw HTML, so a phrase broken up by a tag would not be found. The index anchor is
// among the phrases because the next test starts from it.
TEST(HelpFile, DescribesEveryCommand) {
    const std::string hlp = ShippedHelpFile();
    std::string text = testsupport::ReadFile(hlp);
    // Stops at once if the file is missing, in place of one failure for each phrase.
    ASSERT_FALSE(text.empty()) << hlp;
    for (const char* topic : {"Search for Image Files", "View Image File", "Erase Image File",
                              "Print Log File", "Save Search Results", "Open Search Log File",
                              "Delete Log File", "Configure External Viewer", "Exit", "About",
                              "Select Drive to Search", "Viewer.CFG", "No Image Files were found.",
                              "name=\"index\""})
        EXPECT_NE(text.find(topic), std::string::npos) << topic;
}

// Every item of the main window's menus and of the list's context menu has its topic in the
// help's index: an entry that names it (an entry names several with "," and "and", and
// another name in brackets) and leads to a heading of the help.
TEST_F(MainWindow, EveryMenuItemHasAHelpTopic) {
    Start();
    const QString text = QString::fromStdString(testsupport::ReadFile(ShippedHelpFile()));
    // The index runs from its anchor to the first end of a list after it; links outside that
    // stretch do not count.
    const qsizetype from = text.indexOf("name=\"index\""), to = text.indexOf("</ul>", from);
    ASSERT_TRUE(from >= 0 && to > from);
    // The anchor names of the h1 and h2 headings, which are the places an index link may lead to.
    std::set<QString> headings;
    for (const QRegularExpressionMatch& m : QRegularExpression("<h[12]><a name=\"([^\"]+)\">").globalMatch(text))
        headings.insert(m.captured(1));
    std::set<QString> topics;
    for (const QRegularExpressionMatch& m :
         QRegularExpression("<a href=\"#([^\"]+)\">([^<]+)</a>").globalMatch(text.mid(from, to - from))) {
        // A link to an anchor without a heading would lead the reader nowhere.
        EXPECT_TRUE(headings.count(m.captured(1))) << m.captured(2).toStdString();
        // An entry such as "A, B and C (D)" yields A, B, C and D. The word boundaries keep a name
        // like Expand whole, and the empty piece after a closing bracket is skipped.
        for (const QString& name : m.captured(2).split(QRegularExpression("\\s*(?:,|\\band\\b|\\(|\\))\\s*"),
                                                       Qt::SkipEmptyParts))
            topics.insert(name.trimmed());
    }

    std::vector<QString> items;
    // A std::function and not auto, because the lambda calls itself for submenus.
    std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
        for (const QAction* a : menu->actions()) {
            // Separators have no caption and need no topic. A submenu is walked into, and its own
            // caption is not collected.
            if (a->isSeparator()) continue;
            if (a->menu())
                walk(a->menu());
            else
                items.push_back(a->text());
        }
    };
    for (const QAction* top : MainFrm->menuBar()->actions()) walk(top->menu());
    // The menu is built for this call and belongs to the caller, so the unique_ptr deletes it.
    const std::unique_ptr<QMenu> context = MainFrm->findChild<TFileCommands*>()->MenuFor(&MainFrm->List());
    walk(context.get());
    // The menu bar gives 17 commands and 2 help items, 19 together, so 20 cannot be reached unless
    // the context menu was walked as well.
    ASSERT_GE(items.size(), 20u);
    // A copy, since the caption is stripped down to the bare name before the lookup.
    for (QString name : items) {
        name.remove('&');
        // Captions end in either kind of ellipsis: "Find D&uplicates..." becomes "Find
        // Duplicates", and the one-character form is cut next.
        if (name.endsWith("...")) name.chop(3);
        if (name.endsWith(QChar(0x2026))) name.chop(1);  // an ellipsis of one character
        EXPECT_TRUE(topics.count(name)) << "no help topic for " << name.toStdString();
    }
}
