// The folder a program works in: the shell's current folder, or the installed program's
// data folder under XDG_DATA_HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "TestSupport.h"
#include "platform/core/StartFolder.h"
#include "platform/core/XdgDirs.h"

namespace fs = std::filesystem;
using platform::TStartFacts;
using platform::TStartPlace;
using testsupport::TTempDir;

namespace {

class DataHome {
public:
    explicit DataHome(const std::string& value) {
        if (const char* v = std::getenv("XDG_DATA_HOME")) old_ = v;
        setenv("XDG_DATA_HOME", value.c_str(), 1);
    }
    ~DataHome() { old_ ? setenv("XDG_DATA_HOME", old_->c_str(), 1) : unsetenv("XDG_DATA_HOME"); }

private:
    std::optional<std::string> old_;
};

std::string Cwd() { return fs::current_path().string(); }

const TStartFacts kFromMenu{.Installed = true, .FromTerminal = false, .CurrentOnDrive = true};

}  // namespace

TEST(ChooseStartPlace, OnlyTheInstalledProgramWithoutAShellsFolderLeavesTheCurrentFolder) {
    struct Case {
        bool installed, terminal, onDrive;
        TStartPlace want;
    };
    const Case cases[] = {
        // A program outside the installation keeps its current folder, however started.
        {false, false, false, TStartPlace::CurrentFolder},
        {false, false, true, TStartPlace::CurrentFolder},
        {false, true, false, TStartPlace::CurrentFolder},
        {false, true, true, TStartPlace::CurrentFolder},
        // The installed one: a shell's folder on a drive is the user's choice, nothing else is.
        {true, true, true, TStartPlace::CurrentFolder},
        {true, true, false, TStartPlace::DataFolder},
        {true, false, true, TStartPlace::DataFolder},
        {true, false, false, TStartPlace::DataFolder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ChooseStartPlace({c.installed, c.terminal, c.onDrive}), c.want)
            << c.installed << c.terminal << c.onDrive;
}

TEST(ChooseStartPlace, TheTestProgramIsNoInstalledProgram) {
    EXPECT_FALSE(platform::InstalledProgram());
    EXPECT_FALSE(platform::ThisStart().Installed);
}

TEST(SettleStartFolder, MakesTheDataFolderPrivateAndWorksInIt) {
    TTempDir tmp;
    testsupport::MakeDirs(tmp / "shell");
    testsupport::TWorkingDir cwd(tmp / "shell");
    DataHome data(tmp / "new/share");  // neither it nor the folder above it exists yet
    EXPECT_EQ(platform::SettleStartFolder("Morvenic", kFromMenu), tmp / "new/share/Morvenic");
    EXPECT_EQ(Cwd(), tmp / "new/share/Morvenic");
    for (const std::string& dir : {tmp / "new", tmp / "new/share", tmp / "new/share/Morvenic"}) {
        struct stat st{};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
    }
    // Once there, it is used as it is.
    testsupport::WriteFile(tmp / "new/share/Morvenic/Viewer.CFG", "viewer\r\n");
    ::chdir((tmp / "shell").c_str());
    EXPECT_EQ(platform::SettleStartFolder("Morvenic", kFromMenu), tmp / "new/share/Morvenic");
    EXPECT_EQ(testsupport::ReadFile(tmp / "new/share/Morvenic/Viewer.CFG"), "viewer\r\n");
}

TEST(SettleStartFolder, AShellsFolderOrAFolderThatCannotBeMadeKeepsTheCurrentFolder) {
    TTempDir tmp;
    testsupport::MakeDirs(tmp / "shell");
    testsupport::TWorkingDir cwd(tmp / "shell");
    {
        DataHome data(tmp / "share");
        EXPECT_EQ(platform::SettleStartFolder("Morvenic", {true, true, true}), tmp / "shell");
        EXPECT_EQ(Cwd(), tmp / "shell");
        EXPECT_FALSE(fs::exists(tmp / "share")) << "nothing is made for a shell's start";
    }
    // A file where the data folder would be: the program stays where it was started.
    testsupport::WriteFile(tmp / "file/Morvenic", "");
    DataHome data(tmp / "file");
    EXPECT_EQ(platform::SettleStartFolder("Morvenic", kFromMenu), tmp / "shell");
    EXPECT_EQ(Cwd(), tmp / "shell");
}

// A HOME that is not an absolute path (or none) is not taken: the folders under it are none
// (an absolute XDG variable still counts), the installed program stays where it was started
// and makes nothing there, and standard error says why.
TEST(SettleStartFolder, AHomeThatIsNotAbsoluteIsRefusedAndTheCurrentFolderKept) {
    TTempDir tmp;
    testsupport::MakeDirs(tmp / "shell");
    testsupport::TWorkingDir cwd(tmp / "shell");
    testsupport::TScopedEnv data("XDG_DATA_HOME", nullptr), config("XDG_CONFIG_HOME", nullptr),
        cache("XDG_CACHE_HOME", nullptr);
    struct Case {
        const char* home;
        std::string homeDir, config, says;
    } cases[] = {
        {"/home/someone/", "/home/someone", "/home/someone/.config", ""},
        {"/", "/", "/.config", ""},
        {"home/someone", "", "", "HOME (\"home/someone\") is not an absolute path"},
        {"./x", "", "", "HOME (\"./x\") is not an absolute path"},
        {"", "", "", "HOME is empty"},
        {nullptr, "", "", "HOME is not set"},
    };
    for (const Case& c : cases) {
        testsupport::TScopedEnv home("HOME", c.home);
        const std::string label = c.home ? c.home : "(unset)";
        EXPECT_EQ(platform::HomeDir(), c.homeDir) << label;
        EXPECT_EQ(platform::XdgConfigHome(), c.config) << label;
        EXPECT_EQ(platform::HomeRefusal(), c.says) << label;
        if (c.homeDir.empty()) {
            EXPECT_EQ(platform::XdgDataHome(), "") << label;
            EXPECT_EQ(platform::XdgCacheHome(), "") << label;
            EXPECT_EQ(platform::DataFolder("Morvenic"), "") << label;
            testing::internal::CaptureStderr();
            EXPECT_EQ(platform::SettleStartFolder("Morvenic", kFromMenu), tmp / "shell") << label;
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, "Morvenic: " + c.says + ", so there is no home folder: nothing is kept there; working in " +
                               tmp / "shell" + "\n");
            EXPECT_EQ(Cwd(), tmp / "shell");
        }
    }
    EXPECT_TRUE(fs::is_empty(tmp / "shell"));
    // An absolute XDG variable stands without HOME.
    testsupport::TScopedEnv home("HOME", "relative");
    DataHome share(tmp / "share");
    EXPECT_EQ(platform::XdgDataHome(), tmp / "share");
    EXPECT_EQ(platform::XdgConfigHome(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::SettleStartFolder("Morvenic", kFromMenu), tmp / "share/Morvenic");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("HOME (\"relative\") is not an absolute path"),
              std::string::npos);
}
