// Search logs on real files: the name a log is saved under, the reading rules, saving
// safely (a failed save keeps the earlier log), and the messages of both directions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "finder/core/LogFile.h"
#include "TestSupport.h"
#include "platform/core/Error.h"
#include "platform/core/TextFile.h"

using namespace Morvenic;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

struct ReadOutcome {
    std::vector<std::string> lines;
    std::vector<size_t> cut;  // indexes of the lines marked as cut
    std::string error;        // the raised text, empty when none
};

ReadOutcome ReadDos(const std::string& dosName) {
    ReadOutcome out;
    out.error = testsupport::ErrorText([&] {
        ReadLogFile(dosName, [&](const std::string& l, bool cut) {
            if (cut) out.cut.push_back(out.lines.size());
            out.lines.push_back(l);
        });
    });
    return out;
}

std::string SaveError(const std::string& dosName, const std::vector<std::string>& lines) {
    return testsupport::ErrorText([&] {
        SaveLogFile(dosName, lines.size(), [&](size_t i) { return std::string_view(lines[i]); });
    });
}

std::vector<std::string> Entries(const std::string& hostDir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(hostDir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Logs live on drive C:, a fresh folder.
struct LogDrive : ::testing::Test {
    TTempDir dir;
    testsupport::TDriveMapping map{{testsupport::Drive('C', dir.Path())}};
};

}  // namespace

TEST(LogFileName, ReplacesTheExtensionFoundByTheLastDotColonOrBackslash) {
    const struct { const char* chosen; const char* log; } cases[] = {
        {"C:\\LOGS\\MAY.TXT", "C:\\LOGS\\MAY.LOG"},
        {"C:\\LOGS\\MAY", "C:\\LOGS\\MAY.LOG"},
        {"C:\\LOGS.D\\MAY", "C:\\LOGS.D\\MAY.LOG"},
        {"C:\\LOGS\\MAY.LOG", "C:\\LOGS\\MAY.LOG"},
        {"C:\\LOGS\\MAY.log", "C:\\LOGS\\MAY.LOG"},
        {"C:\\LOGS\\A.B.C", "C:\\LOGS\\A.B.LOG"},
        {"C:\\LOGS\\MAY.", "C:\\LOGS\\MAY.LOG"},
        {"C:MAY.TXT", "C:MAY.LOG"},
        {"A.B:MAY", "A.B:MAY.LOG"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogFileName(c.chosen), c.log) << c.chosen;
}

TEST_F(LogDrive, ReadingRules) {
    const std::string x300(300, 'x'), x255(255, 'x');
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
        std::string error;
    } cases[] = {
        {"CR LF, the last one included", "A\r\nB\r\n", {"A", "B"}, ""},
        {"lone CR, lone LF, no end", "A\rB\nC", {"A", "B", "C"}, ""},
        {"CR CR LF is an empty line", "A\r\r\nB", {"A", "", "B"}, ""},
        {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}, ""},
        {"empty lines are entries", "\r\n\r\n\n", {"", "", ""}, ""},
        {"empty file", "", {}, ""},
        {"Ctrl-Z ends the text", std::string("A\r\nB\x1A" "C\r\nD\r\n"), {"A", "B"}, ""},
        {"Ctrl-Z after a line end", std::string("A\r\n\x1A\r\n"), {"A"}, ""},
        {"long line cut, rest skipped", x300 + "\r\nB", {x255, "B"}, ""},
        {"NUL is text", std::string("A\0B\r\n", 5), {std::string("A\0B", 3)}, ""},
        {"8-bit bytes kept", "\xE9T\xC9\r\n", {"\xE9T\xC9"}, ""},
        {"not a log: any text", "hello world\r\n  \tx", {"hello world", "  \tx"}, ""},
        {"4095 bytes then LF", std::string(4095, 'y') + "\nZ", {std::string(255, 'y'), "Z"}, ""},
        {"4095 bytes at the end", std::string(4095, 'y'), {std::string(255, 'y')}, ""},
        {"4096 bytes without LF", "A\r\nB\n" + std::string(4096, 'y') + "\n", {"A", "B"},
         "Line too long"},
        // CR ends lines but only a LF ends the run: 1365 lines of "ab\r" fill 4095 bytes.
        {"CR-only lines run into the limit", [] {
             std::string s;
             for (int i = 0; i < 1366; ++i) s += "ab\r";
             return s;
         }(),
         std::vector<std::string>(1365, "ab"), "Line too long"},
        {"CR LF where the CR is byte 4096", std::string(4095, 'y') + "\r\n", {}, "Line too long"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "T.LOG", c.content);
        const ReadOutcome got = ReadDos("C:\\T.LOG");
        EXPECT_EQ(got.lines, c.lines) << c.name;
        EXPECT_EQ(got.error, c.error) << c.name;
    }
}

// A line cut to 255 characters no longer names what was written: the reader says which.
TEST_F(LogDrive, CutLinesAreMarked) {
    const std::string path255 = "C:\\" + std::string(251, 'P'), longPath = "C:\\" + std::string(296, 'Q');
    WriteFile(dir / "CUT.LOG", path255 + "\r\n" + longPath + "\r\nC:\\A.GIF\r\n" + std::string(256, 'R'));
    const ReadOutcome got = ReadDos("C:\\CUT.LOG");
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.lines, (std::vector<std::string>{path255, longPath.substr(0, 255), "C:\\A.GIF",
                                                   std::string(255, 'R')}));
    EXPECT_EQ(got.cut, (std::vector<size_t>{1, 3}));
}

TEST_F(LogDrive, LineEndsAndCutsAcrossTheReadBuffer) {
    // The reader takes the file a buffer at a time: a CR LF split at the first buffer's end
    // must stay one line end, and a 300-byte line across the second's end must be cut.
    const size_t mb = platform::TTextReader::BufferSize;
    std::string content;
    std::vector<std::string> want;
    const std::string pad(199, 's');
    auto padTo = [&](size_t offset) {  // 200-byte lines up to `offset`, then one to fill it
        while (content.size() + 204 < offset) {
            content += pad + "\n";
            want.push_back(pad);
        }
        const std::string fill(offset - content.size(), 'f');
        content += fill;
        return fill;
    };
    std::string fill = padTo(mb - 1);
    content += "\r\n";  // CR on the last byte of the first megabyte, LF on the first of the next
    want.push_back(fill);
    fill = padTo(2 * mb - 100);
    content += std::string(300, 'r') + "\nEND";
    want.push_back(fill + std::string(255 - fill.size(), 'r'));
    want.push_back("END");
    WriteFile(dir / "BIG.LOG", content);
    const ReadOutcome got = ReadDos("C:\\BIG.LOG");
    EXPECT_EQ(got.error, "");
    ASSERT_EQ(got.lines.size(), want.size());
    EXPECT_EQ(got.lines, want);
}

TEST_F(LogDrive, WhatCannotBeOpenedIsNamed) {
    fs::create_directory(dir / "FOLDER.LOG");
    ASSERT_EQ(mkfifo((dir / "PIPE.LOG").c_str(), 0644), 0);
    for (const char* name : {"MISSING.LOG", "FOLDER.LOG", "PIPE.LOG"}) {
        const ReadOutcome got = ReadDos(std::string("C:\\") + name);
        EXPECT_EQ(got.error, std::string("Cannot open file C:\\") + name);
        EXPECT_TRUE(got.lines.empty());
    }
}

TEST_F(LogDrive, EveryLineEndsWithCrLfAndBytesAreKept) {
    const std::vector<std::string> lines = {
        "2 Possible Image Files Found on C:\\ [MYDISK] Drive.", "C:\\A.GIF", "C:\\\xC9T\xC9.PCX"};
    ASSERT_EQ(SaveError("C:\\MAY.LOG", lines), "");
    EXPECT_EQ(ReadFile(dir / "MAY.LOG"),
              "2 Possible Image Files Found on C:\\ [MYDISK] Drive.\r\nC:\\A.GIF\r\n"
              "C:\\\xC9T\xC9.PCX\r\n");
    // Nothing but the log is left in the folder.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"MAY.LOG"});
}

TEST_F(LogDrive, SaveThenReadGivesTheSameLines) {
    std::vector<std::string> lines = {"", std::string(255, 'w'), "C:\\X\\Y.TGA", " lead"};
    for (int i = 0; i < 20000; ++i) lines.push_back("C:\\D" + std::to_string(i) + "\\P.BMP");
    ASSERT_EQ(SaveError("C:\\R.LOG", lines), "");
    const ReadOutcome got = ReadDos("C:\\R.LOG");
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.lines, lines);
    EXPECT_TRUE(got.cut.empty());
}

TEST_F(LogDrive, ReplacesAnEarlierLogAndKeepsItsPermissions) {
    const std::string path = WriteFile(dir / "MAY.LOG", "OLD\r\nOLDER\r\nOLDEST\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(SaveError("C:\\MAY.LOG", {"NEW"}), "");
    EXPECT_EQ(ReadFile(path), "NEW\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(LogDrive, ThroughASymbolicLinkTheLinkedFileIsWritten) {
    WriteFile(dir / "real/MAY.LOG", "OLD\r\n");
    fs::create_symlink(dir / "real/MAY.LOG", dir / "LINK.LOG");
    ASSERT_EQ(SaveError("C:\\LINK.LOG", {"NEW"}), "");
    EXPECT_TRUE(fs::is_symlink(dir / "LINK.LOG"));
    EXPECT_EQ(ReadFile(dir / "real/MAY.LOG"), "NEW\r\n");
}

TEST_F(LogDrive, CannotCreateNamesTheFullName) {
    fs::create_directory(dir / "FOLDER.LOG");
    const struct { const char* name; const char* error; } cases[] = {
        {"C:\\NODIR\\MAY.LOG", "Cannot create file C:\\NODIR\\MAY.LOG"},
        {"c:\\NODIR\\..\\NODIR\\MAY.LOG", "Cannot create file C:\\NODIR\\MAY.LOG"},
        {"C:\\FOLDER.LOG", "Cannot create file C:\\FOLDER.LOG"},
        {"Q:\\MAY.LOG", "Cannot create file Q:\\MAY.LOG"},
        {"C:\\*.LOG", "Cannot create file C:\\*.LOG"},  // a pattern, not a name
    };
    for (const auto& c : cases) EXPECT_EQ(SaveError(c.name, {"A"}), c.error) << c.name;
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"FOLDER.LOG"});
    EXPECT_EQ(ReadDos("Q:\\MAY.LOG").error, "Cannot open file Q:\\MAY.LOG");
}

// The system's own folders and devices hold no log, whoever saves (root makes /dev/null.LOG
// where anyone else is refused), nor does a link that leads there.
TEST_F(LogDrive, NoLogGoesToADeviceOrTheSystemsFolders) {
    const std::string shm = "/dev/shm/morvenic-test-" + std::to_string(::getpid()) + ".LOG";
    fs::create_symlink(shm, dir / "LINK.LOG");
    const struct { const char* name; const char* error; } cases[] = {
        {"Z:\\dev\\null", "Cannot create file Z:\\dev\\null"},
        {"Z:\\dev\\null.LOG", "Cannot create file Z:\\dev\\null.LOG"},
        {"Z:\\proc\\self\\MAY.LOG", "Cannot create file Z:\\proc\\self\\MAY.LOG"},
        {"C:\\LINK.LOG", "Cannot create file C:\\LINK.LOG"},
    };
    for (const auto& c : cases) EXPECT_EQ(SaveError(c.name, {"A"}), c.error) << c.name;
    EXPECT_FALSE(fs::exists("/dev/null.LOG"));
    EXPECT_FALSE(fs::exists(shm));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A device node outside /dev.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod((dir / "NODE.LOG").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        EXPECT_EQ(SaveError("C:\\NODE.LOG", {"A"}), "Cannot create file C:\\NODE.LOG");
        EXPECT_TRUE(fs::is_character_file(dir / "NODE.LOG"));
    }
}

TEST_F(LogDrive, ReadOnlyLogOrNewLogInALockedFolderCannotBeCreated) {
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);  // the folder itself stays writable
    const std::string ro = WriteFile(dir / "RO.LOG", "KEEP\r\n");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    fs::create_directory(dir / "locked");
    chmod((dir / "locked").c_str(), 0555);
    testsupport::TAsOrdinaryUser user;  // root may write read-only files and folders
    EXPECT_EQ(SaveError("C:\\RO.LOG", {"A"}), "Cannot create file C:\\RO.LOG");
    EXPECT_EQ(ReadFile(ro), "KEEP\r\n");
    EXPECT_EQ(SaveError("C:\\LOCKED\\X.LOG", {"A"}), "Cannot create file C:\\LOCKED\\X.LOG");
}

// A log the user may write, in a folder he may not: no file can be made beside it, so it is
// rewritten in place.
TEST_F(LogDrive, AWritableLogInALockedFolderIsRewrittenInPlace) {
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string log = WriteFile(dir / "shared/MAY.LOG", "OLD\r\nOLDER\r\nOLDEST\r\n");
    ASSERT_EQ(chmod(log.c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "shared").c_str(), 0555), 0);
    testsupport::TAsOrdinaryUser user;
    EXPECT_EQ(SaveError("C:\\SHARED\\MAY.LOG", {"NEW"}), "");
    EXPECT_EQ(ReadFile(log), "NEW\r\n");
    EXPECT_EQ(Entries(dir / "shared"), std::vector<std::string>{"MAY.LOG"});
}

TEST_F(LogDrive, ADiskFullSaveKeepsTheEarlierLog) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string mnt = dir / "small";
    ASSERT_TRUE(testsupport::MountTmpfs(mnt, 64 * 1024));
    struct Unmount {
        std::string p;
        ~Unmount() { testsupport::Unmount(p); }
    } unmount{mnt};
    const std::string old = "1 Possible Image Files Found on C:\\ [OLD] Drive.\r\nC:\\OLD.GIF\r\n";
    WriteFile(mnt + "/MAY.LOG", old);
    std::vector<std::string> lines(2000, std::string(200, 'n'));
    EXPECT_EQ(SaveError("C:\\SMALL\\MAY.LOG", lines), "Stream write error");
    EXPECT_EQ(ReadFile(mnt + "/MAY.LOG"), old);
    EXPECT_EQ(Entries(mnt), std::vector<std::string>{"MAY.LOG"});
    // The space is free again: a save that fits goes through.
    EXPECT_EQ(SaveError("C:\\SMALL\\MAY.LOG", {"C:\\NEW.GIF"}), "");
    EXPECT_EQ(ReadFile(mnt + "/MAY.LOG"), "C:\\NEW.GIF\r\n");
}

// A log whose name differs in case is another file: a save never replaces it, and the log
// is written under the name it was given. Reading still finds a log in any case.
TEST_F(LogDrive, SaveWritesTheExactNameAndLeavesACaseTwinAlone) {
    WriteFile(dir / "APP/may.log", "THEIRS\r\n");
    ASSERT_EQ(SaveError("C:\\app\\MAY.LOG", {"MINE"}), "");
    EXPECT_EQ(Entries(dir / "APP"), (std::vector<std::string>{"MAY.LOG", "may.log"}));
    EXPECT_EQ(ReadFile(dir / "APP/may.log"), "THEIRS\r\n");
    EXPECT_EQ(ReadFile(dir / "APP/MAY.LOG"), "MINE\r\n");
    EXPECT_EQ(ReadDos("C:\\APP\\MAY.LOG").lines, std::vector<std::string>{"MINE"});
    EXPECT_EQ(ReadDos("C:\\APP\\May.Log").lines, std::vector<std::string>{"MINE"});
}
