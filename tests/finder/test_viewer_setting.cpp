// The viewer setting on real folders: the save sequence with its backup, the failures of
// the new Viewer.CFG, and the command kept in memory.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "finder/core/Globals.h"
#include "TestSupport.h"
#include "finder/core/ViewerSetting.h"
#include "platform/core/Error.h"

using namespace Morvenic;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> Content(const std::string& hostPath) {
    if (!fs::exists(hostPath)) return std::nullopt;
    return ReadFile(hostPath);
}

std::string SaveError(const std::string& programDir, const std::string& text) {
    return testsupport::ErrorText([&] { SaveViewerSetting(programDir, text); });
}

}  // namespace

TEST(ViewerSave, BackupRotationAndTheNewFile) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::optional<std::string> cfgBefore, bakBefore;
        std::string text;
        std::optional<std::string> bakAfter;
    } cases[] = {
        {"no backup yet", "C:\\OLD.EXE", none, "C:\\NEW.EXE -fit", "C:\\OLD.EXE"},
        {"backup replaced", "C:\\OLD.EXE", "C:\\OLDER.EXE", "C:\\NEW.EXE", "C:\\OLD.EXE"},
        {"no setting at all", none, none, "C:\\NEW.EXE", none},
        {"backup without a setting stays", none, "C:\\OLDER.EXE", "C:\\NEW.EXE", none},
        {"empty text, empty file", "C:\\OLD.EXE", none, "", "C:\\OLD.EXE"},
        {"trailing blanks kept", "C:\\OLD.EXE ", none, "C:\\OLD.EXE  ", "C:\\OLD.EXE "},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        TDriveMapping map({Drive('C', dir.Path())});
        if (c.cfgBefore) WriteFile(dir / "Viewer.CFG", *c.cfgBefore);
        if (c.bakBefore) WriteFile(dir / "Viewer.BAK", *c.bakBefore);
        EXPECT_EQ(SaveError("C:\\", c.text), "") << c.name;
        // Written as typed, with no line end.
        EXPECT_EQ(Content(dir / "Viewer.CFG"), c.text) << c.name;
        EXPECT_EQ(Content(dir / "Viewer.BAK"), c.bakAfter) << c.name;
    }
}

TEST(ViewerSave, SettingInASubfolderNamedInAnyCase) {
    TTempDir dir;
    WriteFile(dir / "Apps/Morvenic/viewer.cfg", "C:\\OLD.EXE");
    TDriveMapping map({Drive('C', dir.Path())});
    EXPECT_EQ(SaveError("C:\\APPS\\MORVENIC\\", "C:\\NEW.EXE"), "");
    // The existing file is found without regard to case and moved to the backup.
    EXPECT_EQ(Content(dir / "Apps/Morvenic/Viewer.BAK"), "C:\\OLD.EXE");
    EXPECT_EQ(ReadFile(dir / "Apps/Morvenic/Viewer.CFG"), "C:\\NEW.EXE");
}

// A backup that cannot be deleted (DOS: a read-only file). Here it is made immutable with
// chattr +i, since as root the permission bits would not stop the deletion.
TEST(ViewerSave, UndeletableBackupKeepsItsOlderContent) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "chattr +i needs root";
    TTempDir dir;
    TDriveMapping map({Drive('C', dir.Path())});
    WriteFile(dir / "Viewer.CFG", "C:\\OLD.EXE");
    const std::string bak = WriteFile(dir / "Viewer.BAK", "C:\\OLDER.EXE");
    if (std::system(("chattr +i '" + bak + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the temporary folder's file system has no immutable flag";
    std::string error = SaveError("C:\\", "C:\\NEW.EXE");
    std::system(("chattr -i '" + bak + "'").c_str());
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(bak), "C:\\OLDER.EXE");
    EXPECT_EQ(ReadFile(dir / "Viewer.CFG"), "C:\\NEW.EXE");
}

// The new Viewer.CFG cannot be made: a write-protected disk (a tmpfs remounted read-only)
// and a full one (a tmpfs filled to its last block).
TEST(ViewerSave, WriteProtectedAndFullDisksRaise) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    TTempDir dir;
    const std::string ro = dir / "ro", full = dir / "full";
    ASSERT_TRUE(testsupport::MountTmpfs(ro, 1 << 20));
    ASSERT_TRUE(testsupport::MountTmpfs(full, 64 * 1024));
    struct Unmounter {
        std::string a, b;
        ~Unmounter() { testsupport::Unmount(a), testsupport::Unmount(b); }
    } unmount{ro, full};
    TDriveMapping map({Drive('C', ro), Drive('D', full)});

    WriteFile(ro + "/Viewer.CFG", "C:\\OLD.EXE");
    ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(SaveError("C:\\", "C:\\NEW.EXE"), "Disk is write-protected");
    EXPECT_EQ(ReadFile(ro + "/Viewer.CFG"), "C:\\OLD.EXE");

    WriteFile(full + "/Viewer.CFG", "D:\\OLD.EXE");
    {
        // Fill every block that is left.
        FILE* f = std::fopen((full + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        std::fclose(f);
        f = std::fopen((full + "/filler2").c_str(), "wb");
        if (f) {
            while (std::fputc('x', f) != EOF && std::fflush(f) == 0) {
            }
            std::fclose(f);
        }
    }
    EXPECT_EQ(SaveError("D:\\", "D:\\NEW.EXE"), "Disk full");
    // The old setting has been moved to the backup before the new one failed; no cut
    // setting is left to name another program.
    EXPECT_EQ(ReadFile(full + "/Viewer.BAK"), "D:\\OLD.EXE");
    EXPECT_FALSE(fs::exists(full + "/Viewer.CFG"));
}

TEST(ViewerCommand, OneSpaceAddedWithinTheShortString) {
    EXPECT_EQ(ViewerCommandOf("C:\\V.EXE"), "C:\\V.EXE ");
    EXPECT_EQ(ViewerCommandOf(""), " ");
    EXPECT_EQ(ViewerCommandOf(std::string(254, 'a')), std::string(254, 'a') + " ");
    EXPECT_EQ(ViewerCommandOf(std::string(255, 'a')), std::string(255, 'a'));  // the space is lost
    EXPECT_FALSE(ViewerConfigured(""));
    EXPECT_FALSE(ViewerConfigured(" "));
    EXPECT_TRUE(ViewerConfigured("C:\\V.EXE "));
}

TEST(ViewerBrowse, ProgramFilesAndTheirText) {
    TTempDir dir;
    WriteFile(dir / "viewer", "#!/bin/sh\n");
    chmod((dir / "viewer").c_str(), 0755);
    WriteFile(dir / "picture.exe", "MZ");
    chmod((dir / "picture.exe").c_str(), 0644);
    fs::create_directories(dir / "folder");
    EXPECT_TRUE(IsProgramFile(dir / "viewer"));
    EXPECT_FALSE(IsProgramFile(dir / "picture.exe"));  // the name does not make a program
    EXPECT_FALSE(IsProgramFile(dir / "folder"));
    EXPECT_FALSE(IsProgramFile(dir / "missing"));

    EXPECT_EQ(ProgramPathText("C:\\BIN\\SHOW"), "C:\\BIN\\SHOW");
    // A path with a blank stays one word of the command.
    EXPECT_EQ(ProgramPathText("C:\\My Viewers\\show"), "\"C:\\My Viewers\\show\"");
}

TEST(ViewerRead, TheFirstLineAndOneSpaceOrAnEmptyFileMadeAnew) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::optional<std::string> cfg;
        std::string command;
        std::string fileAfter;
    } cases[] = {
        {"missing: made empty", none, "", ""},
        {"empty: one space", "", " ", ""},
        {"first line up to CR", "C:\\V.EXE -x\r\nsecond", "C:\\V.EXE -x ", "C:\\V.EXE -x\r\nsecond"},
        {"a LF is text", "C:\\V.EXE\nmore", "C:\\V.EXE\nmore ", "C:\\V.EXE\nmore"},
        {"cut to 255, the space lost", std::string(300, 'v'), std::string(255, 'v'), std::string(300, 'v')},
        {"bytes kept", "C:\\SH\xD6W", "C:\\SH\xD6W ", "C:\\SH\xD6W"},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        TDriveMapping map({Drive('C', dir.Path())});
        if (c.cfg) WriteFile(dir / "APP/Viewer.CFG", *c.cfg);
        testsupport::MakeDirs(dir / "APP");
        std::string command = "unset";
        EXPECT_EQ(testsupport::ErrorText([&] { command = ReadViewerSetting("C:\\APP\\"); }), "") << c.name;
        EXPECT_EQ(command, c.command) << c.name;
        EXPECT_EQ(Content(dir / "APP/Viewer.CFG"), c.fileAfter) << c.name;
    }
}

TEST(ViewerRead, NeitherReadableNorCreatableRaises) {
    TTempDir dir;
    TDriveMapping map({Drive('C', dir.Path())});
    testsupport::MakeDirs(dir / "Viewer.CFG");  // a folder holds its name
    EXPECT_EQ(testsupport::ErrorText([] { ReadViewerSetting("C:\\"); }), "File access denied");
}

// The setting's folder is the working folder; one that lies on no drive (Z: named elsewhere)
// is refused, and nothing is read from or written to any drive in its stead.
TEST(StartFolder, TheWorkingFolderOrARefusal) {
    TTempDir c, z, outside;
    TDriveMapping map({Drive('C', c.Path()), Drive('Z', z.Path())});
    testsupport::MakeDirs(c / "Apps/Morvenic");
    {
        testsupport::TWorkingDir wd(c / "Apps/Morvenic");
        EXPECT_EQ(StartFolder(), "C:\\Apps\\Morvenic\\");
    }
    {
        testsupport::TWorkingDir wd(c.Path());
        EXPECT_EQ(StartFolder(), "C:\\");  // a root already ends in its backslash
    }
    testsupport::TWorkingDir wd(outside.Path());
    const std::string refusal = "The start folder " + outside.Path() + " lies on no drive";
    EXPECT_EQ(testsupport::ErrorText([] { StartFolder(); }), refusal);
    EXPECT_EQ(testsupport::ErrorText([] { ReadViewerSetting(""); }), refusal);
    EXPECT_EQ(SaveError("", "C:\\V.EXE"), refusal);
    for (const std::string& folder : {c.Path(), z.Path(), outside.Path()})
        EXPECT_FALSE(fs::exists(folder + "/Viewer.CFG")) << folder;
}

// Erase acts on a line that names a file by its full path, and on that exact name only.
TEST(EraseListedFile, OnlyAFullPathAndOnlyThatExactName) {
    TTempDir dir;
    TDriveMapping map({Drive('C', dir.Path())});
    WriteFile(dir / "PHOTO.GIF", "listed");
    WriteFile(dir / "photo.gif", "twin");
    WriteFile(dir / "APP/PHOTO.GIF", "relative");
    testsupport::TWorkingDir wd(dir / "APP");
    EXPECT_FALSE(EraseListedFile("PHOTO.GIF"));  // relative: names no listed file
    EXPECT_TRUE(EraseListedFile("C:\\PHOTO.GIF"));
    EXPECT_FALSE(EraseListedFile("C:\\PHOTO.GIF"));  // gone; its twin is another file
    EXPECT_EQ(ReadFile(dir / "photo.gif"), "twin");
    EXPECT_EQ(ReadFile(dir / "APP/PHOTO.GIF"), "relative");
}
