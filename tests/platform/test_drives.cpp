// The drive table: DOSDRIVES entries, malformed ones, the mount table.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdlib>
#include <sstream>

#include "TestSupport.h"
#include "platform/core/Drives.h"
#include "platform/core/FindFile.h"

using namespace platform;

TEST(Drives, SpecEntriesKindsAndLabels) {
    testsupport::TTempDir a, c;
    std::ostringstream err;
    TDriveTable t = TDriveTable::FromDosDrives("C=" + c.Path() + "/,label=MYDISK;a=" + a.Path() +
                                            ",removable;N=/nonexistent/share,network,net=\\\\SRV\\PICS",
                                        err);
    EXPECT_EQ(err.str(), "");
    ASSERT_EQ(t.Drives().size(), 4u);  // A C N Z, in letter order
    EXPECT_EQ(t.Drives()[0].Letter, 'A');
    EXPECT_EQ(t.Drives()[0].Kind, TDriveKind::Removable);
    EXPECT_TRUE(t.Drives()[0].Present);
    const TDriveInfo* cd = t.Find('c');
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->HostRoot, c.Path());  // trailing "/" dropped
    EXPECT_EQ(cd->Label, "MYDISK");
    EXPECT_EQ(cd->Kind, TDriveKind::Fixed);
    const TDriveInfo* n = t.Find('N');
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Kind, TDriveKind::Network);
    EXPECT_EQ(n->NetworkName, "\\\\SRV\\PICS");
    EXPECT_FALSE(n->Present);
    ASSERT_NE(t.Find('Z'), nullptr);
    EXPECT_EQ(t.Find('Z')->HostRoot, "/");
    EXPECT_EQ(t.Find('D'), nullptr);
}

TEST(Drives, MalformedEntriesAreReportedAndIgnored) {
    testsupport::TTempDir c;
    std::ostringstream err;
    const char* bad[] = {"C", "CD=/x", "1=/x", "D=relative", "E=/x,floppy", "F=", "G=/x,fixed,cdrom"};
    std::string entries = "C=" + c.Path();
    for (const char* b : bad) entries += std::string(";") + b;
    entries += ";Z=" + c.Path() + ";;";
    TDriveTable t = TDriveTable::FromDosDrives(entries, err);
    for (const char* b : bad) EXPECT_NE(err.str().find(std::string("\"") + b + "\""), std::string::npos) << b;
    ASSERT_EQ(t.Drives().size(), 2u);
    EXPECT_EQ(t.Find('C')->HostRoot, c.Path());
    EXPECT_EQ(t.Find('Z')->HostRoot, c.Path());  // Z: named: not "/"
}

TEST(Drives, SpecRescanFollowsPresence) {
    testsupport::TTempDir t;
    std::ostringstream err;
    TDriveTable table = TDriveTable::FromDosDrives("A=" + t.Path() + "/stick,removable", err);
    EXPECT_FALSE(table.Find('A')->Present);
    testsupport::MakeDirs(t / "stick");
    EXPECT_TRUE(table.Rescanned().Find('A')->Present);
    EXPECT_FALSE(table.Find('A')->Present);  // the table read before stays as it was
    table = table.Rescanned();
    EXPECT_TRUE(table.Find('A')->Present);
}

TEST(Drives, MountTableHasHomeAndRoot) {
    testsupport::TTempDir home;
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    TDriveTable t = TDriveTable::FromMounts();
    setenv("HOME", saved.c_str(), 1);
    ASSERT_NE(t.Find('C'), nullptr);
    EXPECT_EQ(t.Find('C')->HostRoot, home.Path());
    ASSERT_NE(t.Find('Z'), nullptr);
    EXPECT_EQ(t.Find('Z')->HostRoot, "/");
    // A HOME that is not absolute names no folder: C: is the user's home of the password
    // database, not a folder under wherever the program was started.
    setenv("HOME", "relative/home", 1);
    const TDriveTable relative = TDriveTable::FromMounts();
    setenv("HOME", saved.c_str(), 1);
    ASSERT_NE(relative.Find('C'), nullptr);
    EXPECT_EQ(relative.Find('C')->HostRoot.front(), '/') << relative.Find('C')->HostRoot;
    for (const auto& d : t.Drives()) {
        EXPECT_NE(d.HostRoot.rfind("/proc", 0), 0u) << d.HostRoot;
        EXPECT_NE(d.HostRoot.rfind("/sys", 0), 0u) << d.HostRoot;
        EXPECT_NE(d.HostRoot.rfind("/dev", 0), 0u) << d.HostRoot;
    }
}

TEST(Drives, MountedRamDisksGetStableLetters) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    testsupport::TTempDir t;
    ASSERT_TRUE(testsupport::MountTmpfs(t / "a", 1 << 20));
    ASSERT_TRUE(testsupport::MountTmpfs(t / "b", 1 << 20));
    auto letterOf = [](const TDriveTable& table, const std::string& host) -> char {
        for (const auto& d : table.Drives())
            if (d.HostRoot == host) return d.Letter;
        return 0;
    };
    TDriveTable table = TDriveTable::FromMounts();
    char a = letterOf(table, t / "a"), b = letterOf(table, t / "b");
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_GE(a, 'D');
    EXPECT_LT(a, b);  // in the order of their folders
    EXPECT_EQ(table.Find(a)->Kind, TDriveKind::RamDisk);
    EXPECT_TRUE(table.Find(a)->Present);

    testsupport::Unmount(t / "a");
    table = table.Rescanned();
    EXPECT_EQ(letterOf(table, t / "a"), 0);  // gone
    EXPECT_EQ(letterOf(table, t / "b"), b);  // kept its letter
    ASSERT_TRUE(testsupport::MountTmpfs(t / "c", 1 << 20));
    table = table.Rescanned();
    EXPECT_NE(letterOf(table, t / "c"), 0);
    EXPECT_NE(letterOf(table, t / "c"), b);
    testsupport::Unmount(t / "b");
    testsupport::Unmount(t / "c");
}

// A real volume with a label: an ext2 image mounted through a loop device.
TEST(Drives, LabelsComeFromTheVolume) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a loop device needs root";
    if (std::system("command -v mkfs.ext2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.ext2 is not installed";
    testsupport::TTempDir t;
    std::string img = t / "vol.img", mnt = t / "vol";
    testsupport::MakeDirs(mnt);
    std::string make = "truncate -s 4M '" + img + "' && mkfs.ext2 -q -L HOLIDAYPICS '" + img + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    if (std::system(("mount -o loop '" + img + "' '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no loop device available here";
    TDriveTable mounts = TDriveTable::FromMounts();
    const TDriveInfo* found = nullptr;
    for (const auto& d : mounts.Drives())
        if (d.HostRoot == mnt) found = &d;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Label, "HOLIDAYPICS");
    EXPECT_EQ(found->Kind, TDriveKind::Fixed);

    std::ostringstream err;
    TDriveTable entries = TDriveTable::FromDosDrives("D=" + mnt + ";E=" + mnt + ",label=OWN", err);
    EXPECT_EQ(entries.Find('D')->Label, "HOLIDAYPICS");
    EXPECT_EQ(entries.Find('E')->Label, "OWN");
    {
        testsupport::TDriveMapping map({*entries.Find('D')});
        platform::TSearchRec rec;
        ASSERT_EQ(platform::FindFirst("D:\\*.*", platform::faVolumeID, rec), 0);
        EXPECT_EQ(rec.Name, "HOLIDAYP.ICS");
    }
    testsupport::Unmount(mnt);
}

// The disk a letter stood for when a list was made: two sticks (ext4 images, a UUID each)
// taking turns at one folder under G:, a tmpfs mounted anew there, another folder of the same
// disk bound there. Only the first stick, plugged in again, is the disk the lines were made on.
TEST(Drives, ALetterNowStandingForAnotherDiskIsToldApart) {
    testsupport::TTempDir dir;
    const std::string stick = dir / "stick";
    testsupport::TSwappedDisks disks(stick, dir.Path());
    if (!disks.Why().empty()) GTEST_SKIP() << disks.Why();
    const TDriveTable table = TDriveTable::FromDrives({testsupport::Drive('G', stick, "", TDriveKind::Removable),
                                                       testsupport::Drive('C', dir.Path())});
    const TDriveVolumes volumes = TDriveVolumes::Take(table, "GC");
    const std::string line = "G:\\DCIM\\IMG_0001.JPG";
    const std::string refusal = "G: is now another disk: the list's lines of G: were found on the disk it stood for then.";
    EXPECT_EQ(volumes.Refusal(table, line), "");
    EXPECT_EQ(volumes.Refusal(table, "g:\\DCIM\\IMG_0001.JPG"), "");
    ASSERT_TRUE(disks.Swap());
    EXPECT_EQ(volumes.Refusal(table, line), refusal);
    EXPECT_EQ(volumes.Refusal(table, "C:\\A.GIF"), "");  // another letter, the same disk as before
    EXPECT_EQ(volumes.Refusal(table, "12 Possible Image Files Found on G:\\ Drive."), "");
    ASSERT_TRUE(disks.Back());
    EXPECT_EQ(volumes.Refusal(table, line), "") << "the same stick plugged in again";
    testsupport::Unmount(stick);
    EXPECT_EQ(volumes.Refusal(table, line), refusal) << "the folder without its disk";

    // Without a UUID (a tmpfs) only the same mount is the same disk.
    ASSERT_TRUE(testsupport::MountTmpfs(stick, 1 << 20));
    const TDriveVolumes ram = TDriveVolumes::Take(table, "G");
    EXPECT_EQ(ram.Refusal(table, line), "");
    testsupport::Unmount(stick);
    ASSERT_TRUE(testsupport::MountTmpfs(stick, 1 << 20));
    EXPECT_EQ(ram.Refusal(table, line), refusal);
    testsupport::Unmount(stick);

    // Another folder of C:'s disk bound onto the folder: one UUID, but another folder.
    testsupport::MakeDirs(dir / "elsewhere");
    const TDriveVolumes plain = TDriveVolumes::Take(table, "G");
    ASSERT_EQ(::mount((dir / "elsewhere").c_str(), stick.c_str(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(plain.Refusal(table, line), refusal);
    testsupport::Unmount(stick);
    EXPECT_EQ(plain.Refusal(table, line), "");

    // The folder removed and made anew in its place: one disk, and often the very inode the
    // file system gave the old one, but another folder, born later.
    struct stat before {};
    ASSERT_EQ(::stat(stick.c_str(), &before), 0);
    ASSERT_EQ(::rmdir(stick.c_str()), 0);
    ASSERT_EQ(::mkdir(stick.c_str(), 0755), 0);
    struct stat after {};
    ASSERT_EQ(::stat(stick.c_str(), &after), 0);
    EXPECT_EQ(plain.Refusal(table, line), refusal) << (after.st_ino == before.st_ino ? "inode reused" : "new inode");
}
