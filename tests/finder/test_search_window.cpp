// The search from the main window, driven offscreen: the window stays live while the walk
// runs, Stop (button, menu item, Esc) leaves a sorted partial list, nothing clicked meanwhile
// is replayed, Exit ends the search at once, and what could not be read is said.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FinderWindows.h"
#include "TestSupport.h"
#include "finder/core/Globals.h"
#include "finder/ui/Drvcombo.h"
#include "finder/core/ResultList.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Uabout.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/DriveWalk.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/Application.h"

using namespace Morvenic;
using finderwindows::Lines;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TMessageScript;
using testsupport::TTempDir;
using testsupport::TWorkingDir;
using testsupport::WriteFile;

namespace {

// Pauses the walk just before it opens `folder` and runs `action` on the window's thread
// meanwhile (from the window's own event loop, as a user's click would come); the walk goes
// on once the action is done. Counts the walks of the drive's root.
class PauseAt {
public:
    PauseAt(std::string folder, std::function<void()> action) : folder_(std::move(folder)), action_(std::move(action)) {
        platform::testhooks::SetDriveWalkHook([this](const std::string& dos) {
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
    ~PauseAt() { platform::testhooks::SetDriveWalkHook({}); }
    int RootWalks() const { return rootWalks_; }

private:
    std::string folder_;
    std::function<void()> action_;
    std::atomic<int> rootWalks_{0};
};

// A click on Stop as a user makes one to stop: later after the start than a double click's
// second click on Search.
void PastADoubleClick() {
    std::this_thread::sleep_for(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20));
}
void ClickStop() {
    PastADoubleClick();
    finderwindows::Button("SearchBtn")->click();
}

class SearchWindow : public finderwindows::TFinderWindows {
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

    TMessageScript script;
};

const std::vector<bool> kAllOn(15, true), kAllOff(15, false);

}  // namespace

TEST_F(SearchWindow, StopMidWalkLeavesASortedPartialListAndStartsNothingMore) {
    struct Way {
        const char* label;
        std::function<void()> stop;
    } ways[] = {
        {"button", ClickStop},
        // The menu item and Esc stop at once, within a double click's interval of the start.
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
            EXPECT_EQ(finderwindows::Action("SearchforImageFiles1")->text(), "Stop Se&arch");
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
        finderwindows::Search();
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
    finderwindows::Search();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4 Possible Image Files Found on C:\\ [MYDISK] Drive.",
                                                 "C:\\PAUSE\\DEEP\\P2.GIF", "C:\\PAUSE\\P1.GIF", "C:\\R1.GIF",
                                                 "C:\\R2.GIF"}));
    EXPECT_EQ(finderwindows::Part<QLabel>("StatusLine")->text(), "3 folders read, 4 image files found.");
    EXPECT_TRUE(script.Requests().empty());
}

// A double click on Search starts the search and does not stop it: the second click comes
// within the desktop's double-click interval of the start. (A click on Stop later stops, and
// the menu item and Esc stop at once: the test above.)
TEST_F(SearchWindow, ADoubleClickOnSearchLetsTheSearchRunToItsEnd) {
    QToolButton* btn = finderwindows::Button("SearchBtn");
    ASSERT_GT(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 100);
    struct Way {
        const char* label;
        bool dclick;  // a double click's events at once, or two clicks 100 ms apart
    } ways[] = {{"two clicks 100 ms apart", false}, {"double click", true}};
    for (const Way& way : ways) {
        QSignalSpy clicks(btn, &QToolButton::clicked);
        std::chrono::steady_clock::time_point first{};
        bool held = false;
        // The walk waits at PAUSE until the second click is in.
        PauseAt pause("C:\\PAUSE\\", [&] {
            held = true;
            if (!way.dclick) {
                std::this_thread::sleep_until(first + std::chrono::milliseconds(100));
                QTest::mouseClick(btn, Qt::LeftButton);
            }
            EXPECT_EQ(clicks.count(), 2) << way.label;
            EXPECT_TRUE(MainFrm->Searching()) << way.label;
            EXPECT_TRUE(btn->isEnabled()) << way.label;  // not stopping
            EXPECT_EQ(btn->toolTip(), "Stop Search") << way.label;
        });
        finderwindows::Search([&] {
            first = std::chrono::steady_clock::now();
            QTest::mouseClick(btn, Qt::LeftButton);
            if (way.dclick) {
                // The second press comes as the window system sends it: a double click.
                QTest::mouseDClick(btn, Qt::LeftButton);
                QTest::mouseRelease(btn, Qt::LeftButton);
            }
        });
        EXPECT_TRUE(held) << way.label;
        EXPECT_EQ(pause.RootWalks(), 1) << way.label;
        EXPECT_EQ(Lines(), (std::vector<std::string>{"4 Possible Image Files Found on C:\\ [MYDISK] Drive.",
                                                     "C:\\PAUSE\\DEEP\\P2.GIF", "C:\\PAUSE\\P1.GIF", "C:\\R1.GIF",
                                                     "C:\\R2.GIF"}))
            << way.label;
        EXPECT_EQ(finderwindows::Part<QLabel>("StatusLine")->text(), "3 folders read, 4 image files found.") << way.label;
        EXPECT_FALSE(MainFrm->Searching());
    }
}

TEST_F(SearchWindow, StoppedBeforeAnythingWasFoundShowsNoMessage) {
    std::filesystem::remove(disk / "R1.GIF");
    std::filesystem::remove(disk / "R2.GIF");
    PauseAt pause("C:\\PAUSE\\", ClickStop);
    finderwindows::Search();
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
        finderwindows::Search();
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
        testsupport::TAsOrdinaryUser user;  // root would read the locked folder
        finderwindows::Search();
    }
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines()[0], "4 Possible Image Files Found on C:\\ [MYDISK] Drive.");
    EXPECT_EQ(finderwindows::Part<QLabel>("StatusLine")->text(),
              "3 folders read, 4 image files found. 1 folder could not be read. "
              "1 name left out (a list line cannot carry it).");
    const QString tip = finderwindows::Part<QLabel>("StatusLine")->toolTip();
    EXPECT_TRUE(tip.contains("C:\\LOCKED\\  (Permission denied)")) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromUtf8("C:\\TWO\u240ALINES.GIF"))) << tip.toStdString();
    ASSERT_EQ(chmod((disk / "LOCKED").c_str(), 0755), 0);
}

TEST_F(SearchWindow, AWorkerHeldInAFolderReadHoldsUpNeitherStopNorExit) {
    // The worker that reaches PAUSE stays there, as one reading a dead network share would,
    // until the test lets it go at the end; the window's thread is free meanwhile.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool held = false, open = false;
    };
    struct Way {
        const char* label;
        bool exit;
    } ways[] = {{"Stop", false}, {"Exit", true}};
    for (const Way& way : ways) {
        auto gate = std::make_shared<Gate>();
        platform::testhooks::SetDriveWalkHook([gate](const std::string& dos) {
            if (dos != "C:\\PAUSE\\") return;
            std::unique_lock<std::mutex> lock(gate->m);
            gate->held = true;
            gate->cv.wait(lock, [&] { return gate->open; });
        });
        MainFrm->show();
        script.Clear();
        finderwindows::Search([&] {
            finderwindows::Button("SearchBtn")->click();
            // Held, and the root's lines taken in.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    std::lock_guard<std::mutex> lock(gate->m);
                    return gate->held;
                },
                20000));
            ASSERT_TRUE(QTest::qWaitFor([] { return finderwindows::List().Count() == 2; }, 20000));
            if (!way.exit) PastADoubleClick();
            const auto t0 = std::chrono::steady_clock::now();
            if (way.exit)
                finderwindows::Button("ExitBtn")->click();
            else
                finderwindows::Button("SearchBtn")->click();
            ASSERT_TRUE(QTest::qWaitFor([] { return !MainFrm->Searching(); }, 5000)) << way.label;
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << way.label;
        });
        {
            std::lock_guard<std::mutex> lock(gate->m);
            EXPECT_FALSE(gate->open);  // still held: nothing waited for it
        }
        if (way.exit) {
            EXPECT_FALSE(MainFrm->isVisible());
            EXPECT_EQ(Lines(), (std::vector<std::string>{"C:\\R1.GIF", "C:\\R2.GIF"}));  // no summary
        } else {
            EXPECT_EQ(Lines(), (std::vector<std::string>{
                                   "2 Possible Image Files Found on C:\\ [MYDISK] Drive. Search stopped.",
                                   "C:\\R1.GIF", "C:\\R2.GIF"}));
            EXPECT_EQ(finderwindows::Part<QLabel>("StatusLine")->text(),
                      "Search stopped. 1 folder read, 2 image files found.");
            EXPECT_EQ(ListCommandStates(), kAllOn);
        }
        EXPECT_TRUE(script.Requests().empty()) << way.label;
        platform::testhooks::SetDriveWalkHook({});
        {
            std::lock_guard<std::mutex> lock(gate->m);
            gate->open = true;
        }
        gate->cv.notify_all();  // the worker ends alone
    }
}

// The lines show while the walk goes on, each at its place; the line at the top of the
// scrolled list, the selection and the current line stay where the user put them while
// the rest of the walk's lines, and then the summary line, join above them.
TEST_F(SearchWindow, LinesShowAsTheyAreFoundAndWhatTheUserLooksAtStays) {
    auto name = [](const char* folder, int i) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s%02d.GIF", folder, i);
        return std::string(buf);
    };
    for (int i = 0; i < 60; ++i) WriteFile(disk / name("Z", i), "");
    for (int i = 0; i < 30; ++i) WriteFile(disk / ("PAUSE/DEEP/" + name("D", i)), "");
    MainFrm->show();
    TListBox& box = MainFrm->List();
    auto shown = [&box] {
        std::vector<std::string> out;
        for (int r = 0; r < box.model()->rowCount(); ++r)
            out.push_back(box.model()->index(r, 0).data().toString().toStdString());
        return out;
    };
    auto top = [&box] { return box.indexAt(QPoint(0, 0)).data().toString().toStdString(); };
    bool paused = false;
    PauseAt pause("C:\\PAUSE\\DEEP\\", [&] {
        paused = true;
        // The root and PAUSE are read: their lines show, in order, before the walk ends.
        std::vector<std::string> want{"C:\\PAUSE\\P1.GIF", "C:\\R1.GIF", "C:\\R2.GIF"};
        for (int i = 0; i < 60; ++i) want.push_back("C:\\" + name("Z", i));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.model()->rowCount() == static_cast<int>(want.size()); }, 20000));
        EXPECT_EQ(shown(), want);
        EXPECT_TRUE(MainFrm->Searching());
        // The user scrolls to Z10 and picks Z20.
        box.scrollTo(box.model()->index(13, 0), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        ASSERT_EQ(top(), "C:\\Z10.GIF");
        box.SetItemIndex(23);
        ASSERT_EQ(box.Line(box.ItemIndex()), "C:\\Z20.GIF");
    });
    finderwindows::Search();
    ASSERT_TRUE(paused);
    ASSERT_EQ(box.Count(), 1 + 3 + 60 + 1 + 30);
    EXPECT_EQ(box.Line(0), "94 Possible Image Files Found on C:\\ [MYDISK] Drive.");
    const std::vector<std::string> end = shown();
    EXPECT_TRUE(std::is_sorted(end.begin() + 1, end.end(), [](const std::string& a, const std::string& b) {
        return CompareResultLines(a, b) < 0;
    }));
    EXPECT_EQ(top(), "C:\\Z10.GIF");
    EXPECT_EQ(box.Line(box.ItemIndex()), "C:\\Z20.GIF");
    EXPECT_EQ(box.SelCount(), 1);
    EXPECT_TRUE(box.Selected(box.ItemIndex()));
}
