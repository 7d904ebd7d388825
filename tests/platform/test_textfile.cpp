// The text reader's line rules and the writer's CR LF and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "TestSupport.h"
#include "platform/core/Error.h"
#include "platform/core/TextFile.h"

using namespace platform;
using testsupport::Drive;

namespace {
std::vector<std::string> ReadAll(const std::string& dosPath, LineEnds ends, size_t limit = 0) {
    TextReader r(dosPath, ends);
    if (limit) r.SetLongLineLimit(limit);
    std::vector<std::string> lines;
    std::string line;
    while (r.ReadLine(line)) lines.push_back(line);
    EXPECT_TRUE(r.Eof());
    return lines;
}
using Lines = std::vector<std::string>;
}  // namespace

TEST(TextReader, LineRules) {
    testsupport::TempDir c;
    testsupport::DriveMapping map({Drive('C', c.Path())});
    std::string longLine(300, 'a');
    struct Case {
        std::string text;
        Lines any;
        Lines crSkipLf;
    } cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}, {"one", "two"}},
        {"one\rtwo\nthree", {"one", "two", "three"}, {"one", "two\nthree"}},
        {"a\n\rb\r\r\nc", {"a", "", "b", "", "c"}, {"a\n", "b", "", "c"}},
        {"last", {"last"}, {"last"}},
        {"", {}, {}},
        {"\r\n", {""}, {""}},
        {"x\r\n\x1Ahidden\r\n", {"x"}, {"x"}},
        {"cut\x1Arest", {"cut"}, {"cut"}},
        {std::string("n\0ul\r\nz", 7), {std::string("n\0ul", 4), "z"}, {std::string("n\0ul", 4), "z"}},
        {longLine + "\r\nnext", {std::string(255, 'a'), "next"}, {std::string(255, 'a'), "next"}},
    };
    for (const auto& k : cases) {
        testsupport::WriteFile(c / "T.TXT", k.text);
        EXPECT_EQ(ReadAll("C:\\T.TXT", LineEnds::Any), k.any) << testing::PrintToString(k.text);
        EXPECT_EQ(ReadAll("C:\\T.TXT", LineEnds::CrSkipLf), k.crSkipLf) << testing::PrintToString(k.text);
    }
}

TEST(TextReader, LongLineLimitRaisesAfterEarlierLines) {
    testsupport::TempDir c;
    testsupport::DriveMapping map({Drive('C', c.Path())});
    testsupport::WriteFile(c / "A.LOG", "first\r\nsecond\r\n" + std::string(5000, 'x') + "\r\n");
    TextReader r("C:\\A.LOG");
    r.SetLongLineLimit(4096);
    std::string line;
    ASSERT_TRUE(r.ReadLine(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(r.ReadLine(line));
    EXPECT_EQ(line, "second");
    try {
        r.ReadLine(line);
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        EXPECT_STREQ(e.what(), "Line too long");
    }
    // A 4000-byte line with its LF is within the limit.
    testsupport::WriteFile(c / "B.LOG", std::string(4000, 'y') + "\r\nz");
    EXPECT_EQ(ReadAll("C:\\B.LOG", LineEnds::Any, 4096), (Lines{std::string(255, 'y'), "z"}));
}

TEST(TextReader, MissingFileRaises) {
    testsupport::TempDir c;
    testsupport::DriveMapping map({Drive('C', c.Path())});
    try {
        TextReader r("C:\\NONE.LOG");
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

// INSTALL.INF and Viewer.CFG are read by this reader at the start of each program: an entry
// of that name that is no regular file must fail at once, as a file that cannot be read,
// instead of holding the program (a FIFO) or feeding it without end (/dev/zero).
TEST(TextReader, OnlyRegularFilesOfBoundedSizeAreText) {
    testsupport::TempDir c;
    testsupport::DriveMapping map({Drive('C', c.Path())});
    ASSERT_EQ(mkfifo((c / "FIFO.INF").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((c / "HELD.INF").c_str(), 0644), 0);
    // A FIFO with a writer that never writes: a read would wait for it.
    const int writer = open((c / "HELD.INF").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    std::filesystem::create_symlink("/dev/zero", c / "Viewer.CFG");
    std::filesystem::create_symlink("/dev/null", c / "NULL.INF");
    std::filesystem::create_symlink(c / "FIFO.INF", c / "LINK.INF");
    testsupport::MakeDirs(c / "DIR.INF");
    {
        // Larger than the bound (a sparse file: no room taken).
        const int fd = open((c / "HUGE.INF").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, TextReader::kMaxBytes + 1), 0);
        close(fd);
    }
    struct Case {
        const char* dosPath;
        const char* error;
    } cases[] = {
        {"C:\\FIFO.INF", "File access denied"},  {"C:\\HELD.INF", "File access denied"},
        {"C:\\Viewer.CFG", "File access denied"}, {"C:\\NULL.INF", "File access denied"},
        {"C:\\LINK.INF", "File access denied"},  {"C:\\DIR.INF", "File access denied"},
        {"C:\\HUGE.INF", "Not enough memory"},
    };
    for (const auto& k : cases) {
        for (LineEnds ends : {LineEnds::CrSkipLf, LineEnds::Any}) {
            const std::string error = testsupport::ErrorText([&] {
                TextReader r(k.dosPath, ends, 255);
                std::string line;
                r.ReadLine(line);
            });
            EXPECT_EQ(error, k.error) << k.dosPath;
        }
    }
    close(writer);
    // A file of the bound's size is still text.
    std::filesystem::resize_file(c / "HUGE.INF", TextReader::kMaxBytes);
    EXPECT_EQ(testsupport::ErrorText([&] { TextReader r("C:\\HUGE.INF", LineEnds::CrSkipLf); }), "");
}

TEST(TextWriter, WritesCrLfAndReportsFailures) {
    testsupport::TempDir c;
    testsupport::DriveMapping map({Drive('C', c.Path())});
    {
        TextWriter w("C:\\OUT.LOG");
        w.WriteLine("1 Possible Image Files Found on C:\\ [] Drive.");
        w.WriteLine("C:\\A.GIF");
        w.Write("tail");
        w.Close();
    }
    EXPECT_EQ(testsupport::ReadFile(c / "OUT.LOG"), "1 Possible Image Files Found on C:\\ [] Drive.\r\nC:\\A.GIF\r\ntail");
    try {
        TextWriter w("C:\\NODIR\\OUT.LOG");
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        EXPECT_STREQ(e.what(), "Cannot create file C:\\NODIR\\OUT.LOG");
    }
}

TEST(TextWriter, DiskFullOnAFullTmpfs) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    testsupport::TempDir t;
    ASSERT_TRUE(testsupport::MountTmpfs(t / "disk", 64 * 1024));
    {
        testsupport::DriveMapping map({Drive('A', t / "disk")});
        std::string error;
        try {
            TextWriter w("A:\\BIG.LOG");
            for (int i = 0; i < 10000; ++i) w.WriteLine(std::string(60, 'p'));
            w.Close();
        } catch (const EPlatformError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Disk full");
    }
    testsupport::Unmount(t / "disk");
}
