// Find-first / find-next: wildcards, attribute masks, links, FIFOs, mounts, volume labels.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "TestSupport.h"
#include "platform/core/FindFile.h"

using namespace platform;
using testsupport::Drive;

namespace {
// Every entry of an enumeration: name → attributes.
std::map<std::string, int> Enumerate(const std::string& pattern, int mask, int* first = nullptr) {
    std::map<std::string, int> out;
    TSearchRec rec;
    // FindFirst already delivers the first entry in rec, so the loop stores before it calls
    // FindNext. Its code is copied to first here because r is overwritten on each turn; callers
    // read it to tell a search that never started from one that ran out.
    int r = FindFirst(pattern, mask, rec);
    if (first) *first = r;
    while (r == 0) {
        // A map would quietly merge an entry returned twice, so repeats are caught before the name
        // is stored.
        EXPECT_EQ(out.count(rec.Name), 0u) << rec.Name;
        out[rec.Name] = rec.Attr;
        r = FindNext(rec);
    }
    // Once an entry has been collected, the walk must end with one of the two "nothing left"
    // codes; an error halfway through fails here. With nothing collected, every code passes, which
    // lets the error tests below use this helper and judge the code themselves.
    EXPECT_TRUE(r == dosNoMoreFiles || r == dosFileNotFound || out.empty()) << r;
    FindClose(rec);
    return out;
}

// A sorted set makes the comparisons independent of the order in which the host lists a folder.
std::set<std::string> Names(const std::map<std::string, int>& m) {
    std::set<std::string> s;
    for (const auto& [n, a] : m) s.insert(n);
    return s;
}
}  // namespace

// "*.*" also takes README, which has no dot, while "*." takes only names without one. "?" needs a
// character: "A?.TXT" takes AB.TXT but not A.TXT. The last row cannot match, as the name ends in b
// and the mask in c; a matcher that retried every split at every star would take very long to find
// that out.
TEST(MatchesMask, DosWildcards) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"photo.gif", "*.*", true},     {"README", "*.*", true},       {"A.LOG", "*.LOG", true},
        {"a.log", "*.LOG", true},       {"A.LOGX", "*.LOG", false},    {"X.LOG.BAK", "*.LOG", false},
        {"INSTALL.INF", "INSTALL*", true}, {"XINSTALL", "INSTALL*", false}, {"AB.TXT", "A?.TXT", true},
        {"A.TXT", "A?.TXT", false},     {"README", "README.*", true},  {"README", "*.", true},
        {"A.B", "*.", false},           {"Photo.Gif", "PHOTO.GIF", true}, {"abc", "*b*c", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const auto& k : cases) EXPECT_EQ(MatchesMask(k.name, k.mask), k.match) << k.name << " ~ " << k.mask;
}

TEST(FindFile, MaskSelectsHiddenSystemAndDirectories) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "PHOTO.GIF", "gif");
    testsupport::WriteFile(c / ".hidden.gif", "h");
    testsupport::MakeDirs(c / "SUB");
    testsupport::MakeDirs(c / ".cfg");
    ASSERT_EQ(mkfifo((c / "pipe").c_str(), 0644), 0);
    testsupport::TDriveMapping map({Drive('C', c.Path())});

    struct Case {
        // The mask only adds kinds: PHOTO.GIF comes back in each row, even with 0. An entry with
        // two special attributes needs both bits, so .cfg is absent under faDirectory alone and
        // under faHidden alone, and appears with the two together.
        int mask;
        std::set<std::string> names;
    } cases[] = {
        {0, {"PHOTO.GIF"}},
        {faReadOnly | faArchive, {"PHOTO.GIF"}},
        {faHidden, {"PHOTO.GIF", ".hidden.gif"}},
        {faSysFile, {"PHOTO.GIF", "pipe"}},
        {faDirectory, {"PHOTO.GIF", "SUB"}},
        {faDirectory | faHidden, {"PHOTO.GIF", "SUB", ".cfg", ".hidden.gif"}},
        {faAnyFile, {"PHOTO.GIF", "SUB", ".cfg", ".hidden.gif", "pipe"}},
    };
    for (const auto& k : cases) EXPECT_EQ(Names(Enumerate("C:\\*.*", k.mask)), k.names) << "mask " << k.mask;

    // Indexing the map with a name that was not found yields 0, so a missing entry shows up as a
    // wrong attribute.
    auto all = Enumerate("C:\\*.*", faAnyFile);
    EXPECT_EQ(all["PHOTO.GIF"], faArchive);
    EXPECT_EQ(all[".hidden.gif"], faArchive | faHidden);
    EXPECT_EQ(all["SUB"], faDirectory);
    EXPECT_EQ(all[".cfg"], faDirectory | faHidden);
    EXPECT_EQ(all["pipe"], faSysFile);
}

TEST(FindFile, DotEntriesBelowTheRootOnly) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "SUB/A.LOG", "");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    auto sub = Enumerate("C:\\SUB\\*.*", faAnyFile);
    EXPECT_EQ(Names(sub), (std::set<std::string>{".", "..", "A.LOG"}));
    EXPECT_EQ(sub["."], faDirectory);
    EXPECT_EQ(sub[".."], faDirectory);
    // The dot entries carry the directory attribute, so mask 0 drops them along with real folders.
    EXPECT_EQ(Names(Enumerate("C:\\SUB\\*.*", 0)), (std::set<std::string>{"A.LOG"}));
    EXPECT_EQ(Names(Enumerate("C:\\*.*", faAnyFile)), (std::set<std::string>{"SUB"}));
}

TEST(FindFile, PatternsCaseAndErrors) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "Logs/one.log", "");
    testsupport::WriteFile(c / "Logs/TWO.LOG", "");
    testsupport::WriteFile(c / "Logs/three.txt", "");
    // One host file name containing a backslash, which is the separator in the patterns. It fits
    // *.LOG, yet the search below must leave it out.
    testsupport::WriteFile(c / "Logs/back\\slash.log", "");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    // Folder and mask are matched without regard to case, but names come back spelled as on the
    // disk.
    EXPECT_EQ(Names(Enumerate("C:\\LOGS\\*.LOG", 0)), (std::set<std::string>{"one.log", "TWO.LOG"}));
    {
        // A pattern with neither drive nor folder searches the current directory, here Logs.
        testsupport::TWorkingDir wd(c / "Logs");
        EXPECT_EQ(Names(Enumerate("*.log", 0)), (std::set<std::string>{"one.log", "TWO.LOG"}));
    }
    // Starts at a value no check below expects, so a code that was never set cannot pass.
    int r = -1;
    EXPECT_TRUE(Enumerate("C:\\Logs\\*.GIF", faAnyFile, &r).empty());
    EXPECT_EQ(r, dosNoMoreFiles);
    Enumerate("C:\\Missing\\*.*", faAnyFile, &r);
    EXPECT_EQ(r, dosPathNotFound);
    Enumerate("Q:\\*.*", faAnyFile, &r);
    EXPECT_EQ(r, dosPathNotFound);
    // A file used as a folder gives the same code as a missing folder or an unmapped drive; only
    // an existing folder without a match gives dosNoMoreFiles.
    Enumerate("C:\\Logs\\one.log\\*.*", faAnyFile, &r);
    EXPECT_EQ(r, dosPathNotFound);
}

TEST(FindFile, UnreadableFolderFailsAtOnce) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "Locked/A.GIF", "");
    // Others may pass through the temporary folder, so the refusal comes from Locked itself.
    ASSERT_EQ(chmod(c.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((c / "Locked").c_str(), 0), 0);
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    testsupport::TAsOrdinaryUser user;  // root would read the folder anyway
    int r = -1;
    EXPECT_TRUE(Enumerate("C:\\Locked\\*.*", faAnyFile, &r).empty());
    EXPECT_EQ(r, dosAccessDenied);
}

TEST(FindFile, LinksAreNeverDirectoriesToEnter) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "real/IMG.GIF", "");
    // Relative targets are resolved from the folder holding the link, so "real" means the one
    // beside it, and "." in real/loop means real.
    ASSERT_EQ(symlink("real", (c / "dirlink").c_str()), 0);
    ASSERT_EQ(symlink("real/IMG.GIF", (c / "filelink.gif").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (c / "dangling").c_str()), 0);
    ASSERT_EQ(symlink(".", (c / "real/loop").c_str()), 0);  // a loop back into its folder
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    auto all = Enumerate("C:\\*.*", faAnyFile);
    EXPECT_EQ(all["real"], faDirectory);
    EXPECT_EQ(all["dirlink"], faSysFile);
    // A link to a file is listed like the file, while links to folders and links to nothing count
    // as system entries.
    EXPECT_EQ(all["filelink.gif"], faArchive);
    EXPECT_EQ(all["dangling"], faSysFile);
    auto inner = Enumerate("C:\\real\\*.*", faAnyFile);
    EXPECT_EQ(inner["loop"], faSysFile);
    // Without the system bit a link to a folder is not returned at all.
    EXPECT_EQ(Names(Enumerate("C:\\*.*", faDirectory)), (std::set<std::string>{"real", "filelink.gif"}));
}

TEST(FindFile, SocketsAreSystemEntries) {
    testsupport::TTempDir c;
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = c / "sock";
    ASSERT_LT(p.size(), sizeof addr.sun_path);
    std::copy(p.begin(), p.end(), addr.sun_path);
    // Binding creates the socket's entry in the folder; it stays there after close until it is
    // removed.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    EXPECT_EQ(Enumerate("C:\\*.*", faAnyFile)["sock"], faSysFile);
    EXPECT_TRUE(Enumerate("C:\\*.*", 0).empty());
    close(s);
}

TEST(FindFile, AnotherFileSystemInsideADriveIsNotEntered) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    testsupport::TTempDir c;
    testsupport::MakeDirs(c / "plain");
    testsupport::MakeDirs(c / "mnt");
    {
        testsupport::TDriveMapping map({Drive('C', c.Path())});
        EXPECT_EQ(Names(Enumerate("C:\\*.*", faAnyFile)), (std::set<std::string>{"plain", "mnt"}));
    }
    // Mounted after the drive was first walked: seen all the same.
    ASSERT_TRUE(testsupport::MountTmpfs(c / "mnt", 1 << 20)) << "tmpfs mount failed";
    // Written after the mount, so the file lands in the tmpfs and not in the folder beneath it.
    testsupport::WriteFile(c / "mnt/INNER.GIF", "");
    // A bind mount of a folder of the same file system is another volume too, as the walk
    // has it: the same device, another mount.
    testsupport::MakeDirs(c / "bind");
    const bool bound = mount((c / "plain").c_str(), (c / "bind").c_str(), nullptr, MS_BIND, nullptr) == 0;
    testsupport::TDriveMapping map({Drive('C', c.Path()), Drive('M', c / "mnt")});
    auto all = Enumerate("C:\\*.*", faAnyFile);
    EXPECT_EQ(Names(all), (std::set<std::string>{"plain"}));
    // On its own drive the file system is walked as usual.
    EXPECT_EQ(Names(Enumerate("M:\\*.*", faAnyFile)), (std::set<std::string>{"INNER.GIF"}));
    // A folder that is still a mount point cannot be removed, so this comes before c is destroyed.
    testsupport::Unmount(c / "mnt");
    if (bound) testsupport::Unmount(c / "bind");
    if (!bound) GTEST_SKIP() << "bind mount refused: the bind case was not tried";
}

TEST(FindFile, VolumeLabelForms) {
    testsupport::TTempDir a, b, c;
    testsupport::WriteFile(a / "X.GIF", "");
    testsupport::TDriveMapping map({Drive('A', a.Path(), "MYDISK"), Drive('B', b.Path(), "HOLIDAYPICS"),
                                   Drive('C', c.Path()), Drive('D', "/nonexistent/drive", "GONE")});
    struct Case {
        const char* pattern;
        int result;
        const char* name;
    } cases[] = {
        {"A:\\*.*", dosOk, "MYDISK"},
        {"B:\\*.*", dosOk, "HOLIDAYP.ICS"},
        {"C:\\*.*", dosNoMoreFiles, ""},
        {"D:\\*.*", dosPathNotFound, ""},
    };
    for (const auto& k : cases) {
        TSearchRec rec;
        EXPECT_EQ(FindFirst(k.pattern, faVolumeID, rec), k.result) << k.pattern;
        if (k.result == dosOk) {
            EXPECT_EQ(rec.Name, k.name);
            EXPECT_EQ(rec.Attr, faVolumeID);
            // The label is the sole result; X.GIF on drive A does not follow it.
            EXPECT_EQ(FindNext(rec), dosNoMoreFiles);
        }
    }
}

TEST(FindFile, OnDemandSizeTimeAndReadOnly) {
    testsupport::TTempDir c;
    testsupport::WriteFile(c / "A.TXT", "12345");
    testsupport::WriteFile(c / "RO.TXT", "x");
    chmod((c / "RO.TXT").c_str(), 0444);
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    TSearchRec rec;
    ASSERT_EQ(FindFirst("C:\\A.TXT", 0, rec), 0);
    EXPECT_EQ(rec.Size(), 5);
    EXPECT_NE(rec.Time(), 0u);
    EXPECT_EQ(rec.HostPath(), c / "A.TXT");
    EXPECT_FALSE(rec.IsReadOnly());
    EXPECT_EQ(rec.Attr & faReadOnly, 0);
    if (!testsupport::IsRoot()) {  // root may write anything
        ASSERT_EQ(FindFirst("C:\\RO.TXT", 0, rec), 0);
        EXPECT_TRUE(rec.IsReadOnly());
        // FindFirstExact puts the read-only bit into Attr. Mask 0 still finds the file, so that
        // bit does not filter.
        ASSERT_EQ(FindFirstExact("C:\\RO.TXT", 0, rec), 0);
        EXPECT_EQ(rec.Attr, faArchive | faReadOnly);
    }
}

TEST(FindFile, ReadOnlyOnAReadOnlyFileSystem) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    testsupport::TTempDir t;
    ASSERT_TRUE(testsupport::MountTmpfs(t / "ro", 1 << 20));
    testsupport::WriteFile(t / "ro/A.TXT", "a");
    // The file has to be written before this remount. Unlike mode bits, a read-only file system
    // refuses root as well, so the checks hold for root.
    ASSERT_EQ(mount("tmpfs", (t / "ro").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    {
        testsupport::TDriveMapping map({Drive('R', t / "ro")});
        TSearchRec rec;
        ASSERT_EQ(FindFirst("R:\\A.TXT", 0, rec), 0);
        EXPECT_EQ(rec.Attr, faArchive);  // not asked for
        EXPECT_TRUE(rec.IsReadOnly());
        ASSERT_EQ(FindFirstExact("R:\\*.*", 0, rec), 0);
        EXPECT_EQ(rec.Attr, faArchive | faReadOnly);
    }
    testsupport::Unmount(t / "ro");
}

TEST(FindFile, ManyEntriesAcrossSeveralReads) {
    testsupport::TTempDir c;
    // The names alone come to about 83,000 bytes, too much for a small directory buffer. The count
    // shows that no entry is lost between reads, and Enumerate catches repeats.
    for (int i = 0; i < 3000; ++i) testsupport::WriteFile(c / ("F" + std::to_string(i) + "_with_a_longer_name.GIF"), "");
    testsupport::TDriveMapping map({Drive('C', c.Path())});
    EXPECT_EQ(Enumerate("C:\\*.GIF", 0).size(), 3000u);
}
