// The extension test, the summary line and the walk over real folders mapped as drives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "finder/core/Globals.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "TestSupport.h"

using namespace Morvenic;
using testsupport::Drive;
using testsupport::DriveMapping;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::vector<std::string> Lines(const TResultList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Line(i));
    return out;
}

// Walks drive C: as the search does, into a sorted list.
std::vector<std::string> Walk(TResultList& list) {
    list.SetSorted(true);
    ImageCount = 0;
    list.BeginUpdate();
    SearchDirectory("C:\\", list);
    list.EndUpdate();
    return Lines(list);
}

}  // namespace

TEST(ExtensionTest, PackedStringCases) {
    struct Case {
        const char* name;
        bool passes;
    } cases[] = {
        {"PHOTO.GIF", true},   {"PHOTO.PGM", true},  {"PHOTO.ACU", true},   {"PHOTO.RLE", true},
        {"PHOTO.JPG", true},   {"PHOTO.GI", false},  {"PHOTO.JPEG", false}, {"PHOTO", false},
        {"PHOTO.XYZ", false},  {"photo.gif", false}, {"PHOTO.Gif", false},  {"PHOTO.", false},
        {".GIF", true},        {"A.GIF.TXT", true},  {"A.TXT.GIF", false},  {"A.GIFF", true},
        {"A.EJP", false},      {"A.LER", false},     {"A. GI", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PassesExtensionTest(c.name), c.passes) << c.name;
}

TEST(ExtensionTest, ExactlyThirtySevenExtensionsPass) {
    // Every three-letter window of the packed string passes, and nothing else does.
    std::string packed = ImageExtensions;
    ASSERT_EQ(packed.size(), 39u);
    std::vector<std::string> passing;
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b)
            for (char c = 'A'; c <= 'Z'; ++c) {
                std::string ext{a, b, c};
                if (PassesExtensionTest("X." + ext)) passing.push_back(ext);
            }
    EXPECT_EQ(passing.size(), 37u);
    for (const char* straddling : {"PGM", "GMP", "PGW", "GWP", "PGI", "GIM", "MGP", "GPC",
                                   "CXG", "XGI", "IFT", "FTI", "IFP", "FPI", "ICT", "CTG",
                                   "GAC", "ACU", "UTB", "TBM", "MPL", "PLB", "BMR", "MRL"})
        EXPECT_NE(std::find(passing.begin(), passing.end(), straddling), passing.end()) << straddling;
}

TEST(SummaryLine, Forms) {
    EXPECT_EQ(SummaryLine(12, "C:\\", "MYDISK"), "12 Possible Image Files Found on C:\\ [MYDISK] Drive.");
    EXPECT_EQ(SummaryLine(3, "A:\\", ""), "3 Possible Image Files Found on A:\\ [] Drive.");
    // The label is upper-cased (a to z only) and keeps the dot after its eighth character.
    EXPECT_EQ(SummaryLine(1, "D:\\", "holiday.pics"), "1 Possible Image Files Found on D:\\ [HOLIDAY.PICS] Drive.");
    EXPECT_EQ(SummaryLine(70000, "Z:\\", "\xc3\xa9t\xc3\xa9"), "70000 Possible Image Files Found on Z:\\ [\xc3\xa9T\xc3\xa9] Drive.");
}

TEST(SearchDirectory, ListsImagesInEveryFolderSortedAndCounts) {
    TempDir root;
    WriteFile(root / "PHOTO.GIF", "x");
    WriteFile(root / "PHOTO.PGM", "x");
    WriteFile(root / "README.TXT", "x");
    WriteFile(root / "photo.gif", "x");               // lower case: fails
    WriteFile(root / "SLIDES.GIF/INNER.BMP", "x");    // a folder with an image name: entered
    WriteFile(root / ".hidden/SECRET.TIF", "x");       // a hidden folder: entered
    WriteFile(root / "PICS/.PCX", "x");                // a hidden file: listed
    WriteFile(root / "PICS/a/b/c/DEEP.JPG", "x");
    WriteFile(root / "PICS/TWO.GIF.BAK", "x");         // the first dot counts
    DriveMapping map({Drive('C', root.Path())});

    TResultList list;
    std::vector<std::string> lines = Walk(list);
    std::vector<std::string> want = {
        "C:\\.hidden\\SECRET.TIF", "C:\\PHOTO.GIF",       "C:\\PHOTO.PGM",
        "C:\\PICS\\.PCX",     "C:\\PICS\\a\\b\\c\\DEEP.JPG", "C:\\PICS\\TWO.GIF.BAK",
        "C:\\SLIDES.GIF\\INNER.BMP",
    };
    EXPECT_EQ(lines, want);
    EXPECT_EQ(ImageCount, 7u);
}

TEST(SearchDirectory, OddEntriesAreHandledWhole) {
    TempDir root;
    // Names with spaces, a newline and bytes that are not UTF-8 are kept byte for byte.
    const std::string latin1 = "CAF\xc9.GIF";
    WriteFile(root / "MY PHOTO.GIF", "x");
    WriteFile(root / "TWO\nLINES.GIF", "x");
    WriteFile(root / latin1, "x");
    // A FIFO with an image name is a system entry: tested by name, listed, never opened.
    ASSERT_EQ(mkfifo((root / "PIPE.GIF").c_str(), 0644), 0);
    // A link loop and a link to a folder outside: neither is entered.
    testsupport::MakeDirs(root / "LOOP");
    std::filesystem::create_directory_symlink(root.Path(), root / "LOOP/BACK");
    TempDir outside;
    WriteFile(outside / "OUT.GIF", "x");
    std::filesystem::create_directory_symlink(outside.Path(), root / "LINK");
    // A path beyond 255 characters is listed whole, never cut into another name.
    std::string deep = root.Path(), dos = "C:";
    for (int i = 0; i < 12; ++i) {
        std::string part = "FOLDER_NUMBER_" + std::to_string(i) + std::string(10, 'X');
        deep += "/" + part;
        dos += "\\" + part;
    }
    WriteFile(deep + "/LONG.GIF", "x");
    dos += "\\LONG.GIF";
    ASSERT_GT(dos.size(), 255u);
    DriveMapping map({Drive('C', root.Path())});

    TResultList list;
    std::vector<std::string> lines = Walk(list);
    std::vector<std::string> want = {"C:\\" + latin1, dos, "C:\\MY PHOTO.GIF", "C:\\PIPE.GIF",
                                     "C:\\TWO\nLINES.GIF"};
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
        return CompareResultLines(a, b) < 0;
    });
    EXPECT_EQ(lines, want);
    EXPECT_EQ(ImageCount, 5u);
}

TEST(SearchDirectory, FolderWithMoreThanFiveHundredSubfoldersIsSearchedWhole) {
    TempDir root;
    for (int i = 0; i < 620; ++i) WriteFile(root / ("D" + std::to_string(i) + "/P.GIF"), "");
    DriveMapping map({Drive('C', root.Path())});
    TResultList list;
    std::vector<std::string> lines = Walk(list);
    EXPECT_EQ(lines.size(), 620u);
    EXPECT_EQ(ImageCount, 620u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C:\\D619\\P.GIF"), lines.end());
}

TEST(SearchDirectory, FolderOfOneHundredThousandFiles) {
    TempDir root;
    std::string dir = root / "BIG";
    testsupport::MakeDirs(dir);
    for (int i = 0; i < 100000; ++i) {
        std::string name = dir + "/F" + std::to_string(i) + (i % 10 == 0 ? ".GIF" : ".DAT");
        int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    DriveMapping map({Drive('C', root.Path())});
    TResultList list;
    std::vector<std::string> lines = Walk(list);
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(ImageCount, 10000u);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return CompareResultLines(a, b) < 0;
    }));
}

TEST(SearchDirectory, MissingDriveOrFolderListsNothing) {
    TempDir root;
    DriveMapping map({Drive('C', root / "gone")});
    TResultList list;
    EXPECT_TRUE(Walk(list).empty());
    ImageCount = 0;
    SearchDirectory("Q:\\", list);  // a letter no drive has
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ImageCount, 0u);
}

TEST(SearchDirectory, UnreadableFolderIsPassedOver) {
    TempDir root;
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
    WriteFile(root / "OPEN/A.GIF", "");
    WriteFile(root / "LOCKED/B.GIF", "");
    WriteFile(root / "LOCKED/SUB/C.GIF", "");
    ASSERT_EQ(chmod((root / "OPEN").c_str(), 0755), 0);
    ASSERT_EQ(chmod((root / "LOCKED").c_str(), 0), 0);
    DriveMapping map({Drive('C', root.Path())});
    // Root reads every folder; the walk then checks access as an ordinary user would.
    int savedFsuid = -1;
    if (geteuid() == 0) savedFsuid = setfsuid(65534);
    TResultList list;
    std::vector<std::string> lines = Walk(list);
    if (savedFsuid >= 0) setfsuid(static_cast<uid_t>(savedFsuid));
    EXPECT_EQ(lines, std::vector<std::string>{"C:\\OPEN\\A.GIF"});
    EXPECT_EQ(ImageCount, 1u);
}

TEST(SearchDirectory, VeryDeepFoldersEndWithoutCrashing) {
    // 2100 levels of one-letter folders: the host path passes the system's limit of 4096
    // bytes near the bottom; the walk lists what it can reach and ends.
    TempDir root;
    int fd = ::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string dos = "C:";
    for (int i = 0; i < 2100; ++i) {
        ASSERT_EQ(mkdirat(fd, "D", 0755), 0);
        int sub = openat(fd, "D", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
        dos += "\\D";
        if (i == 999) {
            int f = openat(fd, "MID.GIF", O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(f, 0);
            ::close(f);
        }
    }
    int f = openat(fd, "END.GIF", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(f, 0);
    ::close(f);
    ::close(fd);
    DriveMapping map({Drive('C', root.Path())});
    TResultList list;
    std::vector<std::string> lines = Walk(list);
    ASSERT_FALSE(lines.empty());
    std::string mid = "C:";
    for (int i = 0; i < 1000; ++i) mid += "\\D";
    EXPECT_EQ(lines[0], mid + "\\MID.GIF");  // a 2000-character line, whole
}
