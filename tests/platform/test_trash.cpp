// The freedesktop Trash on real folders: the home trash under a temporary XDG_DATA_HOME,
// and a second file system (a tmpfs, mounted as root) for the trash of another volume.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/core/Trash.h"

#include <optional>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

int ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class Trash : public ::testing::Test {
protected:
    TTempDir dir;
    std::string data = dir / "data";
    TScopedEnv env{"XDG_DATA_HOME", data.c_str()};
    std::string home = data + "/Trash";
    std::string uid = std::to_string(::getuid());
};

TEST_F(Trash, AFileOnTheHomeVolumeGoesToTheHomeTrashWithItsInfo) {
    const std::string file = WriteFile(dir / "My Pics/50% #1.GIF", "GIF89a one");
    const platform::TTrashResult r = platform::MoveToTrash(file);
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(r.TrashedAs, home + "/files/50% #1.GIF");
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(ReadFile(r.TrashedAs), "GIF89a one");
    // The trash's folders are the user's own alone.
    for (const std::string& f : {home, home + "/files", home + "/info"}) EXPECT_EQ(ModeOf(f), 0700) << f;
    const std::string info = ReadFile(home + "/info/50% #1.GIF.trashinfo");
    const std::string escaped = dir.Path() + "/My%20Pics/50%25%20%231.GIF";
    EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" + escaped +
                                                  "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << info;
    EXPECT_EQ(ModeOf(home + "/info/50% #1.GIF.trashinfo"), 0600);
}

// Without an absolute HOME (and no XDG_DATA_HOME) there is no home trash: the file stays, the
// reason says so, and no trash is made under the working folder or "/".
TEST_F(Trash, WithoutAHomeThereIsNoHomeTrashAndTheFileStays) {
    const std::string file = WriteFile(dir / "PICS/A.GIF", "GIF89a");
    testsupport::TWorkingDir cwd(dir / "PICS");
    TScopedEnv unset("XDG_DATA_HOME", nullptr), relative("HOME", "home");
    const platform::TTrashResult r = platform::MoveToTrash(file);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "there is no home Trash (HOME (\"home\") is not an absolute path)");
    EXPECT_EQ(ReadFile(file), "GIF89a");
    EXPECT_FALSE(Exists(dir / "PICS/home"));
    EXPECT_FALSE(Exists("/Trash"));
    EXPECT_FALSE(Exists("/.local"));
    const std::optional<platform::TTrashPlace> place = platform::TrashPlaceOf(file);
    ASSERT_TRUE(place.has_value());
    EXPECT_TRUE(place->Home);
    EXPECT_EQ(place->Folder, "");
}

TEST_F(Trash, ASecondFileOfTheSameNameTakesANameOfItsOwn) {
    const std::string first = platform::MoveToTrash(WriteFile(dir / "A/HOLIDAY.GIF", "first")).TrashedAs;
    const std::string second = platform::MoveToTrash(WriteFile(dir / "B/HOLIDAY.GIF", "second")).TrashedAs;
    const std::string third = platform::MoveToTrash(WriteFile(dir / "C/HOLIDAY.GIF", "third")).TrashedAs;
    EXPECT_EQ(first, home + "/files/HOLIDAY.GIF");
    EXPECT_EQ(second, home + "/files/HOLIDAY.2.GIF");
    EXPECT_EQ(third, home + "/files/HOLIDAY.3.GIF");
    EXPECT_EQ(ReadFile(first), "first");
    EXPECT_EQ(ReadFile(second), "second");
    EXPECT_NE(ReadFile(home + "/info/HOLIDAY.2.GIF.trashinfo").find("Path=" + dir.Path() + "/B/HOLIDAY.GIF\n"),
              std::string::npos);
}

TEST_F(Trash, ALinkGoesAsALinkAndWhatIsNotThereIsRefused) {
    const std::string target = WriteFile(dir / "REAL.GIF", "kept");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "LINK.GIF").c_str()), 0);
    const platform::TTrashResult r = platform::MoveToTrash(dir / "LINK.GIF");
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_TRUE(fs::is_symlink(r.TrashedAs));
    EXPECT_EQ(ReadFile(target), "kept");

    const platform::TTrashResult gone = platform::MoveToTrash(dir / "GONE.GIF");
    EXPECT_FALSE(gone.Ok);
    EXPECT_EQ(gone.Error, ENOENT);
    EXPECT_EQ(gone.Reason, "No such file or directory");
}

TEST_F(Trash, ANameNearTheLongestAndALinkedHomeTrashAreTakenToo) {
    // 250 bytes of name: the info file's name would pass the longest a folder takes, so the
    // trash names it shorter, cut between characters; the info file keeps the whole name.
    std::string stem;
    while (stem.size() < 244) stem += "\xC3\xA9";  // "é", two bytes each
    const std::string name = stem + "x.JPEG";
    ASSERT_EQ(name.size(), 250u);
    const platform::TTrashResult r = platform::MoveToTrash(WriteFile(dir / name, "long"));
    ASSERT_TRUE(r.Ok) << r.Reason;
    const std::string as = fs::path(r.TrashedAs).filename().string();
    EXPECT_LE(as.size() + std::string(".trashinfo").size(), 255u);
    EXPECT_EQ(as.substr(as.size() - 5), ".JPEG");
    EXPECT_EQ(as.substr(0, 2), "\xC3\xA9");
    EXPECT_TRUE(as.size() % 2 == 1) << "a character was cut in two";  // whole "é"s, then ".JPEG"
    EXPECT_NE(ReadFile(home + "/info/" + as + ".trashinfo").find(std::string("%C3%A9%C3%A9")), std::string::npos);
    EXPECT_NE(ReadFile(home + "/info/" + as + ".trashinfo").find("x.JPEG\n"), std::string::npos);
    // A second file of that name takes a name of its own, short enough as well.
    const platform::TTrashResult again = platform::MoveToTrash(WriteFile(dir / ("B/" + name), "again"));
    ASSERT_TRUE(again.Ok) << again.Reason;
    EXPECT_NE(again.TrashedAs, r.TrashedAs);

    // The home trash as a link the user made to a folder of theirs on the same disk.
    fs::rename(home, dir / "kept-trash");
    fs::create_directory_symlink(dir / "kept-trash", home);
    const platform::TTrashResult linked = platform::MoveToTrash(WriteFile(dir / "C.GIF", "c"));
    ASSERT_TRUE(linked.Ok) << linked.Reason;
    EXPECT_EQ(ReadFile(dir / "kept-trash/files/C.GIF"), "c");
    EXPECT_TRUE(fs::is_symlink(home));
}

// A tmpfs mounted for the test, taken away at the end.
class OtherVolume : public Trash {
protected:
    void SetUp() override {
        if (!IsRoot()) GTEST_SKIP() << "mounting a second file system needs root";
        ASSERT_TRUE(MountTmpfs(volume, 1 << 20));
        mounted = true;
    }
    void TearDown() override {
        if (mounted) Unmount(volume);
    }
    std::string volume = dir / "vol";
    bool mounted = false;
};

TEST_F(OtherVolume, TheVolumesOwnTrashTakesItsFiles) {
    // Which folder of the volume: a sticky .Trash made by the administrator holds one folder
    // per user; a .Trash that is not sticky, or a link, is not trusted.
    struct Case {
        const char* what;
        std::function<void(const std::string& top)> prepare;
        std::string trash;  // relative to the volume's top
    };
    const std::vector<Case> cases = {
        {"no .Trash", [](const std::string&) {}, ".Trash-" + uid},
        {"sticky .Trash",
         [](const std::string& top) {
             fs::create_directory(top + "/.Trash");
             ::chmod((top + "/.Trash").c_str(), 01777);
         },
         ".Trash/" + uid},
        {"plain .Trash",
         [](const std::string& top) {
             fs::create_directory(top + "/.Trash");
             ::chmod((top + "/.Trash").c_str(), 0777);
         },
         ".Trash-" + uid},
        {"link to a sticky folder",
         [](const std::string& top) {
             fs::create_directory(top + "/sticky");
             ::chmod((top + "/sticky").c_str(), 01777);
             fs::create_directory_symlink(top + "/sticky", top + "/.Trash");
         },
         ".Trash-" + uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(volume)) fs::remove_all(e.path());
        c.prepare(volume);
        const std::string file = WriteFile(volume + "/PICS/A.GIF", "on the volume");
        const platform::TTrashResult r = platform::MoveToTrash(file);
        ASSERT_TRUE(r.Ok) << r.Reason;
        const std::string trash = volume + "/" + c.trash;
        EXPECT_EQ(r.TrashedAs, trash + "/files/A.GIF");
        EXPECT_EQ(ReadFile(r.TrashedAs), "on the volume");
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(ModeOf(trash), 0700);
        // The path relative to the volume's top: the volume may be mounted elsewhere later.
        EXPECT_NE(ReadFile(trash + "/info/A.GIF.trashinfo").find("\nPath=PICS/A.GIF\n"), std::string::npos);
        EXPECT_FALSE(Exists(home + "/files/A.GIF"));
    }
}

TEST_F(OtherVolume, ABindMountOfTheHomesDiskHasATrashOfItsOwn) {
    // A folder of the home's disk mounted a second time elsewhere: one device, two mounts, and
    // no rename across them. Its files go to the bind mount's own trash.
    const std::string pics = dir / "pics", bound = dir / "bound";
    WriteFile(pics + "/A.GIF", "bound");
    fs::create_directory(bound);
    ASSERT_EQ(::mount(pics.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
    const platform::TTrashResult r = platform::MoveToTrash(bound + "/A.GIF");
    Unmount(bound);
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(r.TrashedAs, bound + "/.Trash-" + uid + "/files/A.GIF");
    EXPECT_EQ(ReadFile(pics + "/.Trash-" + uid + "/files/A.GIF"), "bound");
    EXPECT_FALSE(Exists(pics + "/A.GIF"));
}

TEST_F(OtherVolume, AReadOnlyVolumeKeepsItsFileAndSaysWhy) {
    const std::string file = WriteFile(volume + "/A.GIF", "stays");
    ASSERT_EQ(::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const platform::TTrashResult r = platform::MoveToTrash(file);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, EROFS);
    EXPECT_EQ(r.Reason, "Read-only file system");
    EXPECT_EQ(ReadFile(file), "stays");
    // Never copied to the home trash instead.
    EXPECT_FALSE(Exists(home + "/files/A.GIF"));
}

}  // namespace

// Where a file goes, said before it goes: the home trash, or the trash of the file's own
// mount; and whether file managers show that trash is GLib's rule, tested against `gio trash`
// itself: where gio refuses a file (a tmpfs, a bind mount), the trash is not shown, and
// where gio trashes (a disk of its own, the home's disk) it is.
TEST_F(OtherVolume, TheTrashPlaceIsSaidAndWhetherItIsShownFollowsGLib) {
    const std::string pics = dir / "pics", bound = dir / "bound", stick = dir / "stick";
    WriteFile(pics + "/B.GIF", "bound");
    WriteFile(pics + "/B2.GIF", "bound");
    fs::create_directory(bound);
    ASSERT_EQ(::mount(pics.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
    const std::string why = MountDiskImage(dir / "stick.img", stick);
    struct Case {
        std::string what, top;  // top: "" for the home trash
        bool shown;
    };
    std::vector<Case> cases = {{"the home's disk", "", true}, {"a tmpfs", volume, false}, {"a bind mount", bound, false}};
    if (why.empty()) cases.push_back({"a disk of its own", stick, true});
    const bool haveGio = RunProgram({"gio", "version"}).Status == 0;
    MakeDirs(dir / "home");
    TScopedEnv homeDir("HOME", (dir / "home").c_str());
    TScopedEnv local("GIO_USE_VFS", "local");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.top.empty() ? dir / "files" : c.top;
        const std::string ours = WriteFile(folder + "/A.GIF", "ours"), gios = WriteFile(folder + "/G.GIF", "gio's");
        const std::optional<platform::TTrashPlace> place = platform::TrashPlaceOf(ours);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->Home, c.top.empty());
        EXPECT_EQ(place->Top, c.top);
        EXPECT_EQ(place->Folder, c.top.empty() ? home : c.top + "/.Trash-" + uid);
        EXPECT_EQ(place->Shown, c.shown);
        const platform::TTrashResult r = platform::MoveToTrash(ours);
        ASSERT_TRUE(r.Ok) << r.Reason;
        EXPECT_EQ(r.TrashedAs, (c.top.empty() ? home : place->Folder) + "/files/A.GIF");
        if (haveGio) EXPECT_EQ(RunProgram({"gio", "trash", gios}).Status == 0, c.shown) << "gio trash " << gios;
    }
    Unmount(bound);
    if (why.empty()) Unmount(stick);
    if (!haveGio) GTEST_SKIP() << "gio is not there to compare with";
    if (!why.empty()) GTEST_SKIP() << why;
}

TEST_F(OtherVolume, ATrashThatCannotBeMadeIsNamedAsTheReason) {
    const std::string file = WriteFile(volume + "/PICS/A.GIF", "stays");
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(volume.c_str(), 0755);
    ::chmod((volume + "/PICS").c_str(), 0777);
    ::chmod(file.c_str(), 0666);
    platform::TTrashResult r;
    {
        TAsOrdinaryUser user;  // the volume's top is root's: no trash folder can be made there
        r = platform::MoveToTrash(file);
    }
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.TrashFailed);
    EXPECT_EQ(r.Error, EACCES);
    EXPECT_EQ(r.Reason, "the Trash of " + volume + " cannot be made (permission denied)");
    EXPECT_EQ(ReadFile(file), "stays");
}
