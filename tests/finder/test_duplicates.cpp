// The duplicate finder's passes over real files on a temporary drive: identical files found
// byte for byte, equal sizes with other bytes never grouped, files changed or gone between
// the passes left out, hard links taken as one file, the readers in descriptor tables of their
// own and in the process's one, special and unreadable files, Stop, the
// similar pictures' grouping from their hashes, and the report.
// CTest label: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/kcmp.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cmath>
#include <map>
#include <filesystem>
#include <atomic>
#include <memory>
#include <mutex>
#include <functional>
#include <thread>

#include "finder/core/Duplicates.h"
#include "finder/core/Search.h"
#include "finder/core/SimilarGroups.h"
#include "RealHome.h"
#include "Sessions.h"
#include "TestSupport.h"

using namespace Morvenic;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

std::string Bytes(size_t n, unsigned seed) { return testsupport::RandomBytes(n, seed); }

// The groups as sorted lists of lines, for comparison.
std::vector<std::vector<std::string>> Groups(const TDupOutcome& o) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : o.Groups) {
        std::vector<std::string> lines;
        for (size_t i : g.Files) lines.push_back(o.Files[i].Line);
        std::sort(lines.begin(), lines.end());
        out.push_back(lines);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class Duplicates : public ::testing::Test {
protected:
    TTempDir dir;
    testsupport::TDriveMapping drives{{testsupport::Drive('C', dir.Path())}};
    std::string File(const std::string& rel, const std::string& content) {
        WriteFile(dir / rel, content);
        std::string line = "C:\\" + rel;
        std::replace(line.begin(), line.end(), '/', '\\');
        return line;
    }
};

}  // namespace

TEST_F(Duplicates, IdenticalFilesAreGroupedAndOthersOfTheSameSizeAreNot) {
    // Sizes around the 8 KiB of the two edges: small files are hashed whole in the edge pass,
    // large ones that share both edges differ only in their middle.
    for (size_t size : {size_t(100), size_t(8192), size_t(8193), size_t(300000)}) {
        SCOPED_TRACE(size);
        std::string a = Bytes(size, 1), mid = a;
        mid[size / 2] ^= 1;  // same size, same first and last 4 KiB where the file is large
        std::vector<std::string> lines = {
            File("A/ONE.GIF", a), File("B/TWO.GIF", a), File("C/THREE.GIF", a),
            File("D/MIDDLE.GIF", mid), File("E/OTHER.GIF", Bytes(size, 2)), File("F/ALONE.GIF", Bytes(size + 1, 3)),
        };
        for (int threads : {1, 8}) {
            TDupOptions options;
            options.Threads = threads;
            TDupOutcome o = FindDuplicates(lines, options);
            ASSERT_EQ(Groups(o), (std::vector<std::vector<std::string>>{{lines[0], lines[1], lines[2]}}));
            EXPECT_TRUE(o.Groups[0].Identical);
            EXPECT_EQ(o.Groups[0].WastedBytes, 2 * size);
            EXPECT_EQ(o.Changed, 0u);
            EXPECT_TRUE(o.Unreadable.empty());
        }
        // Two files left after their edges go to the comparison without a hash.
        EXPECT_TRUE(FindDuplicates({lines[0], lines[3]}).Groups.empty());
        EXPECT_EQ(Groups(FindDuplicates({lines[3], lines[0], lines[1]})),
                  (std::vector<std::vector<std::string>>{{lines[0], lines[1]}}));
        EXPECT_EQ(Groups(FindDuplicates({lines[1], lines[2]})),
                  (std::vector<std::vector<std::string>>{{lines[1], lines[2]}}));
    }
}

TEST_F(Duplicates, GroupsComeMostWastedSpaceFirstWithTheirFilesInListOrder) {
    std::string small = Bytes(1000, 4), big = Bytes(50000, 5);
    std::vector<std::string> lines = {File("S1.GIF", small), File("B2.GIF", big), File("S2.GIF", small),
                                      File("B1.GIF", big), File("S3.GIF", small)};
    TDupOutcome o = FindDuplicates(lines);
    ASSERT_EQ(o.Groups.size(), 2u);
    EXPECT_EQ(o.Files[o.Groups[0].Files[0]].Line, "C:\\B2.GIF");
    EXPECT_EQ(o.Groups[0].WastedBytes, 50000u);
    EXPECT_EQ(o.Groups[1].WastedBytes, 2000u);
    EXPECT_EQ(GroupHeading(o, o.Groups[1]), "3 identical files of 1000 bytes each");
}

TEST_F(Duplicates, LinesNamingNoFileSpecialFilesAndEmptyFilesAreCountedNeverOpened) {
    std::string a = Bytes(5000, 6);
    std::vector<std::string> lines = {File("A.GIF", a), File("B.GIF", a), File("E1.GIF", ""),
                                      File("E2.GIF", "")};
    ASSERT_EQ(::mkfifo((dir / "PIPE.GIF").c_str(), 0600), 0);  // a read would block for ever
    lines.push_back("C:\\PIPE.GIF");
    lines.push_back("2 Possible Image Files Found on C:\\ [] Drive.");
    lines.push_back("C:\\GONE.GIF");
    lines.push_back("C:\\A.GIF");  // a log may hold a line twice: still one file
    TDupOutcome o = FindDuplicates(lines);
    EXPECT_EQ(Groups(o), (std::vector<std::vector<std::string>>{{"C:\\A.GIF", "C:\\B.GIF"}}));
    EXPECT_EQ(o.Special, 1u);
    EXPECT_EQ(o.NoFile, 2u);
    EXPECT_EQ(o.Empty, 2u);
}

TEST_F(Duplicates, HardLinksAreOneFileNeverACopyOfItself) {
    std::string a = Bytes(20000, 7);
    std::string one = File("ONE.GIF", a);
    ASSERT_EQ(::link((dir / "ONE.GIF").c_str(), (dir / "LINK.GIF").c_str()), 0);
    TDupOutcome alone = FindDuplicates({one, "C:\\LINK.GIF"});
    EXPECT_TRUE(alone.Groups.empty());
    ASSERT_EQ(alone.Files.size(), 1u);
    EXPECT_EQ(alone.Files[0].Links, std::vector<std::string>{"C:\\LINK.GIF"});

    // With a real copy beside them: one group of two files, the link named with its file.
    std::string copy = File("COPY.GIF", a);
    TDupOutcome o = FindDuplicates({one, "C:\\LINK.GIF", copy});
    EXPECT_EQ(Groups(o), (std::vector<std::vector<std::string>>{{"C:\\COPY.GIF", "C:\\ONE.GIF"}}));
    EXPECT_EQ(o.Groups[0].WastedBytes, 20000u);
}

namespace {

// Files for every pass that opens files, as many readers would take them: three copies and
// more of a large file (the full hash), pairs of files larger and smaller than the two edges
// (the comparison), a file that shares a pair's size and edges but not its middle, and files
// of a size no other has. The groups they must give.
std::vector<std::vector<std::string>> ManyPasses(const std::function<std::string(const std::string&, const std::string&)>& file,
                                                 std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> want;
    const std::string big = Bytes(300000, 20);
    want.push_back({});
    for (const char* name : {"A/BIG1.JPG", "B/BIG2.JPG", "C/BIG3.JPG", "D/BIG4.JPG"}) want.back().push_back(file(name, big));
    for (int k = 0; k < 40; ++k) {
        const size_t size = k % 2 ? size_t(2000 + k) : size_t(9000 + k);
        const std::string a = Bytes(size, unsigned(100 + k));
        want.push_back({file("A/P" + std::to_string(k) + ".JPG", a), file("B/P" + std::to_string(k) + ".JPG", a)});
        std::string middle = a;
        middle[size / 2] ^= 1;
        lines.push_back(file("C/M" + std::to_string(k) + ".JPG", middle));
        lines.push_back(file("D/U" + std::to_string(k) + ".JPG", Bytes(size + 100, unsigned(200 + k))));
    }
    for (auto& g : want) {
        std::sort(g.begin(), g.end());
        lines.insert(lines.end(), g.begin(), g.end());
    }
    std::sort(want.begin(), want.end());
    return want;
}

// What the readers' descriptor tables were: each says whether it works in one of its own, and
// the kernel (kcmp) whether its table is the test thread's.
struct ReaderTables {
    std::function<void(bool)> Hook() {
        return [this](bool ownTable) {
            const long same = syscall(SYS_kcmp, gettid(), testThread, KCMP_FILES, 0, 0);
            std::lock_guard<std::mutex> lock(m);
            ++readers;
            saidOwn += ownTable;
            (same < 0 ? unknown : same == 0 ? shared : own) += 1;
        };
    }
    const pid_t testThread = gettid();
    std::mutex m;
    int readers = 0, saidOwn = 0, own = 0, shared = 0, unknown = 0;  // guarded by m
};

constexpr char kRefusedMarker[] = "TEST_WITH_UNSHARE_REFUSED";

}  // namespace

TEST_F(Duplicates, ReadersInTablesOfTheirOwnAndInTheProcesssOneFindTheSameGroups) {
    std::vector<std::string> lines;
    const auto want = ManyPasses([this](const std::string& rel, const std::string& c) { return File(rel, c); }, lines);
    for (bool ownTables : {true, false}) {
        SCOPED_TRACE(ownTables ? "a table each" : "one table");
        ReaderTables tables;
        TDupOptions options;
        options.Threads = 8;
        options.OwnTables = ownTables;
        options.ReaderStarted = tables.Hook();
        const TDupOutcome o = FindDuplicates(lines, options);
        EXPECT_EQ(Groups(o), want);
        EXPECT_EQ(o.Changed, 0u);
        EXPECT_TRUE(o.Unreadable.empty());
        std::lock_guard<std::mutex> lock(tables.m);
        EXPECT_GE(tables.readers, 8);  // the edges' pass alone starts eight
        EXPECT_EQ(tables.saidOwn, ownTables ? tables.readers : 0);
        if (tables.unknown == 0) EXPECT_EQ(ownTables ? tables.shared : tables.own, 0) << "as the kernel sees the tables";
    }
}

TEST_F(Duplicates, WhereTheSystemRefusesATableOfItsOwnTheReadersShareTheProcesss) {
    // A system-call filter (as a sandbox sets) refuses unshare: the readers work in the
    // process's table and find every group. In a child, as the filter holds for its process.
    if (!std::getenv(kRefusedMarker)) {
        testsupport::RunAgain("Duplicates.WhereTheSystemRefusesATableOfItsOwnTheReadersShareTheProcesss", kRefusedMarker);
        return;
    }
    ASSERT_TRUE(testsupport::RefuseUnshare());
    std::vector<std::string> lines;
    const auto want = ManyPasses([this](const std::string& rel, const std::string& c) { return File(rel, c); }, lines);
    ReaderTables tables;
    TDupOptions options;  // tables of their own, as a run asks by default
    options.Threads = 8;
    options.ReaderStarted = tables.Hook();
    EXPECT_EQ(Groups(FindDuplicates(lines, options)), want);
    std::lock_guard<std::mutex> lock(tables.m);
    EXPECT_GE(tables.readers, 8);
    EXPECT_EQ(tables.saidOwn, 0);
    if (tables.unknown == 0) EXPECT_EQ(tables.own, 0);
}

TEST_F(Duplicates, ThreeCopiesReadNoMoreThanTheTotalSaidAndAFarFutureDateIsTheNewest) {
    // The progress never says more read than it said there was to read; a file dated in 2300
    // (any file system takes it) is a copy like another, and the newest of its group.
    const std::string a = Bytes(300000, 11);
    const std::vector<std::string> lines = {File("A.GIF", a), File("B.GIF", a), File("C.GIF", a)};
    ASSERT_TRUE(testsupport::SetMTime(dir / "C.GIF", 10413792000));
    TDuplicateSearch run(lines, {});
    run.Start();
    run.Wait();
    const TDupProgress p = run.Progress();
    EXPECT_GT(p.BytesRead, 0u);
    EXPECT_LE(p.BytesRead, p.BytesTotal);
    const TDupOutcome& o = run.Outcome();
    ASSERT_EQ(Groups(o), (std::vector<std::vector<std::string>>{{"C:\\A.GIF", "C:\\B.GIF", "C:\\C.GIF"}}));
    for (const TDupFile& f : o.Files)
        if (f.Line != "C:\\C.GIF") EXPECT_LT(f.MTimeNs, o.Files[2].MTimeNs) << f.Line;
}

TEST_F(Duplicates, AFileChangedOrGoneBetweenThePassesIsLeftOutAndCounted) {
    std::string a = Bytes(100000, 8);
    struct Case {
        const char* name;
        TDupPass when;
        std::function<void(const std::string& host)> change;
    };
    const Case cases[] = {
        {"rewritten before the hash", TDupPass::Hashes,
         [&](const std::string& h) { WriteFile(h, Bytes(100000, 9)); }},
        {"touched before the comparison", TDupPass::Bytes,
         [&](const std::string& h) { testsupport::SetMTime(h, 12345); }},
        {"removed before the edges", TDupPass::Edges, [](const std::string& h) { ::unlink(h.c_str()); }},
    };
    // Three files (hashed, then compared) and two (compared at once).
    for (const Case& c : cases)
        for (bool three : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (three ? ", three files" : ", two files"));
            std::vector<std::string> lines = {File("Y.GIF", a), File("Z.GIF", a)};
            if (three) lines.push_back(File("X.GIF", a));
            TDupOptions options;
            options.PassStarted = [&](TDupPass p) {
                if (p == c.when) c.change(dir / "Z.GIF");
            };
            TDupOutcome o = FindDuplicates(lines, options);
            EXPECT_EQ(Groups(o), three ? (std::vector<std::vector<std::string>>{{"C:\\X.GIF", "C:\\Y.GIF"}})
                                       : std::vector<std::vector<std::string>>{});
            EXPECT_EQ(o.Changed, 1u);
        }
}

// C:\PICS\A.GIF is listed; PICS is renamed away and a folder pics holds an A.GIF with the same
// bytes as C:\B.GIF. The listed file is gone: the neighbour is not taken in its place (it
// would be grouped with B.GIF and could be trashed as the listed line's copy).
TEST_F(Duplicates, AListedFileBelowAFolderGoneSinceIsNeverTakenFromACaseNeighbour) {
    const std::string a = Bytes(20000, 11);
    const std::vector<std::string> lines = {File("PICS/A.GIF", a), File("B.GIF", a)};
    ASSERT_EQ(::rename((dir / "PICS").c_str(), (dir / "MOVED").c_str()), 0);
    WriteFile(dir / "pics/A.GIF", a);
    const TDupOutcome o = FindDuplicates(lines);
    EXPECT_TRUE(o.Groups.empty());
    for (const TDupFile& f : o.Files) EXPECT_NE(f.Line, "C:\\PICS\\A.GIF") << f.Host;
}

TEST_F(Duplicates, UnreadableFilesAreNamed) {
    std::string a = Bytes(9000, 10);
    // A file of a size no other has is never read by a pass: it is named all the same.
    std::vector<std::string> lines = {File("R1.GIF", a), File("R2.GIF", a), File("LOCKED.GIF", a),
                                      File("ODD.GIF", Bytes(1234, 3))};
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "LOCKED.GIF").c_str(), 0);
    ::chmod((dir / "ODD.GIF").c_str(), 0);
    TDupOutcome o;
    if (testsupport::IsRoot()) {
        testsupport::TAsOrdinaryUser user;  // root reads whatever the mode says
        o = FindDuplicates(lines);
    } else {
        o = FindDuplicates(lines);
    }
    EXPECT_EQ(Groups(o), (std::vector<std::vector<std::string>>{{"C:\\R1.GIF", "C:\\R2.GIF"}}));
    EXPECT_EQ(o.Unreadable, (std::vector<std::string>{"C:\\LOCKED.GIF", "C:\\ODD.GIF"}));
}

TEST_F(Duplicates, ARunReadsItsLinesOnTheDrivesAsTheyWereWhenItWasMade) {
    // The drives re-read while the run waits to start (C: now elsewhere) change nothing for it.
    const std::string a = Bytes(5000, 12);
    const std::vector<std::string> lines = {File("A.GIF", a), File("B.GIF", a)};
    TDuplicateSearch run(lines, {});
    TTempDir elsewhere;
    testsupport::TDriveMapping moved{{testsupport::Drive('C', elsewhere.Path())}};
    run.Start();
    run.Wait();
    EXPECT_EQ(Groups(run.Outcome()), (std::vector<std::vector<std::string>>{lines}));
    ASSERT_EQ(run.Outcome().Files.size(), 2u);
    EXPECT_EQ(run.Outcome().Files[0].Host, dir / "A.GIF");
}

TEST_F(Duplicates, StopEndsTheRunWithNoGroupClaimed) {
    std::string a = Bytes(1 << 20, 11);
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(File("S" + std::to_string(i) + ".GIF", a));
    TDupOptions options;
    options.Threads = 2;
    TDuplicateSearch* self = nullptr;
    options.PassStarted = [&](TDupPass p) {
        if (p == TDupPass::Hashes) self->Stop();
    };
    TDuplicateSearch run(lines, options);
    self = &run;
    run.Start();
    run.Wait();
    EXPECT_TRUE(run.Finished());
    EXPECT_TRUE(run.Outcome().Stopped);
    EXPECT_TRUE(run.Outcome().Groups.empty());
    EXPECT_LT(run.Progress().BytesRead, uint64_t(40) << 20);
}

TEST_F(Duplicates, DestroyingARunWhosePassIsHeldReturnsWithinTheBound) {
    // A pass held as by a read that does not answer (a dead network share): the run's end lets
    // it go after the bound, and it ends later on its own, stopped.
    const std::string a = Bytes(20000, 13);
    const std::vector<std::string> lines = {File("A.GIF", a), File("B.GIF", a)};
    struct Gate {
        std::atomic<bool> entered{false}, release{false}, left{false};
    };
    auto gate = std::make_shared<Gate>();
    TDupOptions options;
    options.PassStarted = [gate](TDupPass p) {
        if (p != TDupPass::Edges) return;
        gate->entered = true;
        while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gate->left = true;
    };
    auto run = std::make_unique<TDuplicateSearch>(lines, options);
    run->Start();
    while (!gate->entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = std::chrono::steady_clock::now();
    run.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, platform::BackgroundJobsEndWaitMs + 1000);
    gate->release = true;
    while (!gate->left) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(DctHash, KeepsToTheShapesOfAPictureNotItsBrightness) {
    uint8_t picture[1024], brighter[1024], mirrored[1024];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int v = 100 + int(50 * std::sin(x * 0.4 + y * 0.25)) + (x * y) % 17 + (x < 12 ? 40 : 0);
            picture[y * 32 + x] = uint8_t(v);
            brighter[y * 32 + x] = uint8_t(v + 12);
            mirrored[y * 32 + (31 - x)] = uint8_t(v);
        }
    EXPECT_EQ(DctHash(brighter), DctHash(picture));
    EXPECT_GT(HammingDistance(DctHash(mirrored), DctHash(picture)), SimilarLimits(TSimilarLevel::Close).MaxBits);
}

TEST_F(Duplicates, SimilarPicturesJoinByTheirHashesAndCopiesStayTogether) {
    // The picture hash is the caller's (the window decodes); here each file's hash is given.
    std::vector<std::string> lines = {File("ORIG.JPG", Bytes(3000, 12)), File("COPY.JPG", ""),
                                      File("SMALL.JPG", Bytes(1000, 13)), File("OTHER.JPG", Bytes(3000, 14)),
                                      File("UNDECODABLE.JPG", Bytes(3000, 15))};
    WriteFile(dir / "COPY.JPG", testsupport::ReadFile(dir / "ORIG.JPG"));
    const std::map<std::string, uint64_t> hashes = {
        {"C:\\ORIG.JPG", 0xF0F0F0F0F0F0F0F0ull},
        {"C:\\SMALL.JPG", 0xF0F0F0F0F0F0F0F0ull ^ 0x7ull},  // three bits off: a resized copy
        {"C:\\OTHER.JPG", 0x0F0F0F0F0F0F0F0Full},           // all 64 off
    };
    std::atomic<int> calls{0};
    TDupOptions options;
    options.PictureHash = [&](const TDupFile& f, bool fine, const std::atomic<bool>&) -> std::optional<TPictureLook> {
        if (!fine) ++calls;
        EXPECT_NE(f.Line, "C:\\COPY.JPG");  // one look for identical files
        auto it = hashes.find(f.Line);
        if (it == hashes.end()) return std::nullopt;
        TPictureLook look;
        look.Hashes.fill(it->second ^ 0xFFFF0000FFFF0000ull);  // turned, nothing is alike
        look.Hashes[0] = it->second;
        look.Pixels = f.Line == "C:\\SMALL.JPG" ? 100 : 400;
        if (fine) look.Fine.assign(kFineSamples, 128);  // the finer comparison finds them alike
        return look;
    };
    TDupOutcome o = FindDuplicates(lines, options);
    EXPECT_EQ(Groups(o), (std::vector<std::vector<std::string>>{{"C:\\COPY.JPG", "C:\\ORIG.JPG", "C:\\SMALL.JPG"}}));
    EXPECT_FALSE(o.Groups[0].Identical);
    EXPECT_EQ(GroupHeading(o, o.Groups[0]), "3 similar pictures");
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(o.Groups[0].WastedBytes, 4000u);
}

TEST_F(Duplicates, TheReportListsEachGroupUnderItsHeading) {
    std::string a = Bytes(2048, 16);
    std::vector<std::string> lines = {File("P/A.GIF", a), File("Q/B.GIF", a)};
    TDupOutcome o = FindDuplicates(lines);
    WriteDuplicateReport("C:\\DUPES.TXT", o);
    EXPECT_EQ(testsupport::ReadFile(dir / "DUPES.TXT"),
              "2 identical files of 2.0 KB each\r\nC:\\P\\A.GIF\r\nC:\\Q\\B.GIF\r\n");
    WriteDuplicateReport("C:\\HOST.TXT", o, true);
    EXPECT_EQ(testsupport::ReadFile(dir / "HOST.TXT"), "2 identical files of 2.0 KB each\r\n" + dir.Path() +
                                                           "/P/A.GIF\r\n" + dir.Path() + "/Q/B.GIF\r\n");
}

TEST_F(Duplicates, AReportThatDoesNotFitLeavesTheEarlierOneWhole) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string mnt = dir / "SMALL";
    ASSERT_TRUE(testsupport::MountTmpfs(mnt, 64 * 1024));
    struct Unmount {
        std::string p;
        ~Unmount() { testsupport::Unmount(p); }
    } unmount{mnt};
    WriteFile(mnt + "/DUPES.TXT", "OLD\r\n");
    // Some 200 KB of report: 500 groups of two long paths.
    TDupOutcome o;
    for (size_t g = 0; g < 500; ++g) {
        TDupGroup group;
        for (int k = 0; k < 2; ++k) {
            TDupFile f;
            f.Line = "C:\\" + std::string(180, 'P') + "\\" + std::to_string(g) + "_" + std::to_string(k) + ".GIF";
            f.Size = 1000;
            group.Files.push_back(o.Files.size());
            o.Files.push_back(std::move(f));
        }
        o.Groups.push_back(std::move(group));
    }
    try {
        WriteDuplicateReport("C:\\SMALL\\DUPES.TXT", o);
        ADD_FAILURE() << "a full disk was not reported";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_EQ(testsupport::ReadFile(mnt + "/DUPES.TXT"), "OLD\r\n");
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(mnt)) entries += (void(e), 1);
    EXPECT_EQ(entries, 1u);  // no half-written file left beside it
}

// A thumbnail cache is a copy of pictures by its nature, and a folder tagged CACHEDIR.TAG is
// rebuilt by its program: neither is ever offered, whatever the search listed, and each file
// left out is counted by why. A CACHEDIR.TAG without the signature tags nothing.
TEST_F(Duplicates, CachesAreNeverCopiesAndWhatIsLeftOutIsSaid) {
    const std::string a = Bytes(6000, 21), b = Bytes(7000, 22), c = Bytes(8000, 23);
    TTempDir xdgCache;  // this user's cache, elsewhere than under a home
    const std::string xdgThumb = xdgCache / "thumbnails/large/0123.png";
    WriteFile(xdgThumb, a);
    std::vector<std::string> lines = {
        File("PICS/A.PNG", a),
        File("OTHER/.cache/thumbnails/normal/d41d8cd98f00b204e9800998ecf8427e.png", a),  // another user's
        File("OTHER/.cache/thumbnails/normal/d41d8cd98f00b204e9800998ecf8427e-12.png", a),  // tumbler's temporary
        File("PICS/B.PNG", b),
        File("PROJ/BUILD/SUB/B.PNG", b),
        File("PROJ/BUILD/B2.PNG", b),
        File("PICS/C.PNG", c),
        File("NOTAG/C.PNG", c),
    };
    WriteFile(dir / "PROJ/BUILD/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n# made by a build\n");
    WriteFile(dir / "NOTAG/CACHEDIR.TAG", "Signature: not this one\n");
    testsupport::TDriveMapping withCache{{testsupport::Drive('C', dir.Path()), testsupport::Drive('D', xdgCache.Path())}};
    lines.push_back("D:\\thumbnails\\large\\0123.png");
    TDupOptions options;
    options.ThumbnailFolders = {xdgCache / "thumbnails"};
    const TDupOutcome o = FindDuplicates(lines, options);
    EXPECT_EQ(Groups(o), (std::vector<std::vector<std::string>>{{"C:\\NOTAG\\C.PNG", "C:\\PICS\\C.PNG"}}));
    EXPECT_EQ(o.ThumbnailCache, 3u);
    EXPECT_EQ(o.CacheTagged, 2u);
    EXPECT_EQ(CachesLeftOut(o),
              (std::vector<std::string>{
                  "3 files of the desktop's thumbnail cache were left out: a cache holds no copies.",
                  "2 files in folders tagged as caches (CACHEDIR.TAG) were left out: a cache holds no copies."}));
    EXPECT_TRUE(CachesLeftOut(FindDuplicates({lines[0], lines[3]})).empty());
}

// A home as a desktop fills it: its thumbnail cache holds a 128 and a 256 pixel copy of many
// of its pictures, and a project's build folder is tagged. Not one of their files is offered.
TEST(DuplicatesOfAHome, NoFileOfACacheIsOffered) {
    TTempDir parent;
    const std::string home = parent / "home";
    ASSERT_TRUE(realhome::Make(home));
    testsupport::TDriveMapping drives{{testsupport::Drive('C', home)}};
    const std::vector<std::string> lines = realhome::Lines(home);
    TDupOptions options;
    options.ThumbnailFolders = {home + "/.cache/thumbnails"};
    const TDupOutcome o = FindDuplicates(lines, options);
    ASSERT_FALSE(o.Groups.empty());
    EXPECT_GT(o.ThumbnailCache, 100u);
    EXPECT_GT(o.CacheTagged, 0u);
    for (const TDupGroup& g : o.Groups)
        for (size_t i : g.Files) {
            EXPECT_EQ(o.Files[i].Host.find("/.cache/thumbnails/"), std::string::npos) << o.Files[i].Host;
            EXPECT_EQ(o.Files[i].Host.find("/projects/webapp/build/"), std::string::npos) << o.Files[i].Host;
        }
}
