// The extension test, the summary line and the walk over real folders mapped as drives,
// with one thread and with many.
// CTest label: threads
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "platform/core/DriveWalk.h"
#include "platform/core/TestHooks.h"
#include "TestSupport.h"

using namespace Morvenic;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

std::vector<std::string> Lines(const TResultList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Line(i));
    return out;
}

struct Outcome {
    std::vector<std::string> lines;  // in list order
    uint32_t count = 0;
    uint64_t unread = 0, leftOut = 0;
    std::vector<std::string> skipped;  // paths
    bool operator==(const Outcome&) const = default;
};

// Searches `path` (drive C: by default) with `threads` workers, as the window does, into a
// sorted list.
Outcome Search(int threads, const std::string& path = "C:\\") {
    TResultList list;
    list.SetSorted(true);
    TSearch search(path, {}, threads);
    search.Start();
    search.Wait();
    list.BeginUpdate();
    search.Drain(list);
    list.EndUpdate();
    EXPECT_TRUE(search.Finished());
    EXPECT_FALSE(search.Stopped());
    Outcome o{Lines(list), search.Count(), search.UnreadFolders(), search.NamesLeftOut(), {}};
    for (const auto& s : search.Skipped()) o.skipped.push_back(s.Path);
    return o;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

bool InListOrder(const std::vector<std::string>& v) {
    return std::is_sorted(v.begin(), v.end(),
                          [](const std::string& a, const std::string& b) { return CompareResultLines(a, b) < 0; });
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Sets the walk's test hook for the scope.
struct Hook {
    explicit Hook(std::function<void(const std::string&)> f) { platform::testhooks::SetDriveWalkHook(std::move(f)); }
    ~Hook() { platform::testhooks::SetDriveWalkHook({}); }
};

void Touch(int dirFd, const char* name) {
    int f = openat(dirFd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0) << name;
    close(f);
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
    EXPECT_EQ(StoppedSummaryLine(1234, "C:\\", "mydisk"),
              "1234 Possible Image Files Found on C:\\ [MYDISK] Drive. Search stopped.");
}

TEST(SearchDirectory, ListsImagesInEveryFolderSortedAndReturnsTheCount) {
    TTempDir root;
    WriteFile(root / "PHOTO.GIF", "x");
    WriteFile(root / "PHOTO.PGM", "x");
    WriteFile(root / "README.TXT", "x");
    WriteFile(root / "photo.gif", "x");               // lower case: fails
    WriteFile(root / "SLIDES.GIF/INNER.BMP", "x");    // a folder with an image name: entered
    WriteFile(root / ".hidden/SECRET.TIF", "x");       // a hidden folder: entered
    WriteFile(root / "PICS/.PCX", "x");                // a hidden file: listed
    WriteFile(root / "PICS/a/b/c/DEEP.JPG", "x");
    WriteFile(root / "PICS/TWO.GIF.BAK", "x");         // the first dot counts
    TDriveMapping map({Drive('C', root.Path())});

    const std::vector<std::string> want = {
        "C:\\.hidden\\SECRET.TIF", "C:\\PHOTO.GIF",       "C:\\PHOTO.PGM",
        "C:\\PICS\\.PCX",     "C:\\PICS\\a\\b\\c\\DEEP.JPG", "C:\\PICS\\TWO.GIF.BAK",
        "C:\\SLIDES.GIF\\INNER.BMP",
    };
    for (int threads : {1, 4}) {
        TResultList list;
        list.SetSorted(true);
        EXPECT_EQ(SearchDirectory("C:\\", list, {}, threads), 7u) << threads;
        EXPECT_EQ(Lines(list), want) << threads;
    }
    // A folder below the root: its lines start with the path given.
    TResultList sub;
    sub.SetSorted(true);
    EXPECT_EQ(SearchDirectory("C:\\PICS\\", sub), 3u);
    EXPECT_EQ(Lines(sub), (std::vector<std::string>{"C:\\PICS\\.PCX", "C:\\PICS\\a\\b\\c\\DEEP.JPG",
                                                     "C:\\PICS\\TWO.GIF.BAK"}));
}

TEST(SearchDirectory, HostileTreeGivesTheSameListForOneAndManyThreads) {
    TTempDir root, outside;
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
    // Enough folders for every thread to have work.
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 15; ++j) {
            std::string dir = root / ("D" + std::to_string(i) + "/S" + std::to_string(j));
            WriteFile(dir + "/F.GIF", "");
            WriteFile(dir + "/f.gif", "");
            WriteFile(dir + "/G.TXT", "");
        }
    // Bytes that are not UTF-8, in a file name and in a folder name.
    WriteFile(root / "CAF\xc9.GIF", "");
    WriteFile(root / "\xff\xfe DIR/X.BMP", "");
    // Names a list line cannot carry: left out, and folders so named not entered.
    WriteFile(root / "TWO\nLINES.GIF", "");
    WriteFile(root / "CR\rNAME.GIF", "");
    WriteFile(root / "Z\x1a.GIF", "");
    WriteFile(root / "BACK\\SLASH.GIF", "");
    WriteFile(root / "NEW\nLINE/IN.GIF", "");
    WriteFile(root / "A\\B/IN.GIF", "");
    WriteFile(root / "NOT\nIMAGE.TXT", "");  // would not be listed anyway: not counted
    // Names of 255 bytes, the most a host name holds.
    const std::string longFile = std::string(251, 'N') + ".GIF", longDir(255, 'L');
    WriteFile(root / longFile, "");
    WriteFile(root / (longDir + "/L.PCX"), "");
    // Deep nesting.
    std::string deep = root / "DEEP", deepDos = "C:\\DEEP";
    for (int i = 0; i < 200; ++i) {
        deep += "/D";
        deepDos += "\\D";
    }
    WriteFile(deep + "/BOTTOM.TGA", "");
    // Links are never followed; one that is not a folder is tested by its name.
    std::filesystem::create_directory_symlink(outside.Path(), root / "OUTLINK");
    WriteFile(outside / "OUT.GIF", "");
    std::filesystem::create_directory_symlink(root.Path(), root / "D0/LOOP");
    std::filesystem::create_symlink(root / "CAF\xc9.GIF", root / "LINK.GIF");
    std::filesystem::create_symlink(root / "nothing", root / "DANGLING.TIF");
    std::filesystem::create_directory_symlink(root / "D1", root / "LDIR.GIF");
    // FIFOs are tested by name, never opened.
    ASSERT_EQ(mkfifo((root / "PIPE.GIF").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((root / "PIPE.TXT").c_str(), 0644), 0);
    // A folder that cannot be opened, and one that can be listed but not entered.
    WriteFile(root / "LOCKED/B.GIF", "");
    WriteFile(root / "NOEXEC/IN.GIF", "");
    WriteFile(root / "NOEXEC/SUB/C.GIF", "");
    ASSERT_EQ(chmod((root / "LOCKED").c_str(), 0), 0);
    ASSERT_EQ(chmod((root / "NOEXEC").c_str(), 0644), 0);
    TDriveMapping map({Drive('C', root.Path())});

    // Root reads every folder: the walk checks access as an ordinary user would (its worker
    // threads take on the identity of the thread that starts them).
    testsupport::TAsOrdinaryUser user;
    const int descriptors = OpenDescriptors();
    Outcome one = Search(1);
    EXPECT_EQ(OpenDescriptors(), descriptors);  // none kept open
    for (int threads : {3, 16}) {
        Outcome many = Search(threads);
        EXPECT_EQ(many, one) << threads << " threads";
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
    // The same where the kernel has no openat2 and the mount id is compared instead.
    platform::testhooks::SetDriveWalkWithoutOpenat2(true);
    Outcome compared = Search(3);
    platform::testhooks::SetDriveWalkWithoutOpenat2(false);
    EXPECT_EQ(compared, one);

    EXPECT_EQ(one.count, 300u + 10u);
    EXPECT_EQ(one.lines.size(), one.count);
    EXPECT_TRUE(InListOrder(one.lines));
    for (const std::string& l : {std::string("C:\\CAF\xc9.GIF"), std::string("C:\\\xff\xfe DIR\\X.BMP"),
                                 "C:\\" + longFile, "C:\\" + longDir + "\\L.PCX", deepDos + "\\BOTTOM.TGA",
                                 std::string("C:\\LINK.GIF"), std::string("C:\\DANGLING.TIF"),
                                 std::string("C:\\LDIR.GIF"), std::string("C:\\PIPE.GIF"),
                                 std::string("C:\\NOEXEC\\IN.GIF"), std::string("C:\\D19\\S14\\F.GIF")})
        EXPECT_TRUE(Contains(one.lines, l)) << l;
    for (const std::string& l : one.lines) {
        EXPECT_EQ(l.find_first_of("\r\n\x1a"), std::string::npos) << l;
        EXPECT_EQ(l.find("OUT.GIF"), std::string::npos) << l;
        EXPECT_EQ(l.find("LOOP"), std::string::npos) << l;
        EXPECT_EQ(l.find("LOCKED"), std::string::npos) << l;
    }
    EXPECT_EQ(one.unread, 2u);
    EXPECT_EQ(one.leftOut, 6u);
    EXPECT_EQ(one.skipped, (std::vector<std::string>{"C:\\A\\B", "C:\\BACK\\SLASH.GIF", "C:\\CR\rNAME.GIF",
                                                      "C:\\LOCKED\\", "C:\\NEW\nLINE", "C:\\NOEXEC\\SUB\\",
                                                      "C:\\TWO\nLINES.GIF", "C:\\Z\x1a.GIF"}));
}

TEST(SearchDirectory, UnreadableFoldersAreCountedAndNamed) {
    TTempDir root;
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
    WriteFile(root / "OPEN/A.GIF", "");
    WriteFile(root / "LOCKED/B.GIF", "");
    WriteFile(root / "LOCKED/SUB/C.GIF", "");
    ASSERT_EQ(chmod((root / "LOCKED").c_str(), 0), 0);
    TDriveMapping map({Drive('C', root.Path())});
    testsupport::TAsOrdinaryUser user;
    TSearch search("C:\\", {}, 2);
    search.Start();
    search.Wait();
    TResultList list;
    search.Drain(list);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"C:\\OPEN\\A.GIF"});
    EXPECT_EQ(search.UnreadFolders(), 1u);
    EXPECT_EQ(search.NamesLeftOut(), 0u);
    std::vector<platform::TWalkSkip> skipped = search.Skipped();
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].What, platform::TWalkSkip::Kind::Folder);
    EXPECT_EQ(skipped[0].Path, "C:\\LOCKED\\");
    EXPECT_EQ(skipped[0].Error, EACCES);
}

TEST(SearchDirectory, MissingDriveOrFolderListsNothingAndSaysSo) {
    TTempDir root;
    TDriveMapping map({Drive('C', root / "gone")});
    for (const char* path : {"C:\\", "Q:\\"}) {  // a drive whose folder is gone; a letter no drive has
        Outcome o = Search(2, path);
        EXPECT_TRUE(o.lines.empty()) << path;
        EXPECT_EQ(o.count, 0u);
        EXPECT_EQ(o.unread, 1u) << path;
    }
}

TEST(SearchDirectory, FolderWithMoreThanFiveHundredSubfoldersIsSearchedWhole) {
    TTempDir root;
    for (int i = 0; i < 620; ++i) WriteFile(root / ("D" + std::to_string(i) + "/P.GIF"), "");
    TDriveMapping map({Drive('C', root.Path())});
    Outcome o = Search(4);
    EXPECT_EQ(o.lines.size(), 620u);
    EXPECT_EQ(o.count, 620u);
    EXPECT_TRUE(Contains(o.lines, "C:\\D619\\P.GIF"));
}

TEST(SearchDirectory, FolderOfOneHundredThousandFiles) {
    // Many 64 KiB reads of one folder.
    TTempDir root;
    std::string dir = root / "BIG";
    testsupport::MakeDirs(dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 100000; ++i) Touch(fd, ("F" + std::to_string(i) + (i % 10 == 0 ? ".GIF" : ".DAT")).c_str());
    ::close(fd);
    TDriveMapping map({Drive('C', root.Path())});
    Outcome o = Search(4);
    ASSERT_EQ(o.lines.size(), 10000u);
    EXPECT_EQ(o.count, 10000u);
    EXPECT_TRUE(InListOrder(o.lines));
}

TEST(SearchDirectory, FileNestedDeeperThanThePathLimitIsFound) {
    // 2100 levels of one-letter folders: the host path passes the system's limit of 4096
    // bytes near the bottom; the walk, opening each folder from its parent, goes on below.
    TTempDir root;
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
        if (i == 999) Touch(fd, "MID.GIF");
    }
    Touch(fd, "END.GIF");
    ::close(fd);
    ASSERT_GT(root.Path().size() + 2 * 2100, static_cast<size_t>(PATH_MAX));
    TDriveMapping map({Drive('C', root.Path())});
    std::string mid = "C:";
    for (int i = 0; i < 1000; ++i) mid += "\\D";
    for (int threads : {1, 4}) {
        Outcome o = Search(threads);
        // "\\D" sorts before "\\M": the deeper line first. Compared whole, never printed.
        EXPECT_TRUE(o.lines == (std::vector<std::string>{dos + "\\END.GIF", mid + "\\MID.GIF"})) << threads;
        EXPECT_EQ(o.unread, 0u);
    }
}

TEST(SearchDirectory, FewDescriptorsGiveTheSameList) {
    // Under a low descriptor limit the walk keeps few folders open and reopens a parent step
    // by step from the root when it must: a deep spine of folders, each with three leaves
    // besides the next level, forces that.
    TTempDir root;
    std::string spine = root.Path(), spineDos = "C:";
    for (int i = 0; i < 60; ++i) {
        // Names of their own at each level, so that their order in the folder varies.
        const std::string n = std::to_string(i);
        for (const char* leaf : {"A", "B", "C"}) WriteFile(spine + "/" + leaf + n + "/P.GIF", "");
        spine += "/S" + n;
        spineDos += "\\S" + n;
    }
    WriteFile(spine + "/LAST.GIF", "");
    TDriveMapping map({Drive('C', root.Path())});
    Outcome plenty = Search(4);
    EXPECT_EQ(plenty.count, 60u * 3 + 1);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int descriptors = OpenDescriptors();
    Outcome one = Search(1), many = Search(4);  // one thread goes down the spine first
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(one, plenty);
    EXPECT_EQ(many, plenty);
    Outcome few = one;
    EXPECT_TRUE(Contains(few.lines, spineDos + "\\LAST.GIF"));
}

TEST(SearchDirectory, FolderSwappedForALinkDuringTheWalkIsNotEntered) {
    // The walk has read the root and is about to enter B: B is moved away and a link to a
    // folder outside the drive put in its place, as "mv B B.orig; ln -s /outside B" would.
    TTempDir root, outside;
    WriteFile(root / "A.GIF", "");
    WriteFile(root / "B/IN.GIF", "");
    WriteFile(outside / "OUT.GIF", "");
    TDriveMapping map({Drive('C', root.Path())});
    for (int threads : {1, 4}) {
        Hook hook([&](const std::string& dos) {
            if (dos != "C:\\B\\") return;
            std::filesystem::rename(root / "B", root / "B.orig");
            std::filesystem::create_directory_symlink(outside.Path(), root / "B");
        });
        Outcome o = Search(threads);
        EXPECT_EQ(o.lines, std::vector<std::string>{"C:\\A.GIF"}) << threads;
        EXPECT_EQ(o.skipped, std::vector<std::string>{"C:\\B\\"});  // gone from where it was
        std::filesystem::remove(root / "B");
        std::filesystem::rename(root / "B.orig", root / "B");
    }
}

TEST(SearchDirectory, MountsInsideTheDriveAreNotEntered) {
    // A bind mount of a folder of the drive and a file system of its own, both below the
    // root: each is another volume, passed over without being counted as unread.
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting needs root";
    TTempDir root;
    WriteFile(root / "REAL/R.GIF", "");
    testsupport::MakeDirs(root / "BIND");
    if (mount((root / "REAL").c_str(), (root / "BIND").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount refused: " << std::strerror(errno);
    bool tmpfs = testsupport::MountTmpfs(root / "TMP", 1 << 20);
    if (tmpfs) WriteFile(root / "TMP/T.GIF", "");
    TDriveMapping map({Drive('C', root.Path())});
    ASSERT_TRUE(std::filesystem::exists(root / "BIND/R.GIF"));
    Outcome one = Search(1), many = Search(4);
    // The same where the kernel has no openat2 and the mount id is compared instead.
    platform::testhooks::SetDriveWalkWithoutOpenat2(true);
    Outcome compared = Search(4);
    platform::testhooks::SetDriveWalkWithoutOpenat2(false);
    testsupport::Unmount(root / "BIND");
    if (tmpfs) testsupport::Unmount(root / "TMP");
    EXPECT_EQ(one.lines, std::vector<std::string>{"C:\\REAL\\R.GIF"});
    EXPECT_EQ(one.unread, 0u);
    EXPECT_EQ(many, one);
    EXPECT_EQ(compared, one);
}

// Batches as walk workers hand them over (sorted, or as they are after an abandoned walk),
// mixed with lines added one at a time and views shown meanwhile, end in the order one sort
// of every line gives: few lines merged on one thread, many cut into slices merged on
// several.
TEST(SearchMerge, ManyBatchesFromManyWorkersMergeToTheOrderOfOneSort) {
    struct Case {
        const char* label;
        size_t lines;
        bool showMeanwhile;  // ShowWaiting between batches, as the window does
    };
    const Case cases[] = {
        {"few lines", 3000, false},
        {"few lines shown as they come", 3000, true},
        {"many lines (merged on threads)", 200000, false},
        {"many lines shown as they come", 200000, true},
    };
    for (const Case& c : cases) {
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        // Folders of every worker's share, names that differ only in case or in bytes past
        // ASCII, digits before letters: the ties the order breaks by bytes.
        std::vector<std::string> all;
        for (size_t i = 0; i < c.lines; ++i) {
            const unsigned v = next();
            std::string line = "C:\\W" + std::to_string(v % 16) + "\\D" + std::to_string((v >> 4) % 97) + "\\";
            line += (v & 1) ? "photo" : "PHOTO";
            line += std::to_string(i / 2);
            line += (v & 2) ? ".gif" : "\xc9.GIF";
            all.push_back(line);
        }
        std::vector<std::string> want = all;
        std::sort(want.begin(), want.end(), ResultLineLess);

        TResultList list;
        list.SetSorted(true);
        list.BeginUpdate();
        size_t at = 0, batches = 0;
        while (at < all.size()) {
            const size_t n = std::min<size_t>(all.size() - at, 1 + next() % (c.lines / 20));
            if (next() % 8 == 0) {
                for (size_t i = 0; i < n; ++i) list.Add(all[at + i]);
            } else {
                platform::TWalkBatch b;
                for (size_t i = 0; i < n; ++i) b.Add(all[at + i], {});
                if (next() % 5 != 0) b.Sort(ResultLineLess);
                list.Adopt(std::move(b));
                ++batches;
            }
            at += n;
            if (c.showMeanwhile && next() % 3 == 0) list.ShowWaiting();
        }
        EXPECT_EQ(list.Count(), static_cast<int>(all.size())) << c.label;
        list.EndUpdate();
        EXPECT_GT(batches, 1u) << c.label;
        EXPECT_EQ(Lines(list), want) << c.label;
    }
}

// The walk's workers sort what they hand over, in the list's order: every batch a command
// line takes while the walk runs (asking for nothing) is sorted, and all of them together
// are the lines of one thread's walk.
TEST(SearchMerge, WorkersHandOverSortedBatchesWhileTheWalkRuns) {
    TTempDir root;
    for (int i = 0; i < 80; ++i)
        for (int j = 0; j < 12; ++j) WriteFile(root / ("D" + std::to_string(i) + "/F" + std::to_string(j) + ".gif"), "");
    TDriveMapping map({Drive('C', root.Path())});
    auto walk = [](int threads, bool slow, size_t* midWalk) {
        platform::TDriveWalk::Options o;
        o.Threads = threads;
        o.Less = ResultLineLess;
        // A pause per folder, so that batches are taken while the walk runs.
        Hook hook([slow](const std::string&) {
            if (slow) usleep(2000);
        });
        platform::TDriveWalk w("C:\\", o);
        w.Start();
        std::vector<std::string> lines;
        // The workers are asked for their lines once, when some folders are done: each then
        // sorts and hands them over after its next folder. (A worker asked twice before its
        // next folder hands them over unsorted, as one held up in a read does.)
        bool asked = false;
        for (bool over = false; !over;) {
            over = w.Finished();
            const bool ask = !asked && w.Progress().Folders >= 8;
            asked = asked || ask;
            for (const platform::TWalkBatch& b : w.TakeBatches(ask)) {
                EXPECT_TRUE(b.Sorted());
                std::vector<std::string> got;
                for (size_t i = 0; i < b.Count(); ++i) got.emplace_back(b.Line(i));
                EXPECT_TRUE(InListOrder(got));
                lines.insert(lines.end(), got.begin(), got.end());
                if (!over) ++*midWalk;
            }
            if (!over) usleep(slow ? 1000 : 200);
        }
        w.Wait();
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    size_t one = 0, many = 0;
    const std::vector<std::string> want = walk(1, false, &one);
    EXPECT_EQ(want.size(), 960u);
    EXPECT_EQ(walk(8, true, &many), want);
    EXPECT_GT(many, 0u);  // taken while the walk ran, not only at its end
}
