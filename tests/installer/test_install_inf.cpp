// INSTALL.INF reading, the choice of the files to install, and the Program Manager lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/core/InstallInf.h"
#include "InstallTestHome.h"
#include "installer/core/ProgManCommands.h"
#include "TestSupport.h"
#include "platform/core/Exec.h"
#include "platform/core/ProgMan.h"

using namespace Brevanor;
using testsupport::TTempDir;

// Only the start of the name counts, so any extension or further text may follow. "instal.exe"
// gives "INSTAL.", which differs in the seventh character, and names shorter than seven characters
// cannot match.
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

// A file is Read when exactly three data lines remain after lines starting with a semicolon are
// dropped. Empty lines count as data, so DIR, an empty line, GROUP and APP make four and are
// refused. The Ctrl-Z literal is split in two because F is a hex digit and would otherwise be
// taken into the escape.
TEST(ParseInstallInf, LineRulesAndDataLineCount) {
    // With its semicolon the long line has 301 characters. The first 255 still begin with the
    // semicolon and make a comment; if the other 46 were read as a line of their own, the file
    // would have four data lines.
    const std::string x300(300, 'X');
    struct Case {
        const char* what;
        std::string content;
        TInfOutcome outcome;
        // Left empty for Corrupted cases, where the loop compares with the old values instead.
        TInstallInfValues values;
    } cases[] = {
        {"empty", "", TInfOutcome::Corrupted, {}},
        {"comments only", ";one\r\n;two\r\n", TInfOutcome::Corrupted, {}},
        {"comments around three lines",
         ";head\r\nMORVENIC\r\n;between\r\nMorvenic Group\r\nMorvenic\r\n;tail\r\n",
         TInfOutcome::Read, {"MORVENIC", "Morvenic Group", "Morvenic"}},
        {"blank data line makes four", "DIR\r\n\r\nGROUP\r\nAPP\r\n", TInfOutcome::Corrupted, {}},
        {"two data lines", "DIR\r\nGROUP\r\n", TInfOutcome::Corrupted, {}},
        {"blank then semicolon is data", " ;word\r\nGROUP\r\nAPP\r\n", TInfOutcome::Read,
         {" ;word", "GROUP", "APP"}},
        {"semicolon alone is a comment", ";\r\nDIR\r\n;\r\nGROUP\r\nAPP\r\n", TInfOutcome::Read,
         {"DIR", "GROUP", "APP"}},
        {"trailing blanks kept", "DIR  \r\nGROUP\t\r\nAPP \r\n", TInfOutcome::Read,
         {"DIR  ", "GROUP\t", "APP "}},
        {"no final line end", "DIR\r\nGROUP\r\nAPP", TInfOutcome::Read, {"DIR", "GROUP", "APP"}},
        {"300-character line cut to 255, its rest skipped", ";" + x300 + "\r\nDIR\r\nGROUP\r\nAPP\r\n",
         TInfOutcome::Read, {"DIR", "GROUP", "APP"}},
        {"lone LF is text", "DIR\nMORE\r\nGROUP\r\nAPP\r\n", TInfOutcome::Read,
         {"DIR\nMORE", "GROUP", "APP"}},
        {"CR alone ends a line", "DIR\rGROUP\rAPP\r", TInfOutcome::Read, {"DIR", "GROUP", "APP"}},
        {"Ctrl-Z ends the file", "DIR\r\nGROUP\r\nAPP\r\n\x1a" "FOURTH\r\n", TInfOutcome::Read,
         {"DIR", "GROUP", "APP"}},
        {"case kept", "MorDir\r\ngroup\r\nApp\r\n", TInfOutcome::Read, {"MorDir", "group", "App"}},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        testsupport::WriteFile(dir / "INSTALL.INF", c.content);
        // Declared after dir and so destroyed before it: the working folder is given up before the
        // temporary folder goes.
        testsupport::TWorkingDir cwd(dir.Path());
        // The old values are markers that show whether the parser wrote to its output.
        TInstallInfValues v{"old1", "old2", "old3"};
        EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), c.outcome) << c.what;
        if (c.outcome == TInfOutcome::Read) {
            EXPECT_EQ(v.DirName, c.values.DirName) << c.what;
            EXPECT_EQ(v.GroupName, c.values.GroupName) << c.what;
            EXPECT_EQ(v.AppliName, c.values.AppliName) << c.what;
        } else {
            EXPECT_EQ(v.DirName, "old1") << c.what << ": values are not taken over";
            EXPECT_EQ(v.AppliName, "old3") << c.what;
        }
    }
}

// Three data lines that could not be installed as they stand are refused when the file is
// read, naming the line, instead of a run that shows success and registers nothing or
// another program.
TEST(ParseInstallInf, ValuesThatCannotBeInstalledAreRefusedNamingTheLine) {
    // The lengths sit on the 255 limit. 200 + 36 + 19 is 255 and is read, while a 37-character
    // program name makes 256 and is refused. For groups 240 + 15 is 255, and one more G is too
    // many; "[CreateGroup(" and ")]" also add 15, so both group commands reach the limit together.
    const std::string d200(200, 'D'), g240(240, 'G');
    struct Case {
        std::string content;
        int line, otherLine;  // 0: read
        // nullptr marks a file that must be accepted. Cases with a NUL inside pass the length 17
        // explicitly, because a string built from the bare literal would end at that NUL. The
        // three names have different character rules: the directory takes nothing above 127, the
        // program name takes valid UTF-8, and the group name takes even a lone byte such as E9.
        const char* what;
    } cases[] = {
        {"; comment\r\nTOOL\" \"--wipe\r\nGroup\r\nMorvenic\r\n", 2, 0,
         "the directory name holds a double quote"},
        {"DIR\r\nGroup\r\nMor\"venic\r\n", 3, 0, "the program name holds a double quote"},
        {"DIR\r\nGroup \"Tools\"\r\nMorvenic\r\n", 0, 0, nullptr},  // a group title may quote
        {std::string("DIR\r\nGr\0up\r\nApp\r\n", 17), 2, 0, "the group name holds a NUL character"},
        {std::string("D\0R\r\nGroup\r\nApp\r\n", 17), 1, 0, "the directory name holds a NUL character"},
        {"CAF\xC9\r\nGroup\r\nApp\r\n", 1, 0, "the directory name holds a character above 127"},
        {"CAF\xC3\x89\r\nGroup\r\nApp\r\n", 1, 0, "the directory name holds a character above 127"},
        {"DIR\r\nCaf\xE9\r\nApp\r\n", 0, 0, nullptr},  // a group name is shown, not a path
        {"DIR\r\nGroup\r\nM\xC3\xB6rvenic\r\n", 0, 0, nullptr},
        {"DIR\r\nGroup\r\nM\xF6rvenic\r\n", 3, 0, "the program name is not UTF-8 text"},
        {"DIR\r\n\r\n;\r\nApp\r\n", 2, 0, "the group name is empty"},
        {"DIR\r\n  \t\r\nApp\r\n", 2, 0, "the group name is empty"},
        {"DIR\r\nGroup\r\n ", 3, 0, "the program name is empty"},
        // "[AddItem(C:\" DirName "\" AppliName ".exe)]" holds 19 characters besides the names.
        {d200 + "\r\nGroup\r\n" + std::string(36, 'A') + "\r\n", 0, 0, nullptr},
        {d200 + "\r\nGroup\r\n;\r\n" + std::string(37, 'A') + "\r\n", 1, 4,
         "the program path makes a command longer than 255 characters"},
        {std::string(300, 'D') + "\r\nGroup\r\nA\r\n", 1, 3,
         "the program path makes a command longer than 255 characters"},
        // "[ShowGroup(" GroupName ",8)]" holds 15.
        {"DIR\r\n" + g240 + "\r\nApp\r\n", 0, 0, nullptr},
        {"DIR\r\n" + g240 + "G\r\nApp\r\n", 2, 0,
         "the group name makes a command longer than 255 characters"},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        testsupport::WriteFile(dir / "INSTALL.INF", c.content);
        testsupport::TWorkingDir cwd(dir.Path());
        TInstallInfValues v{"old1", "old2", "old3"};
        TInfFault fault;
        const TInfOutcome outcome = ParseInstallInf("INSTALL.INF", v, fault);
        // PrintToString writes control characters and NULs as escapes, so a failure message shows
        // which content was used.
        const std::string what = testing::PrintToString(c.content);
        if (!c.what) {
            EXPECT_EQ(outcome, TInfOutcome::Read) << what << ": " << fault.What;
            EXPECT_EQ(fault.Line, 0) << what;
            continue;
        }
        EXPECT_EQ(outcome, TInfOutcome::Corrupted) << what;
        EXPECT_EQ(fault.Line, c.line) << what;
        EXPECT_EQ(fault.OtherLine, c.otherLine) << what;
        EXPECT_EQ(fault.What, c.what) << what;
        EXPECT_EQ(v.DirName, "old1") << what << ": values are not taken over";
        // The call without a fault argument must refuse the same files, so a caller that does not
        // ask for the reason cannot take bad values for good ones.
        TInstallInfValues untouched{"old1", "old2", "old3"};
        EXPECT_EQ(ParseInstallInf("INSTALL.INF", untouched), TInfOutcome::Corrupted) << what;
    }
    EXPECT_EQ(InfFaultText({2, 0, "the group name is empty"}),
              "INSTALL.INF corrupted, line 2: the group name is empty. Installation cancelled.");
    EXPECT_EQ(InfFaultText({1, 4, "the program path makes a command longer than 255 characters"}),
              "INSTALL.INF corrupted, lines 1 and 4: the program path makes a command longer than "
              "255 characters. Installation cancelled.");
}

// INSTALL.INF that is a FIFO, a device or a link to one is a file that cannot be read.
TEST(ParseInstallInf, SpecialFilesAreMissingAtOnce) {
    TTempDir dir;
    testsupport::TWorkingDir cwd(dir.Path());
    TInstallInfValues v;
    // Nobody has the FIFO open for writing, so an ordinary blocking open for reading would hang
    // here instead of returning Missing.
    ASSERT_EQ(mkfifo((dir / "INSTALL.INF").c_str(), 0644), 0);
    EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), TInfOutcome::Missing);
    // /dev/zero has no end, so reading it through would not finish. /dev/null reads as empty, and
    // an empty regular file is Corrupted, so Missing shows that the kind of file is judged and not
    // its content.
    for (const char* device : {"/dev/zero", "/dev/null"}) {
        // The previous FIFO or link has to go first, since create_symlink fails on an existing
        // name. remove takes away the link itself and not the device behind it.
        std::filesystem::remove(dir / "INSTALL.INF");
        std::filesystem::create_symlink(device, dir / "INSTALL.INF");
        EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), TInfOutcome::Missing) << device;
    }
    EXPECT_TRUE(v.DirName.empty() && v.GroupName.empty() && v.AppliName.empty());
}

// Missing stands for both a file that is not there and a name that cannot be read as a file.
// Corrupted is kept for content that was read and refused.
TEST(ParseInstallInf, MissingOrUnreadableFile) {
    TTempDir dir;
    testsupport::TWorkingDir cwd(dir.Path());
    TInstallInfValues v;
    EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), TInfOutcome::Missing);
    testsupport::MakeDirs(dir / "INSTALL.INF");  // a folder of that name cannot be read
    EXPECT_EQ(ParseInstallInf("INSTALL.INF", v), TInfOutcome::Missing);
    EXPECT_TRUE(v.DirName.empty() && v.GroupName.empty() && v.AppliName.empty());
}

// The group must exist before the item is added to it, and is shown last. The drive comes with its
// backslash and is put before the directory as given, lower case included. In the quoted form the
// outer quotes enclose the argument and each doubled quote inside stands for one, so the argument
// is the path within a single pair of quotes.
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

// The item names the whole program path as one word, also while the program is not there (a
// stopped copy) and a file stands where the path's first word points; Path= is the folder,
// blanks at its end included.
TEST(BuildProgManCommands, TheItemStartsExactlyTheProgramPath) {
    TTempDir tmp;
    testsupport::MakeDirs(tmp / "home");
    installtest::TFakeHome home(tmp / "home");
    testsupport::TDriveMapping drives({testsupport::Drive('C', tmp / "c")});
    // These two files are the bait: a path split at its first blank or quote would find an
    // existing MY or TOOL and could settle on it.
    testsupport::WriteFile(tmp / "c/MY", "#!/bin/sh\n");
    testsupport::WriteFile(tmp / "c/TOOL", "#!/bin/sh\n");
    // The second one cannot come from INSTALL.INF any more; the commands hold it all the same.
    const std::string dirs[] = {"MY APPS", "TOOL\" \"--wipe", "TRAIL  ", "TAB\tX", "PLAIN"};
    // Each directory gets a group of its own, G1 to G5, so the entries have different file names
    // and no round reads the entry of an earlier one.
    int n = 0;
    for (const std::string& dir : dirs) {
        const std::string group = "G" + std::to_string(++n);
        platform::TProgMan pm;
        std::string request;
        for (const auto& l : BuildProgManCommands("C:\\", dir, group, "Morvenic")) request += l + "\r\n";
        // The request is all three lines, each ended by CR LF, with one NUL added as the string's
        // last character.
        ASSERT_TRUE(pm.Execute(request + '\0')) << dir;
        const std::string desktop =
            tmp / ("home/.local/share/applications/progman-g" + std::to_string(n) + "-morvenic.desktop");
        auto entry = installtest::ReadEntry(desktop);
        EXPECT_EQ(installtest::ExecArgv(entry["Exec"]),
                  std::vector<std::string>{tmp / ("c/" + dir + "/Morvenic.exe")})
            << dir;
        // Path is a plain string value, not a command line, so its escapes are undone with
        // Unescape and not by splitting it into words.
        EXPECT_EQ(installtest::Unescape(entry["Path"]), tmp / ("c/" + dir)) << dir;
        // The raw value is checked as well, because the comparison above would also accept a bare
        // blank. "TRAIL  " is the case that matters.
        EXPECT_NE(entry["Path"].back(), ' ') << dir << ": a blank at the end is written escaped";
    }
}

// All three lines are too long before the cut: 13 + 260 + 2 is 275 for CreateGroup, 11 + 260 + 4
// is 275 for ShowGroup, and the item has 12 + 300 + 1 + 3 + 6, which is 322.
TEST(BuildProgManCommands, LinesAreCutTo255) {
    const std::string longDir(300, 'D');
    auto lines = BuildProgManCommands("C:\\", longDir, std::string(260, 'G'), "APP");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) EXPECT_EQ(l.size(), 255u);
    // The cut falls inside the directory name: 12 characters of "[AddItem(C:\" and 243 of the 300
    // Ds, with no closing bracket left.
    EXPECT_EQ(lines[1], ("[AddItem(C:\\" + longDir).substr(0, 255));
    // A cut command is no longer a command: the service refuses it rather than registering a
    // shortened path.
    std::vector<platform::TProgManCommand> cmds;
    EXPECT_FALSE(platform::ParseProgManRequest(lines[1], cmds));
}

// Each value goes in as directory, group and program at once and must come back unchanged. The
// list holds the characters that mean something to the request syntax, such as commas, brackets,
// quotes, blanks and line ends.
TEST(BuildProgManCommands, ValuesStayOneArgumentOfOneCommand) {
    const char* values[] = {
        "A,B", "X)][AddItem(C:\\EVIL.EXE)][CreateGroup(Y", "say \"hi\"", " lead", "trail ",
        "two\nlines", "semi;colon 100%", "(paren", "]",
    };
    for (const char* value : values) {
        auto lines = BuildProgManCommands("C:\\", value, value, value);
        std::string request;
        for (const auto& l : lines) request += l + "\r\n";
        std::vector<platform::TProgManCommand> cmds;
        ASSERT_TRUE(platform::ParseProgManRequest(request, cmds)) << value;
        // A value that broke out of its argument would change this count; the second one contains
        // a whole AddItem command of its own.
        ASSERT_EQ(cmds.size(), 3u) << value;
        EXPECT_EQ(cmds[0].Name, "CreateGroup");
        EXPECT_EQ(cmds[0].Args, std::vector<std::string>{value});
        EXPECT_EQ(cmds[1].Name, "AddItem");
        const std::string path = std::string("C:\\") + value + "\\" + value + ".exe";
        // The item's command line is the program path as one word, whatever the path holds.
        ASSERT_EQ(cmds[1].Args.size(), 1u) << value;
        // Two layers of quoting are undone here: ParseProgManRequest has removed the one around
        // the argument, and SplitCommandLine removes the one that keeps the path a single word.
        EXPECT_EQ(platform::SplitCommandLine(cmds[1].Args[0]), std::vector<std::string>{path}) << value;
        EXPECT_EQ(cmds[2].Name, "ShowGroup");
        // The 8 must remain a separate argument: "A,B" gives two arguments here, not three.
        EXPECT_EQ(cmds[2].Args, (std::vector<std::string>{value, "8"}));
    }
}
