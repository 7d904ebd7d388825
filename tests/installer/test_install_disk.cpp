// From the built installation disk to a running Morvenic: install into a temporary C: and
// home, then start the installed program the way the desktop's menu would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "installer/core/InstallInf.h"
#include "InstallTestHome.h"
#include "TestSupport.h"
#include "installer/ui/Uinstall.h"
#include "installer/ui/Usetpath.h"
#include "platform/core/Dde.h"
#include "platform/core/ProgramIcon.h"

namespace fs = std::filesystem;
using namespace Brevanor;
using installtest::ExecArgv;
using installtest::TFakeHome;
using installtest::ReadEntry;
using testsupport::TTempDir;

namespace {

// The disk the build laid out: <build>/install-disk beside <build>/tests.
fs::path BuiltDisk() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "install-disk"; }

}  // namespace

// The program's file name comes from AppliName in the disk's own INSTALL.INF, so the test follows
// the description and checks that the two agree. The help file's name is fixed here.
TEST(InstallDisk, HoldsTheInstallerTheDescriptionAndTheNamedProgram) {
    const fs::path disk = BuiltDisk();
    ASSERT_TRUE(fs::is_directory(disk)) << disk << " (built by the install-disk target)";
    // ParseInstallInf is given a bare file name, so the disk has to be the working folder before
    // the call.
    testsupport::TWorkingDir cwd(disk.string());
    TInstallInfValues v;
    ASSERT_EQ(ParseInstallInf("INSTALL.INF", v), TInfOutcome::Read);
    for (const std::string& name : {std::string("INSTALL"), v.AppliName + ".exe",
                                   std::string("MORVENIC.HLP")})
        EXPECT_TRUE(fs::is_regular_file(disk / name)) << name;
    // is_regular_file says nothing about permissions. access asks whether the user running the
    // test may execute the file, which the later start from the menu entry depends on.
    EXPECT_EQ(access((disk / "INSTALL").c_str(), X_OK), 0);
    EXPECT_EQ(access((disk / (v.AppliName + ".exe")).c_str(), X_OK), 0);
}

// The stages build on each other: the installer writes into the temporary C: and home, the desktop
// entry is read back from there, and the program is then started with what that entry says rather
// than with paths known to the test.
TEST(InstallDisk, InstalledMorvenicStartsFromItsMenuEntryInItsOwnFolder) {
    const fs::path built = BuiltDisk();
    ASSERT_TRUE(fs::is_directory(built)) << built;
    TTempDir tmp;
    // Installing from a copy keeps the run off the build's own disk folder, which the other test
    // reads too.
    fs::copy(built, tmp / "disk", fs::copy_options::recursive);
    testsupport::MakeDirs(tmp / "c");
    testsupport::MakeDirs(tmp / "home");
    TFakeHome home(tmp / "home");
    testsupport::TDriveMapping drives(
        {testsupport::Drive('C', tmp / "c"), testsupport::Drive('D', tmp / "disk")});
    testsupport::TMessageScript messages;
    platform::InitDde();

    {
        // The block limits this working folder to the construction of the two forms. The click
        // comes after it.
        testsupport::TWorkingDir cwd(tmp / "disk");
        MainFrm = new TMainFrm;
        SetPathDlg = new TSetPathDlg(MainFrm);
    }
    MainFrm->show();
    MainFrm->findChild<QPushButton*>("ContBtn")->click();
    // The text after << is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(messages.Requests().empty()) << messages.Texts().front();
    EXPECT_TRUE(MainFrm->Finished());
    // Copied before MainFrm is deleted, because the paths below still need the name.
    const std::string appli = MainFrm->AppliName;
    delete MainFrm;

    const fs::path installed = tmp / ("c/" + std::string("MORVENIC"));
    // Comparing inside EXPECT_TRUE makes a difference report the file's name instead of printing
    // two whole binaries.
    for (const std::string& name : {appli + ".exe", std::string("MORVENIC.HLP")})
        EXPECT_TRUE(testsupport::ReadFile(installed / name) ==
                    testsupport::ReadFile(tmp / ("disk/" + name)))
            << name << " is installed as it stands on the disk";
    EXPECT_FALSE(fs::exists(installed / "INSTALL")) << "the installer stays on the disk";
    EXPECT_FALSE(fs::exists(installed / "INSTALL.INF"));

    // The name is made of "progman", the group and the item in lower case. Group and item are both
    // Morvenic here, hence the repetition.
    const std::string desktop = tmp / "home/.local/share/applications/progman-morvenic-morvenic.desktop";
    ASSERT_TRUE(fs::exists(desktop));
    auto entry = ReadEntry(desktop);
    const std::vector<std::string> argv = ExecArgv(entry["Exec"]);
    // Exec must come apart into exactly one word, the program's path, which argv[0] supplies to
    // both starts below.
    ASSERT_EQ(argv, std::vector<std::string>{(installed / (appli + ".exe")).string()});
    ASSERT_EQ(entry["Path"], installed.string());
    // Its icon is the one the program carries, copied into the user's icon theme; its window
    // class is the entry's id, which the program learns from the entry itself.
    const std::string id = "progman-morvenic-morvenic";
    EXPECT_EQ(entry["Icon"], id);
    const std::string drawing = platform::ProgramIcon(installed / (appli + ".exe"));
    EXPECT_NE(drawing.find("<title>Morvenic</title>"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(tmp / ("home/.local/share/icons/hicolor/scalable/apps/" + id + ".svg")),
              drawing);
    EXPECT_EQ(entry["StartupWMClass"], id);
    EXPECT_FALSE(entry["Comment"].empty());
    // The single quotes keep the path one shell word. Any result but 0 fails the test, including a
    // shell that cannot find the validator.
    EXPECT_EQ(std::system(("desktop-file-validate --no-hints '" + desktop + "'").c_str()), 0);

    // Start it as the menu would: that program, in that folder.
    QProcess morvenic;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The program must see the same home the installer wrote to, since it looks up its own entry
    // there.
    env.insert("HOME", QString::fromStdString(tmp / "home"));
    env.insert("DOSDRIVES", QString::fromStdString("C=" + tmp / "c"));
    // In a build with AddressSanitizer this turns off the leak report at exit; other builds ignore
    // the variable.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    morvenic.setProcessEnvironment(env);
    morvenic.setWorkingDirectory(QString::fromStdString(entry["Path"]));
    morvenic.setProgram(QString::fromStdString(argv[0]));
    morvenic.start();
    ASSERT_TRUE(morvenic.waitForStarted(10000)) << morvenic.errorString().toStdString();
    // It comes up with its folder as ProgramDir: Viewer.CFG is made there at start.
    QElapsedTimer t;
    t.start();
    // The wait ends when the file appears, after 60 seconds, or when the program ends. qWait keeps
    // the event loop running, which lets QProcess notice that end; a plain sleep would leave its
    // state at Running.
    while (!fs::exists(installed / "Viewer.CFG") && t.elapsed() < 60000 &&
           morvenic.state() == QProcess::Running)
        QTest::qWait(100);
    // Both answers are taken before kill(), which would make the state useless as evidence.
    const bool madeConfig = fs::exists(installed / "Viewer.CFG");
    const bool stillRunning = morvenic.state() == QProcess::Running;
    morvenic.kill();
    morvenic.waitForFinished(10000);
    EXPECT_TRUE(madeConfig) << morvenic.readAllStandardError().toStdString();
    EXPECT_TRUE(stillRunning) << "Morvenic ended at start";

    // On an X server, its main window carries the entry's id as its class.
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // $1 is the folder, $2 the program and $3 the window class. 300 rounds of 0.2 seconds give
    // about 60 seconds of waiting, within the 120 allowed below. found starts at 1 and becomes 0
    // on a match because it is used as the exit code.
    const char script[] =
        "cd \"$1\" && \"$2\" </dev/null >/dev/null 2>&1 & p=$!; found=1\n"
        "for i in $(seq 1 300); do\n"
        "  if xdotool search --all --onlyvisible --pid $p --class \"$3\" >/dev/null; then found=0; break; fi\n"
        "  sleep 0.2\n"
        "done\n"
        "kill $p; wait; exit $found\n";
    // With the offscreen platform still set, the program would open no window on the X server.
    env.remove("QT_QPA_PLATFORM");
    QProcess x;
    x.setProcessEnvironment(env);
    // The word after the script becomes $0, so the second "sh" is a filler that makes the folder
    // $1. The -a option lets xvfb-run pick a free display number.
    x.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "sh", "-c", script, "sh",
                         QString::fromStdString(entry["Path"]), QString::fromStdString(argv[0]),
                         QString::fromStdString(id)});
    ASSERT_TRUE(x.waitForFinished(120000));
    EXPECT_EQ(x.exitCode(), 0) << "no window of class " << id << ": "
                               << x.readAllStandardError().toStdString();
}
