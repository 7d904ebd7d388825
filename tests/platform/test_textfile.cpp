// The text reader's line rules and the files it takes, and the writer: CR LF, whole or not
// at all, the exact name, the in-place fallback, and the texts of its failures.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "TestSupport.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Error.h"
#include "platform/core/TextFile.h"

using namespace platform;
using testsupport::Drive;
using testsupport::ErrorText;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {
using Lines = std::vector<std::string>;

struct Read {
    Lines lines;
    std::vector<bool> cut;
    std::string error;
};

Read ReadAll(const std::string& dosPath, TLineEnds ends, size_t limit = 0) {
    Read out;
    out.error = ErrorText([&] {
        TTextReader r(dosPath, ends);
        if (limit) r.SetLongLineLimit(limit);
        std::string line;
        while (r.ReadLine(line)) {
            out.lines.push_back(line);
            out.cut.push_back(r.LastLineCut());
        }
    });
    return out;
}

Lines Entries(const std::string& hostDir) {
    Lines names;
    for (const auto& e : fs::directory_iterator(hostDir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A drive C: on a fresh folder.
struct DriveC {
    testsupport::TTempDir c;
    testsupport::TDriveMapping map{{Drive('C', c.Path())}};
};

}  // namespace

TEST(TTextReader, LineRules) {
    DriveC d;
    const std::string longLine(300, 'a');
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
        WriteFile(d.c / "T.TXT", k.text);
        EXPECT_EQ(ReadAll("C:\\T.TXT", TLineEnds::Any).lines, k.any) << testing::PrintToString(k.text);
        EXPECT_EQ(ReadAll("C:\\T.TXT", TLineEnds::CrSkipLf).lines, k.crSkipLf)
            << testing::PrintToString(k.text);
    }
}

// A line that keeps only its first characters says so; one of exactly the limit does not.
TEST(TTextReader, ACutLineIsMarked) {
    DriveC d;
    WriteFile(d.c / "T.LOG", std::string(255, 'x') + "\r\n" + std::string(256, 'y') + "\r\nz" +
                                 std::string(400, 'w'));
    const Read got = ReadAll("C:\\T.LOG", TLineEnds::Any);
    EXPECT_EQ(got.lines, (Lines{std::string(255, 'x'), std::string(255, 'y'), "z" + std::string(254, 'w')}));
    EXPECT_EQ(got.cut, (std::vector<bool>{false, true, true}));
}

// The limit counts the bytes since the last LF, CR included; lines finished before it stay.
TEST(TTextReader, LongLineLimit) {
    DriveC d;
    struct Case {
        std::string text;
        Lines lines;
        std::string error;
    } cases[] = {
        {"first\r\nsecond\r\n" + std::string(5000, 'x') + "\r\n", {"first", "second"}, "Line too long"},
        {std::string(4000, 'y') + "\r\nz", {std::string(255, 'y'), "z"}, ""},
        {std::string(4095, 'y') + "\r\n", {}, "Line too long"},
    };
    for (const auto& k : cases) {
        WriteFile(d.c / "A.LOG", k.text);
        const Read got = ReadAll("C:\\A.LOG", TLineEnds::Any, 4096);
        EXPECT_EQ(got.lines, k.lines);
        EXPECT_EQ(got.error, k.error);
    }
}

// Line ends and cuts that straddle the reader's buffer are read as within it.
TEST(TTextReader, AcrossTheReadBuffer) {
    DriveC d;
    const size_t buf = TTextReader::BufferSize;
    std::string text(buf - 1, 'a');
    text += "\r\n";  // CR the buffer's last byte, LF the next one's first
    text += std::string(buf - 100, 'b') + std::string(300, 'c') + "\nend";
    WriteFile(d.c / "B.LOG", text);
    const Read got = ReadAll("C:\\B.LOG", TLineEnds::Any);
    ASSERT_EQ(got.lines.size(), 3u);
    EXPECT_EQ(got.lines[0], std::string(255, 'a'));
    EXPECT_EQ(got.lines[1], std::string(255, 'b'));
    EXPECT_EQ(got.lines[2], "end");
    EXPECT_EQ(got.cut, (std::vector<bool>{true, true, false}));
}

TEST(TTextReader, MissingFileRaises) {
    DriveC d;
    EXPECT_EQ(ReadAll("C:\\NONE.LOG", TLineEnds::Any).error, "File not found");
}

// INSTALL.INF and Viewer.CFG are read by this reader at the start of each program: an entry
// of that name that is no regular file must fail at once, as a file that cannot be read,
// instead of holding the program (a FIFO) or feeding it without end (/dev/zero).
TEST(TTextReader, OnlyRegularFilesOfBoundedSizeAreText) {
    testsupport::TTempDir c;
    testsupport::TDriveMapping map({Drive('C', c.Path())});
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
        ASSERT_EQ(ftruncate(fd, TTextReader::kMaxBytes + 1), 0);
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
        for (TLineEnds ends : {TLineEnds::CrSkipLf, TLineEnds::Any}) {
            const std::string error = testsupport::ErrorText([&] {
                TTextReader r(k.dosPath, ends, 255);
                std::string line;
                r.ReadLine(line);
            });
            EXPECT_EQ(error, k.error) << k.dosPath;
        }
    }
    close(writer);
    // A file of the bound's size is still text.
    std::filesystem::resize_file(c / "HUGE.INF", TTextReader::kMaxBytes);
    EXPECT_EQ(testsupport::ErrorText([&] { TTextReader r("C:\\HUGE.INF", TLineEnds::CrSkipLf); }), "");
}

TEST(TTextWriter, WritesCrLfAndNamesItsFailures) {
    DriveC d;
    {
        TTextWriter w("C:\\OUT.LOG");
        w.WriteLine("1 Possible Image Files Found on C:\\ [] Drive.");
        w.WriteLine("C:\\A.GIF");
        w.Write("tail");
        w.WriteLine(std::string(2 << 20, 'L'));  // more than the writer holds at once
        w.Close();
    }
    EXPECT_EQ(ReadFile(d.c / "OUT.LOG"), "1 Possible Image Files Found on C:\\ [] Drive.\r\nC:\\A.GIF\r\ntail" +
                                             std::string(2 << 20, 'L') + "\r\n");
    fs::create_directory(d.c / "FOLDER.LOG");
    struct Case {
        const char* name;
        TTextWriter::Errors errors;
        std::string error;
    } cases[] = {
        {"C:\\NODIR\\OUT.LOG", TTextWriter::Errors::Stream, "Cannot create file C:\\NODIR\\OUT.LOG"},
        {"C:\\NODIR\\OUT.LOG", TTextWriter::Errors::RunTime, "Path not found"},
        {"C:\\FOLDER.LOG", TTextWriter::Errors::Stream, "Cannot create file C:\\FOLDER.LOG"},
        {"C:\\FOLDER.LOG", TTextWriter::Errors::RunTime, "File access denied"},
        // A wildcard makes a pattern, never a file's name.
        {"C:\\*.LOG", TTextWriter::Errors::Stream, "Cannot create file C:\\*.LOG"},
        {"C:\\MAY?.LOG", TTextWriter::Errors::RunTime, "Invalid file name"},
        {"Q:\\OUT.LOG", TTextWriter::Errors::Stream, "Cannot create file Q:\\OUT.LOG"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(ErrorText([&] {
                      TTextWriter w(k.name, k.errors);
                      w.Close();
                  }),
                  k.error)
            << k.name;
    }
    EXPECT_EQ(Entries(d.c.Path()), (Lines{"FOLDER.LOG", "OUT.LOG"}));
}

// A file whose name differs only in case is another file: it is neither replaced nor
// touched, and the file of the exact name is written beside it.
TEST(TTextWriter, WritesTheExactNameNeverACaseTwin) {
    DriveC d;
    WriteFile(d.c / "may.LOG", "THEIRS\r\n");
    testsupport::MakeDirs(d.c / "Logs");
    TTextWriter w("C:\\LOGS\\..\\MAY.LOG");
    w.WriteLine("MINE");
    w.Close();
    EXPECT_EQ(ReadFile(d.c / "may.LOG"), "THEIRS\r\n");
    EXPECT_EQ(ReadFile(d.c / "MAY.LOG"), "MINE\r\n");
    // The folders on the way are found as DOS finds them.
    TTextWriter inFolder("C:\\LOGS\\JUNE.LOG");
    inFolder.Close();
    EXPECT_EQ(Entries(d.c / "Logs"), Lines{"JUNE.LOG"});
}

// Until Close the earlier file stays as it was; a writer given up leaves nothing behind.
TEST(TTextWriter, NothingChangesBeforeClose) {
    DriveC d;
    WriteFile(d.c / "KEEP.LOG", "OLD\r\n");
    ASSERT_EQ(chmod((d.c / "KEEP.LOG").c_str(), 0640), 0);
    {
        TTextWriter w("C:\\KEEP.LOG");
        w.WriteLine("NEW");
        EXPECT_EQ(ReadFile(d.c / "KEEP.LOG"), "OLD\r\n");
    }
    EXPECT_EQ(ReadFile(d.c / "KEEP.LOG"), "OLD\r\n");
    EXPECT_EQ(Entries(d.c.Path()), Lines{"KEEP.LOG"});
    TTextWriter w("C:\\KEEP.LOG");
    w.WriteLine("NEW");
    w.Close();
    EXPECT_EQ(ReadFile(d.c / "KEEP.LOG"), "NEW\r\n");
    struct stat st {};
    ASSERT_EQ(stat((d.c / "KEEP.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the mode of the file it replaced
}

TEST(TTextWriter, DiskFullKeepsTheEarlierFile) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    testsupport::TTempDir t;
    ASSERT_TRUE(testsupport::MountTmpfs(t / "disk", 64 * 1024));
    struct Unmount {
        std::string p;
        ~Unmount() { testsupport::Unmount(p); }
    } unmount{t / "disk"};
    testsupport::TDriveMapping map({Drive('A', t / "disk")});
    WriteFile(t / "disk/BIG.LOG", "EARLIER\r\n");
    for (auto errors : {TTextWriter::Errors::RunTime, TTextWriter::Errors::Stream}) {
        const std::string error = ErrorText([&] {
            TTextWriter w("A:\\BIG.LOG", errors);
            for (int i = 0; i < 10000; ++i) w.WriteLine(std::string(60, 'p'));
            w.Close();
        });
        EXPECT_EQ(error, errors == TTextWriter::Errors::Stream ? "Stream write error" : "Disk full");
        EXPECT_EQ(ReadFile(t / "disk/BIG.LOG"), "EARLIER\r\n");
        EXPECT_EQ(Entries(t / "disk"), Lines{"BIG.LOG"});
    }
}

// A folder its user may not write: the temporary file cannot be made there, so a file the
// user may write is rewritten in place; a new file or a read-only one cannot be created.
TEST(TTextWriter, InAFolderThatMayNotBeWrittenTheFileIsRewrittenInPlace) {
    DriveC d;
    ASSERT_EQ(chmod(d.c.Path().c_str(), 0755), 0);
    const std::string locked = d.c / "locked";
    WriteFile(locked + "/MAY.LOG", std::string(100, 'o') + "\r\n");
    WriteFile(locked + "/RO.LOG", "KEEP\r\n");
    ASSERT_EQ(chmod((locked + "/MAY.LOG").c_str(), 0666), 0);
    ASSERT_EQ(chmod((locked + "/RO.LOG").c_str(), 0444), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    testsupport::TAsOrdinaryUser user;  // root could write the folder anyway
    {
        TTextWriter w("C:\\LOCKED\\MAY.LOG", TTextWriter::Errors::Stream);
        w.WriteLine("SHORTER");
        w.Close();
    }
    EXPECT_EQ(ReadFile(locked + "/MAY.LOG"), "SHORTER\r\n");  // no tail of the longer old one
    EXPECT_EQ(ErrorText([] { TTextWriter w("C:\\LOCKED\\NEW.LOG", TTextWriter::Errors::Stream); }),
              "Cannot create file C:\\LOCKED\\NEW.LOG");
    EXPECT_EQ(ErrorText([] { TTextWriter w("C:\\LOCKED\\RO.LOG"); }), "File access denied");
    EXPECT_EQ(ReadFile(locked + "/RO.LOG"), "KEEP\r\n");
    EXPECT_EQ(Entries(locked), (Lines{"MAY.LOG", "RO.LOG"}));
}

// The atomic writer on host paths: a link is written through, one that leads nowhere is not
// followed into making a file elsewhere, and without the fallback a locked folder refuses.
TEST(AtomicFile, LinksAndTheLockedFolder) {
    testsupport::TTempDir t;
    WriteFile(t / "real/MAY.LOG", "OLD");
    fs::create_symlink(t / "real/MAY.LOG", t / "LINK.LOG");
    fs::create_symlink(t / "nowhere/X.LOG", t / "DANGLING.LOG");
    {
        TAtomicFile f(t / "LINK.LOG");
        f.Write("NEW", 3);
        f.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(t / "LINK.LOG"));
    EXPECT_EQ(ReadFile(t / "real/MAY.LOG"), "NEW");
    EXPECT_NE(ErrorText([&] { TAtomicFile f(t / "DANGLING.LOG"); }), "");
    EXPECT_FALSE(fs::exists(t / "nowhere"));

    ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((t / "real/MAY.LOG").c_str(), 0666), 0);
    ASSERT_EQ(chmod((t / "real").c_str(), 0555), 0);
    testsupport::TAsOrdinaryUser user;
    EXPECT_EQ(ErrorText([&] { TAtomicFile f(t / "real/MAY.LOG"); }), "File access denied");
    TAtomicFile inPlace(t / "real/MAY.LOG", TAtomicFile::Fallback::InPlace);
    EXPECT_TRUE(inPlace.InPlace());
}

// A file of the program's own: a link, a FIFO or a socket at the name is replaced by the new
// file and never written into (the file a link names keeps its bytes); a folder is refused.
TEST(AtomicFile, OwnFileReplacesWhateverStandsAtTheName) {
    testsupport::TTempDir t;
    WriteFile(t / "victim", "KEEP");
    fs::create_symlink(t / "victim", t / "link");
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = t / "sock";
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    sock.copy(addr.sun_path, sock.size());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const char* name : {"link", "fifo", "sock", "new"}) {
        WriteOwnFile(t / name, name);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / name))) << name;
        EXPECT_EQ(ReadFile(t / name), name);
    }
    close(s);
    EXPECT_EQ(ReadFile(t / "victim"), "KEEP");
    testsupport::MakeDirs(t / "folder");
    EXPECT_EQ(ErrorText([&] { WriteOwnFile(t / "folder", "x"); }), "File access denied");
    EXPECT_EQ(Entries(t.Path()), (Lines{"fifo", "folder", "link", "new", "sock", "victim"}));
}
