// DOS paths and host paths on temporary folders mapped as drives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "TestSupport.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Files.h"

using namespace platform;
using testsupport::Drive;

TEST(DosPath, TranslatesAndConfinesToTheDriveRoot) {
    testsupport::TTempDir c, d;
    testsupport::MakeDirs(c / "Pictures/Holiday");
    testsupport::WriteFile(c / "Pictures/Holiday/Beach.GIF", "x");
    testsupport::TDriveMapping map({Drive('C', c.Path()), Drive('D', d.Path())});
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\", c.Path()},
        {"c:\\Pictures", c / "Pictures"},
        {"C:/Pictures/Holiday/Beach.GIF", c / "Pictures/Holiday/Beach.GIF"},
        {"C:\\..\\..\\etc", c / "etc"},                 // never the host's /etc
        {"C:\\Pictures\\..\\..\\..\\x", c / "x"},
        {"C:\\.\\Pictures\\.\\Holiday\\..", c / "Pictures"},
        {"C:\\PICTURES\\HOLIDAY\\BEACH.GIF", c / "Pictures/Holiday/Beach.GIF"},  // case fallback
        {"C:\\PICTURES\\NEW\\FILE.TXT", c / "Pictures/NEW/FILE.TXT"},  // missing parts kept as given
        {"D:X.LOG", d / "X.LOG"},                      // drive-relative: from the root
        {"Z:\\etc", "/etc"},
    };
    for (const auto& k : cases) {
        auto host = DosToHost(k.dos);
        ASSERT_TRUE(host.has_value()) << k.dos;
        EXPECT_EQ(*host, k.host) << k.dos;
    }
    EXPECT_FALSE(DosToHost("Q:\\X").has_value());
}

TEST(DosPath, HostToDosPicksTheClosestDrive) {
    testsupport::TTempDir c;
    testsupport::MakeDirs(c / "inner");
    testsupport::TDriveMapping map({Drive('C', c.Path()), Drive('E', c / "inner/")});
    EXPECT_EQ(HostToDos(c.Path()), "C:\\");
    EXPECT_EQ(HostToDos(c / "a/b.txt"), "C:\\a\\b.txt");
    EXPECT_EQ(HostToDos(c / "inner/x"), "E:\\x");
    EXPECT_EQ(HostToDos(c / "innerx"), "C:\\innerx");  // a whole component, not a prefix
    EXPECT_EQ(HostToDos("/usr/lib/../bin"), "Z:\\usr\\bin");
    EXPECT_EQ(HostToDos("/"), "Z:\\");
}

TEST(DosPath, CurrentFolderAndRelativeForms) {
    testsupport::TTempDir c;
    testsupport::MakeDirs(c / "Logs/Old");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    testsupport::TWorkingDir wd(c / "Logs");
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(GetCurrentDir(), "C:\\Logs");
    EXPECT_EQ(FullDosPath("A.LOG"), "C:\\Logs\\A.LOG");
    EXPECT_EQ(FullDosPath("..\\..\\..\\B.LOG"), "C:\\B.LOG");
    EXPECT_EQ(FullDosPath("\\X\\Y"), "C:\\X\\Y");
    EXPECT_EQ(FullDosPath("c:/x/./y/"), "C:\\x\\y");
    EXPECT_EQ(*DosToHost("Old"), c / "Logs/Old");

    ASSERT_TRUE(SetCurrentDir("C:\\LOGS\\OLD"));
    EXPECT_EQ(GetCurrentDir(), "C:\\Logs\\Old");
    EXPECT_FALSE(SetCurrentDir("C:\\Missing"));
    EXPECT_EQ(GetCurrentDir(), "C:\\Logs\\Old");
    ASSERT_TRUE(SetCurrentDir("C:\\"));
    EXPECT_EQ(GetCurrentDir(), "C:\\");
}

TEST(DosPath, CaselessLookupSeesEveryChangeSinceTheLastOne) {
    testsupport::TTempDir c;
    testsupport::MakeDirs(c / "Out");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    const std::string dos = "C:\\OUT\\REPORT.TXT";
    // Each step changes the folders behind the platform's back, as another program would,
    // right after a lookup in them.
    EXPECT_EQ(*DosToHost(dos), c / "Out/REPORT.TXT");  // nothing of that name yet
    testsupport::WriteFile(c / "Out/report.txt", "a");
    EXPECT_EQ(*DosToHost(dos), c / "Out/report.txt");  // created since
    testsupport::WriteFile(c / "Out/Report.txt", "b");
    EXPECT_EQ(*DosToHost(dos), c / "Out/Report.txt");  // two candidates: the one that sorts first
    ASSERT_EQ(rename((c / "Out/Report.txt").c_str(), (c / "Out/Other.txt").c_str()), 0);
    EXPECT_EQ(*DosToHost(dos), c / "Out/report.txt");
    ASSERT_EQ(unlink((c / "Out/report.txt").c_str()), 0);
    EXPECT_EQ(*DosToHost(dos), c / "Out/REPORT.TXT");
    // The folder replaced by another of the same name.
    ASSERT_EQ(rename((c / "Out").c_str(), (c / "Old").c_str()), 0);
    testsupport::WriteFile(c / "Out/rePort.txt", "c");
    EXPECT_EQ(*DosToHost(dos), c / "Out/rePort.txt");
    EXPECT_EQ(*DosToHost("C:\\OLD\\OTHER.TXT"), c / "Old/Other.txt");

    // A folder its reader may not read offers no names to match, also after a lookup by
    // someone who could read it.
    if (!testsupport::IsRoot()) GTEST_SKIP() << "needs root to look as another user";
    ASSERT_EQ(chmod(c.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((c / "Out").c_str(), 0311), 0);
    {
        testsupport::TAsOrdinaryUser user;
        EXPECT_EQ(*DosToHost(dos), c / "Out/REPORT.TXT");
    }
    EXPECT_EQ(*DosToHost(dos), c / "Out/rePort.txt");
}

TEST(DosPath, DriveNumbers) {
    EXPECT_EQ(DriveNumber('A'), 1);
    EXPECT_EQ(DriveNumber('c'), 3);
    EXPECT_EQ(DriveNumber('Z'), 26);
    EXPECT_EQ(DriveNumber('1'), 0);
    EXPECT_EQ(DriveLetter(1), 'A');
    EXPECT_EQ(DriveLetter(26), 'Z');
    EXPECT_EQ(DriveLetter(0), 0);
    EXPECT_EQ(DriveLetter(27), 0);
}

// A path the program met (a list line) is acted on with every name taken as given, so that
// a delete, a view or a preview never reaches a case neighbour; a path the user typed for
// writing finds its folders as DOS does and takes only the last name exactly.
TEST(DosPath, ExactNamesForListedPathsAndForWrites) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "Pictures/photo.gif", "twin");
    testsupport::WriteFile(c / "Pictures/PHOTO.GIF", "listed");
    testsupport::WriteFile(c / "Pictures/only.gif", "x");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    struct Case {
        const char* dos;
        std::string exact;    // DosToHostExactName
        std::string writing;  // DosToHostForWriting
        std::string found;    // DosToHost, for comparison
    } cases[] = {
        {"C:\\Pictures\\PHOTO.GIF", c / "Pictures/PHOTO.GIF", c / "Pictures/PHOTO.GIF", c / "Pictures/PHOTO.GIF"},
        {"C:\\PICTURES\\PHOTO.GIF", c / "PICTURES/PHOTO.GIF", c / "Pictures/PHOTO.GIF", c / "Pictures/PHOTO.GIF"},
        {"C:\\Pictures\\ONLY.GIF", c / "Pictures/ONLY.GIF", c / "Pictures/ONLY.GIF", c / "Pictures/only.gif"},
        {"C:\\pictures\\..\\Pictures\\Photo.Gif", c / "Pictures/Photo.Gif", c / "Pictures/Photo.Gif",
         c / "Pictures/PHOTO.GIF"},
        {"C:\\NEW\\X.LOG", c / "NEW/X.LOG", c / "NEW/X.LOG", c / "NEW/X.LOG"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(DosToHostExactName(k.dos).value_or("none"), k.exact) << k.dos;
        EXPECT_EQ(DosToHostForWriting(k.dos).value_or("none"), k.writing) << k.dos;
        EXPECT_EQ(DosToHost(k.dos).value_or("none"), k.found) << k.dos;
    }
    for (const char* none : {"C:\\", "Q:\\X"}) {  // a root is no file; Q: is not mapped
        EXPECT_FALSE(DosToHostExactName(none).has_value()) << none;
        EXPECT_FALSE(DosToHostForWriting(none).has_value()) << none;
    }
}

// A listed file whose folder was renamed away, with a case neighbour of that folder holding
// a file of the same name: the delete refuses and the neighbour's file survives.
TEST(DosPath, DeleteOfAListedFileNeverReachesTheCaseNeighbourOfItsFolder) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "PICS/A.GIF", "listed");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    ASSERT_EQ(rename((c / "PICS").c_str(), (c / "MOVED").c_str()), 0);
    testsupport::WriteFile(c / "pics/A.GIF", "neighbour");
    EXPECT_FALSE(DeleteFile("C:\\PICS\\A.GIF"));
    EXPECT_EQ(testsupport::ReadFile(c / "pics/A.GIF"), "neighbour");
    EXPECT_TRUE(DeleteFile("C:\\pics\\A.GIF"));  // its own name reaches it
}

// With Z: named elsewhere, a folder can lie on no drive: the platform says so rather than
// passing it off as a drive's root.
TEST(DosPath, AWorkingFolderOnNoDrive) {
    testsupport::TTempDir c, z, outside;
    testsupport::TDriveMapping map({Drive('C', c.Path()), Drive('Z', z.Path())});
    {
        testsupport::TWorkingDir wd(c.Path());
        EXPECT_TRUE(CurrentDirOnDrive());
        EXPECT_EQ(GetCurrentDir(), "C:\\");
    }
    testsupport::TWorkingDir wd(outside.Path());
    EXPECT_FALSE(CurrentDirOnDrive());
    EXPECT_EQ(CurrentHostDir(), outside.Path());
    EXPECT_EQ(HostToDos(outside.Path()), "");
}
