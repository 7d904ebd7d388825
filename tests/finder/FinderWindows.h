#pragma once
// The finder's windows on a temporary C:, shared by the window tests: the drive mapping,
// the working folder, the four windows created as at start and released after the test, and
// the main window's parts found by their object names.
#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/Application.h"

namespace finderwindows {

// A part of a window by its object name; a test failure when the window has none.
template <class W>
W* PartOf(const QObject* window, const char* name) {
    W* w = window ? window->findChild<W*>(name) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}
// A part of the main window by its object name.
template <class W = QWidget>
W* Part(const char* name) {
    return PartOf<W>(Morvenic::MainFrm, name);
}
inline QToolButton* Button(const char* name) { return Part<QToolButton>(name); }
inline QAction* Action(const char* name) { return Part<QAction>(name); }
inline Morvenic::TListBox& List() { return Morvenic::MainFrm->List(); }
// The result list's lines, top to bottom.
inline std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int i = 0; i < List().Count(); ++i) out.push_back(List().Line(i));
    return out;
}
// The six result commands' states: ViewBtn, ViewImageFile, EraseBtn, EraseImageFile,
// SaveBtn, SaveSearchResults.
inline std::vector<bool> ResultCommandStates() {
    return {Button("ViewBtn")->isEnabled(),  Action("ViewImageFile")->isEnabled(),
            Button("EraseBtn")->isEnabled(), Action("EraseImageFile")->isEnabled(),
            Button("SaveBtn")->isEnabled(),  Action("SaveSearchResults")->isEnabled()};
}
// A click on a toolbar button as the event loop delivers it: an error goes to the general
// error report.
inline void Click(const char* button) {
    QToolButton* b = Button(button);
    platform::Guarded([b] { b->click(); });
}

// A search started as the user starts it (a click of SearchBtn, or `start`) and waited for
// to its end: the main window's SearchEnded, with the window's own event loop running
// meanwhile. An error goes to the general error report.
inline void Search(const std::function<void()>& start = {}) {
    QSignalSpy ended(Morvenic::MainFrm, &Morvenic::TMainFrm::SearchEnded);
    if (start)
        start();
    else
        Click("SearchBtn");
    if (ended.count() == 0) {
        EXPECT_TRUE(ended.wait(60000)) << "the search did not end";
    }
}

// A temporary C: (and whatever else a test maps), the working folder in it, and the four
// windows created as at start by Start; TearDown releases them and restores the rest.
class TFinderWindows : public ::testing::Test {
protected:
    // Maps `drives` (by default C: on `disk`, labelled "MYDISK"), makes the working folder
    // `workRel` inside `disk` (its root by default) and creates the windows.
    void Start(std::vector<platform::TDriveInfo> drives = {}, const std::string& workRel = "") {
        MapDrives(std::move(drives));
        const std::string work = workRel.empty() ? disk.Path() : disk / workRel;
        testsupport::MakeDirs(work);
        cwd = std::make_unique<testsupport::TWorkingDir>(work);
        Morvenic::CreateForms();
        ASSERT_NE(Morvenic::MainFrm, nullptr);
    }
    // Only the drives (by default C: on `disk`, labelled "MYDISK"), for tests without windows.
    void MapDrives(std::vector<platform::TDriveInfo> drives = {}) {
        if (drives.empty()) drives.push_back(testsupport::Drive('C', disk.Path(), "MYDISK"));
        map.reset();  // the earlier mapping restores its own first
        map = std::make_unique<testsupport::TDriveMapping>(std::move(drives));
    }
    void TearDown() override {
        Morvenic::DestroyForms();
        cwd.reset();
        map.reset();
        platform::SetBusyCursor(false);
    }

    testsupport::TTempDir disk;
    std::unique_ptr<testsupport::TDriveMapping> map;
    std::unique_ptr<testsupport::TWorkingDir> cwd;
};

}  // namespace finderwindows
