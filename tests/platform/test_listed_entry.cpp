// A listed entry noted at the question and acted on after the answer: erased for good or
// moved to the Trash only while it is the entry noted, reached from the drive's root through
// folders that are no links. Real folders changed between the note and the action, as a user
// (or another program) changes them while the question is up.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/core/ListedEntry.h"
#include "platform/core/Trash.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class ListedEntry : public ::testing::Test {
protected:
    TTempDir dir;
    std::string disk = dir / "disk", other = dir / "other", data = dir / "data";
    TScopedEnv env{"XDG_DATA_HOME", data.c_str()};
    TDriveMapping drives{{Drive('C', dir / "disk")}};
};

// What happens while the question is up, and what the action must then answer.
struct Meanwhile {
    const char* what;
    std::function<void(const std::string& disk, const std::string& other)> change;
    std::string reason;  // "" where the action goes ahead
};

std::vector<Meanwhile> Changes() {
    return {
        {"nothing", [](const std::string&, const std::string&) {}, ""},
        {"the folder swapped for a link to another folder holding a file of that name",
         [](const std::string& disk, const std::string& other) {
             fs::rename(disk + "/PICS", disk + "/PICS.old");
             fs::create_directory_symlink(other, disk + "/PICS");
         },
         "C:\\PICS is now a link, not the folder listed"},
        {"a folder above swapped for a link",
         [](const std::string& disk, const std::string& other) {
             fs::rename(disk + "/PICS", disk + "/PICS.old");
             WriteFile(other + "/SUB/A2.GIF", "other's");
             fs::create_directory_symlink(other, disk + "/PICS");
         },
         "C:\\PICS is now a link, not the folder listed"},
        {"the file replaced by another of the same name",
         [](const std::string& disk, const std::string&) {
             fs::rename(disk + "/PICS/SUB/A2.GIF", disk + "/A2.OLD");
             WriteFile(disk + "/PICS/SUB/A2.GIF", "other's");
         },
         "another file has taken its place since the question"},
        {"the folder renamed away",
         [](const std::string& disk, const std::string&) { fs::rename(disk + "/PICS", disk + "/PICS.old"); },
         "C:\\PICS is no longer there"},
        {"the folder made a file",
         [](const std::string& disk, const std::string&) {
             fs::rename(disk + "/PICS", disk + "/PICS.old");
             WriteFile(disk + "/PICS", "a file now");
         },
         "C:\\PICS is no longer a folder"},
    };
}

TEST_F(ListedEntry, EraseAndTrashReachOnlyTheEntryNoted) {
    using Act = std::function<std::string(const platform::TListedEntry&)>;
    const std::vector<std::pair<const char*, Act>> acts = {
        {"erase", [](const platform::TListedEntry& e) { return platform::EraseListedEntry(e).Reason; }},
        {"trash", [](const platform::TListedEntry& e) { return platform::MoveToTrash(e).Reason; }},
    };
    for (const auto& [act, run] : acts) {
        for (const Meanwhile& m : Changes()) {
            SCOPED_TRACE(std::string(act) + ", " + m.what);
            fs::remove_all(disk);
            fs::remove_all(other);
            fs::remove_all(data);
            const std::string listed = WriteFile(disk + "/PICS/SUB/A2.GIF", "listed");
            WriteFile(other + "/A2.GIF", "other's");
            WriteFile(other + "/SUB/A2.GIF", "other's");
            platform::TEntryRefusal noteWhy;
            const auto noted = platform::NoteListedEntry("C:\\PICS\\SUB\\A2.GIF", &noteWhy);
            ASSERT_TRUE(noted) << noteWhy.Reason;
            m.change(disk, other);
            EXPECT_EQ(run(*noted), m.reason);
            // The other folder's files are never reached.
            EXPECT_EQ(ReadFile(other + "/A2.GIF"), "other's");
            EXPECT_EQ(ReadFile(other + "/SUB/A2.GIF"), "other's");
            const bool trashed = fs::exists(data + "/Trash/files/A2.GIF");
            if (m.reason.empty()) {
                EXPECT_FALSE(Exists(listed));
                EXPECT_EQ(trashed, std::string(act) == "trash");
                if (trashed) EXPECT_EQ(ReadFile(data + "/Trash/files/A2.GIF"), "listed");
            } else {
                EXPECT_FALSE(trashed);
                EXPECT_FALSE(fs::exists(data + "/Trash/info/A2.GIF.trashinfo"));
                // The listed file stays, wherever the change put it.
                int kept = 0;
                for (const std::string& at : {disk + "/PICS.old/SUB/A2.GIF", disk + "/A2.OLD", disk + "/PICS/SUB/A2.GIF"})
                    kept += !fs::is_symlink(disk + "/PICS") && Exists(at) && ReadFile(at) == "listed";
                kept += fs::is_symlink(disk + "/PICS") && ReadFile(disk + "/PICS.old/SUB/A2.GIF") == "listed";
                EXPECT_EQ(kept, 1);
            }
            // No name of the erase's own is left behind.
            for (const std::string& folder : {disk + "/PICS/SUB", disk + "/PICS.old/SUB"})
                if (fs::is_directory(folder) && !fs::is_symlink(disk + "/PICS"))
                    for (const auto& e : fs::directory_iterator(folder))
                        EXPECT_EQ(e.path().filename().string().rfind(".erase-", 0), std::string::npos);
        }
    }
}

TEST_F(ListedEntry, ADriveMappedThroughALinkAndALinkedFileAreTheirOwn) {
    // The drive's folder itself may be a link (the user's mapping); a listed link is the
    // entry, and erasing it leaves what it points to.
    const std::string real = dir / "real";
    WriteFile(real + "/A.GIF", "a");
    WriteFile(dir / "target.GIF", "target");
    ASSERT_EQ(::symlink((dir / "target.GIF").c_str(), (real + "/LINK.GIF").c_str()), 0);
    fs::create_directory_symlink(real, dir / "mapped");
    TDriveMapping mapped{{Drive('D', dir / "mapped")}};
    const auto a = platform::NoteListedEntry("D:\\A.GIF");
    ASSERT_TRUE(a);
    EXPECT_EQ(platform::EraseListedEntry(*a).Error, 0);
    EXPECT_FALSE(Exists(real + "/A.GIF"));
    const auto link = platform::NoteListedEntry("D:\\LINK.GIF");
    ASSERT_TRUE(link);
    EXPECT_TRUE(S_ISLNK(link->Mode));
    EXPECT_EQ(platform::EraseListedEntry(*link).Error, 0);
    EXPECT_FALSE(Exists(real + "/LINK.GIF"));
    EXPECT_EQ(ReadFile(dir / "target.GIF"), "target");

    // What cannot be noted says why; a folder and a read-only file are not erased.
    platform::TEntryRefusal why;
    EXPECT_FALSE(platform::NoteListedEntry("D:\\GONE.GIF", &why));
    EXPECT_EQ(why.Reason, "the file is no longer there");
    EXPECT_FALSE(platform::NoteListedEntry("Q:\\A.GIF", &why));
    EXPECT_EQ(why.Reason, "there is no drive Q:");
    MakeDirs(real + "/FOLDER.GIF");
    EXPECT_EQ(platform::EraseListedEntry(*platform::NoteListedEntry("D:\\FOLDER.GIF")).Reason,
              "this is a folder, not a file");
    EXPECT_TRUE(fs::is_directory(real + "/FOLDER.GIF"));
    if (!IsRoot()) return;  // the rest takes the part of another user
    const std::string locked = WriteFile(real + "/LOCKED.GIF", "locked");
    ::chmod(locked.c_str(), 0444);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(real.c_str(), 0777);
    const auto noted = platform::NoteListedEntry("D:\\LOCKED.GIF");
    ASSERT_TRUE(noted);
    {
        TAsOrdinaryUser user;
        EXPECT_EQ(platform::EraseListedEntry(*noted).Reason, "the file is read-only");
    }
    EXPECT_EQ(ReadFile(locked), "locked");
}

}  // namespace
