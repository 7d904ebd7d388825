// The duplicate window's rules without a window: the keep rules of "Select All But One" on
// the groups of a real run, a similar group keeping its largest picture whatever the rule,
// what may go to the Trash once the files are looked at again (a file rewritten in place with
// its size and times kept), the question for many files, and the count line as groups go.
// CTest label: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "finder/core/DupSelection.h"
#include "TestSupport.h"

using namespace Morvenic;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

std::string Bytes(size_t n, unsigned seed) { return testsupport::RandomBytes(n, seed); }

class DupSelection : public ::testing::Test {
protected:
    TTempDir dir;
    testsupport::TDriveMapping drives{{testsupport::Drive('C', dir.Path())}};
    std::string File(const std::string& rel, const std::string& content, time_t mtime) {
        WriteFile(dir / rel, content);
        EXPECT_TRUE(testsupport::SetMTime(dir / rel, mtime));
        std::string line = "C:\\" + rel;
        std::replace(line.begin(), line.end(), '/', '\\');
        return line;
    }
    std::vector<std::string> Lines(const TDupSelection& s, const std::vector<size_t>& files) {
        std::vector<std::string> out;
        for (size_t i : files) out.push_back(s.Outcome().Files[i].Line);
        std::sort(out.begin(), out.end());
        return out;
    }
    size_t Index(const TDupSelection& s, const std::string& line) {
        for (size_t i = 0; i < s.Outcome().Files.size(); ++i)
            if (s.Outcome().Files[i].Line == line) return i;
        ADD_FAILURE() << line;
        return 0;
    }
};

// A similar group as a run makes it: the files are real, their pixel counts given.
TDupGroup Similar(std::vector<size_t> files) {
    TDupGroup g;
    g.Files = std::move(files);
    g.Identical = false;
    return g;
}

}  // namespace

TEST_F(DupSelection, TheKeepRulesOfIdenticalGroups) {
    const std::string a = Bytes(9000, 1);
    const std::vector<std::string> lines = {File("NEW.GIF", a, 3000), File("OLD/A.GIF", a, 1000),
                                            File("MID/A.GIF", a, 2000), File("MID/SUB/A.GIF", a, 500)};
    const TDupOutcome o = FindDuplicates(lines);
    ASSERT_EQ(o.Groups.size(), 1u);
    struct Case {
        TKeepRule rule;
        std::string folder;
        std::vector<std::string> checked;
    };
    const Case cases[] = {
        {TKeepRule::Oldest, "", {"C:\\MID\\A.GIF", "C:\\NEW.GIF", "C:\\OLD\\A.GIF"}},
        {TKeepRule::Newest, "", {"C:\\MID\\A.GIF", "C:\\MID\\SUB\\A.GIF", "C:\\OLD\\A.GIF"}},
        // In the folder itself, not below it.
        {TKeepRule::InFolder, "C:\\MID\\", {"C:\\MID\\SUB\\A.GIF", "C:\\NEW.GIF", "C:\\OLD\\A.GIF"}},
        {TKeepRule::InFolder, "C:\\NONE\\", {}},
        // Pixel sizes not known (not pictures): nothing is guessed.
        {TKeepRule::LargestPicture, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rule));
        TDupSelection s(o);
        for (size_t i = 0; i < o.Files.size(); ++i) s.SetChecked(i, true);  // every tick is redone
        s.SelectAllButOne(c.rule, c.folder);
        EXPECT_EQ(Lines(s, s.CheckedFiles()), c.checked);
    }
}

// Whatever rule was used for identical files, a similar group keeps the picture with the most
// pixels, then the oldest; one whose sizes are not all known is left alone.
TEST_F(DupSelection, ASimilarGroupKeepsItsLargestPictureThenItsOldest) {
    const std::vector<std::string> lines = {File("BIG.JPG", Bytes(5000, 2), 3000), File("THUMB.JPG", Bytes(900, 3), 1000),
                                            File("BIGOLD.JPG", Bytes(5100, 4), 2000), File("X1.GIF", Bytes(10, 5), 10),
                                            File("X2.GIF", Bytes(11, 6), 10), File("X3.GIF", Bytes(12, 7), 10)};
    TDupOutcome o = FindDuplicates(lines);
    ASSERT_EQ(o.Files.size(), 6u);
    o.Groups = {Similar({0, 1, 2}), Similar({3, 4, 5})};
    o.Files[0].Pixels = o.Files[2].Pixels = 1600 * 1200;
    o.Files[1].Pixels = 128 * 96;  // the newest's thumbnail-sized copy is the oldest file
    o.Files[3].Pixels = 100;
    for (TKeepRule rule : {TKeepRule::Oldest, TKeepRule::Newest, TKeepRule::LargestPicture, TKeepRule::InFolder}) {
        SCOPED_TRACE(int(rule));
        TDupSelection s(o);
        s.SelectAllButOne(rule, "C:\\");
        EXPECT_EQ(Lines(s, s.CheckedFiles()), (std::vector<std::string>{"C:\\BIG.JPG", "C:\\THUMB.JPG"}));
        // Sizes that come later from the window count as well.
        s.SetPixels(4, 100);
        s.SetPixels(5, 400);
        s.SelectAllButOne(rule, "C:\\");
        EXPECT_EQ(Lines(s, s.CheckedFiles()),
                  (std::vector<std::string>{"C:\\BIG.JPG", "C:\\THUMB.JPG", "C:\\X1.GIF", "C:\\X2.GIF"}));
    }
}

// "Keep the oldest", Select All But One, then the kept file is rewritten in place with its
// size and modification time kept (rsync --inplace -t, touch -r): nothing of its group goes,
// and why is said. A checked file rewritten so is kept back too.
TEST_F(DupSelection, NothingGoesWhenTheKeptFileWasRewrittenInPlaceWithItsTimesKept) {
    const std::string a = Bytes(20000, 8), b = Bytes(30000, 9);
    const std::vector<std::string> lines = {File("KEEP.JPG", a, 1000), File("COPY.JPG", a, 2000),
                                            File("B1.JPG", b, 1000), File("B2.JPG", b, 2000), File("B3.JPG", b, 3000)};
    TDupSelection s(FindDuplicates(lines));
    s.SelectAllButOne(TKeepRule::Oldest);
    EXPECT_EQ(Lines(s, s.CheckedFiles()), (std::vector<std::string>{"C:\\B2.JPG", "C:\\B3.JPG", "C:\\COPY.JPG"}));
    auto rewriteInPlace = [&](const std::string& rel, size_t at) {
        struct stat before {};
        ASSERT_EQ(::stat((dir / rel).c_str(), &before), 0);
        const int fd = ::open((dir / rel).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "other picture", 13, off_t(at)), 13);
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / rel).c_str(), times, 0), 0);
    };
    rewriteInPlace("KEEP.JPG", 100);
    rewriteInPlace("B3.JPG", 15000);
    const TDupSelection::TTrashPlan plan = s.PlanTrash();
    EXPECT_EQ(Lines(s, plan.Going), std::vector<std::string>{"C:\\B2.JPG"});
    EXPECT_EQ(s.RefusalText(plan.Refused),
              "These files could not be moved to the Trash and are kept: C:\\B3.JPG (it changed since the run), "
              "C:\\COPY.JPG (the copy kept, C:\\KEEP.JPG, changed since the run).");
}

// Where the change time tells nothing (a file system that keeps it coarsely, a clock set
// back), an identical file's edges read again still tell a rewrite of its first bytes.
TEST_F(DupSelection, AnIdenticalKeptFileHasItsEdgesReadAgain) {
    const std::string a = Bytes(50000, 10);
    TDupOutcome o = FindDuplicates({File("KEEP.JPG", a, 1000), File("COPY.JPG", a, 2000)});
    ASSERT_EQ(o.Groups.size(), 1u);
    std::string changed = a;
    changed[10] ^= 1;
    WriteFile(dir / "KEEP.JPG", changed);
    EXPECT_TRUE(testsupport::SetMTime(dir / "KEEP.JPG", 1000));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "KEEP.JPG").c_str(), &st), 0);
    for (TDupFile& f : o.Files)
        if (f.Line == "C:\\KEEP.JPG") {
            EXPECT_EQ(StillAsCompared(f), TCompared::Changed);
            f.CTimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
            f.Ino = uint64_t(st.st_ino);
            EXPECT_EQ(StillAsCompared(f), TCompared::Changed);  // by its edges alone
        }
    TDupSelection s(o);
    s.SelectAllButOne(TKeepRule::Oldest);
    EXPECT_TRUE(s.PlanTrash().Going.empty());
}

TEST_F(DupSelection, TheQuestionForManyFilesNamesThemAndDefaultsToNo) {
    std::vector<std::string> lines;
    for (int g = 0; g < 4; ++g) {
        const std::string content = Bytes(1024 * (g + 1), 20 + g);
        for (int k = 0; k < 4; ++k) lines.push_back(File("G" + std::to_string(g) + "/F" + std::to_string(k) + ".GIF", content, 1000 + k));
    }
    TDupSelection s(FindDuplicates(lines));
    ASSERT_EQ(s.Outcome().Groups.size(), 4u);
    EXPECT_EQ(s.TrashQuestion().Text, "");
    s.SetChecked(Index(s, "C:\\G0\\F1.GIF"), true);
    EXPECT_EQ(s.TrashQuestion().Text, "Move C:\\G0\\F1.GIF to the Trash?");
    s.SelectAllButOne(TKeepRule::Oldest);  // 12 files: three of each group
    const TDupSelection::TQuestion q = s.TrashQuestion();
    EXPECT_FALSE(q.DefaultYes);
    EXPECT_EQ(q.Text,
              "Move 12 files of 4 groups to the Trash, 30.0 KB in all? C:\\G3\\F1.GIF, C:\\G3\\F2.GIF, "
              "C:\\G3\\F3.GIF, C:\\G2\\F1.GIF, C:\\G2\\F2.GIF, C:\\G2\\F3.GIF, C:\\G1\\F1.GIF, C:\\G1\\F2.GIF, "
              "C:\\G1\\F3.GIF, C:\\G0\\F1.GIF and 2 more.");
    s.SetChecked(Index(s, "C:\\G3\\F1.GIF"), false);
    s.SetChecked(Index(s, "C:\\G2\\F1.GIF"), false);
    EXPECT_EQ(s.TrashQuestion().Text, "Move 10 files to the Trash?");
    EXPECT_TRUE(s.TrashQuestion().DefaultYes);
    EXPECT_FALSE(s.SomeGroupWholeChecked());
    s.SetChecked(Index(s, "C:\\G0\\F0.GIF"), true);
    EXPECT_TRUE(s.SomeGroupWholeChecked());
}

TEST_F(DupSelection, TheCountLineFollowsWhatIsLeft) {
    const std::string a = Bytes(2048, 30), b = Bytes(1024, 31);
    TDupSelection s(FindDuplicates({File("A1.GIF", a, 1), File("A2.GIF", a, 2), File("A3.GIF", a, 3),
                                    File("B1.GIF", b, 1), File("B2.GIF", b, 2)}));
    EXPECT_EQ(s.CountLine(), "2 groups, 5.0 KB to gain.");
    s.Remove({Index(s, "C:\\A2.GIF")});
    EXPECT_EQ(s.CountLine(), "2 groups, 3.0 KB to gain.");
    s.Remove({Index(s, "C:\\B2.GIF")});
    EXPECT_EQ(s.CountLine(), "1 group, 2.0 KB to gain.");
    s.Remove({Index(s, "C:\\A3.GIF")});
    EXPECT_EQ(s.CountLine(), "No group is left.");
    EXPECT_EQ(TDupSelection(FindDuplicates({File("C.GIF", a, 1)})).CountLine(),
              "No copies were found among the files of the list.");
}
