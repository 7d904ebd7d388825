// The search from the main window, driven offscreen: the window stays live while the walk
// runs, Stop (button, menu item, Esc) leaves a sorted partial list, nothing clicked meanwhile
// is replayed, Exit ends the search at once, and what could not be read is said.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FinderWindows.h"
#include "TestSupport.h"
#include "finder/core/Globals.h"
#include "finder/ui/Drvcombo.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Uabout.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/DriveWalk.h"
#include "platform/ui/Application.h"

using namespace Morvenic;
using finderwindows::Lines;
using testsupport::Drive;
using testsupport::DriveMapping;
using testsupport::MessageScript;
using testsupport::TempDir;
using testsupport::WorkingDir;
using testsupport::WriteFile;

namespace {

// Pauses the walk just before it opens `folder` and runs `action` on the window's thread
// meanwhile (from the window's own event loop, as a user's click would come); the walk goes
// on once the action is done. Counts the walks of the drive's root.
class PauseAt {
public:
    PauseAt(std::string folder, std::function<void()> action) : folder_(std::move(folder)), action_(std::move(action)) {
        platform::DriveWalk::SetTestHook([this](const std::string& dos) {
            if (dos == "C:\\") ++rootWalks_;
            if (dos != folder_) return;
            std::promise<void> done;
            QMetaObject::invokeMethod(
                qApp,
                [this, &done] {
                    action_();
                    done.set_value();
                },
                Qt::QueuedConnection);
            done.get_future().wait();
        });
    }
    ~PauseAt() { platform::DriveWalk::SetTestHook({}); }
    int RootWalks() const { return rootWalks_; }

private:
    std::string folder_;
    std::function<void()> action_;
    std::atomic<int> rootWalks_{0};
};

class SearchWindow : public finderwindows::FinderWindows {
protected:
    void SetUp() override {
        // Two images in the root, more behind the folder where the walk pauses.
        WriteFile(disk / "R2.GIF", "");
        WriteFile(disk / "R1.GIF", "");
        WriteFile(disk / "NOTES.TXT", "");
        WriteFile(disk / "PAUSE/P1.GIF", "");
        WriteFile(disk / "PAUSE/DEEP/P2.GIF", "");
        Start();
    }
    // Every command that acts on the list or the drive, with whether it is enabled.
    std::vector<bool> ListCommandStates() const {
        std::vector<bool> out;
        for (QWidget* w : std::initializer_list<QWidget*>{finderwindows::Button("ViewBtn"), finderwindows::Button("EraseBtn"), finderwindows::Button("PrintBtn"),
                                                          finderwindows::Button("SaveBtn"), finderwindows::Button("OpenBtn"), finderwindows::Button("BinLogbtn"),
                                                          finderwindows::Part<Morvenic::TDrvComboBox>("DrvComboBox")})
            out.push_back(w->isEnabled());
        for (QAction* a : {finderwindows::Action("ViewImageFile"), finderwindows::Action("EraseImageFile"), finderwindows::Action("PrintLogFile1"),
                           finderwindows::Action("SaveSearchResults"), finderwindows::Action("OpenSearchLogFile1"), finderwindows::Action("DeleteLogFile1"),
                           finderwindows::Action("ConfigureExternalViewer1"), finderwindows::Action("SearchOptions1")})
            out.push_back(a->isEnabled());
        return out;
    }

    MessageScript script;
};

const std::vector<bool> kAllOn(15, true), kAllOff(15, false);

}  // namespace

TEST_F(SearchWindow, StopMidWalkLeavesASortedPartialListAndStartsNothingMore) {
    struct Way {
        const char* label;
        std::function<void()> stop;
    } ways[] = {
        {"button", [] { finderwindows::Button("SearchBtn")->click(); }},
        {"menu item", [] { finderwindows::Action("SearchforImageFiles1")->trigger(); }},
        {"Esc",
         [] {
             MainFrm->activateWindow();
             QCoreApplication::processEvents();
             QTest::keyClick(&MainFrm->List(), Qt::Key_Escape);
         }},
    };
    for (const Way& way : ways) {
        script.Clear();
        bool acted = false;
        PauseAt pause("C:\\PAUSE\\", [&] {
            acted = true;
            // The walk is under way and the window answers meanwhile.
            EXPECT_TRUE(MainFrm->Searching());
            EXPECT_EQ(finderwindows::Button("SearchBtn")->toolTip(), "Stop Search");
            EXPECT_EQ(finderwindows::Action("SearchforImageFiles1")->text(), "S&top Search");
            EXPECT_EQ(ListCommandStates(), kAllOff);
            EXPECT_TRUE(finderwindows::Button("ExitBtn")->isEnabled());
            EXPECT_TRUE(finderwindows::Part<QLabel>("StatusLine")->text().startsWith("Searching C:\\")) << finderwindows::Part<QLabel>("StatusLine")->text().toStdString();
            EXPECT_FALSE(MainFrm->grab().toImage().isNull());  // it paints
            finderwindows::Action("About1")->trigger();                         // its menus answer
            EXPECT_TRUE(AboutBox->isVisible());
            AboutBox->hide();
            way.stop();
            // Clicks while the walk ends are not kept for later.
            finderwindows::Button("SearchBtn")->click();
            finderwindows::Action("SearchforImageFiles1")->trigger();
            finderwindows::Button("ViewBtn")->click();
        });
        finderwindows::Button("SearchBtn")->click();
        EXPECT_TRUE(acted) << way.label;
        EXPECT_FALSE(MainFrm->Searching());
        EXPECT_EQ(pause.RootWalks(), 1) << way.label;  // no second search
        EXPECT_EQ(Lines(), (std::vector<std::string>{
                               "2 Possible Image Files Found on C:\\ [MYDISK] Drive. Search stopped.",
                               "C:\\R1.GIF", "C:\\R2.GIF"}))
            << way.label;
        EXPECT_EQ(Finder().ImageCount, 2u);
        EXPECT_TRUE(script.Requests().empty()) << way.label;
        EXPECT_EQ(ListCommandStates(), kAllOn) << way.label;
        EXPECT_EQ(finderwindows::Button("SearchBtn")->toolTip(), "Search Drive for Image Files");
        EXPECT_EQ(finderwindows::Action("SearchforImageFiles1")->text(), "S&earch for Image Files");
        EXPECT_TRUE(finderwindows::Part<QLabel>("StatusLine")->text().startsWith("Search stopped.")) << finderwindows::Part<QLabel>("StatusLine")->text().toStdString();
    }
    // A search left to run lists everything, with the summary as always.
    finderwindows::Button("SearchBtn")->click();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4 Possible Image Files Found on C:\\ [MYDISK] Drive.",
                                                 "C:\\PAUSE\\DEEP\\P2.GIF", "C:\\PAUSE\\P1.GIF", "C:\\R1.GIF",
                                                 "C:\\R2.GIF"}));
    EXPECT_EQ(finderwindows::Part<QLabel>("StatusLine")->text(), "3 folders read, 4 image files found.");
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(SearchWindow, StoppedBeforeAnythingWasFoundShowsNoMessage) {
    std::filesystem::remove(disk / "R1.GIF");
    std::filesystem::remove(disk / "R2.GIF");
    PauseAt pause("C:\\PAUSE\\", [] { finderwindows::Button("SearchBtn")->click(); });
    finderwindows::Button("SearchBtn")->click();
    // "No Image Files were found." would be a claim about the whole drive.
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_TRUE(finderwindows::Part<QLabel>("StatusLine")->text().startsWith("Search stopped."));
    EXPECT_EQ(ListCommandStates(), kAllOn);
}

TEST_F(SearchWindow, ExitOrCloseDuringTheSearchEndsItAskingNothing) {
    struct Way {
        const char* label;
        std::function<void()> exit;
    } ways[] = {
        {"Exit button", [] { finderwindows::Button("ExitBtn")->click(); }},
        {"Exit menu item", [] { finderwindows::Action("Exit1")->trigger(); }},
        {"window closed", [] { MainFrm->close(); }},
    };
    for (const Way& way : ways) {
        MainFrm->show();
        PauseAt pause("C:\\PAUSE\\", way.exit);
        finderwindows::Button("SearchBtn")->click();
        EXPECT_FALSE(MainFrm->isVisible()) << way.label;
        EXPECT_FALSE(MainFrm->Searching()) << way.label;
        EXPECT_EQ(pause.RootWalks(), 1);
        EXPECT_TRUE(script.Requests().empty()) << way.label;
        for (const std::string& l : Lines()) EXPECT_EQ(l.substr(0, 3), "C:\\") << way.label;  // no summary
        EXPECT_EQ(Lines().size(), 2u) << way.label;  // the walk went no further
    }
}

TEST_F(SearchWindow, WhatCouldNotBeReadIsSaidBesideAnUnchangedSummary) {
    ASSERT_EQ(chmod(disk.Path().c_str(), 0755), 0);
    WriteFile(disk / "LOCKED/L.GIF", "");
    WriteFile(disk / "TWO\nLINES.GIF", "");
    ASSERT_EQ(chmod((disk / "LOCKED").c_str(), 0), 0);
    {
        testsupport::AsOrdinaryUser user;  // root would read the locked folder
        finderwindows::Button("SearchBtn")->click();
    }
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines()[0], "4 Possible Image Files Found on C:\\ [MYDISK] Drive.");
    EXPECT_EQ(finderwindows::Part<QLabel>("StatusLine")->text(),
              "3 folders read, 4 image files found. 1 folder could not be read. "
              "1 name left out (a list line cannot carry it).");
    const QString tip = finderwindows::Part<QLabel>("StatusLine")->toolTip();
    EXPECT_TRUE(tip.contains("C:\\LOCKED\\  (Permission denied)")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("C:\\TWO?LINES.GIF")) << tip.toStdString();
    ASSERT_EQ(chmod((disk / "LOCKED").c_str(), 0755), 0);
}
