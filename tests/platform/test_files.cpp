// Files, folders, disks and stamps on mapped temporary folders (a small tmpfs for disks).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QLocale>
#include <functional>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "platform/core/Error.h"
#include "platform/core/Files.h"

using namespace platform;
using testsupport::Drive;

namespace {
// Gives 0 when f returns normally. Only EPlatformError is caught, so any other exception leaves
// this helper and fails the test. On success *text is left alone, which means a string reused
// between calls still holds the earlier message.
int ErrorCode(const std::function<void()>& f, std::string* text = nullptr) {
    try {
        f();
    } catch (const EPlatformError& e) {
        if (text) *text = e.what();
        return e.Code;
    }
    return 0;
}
}  // namespace

TEST(Files, CreateWriteReadSizeAndErrors) {
    testsupport::TTempDir c;
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    {
        TFile f = TFile::Create("C:\\NEW.TXT");
        EXPECT_TRUE(f.IsRegular());
        EXPECT_EQ(f.Write("hello world", 11), 11u);
        EXPECT_EQ(f.Size(), 11);
        f.Close();
        EXPECT_FALSE(f.IsOpen());
    }
    // r stays open until the test ends, so the read-write open and the truncating Create below
    // also have to succeed while a reader holds the file.
    TFile r = TFile::OpenRead("c:\\new.txt");  // found without regard to case
    // Read adds no terminator that the test relies on: the zero fill supplies the NUL EXPECT_STREQ
    // needs after the 11 bytes.
    char buf[32] = {};
    EXPECT_EQ(r.Read(buf, sizeof buf), 11u);
    EXPECT_STREQ(buf, "hello world");
    EXPECT_EQ(r.Read(buf, sizeof buf), 0u);

    // Opening for read and write neither truncates nor appends: one byte written at offset 0 turns
    // "hello world" into "Jello world".
    TFile rw = TFile::OpenReadWrite("C:\\NEW.TXT");
    EXPECT_EQ(rw.Write("J", 1), 1u);
    rw.Close();
    EXPECT_EQ(testsupport::ReadFile(c / "NEW.TXT"), "Jello world");
    TFile::Create("C:\\NEW.TXT").Close();  // truncates
    EXPECT_EQ(testsupport::ReadFile(c / "NEW.TXT"), "");

    testsupport::MakeDirs(c / "DIR");
    // The codes separate what is missing. A missing last name gives 2, a missing folder or
    // unmapped drive on the way gives 3, and a folder standing where a file is wanted gives 5, for
    // opening and creating alike.
    struct Case {
        std::function<void()> f;
        int code;
        const char* text;
    } cases[] = {
        {[] { TFile::OpenRead("C:\\MISSING.TXT"); }, 2, "File not found"},
        {[] { TFile::OpenRead("C:\\NODIR\\X.TXT"); }, 3, "Path not found"},
        {[] { TFile::OpenRead("Q:\\X.TXT"); }, 3, "Path not found"},
        {[] { TFile::OpenRead("C:\\DIR"); }, 5, "File access denied"},
        {[] { TFile::Create("C:\\DIR"); }, 5, "File access denied"},
        {[] { TFile::Create("C:\\NODIR\\X.TXT"); }, 3, "Path not found"},
    };
    for (const auto& k : cases) {
        std::string text;
        EXPECT_EQ(ErrorCode(k.f, &text), k.code) << k.text;
        EXPECT_EQ(text, k.text);
    }
    // The Try form reports the same code through its out parameter and hands back a closed TFile
    // instead of throwing.
    int code = 0;
    EXPECT_FALSE(TFile::TryOpenRead("C:\\MISSING.TXT", &code).IsOpen());
    EXPECT_EQ(code, 2);
}

TEST(Files, FifoAndDeviceOpenWithoutBlocking) {
    testsupport::TTempDir c;
    ASSERT_EQ(mkfifo((c / "pipe").c_str(), 0644), 0);
    testsupport::TDriveMapping map({Drive('C', c.Path()), Drive('D', "/dev")});
    // Creating over a FIFO without a reader fails instead of hanging.
    EXPECT_FALSE(TFile::TryCreate("C:\\pipe").IsOpen());
    TFile f = TFile::OpenRead("C:\\pipe");  // no writer: would block without care
    ASSERT_TRUE(f.IsOpen());
    EXPECT_FALSE(f.IsRegular());
    char b[8];
    // With no writer on the pipe, a read reports end of file at once, hence 0 bytes rather than a
    // wait.
    EXPECT_EQ(f.Read(b, sizeof b), 0u);
    TFile n = TFile::OpenRead("D:\\null");
    EXPECT_FALSE(n.IsRegular());

    // Binding a Unix socket leaves a node in the folder that open() refuses on Linux. The test
    // wants that refusal reported as 5, not as a missing file.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = c / "sock";
    // Strictly less, because sun_path has a fixed size and must keep one byte for the NUL, which
    // the zeroed addr already holds.
    ASSERT_LT(p.size(), sizeof addr.sun_path);
    std::copy(p.begin(), p.end(), addr.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int code = 0;
    EXPECT_FALSE(TFile::TryOpenRead("C:\\sock", &code).IsOpen());
    EXPECT_EQ(code, 5);
    close(s);
}

TEST(Files, DeleteRenameExists) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "A.CFG", "a");
    testsupport::WriteFile(c / "B.BAK", "b");
    testsupport::WriteFile(c / ".hidden", "h");
    testsupport::MakeDirs(c / "Sub");
    ASSERT_EQ(mkfifo((c / "pipe").c_str(), 0644), 0);
    testsupport::TDriveMapping map({Drive('C', c.Path())});

    // FileExists says yes to visible regular files only: the dot name, the folder and the FIFO are
    // all on disk and still give false. A pattern counts as existing when at least one file
    // matches it.
    EXPECT_TRUE(FileExists("C:\\A.CFG"));
    EXPECT_TRUE(FileExists("c:\\a.cfg"));
    EXPECT_FALSE(FileExists("C:\\.hidden"));
    EXPECT_FALSE(FileExists("C:\\Sub"));
    EXPECT_FALSE(FileExists("C:\\pipe"));
    EXPECT_FALSE(FileExists("C:\\NONE"));
    EXPECT_TRUE(FileExists("C:\\*.CFG"));
    EXPECT_FALSE(FileExists("C:\\*.GIF"));

    EXPECT_TRUE(DirectoryExists("C:\\Sub"));
    EXPECT_TRUE(DirectoryExists("C:\\SUB\\"));
    // A bare mapped drive counts as its root folder, with or without the backslash.
    EXPECT_TRUE(DirectoryExists("C:"));
    EXPECT_TRUE(DirectoryExists("C:\\"));
    EXPECT_FALSE(DirectoryExists("C:\\A.CFG"));
    EXPECT_FALSE(DirectoryExists("Q:"));

    // The order of these calls matters. The rename is refused while B.BAK exists, and the
    // identical call succeeds once B.BAK is deleted. The last rename fails because A.CFG has by
    // then moved away.
    EXPECT_FALSE(RenameFile("C:\\A.CFG", "C:\\B.BAK"));  // never replaces
    EXPECT_EQ(testsupport::ReadFile(c / "B.BAK"), "b");
    EXPECT_TRUE(DeleteFile("C:\\B.BAK"));
    EXPECT_FALSE(DeleteFile("C:\\B.BAK"));
    EXPECT_FALSE(DeleteFile("C:\\Sub"));
    EXPECT_TRUE(RenameFile("C:\\A.CFG", "C:\\B.BAK"));
    EXPECT_EQ(testsupport::ReadFile(c / "B.BAK"), "a");
    EXPECT_FALSE(RenameFile("C:\\A.CFG", "C:\\C.CFG"));
}

TEST(Files, CreateDirOneLevel) {
    testsupport::TTempDir c;
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    CreateDir("C:\\MORVENIC");
    EXPECT_TRUE(DirectoryExists("C:\\MORVENIC"));
    std::string text;
    EXPECT_EQ(ErrorCode([] { CreateDir("C:\\MORVENIC"); }, &text), 5);
    EXPECT_EQ(text, "File access denied");
    // Only the last level is ever created, so a missing parent is code 3, while a folder that
    // already exists, the drive root included, is code 5.
    EXPECT_EQ(ErrorCode([] { CreateDir("C:\\NO\\SUCH"); }, &text), 3);
    EXPECT_EQ(text, "Path not found");
    EXPECT_EQ(ErrorCode([] { CreateDir("C:\\"); }), 5);
    EXPECT_FALSE(TryCreateDir("C:\\MORVENIC"));
    EXPECT_TRUE(TryCreateDir("C:\\MORVENIC\\SUB"));
}

TEST(Files, DiskSizeFreeAndFullDisk) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    testsupport::TTempDir t;
    ASSERT_TRUE(testsupport::MountTmpfs(t / "disk", 1 << 20));
    {
        // The inner scope ends the mapping and the file before the unmount below, since a file
        // still open there would keep the tmpfs busy.
        testsupport::TDriveMapping map({Drive('A', t / "disk", "", TDriveKind::Removable),
                                       Drive('B', t / "absent", "", TDriveKind::Removable)});
        // DiskSize and DiskFree count drives from 1 for A:, but GetDriveType counts from 0, so E:
        // is 5 in one and 4 in the other. B: is mapped to a folder that does not exist and gives
        // -1, just like an unmapped drive.
        EXPECT_EQ(DiskSize(1), 1 << 20);
        EXPECT_EQ(DiskFree(1), 1 << 20);
        EXPECT_EQ(DiskSize(2), -1);
        EXPECT_EQ(DiskFree(2), -1);
        EXPECT_EQ(DiskSize(5), -1);  // E: not mapped
        EXPECT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
        EXPECT_EQ(GetDriveType(25), DRIVE_FIXED);
        EXPECT_EQ(GetDriveType(4), DRIVE_NO_ROOT);

        // Eight blocks of 256 KiB make 2 MiB, twice what the disk holds, so some write must come
        // up short.
        std::string block(256 * 1024, 'x');
        TFile f = TFile::Create("A:\\BIG.DAT");
        size_t total = 0;
        for (int i = 0; i < 8; ++i) total += f.Write(block.data(), block.size());
        EXPECT_LT(total, 8 * block.size());  // short count, no exception
        EXPECT_EQ(f.Write(block.data(), block.size()), 0u);
        f.Close();
        EXPECT_LT(DiskFree(1), 64 * 1024);
    }
    testsupport::Unmount(t / "disk");
}

TEST(Files, PackedStampsKeepTwoSecondPrecision) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "A.TXT", "a");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    struct tm tm {};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    // Lets mktime work out whether daylight saving applies, so the hour stays 13 in any time zone.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // The high half holds the date and the low half the time, with seconds stored halved: 31
    // becomes 15, which unpacks to 30, one second before t. tm_mon counts from 0, so 2 is month 3
    // in the packed form.
    uint32_t packed = DateTimeToFileDate(t);
    EXPECT_EQ(packed >> 16, ((2024u - 1980) << 9) | (3u << 5) | 15u);
    EXPECT_EQ(packed & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
    EXPECT_EQ(FileDateToDateTime(packed), t - 1);  // odd seconds fall to the even one

    TFile f = TFile::OpenReadWrite("C:\\A.TXT");
    f.SetDate(packed);
    EXPECT_EQ(f.GetDate(), packed);
    EXPECT_EQ(f.GetModTime().tv_sec, t - 1);
    EXPECT_EQ(f.GetModTime().tv_nsec, 0);
    // SetModTime bypasses the packed form, so the odd second and the nanoseconds survive.
    struct timespec fine {t, 123456789};
    f.SetModTime(fine);
    EXPECT_EQ(f.GetModTime().tv_sec, t);
    EXPECT_EQ(f.GetModTime().tv_nsec, 123456789);
    // Before 1980 the packed form holds its first day.
    EXPECT_EQ(DateTimeToFileDate(0), (1u << 21) | (1u << 16));
}

TEST(Files, DateTimeText) {
    // The default locale is shared by the whole process, so it is kept here and put back at the
    // end for later tests.
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    uint32_t date = ((2024u - 1980) << 9) | (3u << 5) | 5u;
    // The seconds field 4 stands for 8 seconds, and hour 14 reads as 2 PM in the US locale.
    EXPECT_EQ(FileDateToText((date << 16) | (14u << 11) | (7u << 5) | 4u), "3/5/24 2:07:08 PM");
    EXPECT_EQ(FileDateToText(date << 16), "3/5/24");  // midnight: no time part
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FileDateToText((date << 16) | (14u << 11) | (7u << 5) | 4u), "05.03.24 14:07:08");
    EXPECT_EQ(ShortDateToday(), QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString());
    QLocale::setDefault(saved);
}

// A file the user may not write is read-only, and a read-only file is not deleted even in a
// folder that would let the user unlink it. Run as an ordinary user (a child process that
// drops to "nobody" when the test runs as root), since root may write anything.
TEST(Files, ReadOnlyFileIsNotDeleted) {
    testsupport::TTempDir c;
    std::string ro = testsupport::WriteFile(c / "OLD.LOG", "keep");
    std::string rw = testsupport::WriteFile(c / "NEW.LOG", "go");
    // Unlinking needs write permission on the folder, not on the file. With the folder open to
    // all, only DeleteFile's own check can keep OLD.LOG.
    ASSERT_EQ(chmod(c.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    ASSERT_EQ(chmod(rw.c_str(), 0666), 0);
    // Set up before the fork so that the child inherits the mapping.
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is dropped first, because after setuid the process would no longer have the
        // right to change it. Exit code 3 means the drop itself failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        bool roDeleted = DeleteFile("C:\\OLD.LOG");
        bool rwDeleted = DeleteFile("C:\\NEW.LOG");
        // _exit skips destructors, so the child does not remove the temporary folder the parent
        // still has to inspect.
        _exit(roDeleted ? 1 : rwDeleted ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read-only file deleted, 2: writable file kept";
    EXPECT_EQ(testsupport::ReadFile(ro), "keep");
    EXPECT_FALSE(std::filesystem::exists(rw));
}
