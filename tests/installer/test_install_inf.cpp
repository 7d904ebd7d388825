// INSTALL.INF reading, the choice of the files to install, and the Program Manager lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/core/InstallInf.h"
#include "InstallTestHome.h"
#include "installer/core/ProgManCommands.h"
#include "TestSupport.h"
#include "platform/core/ProgMan.h"

using namespace Brevanor;
using testsupport::TempDir;

TEST(IsInstallFile, FirstSevenCharactersUpperCasedAreInstall) {
    struct Case {
        const char* name;
        bool install;
    } cases[] = {
        {"install.exe", true}, {"INSTALL.INF", true}, {"Install1.dll", true},
        {"install", true},     {"instal.exe", false}, {"myinstall.txt", false},
        {"INSTAL", false},     {"", false},           {"INSTALl", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsInstallFile(c.name), c.install) << c.name;
}

TEST(ParseInstallInf, LineRulesAndDataLineCount) {
    const std::string x300(300, 'X');
    struct Case {
        const char* what;
        std::string content;
        InfOutcome outcome;
        InstallInfValues values;
    } cases[] = {
        {"empty", "", InfOutcome::Corrupted, {}},
        {"comments only", ";one\r\n;two\r\n", InfOutcome::Corrupted, {}},
        {"comments around three lines",
         ";head\r\nMORVENIC\r\n;between\r\nMorvenic Group\r\nMorvenic\r\n;tail\r\n",
         InfOutcome::Read, {"MORVENIC", "Morvenic Group", "Morvenic"}},
        {"blank data line makes four", "DIR\r\n\r\nGROUP\r\nAPP\r\n", InfOutcome::Corrupted, {}},
        {"two data lines", "DIR\r\nGROUP\r\n", InfOutcome::Corrupted, {}},
        {"blank then semicolon is data", " ;word\r\nGROUP\r\nAPP\r\n", InfOutcome::Read,
         {" ;word", "GROUP", "APP"}},
        {"semicolon alone is a comment", ";\r\nDIR\r\n;\r\nGROUP\r\nAPP\r\n", InfOutcome::Read,
         {"DIR", "GROUP", "APP"}},
        {"trailing blanks kept", "DIR  \r\nGROUP\t\r\nAPP \r\n", InfOutcome::Read,
         {"DIR  ", "GROUP\t", "APP "}},
        {"no final line end", "DIR\r\nGROUP\r\nAPP", InfOutcome::Read, {"DIR", "GROUP", "APP"}},
        {"300-character line cut to 255", x300 + "\r\nGROUP\r\nAPP\r\n", InfOutcome::Read,
         {std::string(255, 'X'), "GROUP", "APP"}},
        {"lone LF is text", "DIR\nMORE\r\nGROUP\r\nAPP\r\n", InfOutcome::Read,
         {"DIR\nMORE", "GROUP", "APP"}},
        {"CR alone ends a line", "DIR\rGROUP\rAPP\r", InfOutcome::Read, {"DIR", "GROUP", "APP"}},
        {"Ctrl-Z ends the file", "DIR\r\nGROUP\r\nAPP\r\n\x1a" "FOURTH\r\n", InfOutcome::Read,
         {"DIR", "GROUP", "APP"}},
        {"case kept", "MorDir\r\ngroup\r\nApp\r\n", InfOutcome::Read, {"MorDir", "group", "App"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testsupport::WriteFile(dir / "INSTALL.INF", c.content);
        testsupport::WorkingDir cwd(dir.Path());
        InstallInfValues v{"old1", "old2", "old3"};
        EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), c.outcome) << c.what;
        if (c.outcome == InfOutcome::Read) {
            EXPECT_EQ(v.DirName, c.values.DirName) << c.what;
            EXPECT_EQ(v.GroupName, c.values.GroupName) << c.what;
            EXPECT_EQ(v.AppliName, c.values.AppliName) << c.what;
        } else {
            EXPECT_EQ(v.DirName, "old1") << c.what << ": values are not taken over";
            EXPECT_EQ(v.AppliName, "old3") << c.what;
        }
    }
}

TEST(ParseInstallInf, MissingOrUnreadableFile) {
    TempDir dir;
    testsupport::WorkingDir cwd(dir.Path());
    InstallInfValues v;
    EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), InfOutcome::Missing);
    testsupport::MakeDirs(dir / "INSTALL.INF");  // a folder of that name cannot be read
    EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), InfOutcome::Missing);
    EXPECT_TRUE(v.DirName.empty() && v.GroupName.empty() && v.AppliName.empty());
}

TEST(BuildProgManCommands, ThreeLinesOnTheChosenDrive) {
    EXPECT_EQ(BuildProgManCommands("d:\\", "MORVENIC", "Morvenic", "Morvenic"),
              (std::vector<std::string>{"[CreateGroup(Morvenic)]",
                                        "[AddItem(d:\\MORVENIC\\Morvenic.exe)]",
                                        "[ShowGroup(Morvenic,8)]"}));
    // Blanks in a group name need no quotes; a program path with blanks is one quoted word.
    EXPECT_EQ(BuildProgManCommands("C:\\", "IMAGE FINDER", "Image Tools", "Morvenic"),
              (std::vector<std::string>{"[CreateGroup(Image Tools)]",
                                        "[AddItem(\"\"\"C:\\IMAGE FINDER\\Morvenic.exe\"\"\")]",
                                        "[ShowGroup(Image Tools,8)]"}));
}

// The item of a folder with blanks names the whole program path, also while the program is
// not there (a stopped copy) and a file stands where the path's first word points.
TEST(BuildProgManCommands, AFolderWithBlanksNeverStartsAShorterPath) {
    TempDir tmp;
    testsupport::MakeDirs(tmp / "home");
    installtest::FakeHome home(tmp / "home");
    testsupport::DriveMapping drives({testsupport::Drive('C', tmp / "c")});
    testsupport::WriteFile(tmp / "c/MY", "#!/bin/sh\n");
    platform::TProgMan pm;
    std::string request;
    for (const auto& l : BuildProgManCommands("C:\\", "MY APPS", "My Apps", "Morvenic"))
        request += l + "\r\n";
    ASSERT_TRUE(pm.Execute(request + '\0'));
    std::vector<std::string> entries;
    for (auto& e : std::filesystem::directory_iterator(tmp / "home/.local/share/applications"))
        entries.push_back(e.path().string());
    ASSERT_EQ(entries.size(), 1u);
    auto entry = installtest::ReadEntry(entries[0]);
    EXPECT_EQ(installtest::ExecArgv(entry["Exec"]),
              std::vector<std::string>{tmp / "c/MY APPS/Morvenic.exe"});
    EXPECT_EQ(installtest::Unescape(entry["Path"]), tmp / "c/MY APPS");
}

TEST(BuildProgManCommands, LinesAreCutTo255) {
    const std::string longDir(300, 'D');
    auto lines = BuildProgManCommands("C:\\", longDir, std::string(260, 'G'), "APP");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) EXPECT_EQ(l.size(), 255u);
    EXPECT_EQ(lines[1], ("[AddItem(C:\\" + longDir).substr(0, 255));
    // A cut command is no longer a command: the service refuses it rather than registering a
    // shortened path.
    std::vector<platform::ProgManCommand> cmds;
    EXPECT_FALSE(platform::ParseProgManRequest(lines[1], cmds));
}

TEST(BuildProgManCommands, ValuesStayOneArgumentOfOneCommand) {
    const char* values[] = {
        "A,B", "X)][AddItem(C:\\EVIL.EXE)][CreateGroup(Y", "say \"hi\"", " lead", "trail ",
        "two\nlines", "semi;colon 100%", "(paren", "]",
    };
    for (const char* value : values) {
        auto lines = BuildProgManCommands("C:\\", value, value, value);
        std::string request;
        for (const auto& l : lines) request += l + "\r\n";
        std::vector<platform::ProgManCommand> cmds;
        ASSERT_TRUE(platform::ParseProgManRequest(request, cmds)) << value;
        ASSERT_EQ(cmds.size(), 3u) << value;
        EXPECT_EQ(cmds[0].Name, "CreateGroup");
        EXPECT_EQ(cmds[0].Args, std::vector<std::string>{value});
        EXPECT_EQ(cmds[1].Name, "AddItem");
        const std::string path = std::string("C:\\") + value + "\\" + value + ".exe";
        const bool quoted = path.find(' ') != std::string::npos && path.find('"') == std::string::npos;
        EXPECT_EQ(cmds[1].Args, std::vector<std::string>{quoted ? "\"" + path + "\"" : path});
        EXPECT_EQ(cmds[2].Name, "ShowGroup");
        EXPECT_EQ(cmds[2].Args, (std::vector<std::string>{value, "8"}));
    }
}
