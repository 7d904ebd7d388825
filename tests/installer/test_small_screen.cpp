// The installer's windows on a small screen at twice the scale (800 x 500 logical pixels):
// the main window, Change Drive and the copy window each stand within the screen's free area
// with their buttons inside them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>

#include "InstallTestHome.h"
#include "SmallScreen.h"
#include "TestSupport.h"
#include "installer/ui/CCopy.h"
#include "installer/ui/Uinstall.h"
#include "installer/ui/Usetpath.h"

using testsupport::FitsTheScreen;

TEST(InstallerOnASmallScreen, EveryWindowStandsWithinTheScreenWithItsButtonsInside) {
    // The string repeats this test's own suite and name, so renaming the test means changing it
    // here too.
    if (!testsupport::OnSmallScreen())
        return testsupport::RunOnSmallScreen("InstallerOnASmallScreen.EveryWindowStandsWithinTheScreenWithItsButtonsInside");
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 500));
    testsupport::TTempDir tmp;
    testsupport::MakeDirs(tmp / "c");
    testsupport::MakeDirs(tmp / "disk");
    testsupport::MakeDirs(tmp / "home");
    installtest::TFakeHome home(tmp / "home");
    testsupport::TDriveMapping drives({testsupport::Drive('C', tmp / "c"), testsupport::Drive('D', tmp / "disk")});
    // INSTALL.INF has to be on the disk before the main window is built, since that folder is the
    // working folder during construction.
    testsupport::WriteFile(tmp / "disk/INSTALL.INF", "; Morvenic\r\nMORVENIC\r\nMorvenic\r\nMorvenic\r\n");
    testsupport::TMessageScript messages;
    {
        // The working folder is set only around the two constructors; the windows are shown and
        // measured after this block has ended.
        testsupport::TWorkingDir cwd(tmp / "disk");
        Brevanor::MainFrm = new Brevanor::TMainFrm;
        Brevanor::SetPathDlg = new Brevanor::TSetPathDlg(Brevanor::MainFrm);
    }
    Brevanor::MainFrm->show();
    EXPECT_TRUE(FitsTheScreen(Brevanor::MainFrm));
    EXPECT_TRUE(testsupport::ModalFitsTheScreen([] {
        // The click is passed as a callable, so the helper decides when Change Drive opens.
        Brevanor::MainFrm->findChild<QPushButton*>("SetPathBtn")->click();
    })) << "Change Drive";
    {
        // The copy window lives on the stack and ends with this block, before its owner MainFrm is
        // deleted.
        Brevanor::TCCopyBox copy(Brevanor::MainFrm);
        copy.ShowCentred();
        EXPECT_TRUE(FitsTheScreen(&copy));
    }
    // The dialog was built on MainFrm, so it goes first; both globals are then cleared to leave no
    // dangling pointers.
    delete Brevanor::SetPathDlg;
    Brevanor::SetPathDlg = nullptr;
    delete Brevanor::MainFrm;
    Brevanor::MainFrm = nullptr;
}
