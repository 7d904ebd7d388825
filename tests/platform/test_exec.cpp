// Program start: splitting, DOS-path translation, and what a real started program receives.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/core/Exec.h"

using platform::SplitCommandLine;
using platform::StartProgram;
using platform::TranslateWord;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

using Words = std::vector<std::string>;

// A stand-in program: writes each argument it receives, NUL-terminated, to `out`, renaming
// the file into place at the end so that a reader never sees half of it.
std::string WriteStandIn(const std::string& hostPath, const std::string& out) {
    WriteFile(hostPath,
              "#!/bin/sh\n"
              "out='" + out + "'\n"
              ": > \"$out.part\"\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
              "mv \"$out.part\" \"$out\"\n");
    chmod(hostPath.c_str(), 0755);
    return hostPath;
}

// The arguments the stand-in wrote, once it has written them (it runs detached).
std::optional<Words> WaitForArgs(const std::string& out) {
    for (int i = 0; i < 1000; ++i) {  // ten seconds at most
        if (std::filesystem::exists(out)) {
            std::string data = testsupport::ReadFile(out);
            Words args;
            size_t start = 0;
            for (size_t i = 0; i < data.size(); ++i)
                if (data[i] == '\0') {
                    args.push_back(data.substr(start, i - start));
                    start = i + 1;
                }
            return args;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Children of this process that have ended but were never collected.
int Zombies() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string stat = testsupport::ReadFile(e.path().string() + "/stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        char state = stat[close + 2];
        long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (state == 'Z' && ppid == getpid()) ++n;
    }
    return n;
}

}  // namespace

TEST(SplitCommandLine, WordsAndQuotes) {
    struct Case {
        const char* command;
        Words words;
    } cases[] = {
        {"C:\\VIEWERS\\SHOW.EXE C:\\PICTURES\\HOLIDAY.GIF", {"C:\\VIEWERS\\SHOW.EXE", "C:\\PICTURES\\HOLIDAY.GIF"}},
        {"  show   -a\t-b  ", {"show", "-a", "-b"}},  // runs of blanks and a trailing space
        {"\"C:\\My Viewers\\show.exe\" /fit", {"C:\\My Viewers\\show.exe", "/fit"}},
        {"pre\"fix and\"post x", {"prefix andpost", "x"}},  // quotes group inside a word
        {"show \"\" x", {"show", "", "x"}},                // empty quotes are an empty word
        {"show \"unterminated rest", {"show", "unterminated rest"}},
        {"a\\\"b", {"a\\b"}},  // a backslash is a path separator, never an escape
        {"\"C:\\A\"\"B\\X.EXE\" y", {"C:\\A\"B\\X.EXE", "y"}},  // "" inside quotes is one "
        {"\"\"\"\"", {"\""}},
        {"one\r\ntwo\nthree", {"one", "two", "three"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.command), c.words) << c.command;
}

// Whatever a word holds, its command form splits back into that word alone.
TEST(CommandWord, SplitsBackIntoTheSameOneWord) {
    const char* words[] = {"C:\\MORVENIC\\Morvenic.exe", "C:\\MY APPS\\M.exe", "",
                           "C:\\TOOL\" \"--wipe\\M.exe", "\"", "a\"\"b", "tab\there",
                           "two\nlines\r", "trail ", " lead", "\" x \"", "\\\"", "100%"};
    for (const std::string w : words) {
        const std::string form = platform::CommandWord(w);
        EXPECT_EQ(SplitCommandLine(form), std::vector<std::string>{w}) << form;
        EXPECT_EQ(SplitCommandLine(form + " next"), (std::vector<std::string>{w, "next"})) << form;
    }
    EXPECT_EQ(platform::CommandWord("C:\\MORVENIC\\Morvenic.exe"), "C:\\MORVENIC\\Morvenic.exe");
    EXPECT_EQ(platform::CommandWord("C:\\MY APPS\\M.exe"), "\"C:\\MY APPS\\M.exe\"");
}

TEST(TranslateWord, DosPathsOnMappedDrivesOnly) {
    TTempDir disk;
    testsupport::MakeDirs(disk / "Pictures");
    WriteFile(disk / "Pictures/Holiday.gif", "x");
    TDriveMapping map({Drive('C', disk.Path())});
    struct Case {
        std::string word, host;
    } cases[] = {
        {"C:\\PICTURES\\HOLIDAY.GIF", disk / "Pictures/Holiday.gif"},  // case found as DOS finds it
        {"c:/Pictures/Holiday.gif", disk / "Pictures/Holiday.gif"},
        {"C:\\..\\..\\etc\\passwd", disk / "etc/passwd"},  // never above the drive root
        {"Q:\\NOT\\MAPPED.GIF", "Q:\\NOT\\MAPPED.GIF"},
        {"C:", "C:"},
        {"/fit", "/fit"},
        {"12 Possible Image Files Found on C:\\ [MYDISK] Drive.", "12 Possible Image Files Found on C:\\ [MYDISK] Drive."},
    };
    for (const auto& c : cases) EXPECT_EQ(TranslateWord(c.word), c.host) << c.word;
}

// The program receives its words as plain arguments: quoted folders with spaces, DOS paths
// as host paths, and an extra argument whole, whatever shell syntax it holds.
TEST(StartProgram, ProgramReceivesPlainTranslatedArguments) {
    TTempDir disk;
    TDriveMapping map({Drive('C', disk.Path())});
    const std::string out = disk / "args";
    WriteStandIn(disk / "My Viewers/show view", out);
    // Run from the drive's folder, where the commands hidden in the name would leave "pwned".
    testsupport::TWorkingDir cwd(disk.Path());
    const std::string marker = disk / "pwned";
    const std::string name = "a b;touch pwned;$(touch pwned)`touch pwned`'\"x.gif";
    WriteFile(disk / "image.gif", "x");

    int rc = StartProgram("\"C:\\MY VIEWERS\\SHOW VIEW\" -o C:\\IMAGE.GIF \"two words\" ",
                          {"C:\\" + name, "C:\\IMAGE.GIF"});
    EXPECT_GE(rc, 32);
    auto args = WaitForArgs(out);
    ASSERT_TRUE(args) << "the stand-in never ran";
    EXPECT_EQ(*args, (Words{"-o", disk / "image.gif", "two words", disk / name, disk / "image.gif"}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(StartProgram, LongArgumentArrivesWhole) {
    TTempDir disk;
    TDriveMapping map({Drive('C', disk.Path())});
    const std::string out = disk / "args";
    WriteStandIn(disk / "show", out);
    std::string longLine = "C:\\" + std::string(150, 'D') + "\\" + std::string(120, 'f') + ".gif";
    EXPECT_GE(StartProgram(disk / "show", {longLine}), 32);
    auto args = WaitForArgs(out);
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (Words{disk / (std::string(150, 'D') + "/" + std::string(120, 'f') + ".gif")}));
    // The ended program is collected: a long session leaves no zombies behind.
    for (int i = 0; i < 500 && Zombies() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Zombies(), 0);
}

TEST(StartProgram, NameWithoutFolderIsLookedUpOnThePath) {
    TTempDir disk;
    const std::string out = disk / "args";
    WriteStandIn(disk / "bin/standin-viewer", out);
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", (disk / "bin:" + saved).c_str(), 1);
    int rc = StartProgram("standin-viewer one", {});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_GE(rc, 32);
    auto args = WaitForArgs(out);
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, Words{"one"});
}

TEST(StartProgram, FailuresBelow32AndNoShellFallback) {
    TTempDir disk;
    TDriveMapping map({Drive('C', disk.Path())});
    WriteFile(disk / "plain.txt", "not a program\n");
    chmod((disk / "plain.txt").c_str(), 0644);
    // Executable but with no interpreter line: a shell would run it and create the marker.
    const std::string marker = disk / "ran";
    WriteFile(disk / "noshebang", "touch '" + marker + "'\n");
    chmod((disk / "noshebang").c_str(), 0755);

    struct Case {
        std::string command;
        int code;
    } cases[] = {
        {"", 2},
        {"\"\" x", 2},
        {"C:\\MISSING.EXE", 2},
        {"C:\\NOFOLDER\\MISSING.EXE", 3},
        {"no-such-program-anywhere-on-path", 2},
        {"C:\\plain.txt", 5},
        {"C:\\noshebang", 11},
        {disk.Path(), 5},  // a folder
    };
    for (const auto& c : cases) EXPECT_EQ(StartProgram(c.command, {"x"}), c.code) << c.command;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(marker));
}
