#pragma once
// The entry a list line names, acted on only as it was when the user was asked about it
// (Erase, and Move to Trash in the list and in Find Duplicates). The entry's identity (the
// device and inode of the entry itself, a link not followed) is noted with the question.
// After the answer its folder is reached again from the drive's root one name at a time,
// each step opened with O_NOFOLLOW | O_DIRECTORY, so that a folder on the way that became a
// link (to a folder outside the drive holding a file of the same name) stops the walk; the
// entry found in that folder (fstatat, no link followed) must carry the identity noted, and
// the action works from the folder's descriptor (unlinkat, renameat), never from a path
// resolved again. The drive's own folder is taken as the drive table names it: a link there
// is the user's mapping.
//
// Threads: any thread (plain POSIX); each note reads one drive table snapshot.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class TDriveTable;

struct TListedEntry {
    std::string Dos;                 // the full DOS path, as listed
    std::string Root;                // the drive's host folder
    std::vector<std::string> Names;  // the names below the root down to the entry, byte for byte
    std::string Host;                // Root and Names joined
    uint64_t Dev = 0;                // the entry itself when noted
    uint64_t Ino = 0;
    mode_t Mode = 0;
};

// Why an entry is not acted on: the errno and the reason for people, in words that fit after
// "Unable to ... (" ("C:\PICS is now a link, not the folder listed", "the file is no longer
// there", "another file has taken its place since the question").
struct TEntryRefusal {
    int Error = 0;
    std::string Reason;
};

// Notes the entry a full DOS path names, walking to it as an action would. nullopt, with the
// refusal, when the drive is not mapped, the path names the root, or the walk or the entry
// fails.
std::optional<TListedEntry> NoteListedEntry(const TDriveTable& drives, const std::string& dosPath,
                                            TEntryRefusal* refusal = nullptr);
std::optional<TListedEntry> NoteListedEntry(const std::string& dosPath, TEntryRefusal* refusal = nullptr);

// The folder of a noted entry, found again and held open (O_PATH), with the entry's name in it.
class THeldEntry {
public:
    THeldEntry() = default;
    ~THeldEntry();
    THeldEntry(THeldEntry&& other) noexcept;
    THeldEntry& operator=(THeldEntry&& other) noexcept;
    THeldEntry(const THeldEntry&) = delete;
    THeldEntry& operator=(const THeldEntry&) = delete;

    int Folder() const { return folder_; }
    const std::string& Name() const { return name_; }
    // The folder's path as the system resolves it now (for the trash's info file).
    std::string FolderPath() const;

private:
    friend TEntryRefusal HoldListedEntry(const TListedEntry& entry, THeldEntry& held);
    int folder_ = -1;
    std::string name_;
};

// Finds a noted entry again (the walk from the drive's root, the identity compared): an empty
// refusal (Error 0) and `held` open, or why not.
TEntryRefusal HoldListedEntry(const TListedEntry& entry, THeldEntry& held);

// Whether the entry `name` of the folder `folderFd` is still the one noted (no link followed).
bool IsNotedEntry(int folderFd, const std::string& name, const TListedEntry& entry);
// The refusal when it is not: another entry has taken its name since the question.
TEntryRefusal EntryReplaced();

// Erases a noted entry for good, from its folder's descriptor. A folder is not erased, nor a
// file its user may not write (the read-only attribute, which DOS keeps from deletion). The
// entry is first renamed within its folder and checked once more, so that no other entry that
// takes its name at that moment is reached. An empty refusal when it is gone.
TEntryRefusal EraseListedEntry(const TListedEntry& entry);

}  // namespace platform
