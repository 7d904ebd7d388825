#pragma once
// A file written whole or not at all, on a host path (the platform's writers of logs,
// settings, menu files and the printer's PDF call it; the programs reach it through
// TTextWriter).
//
// The bytes go to a hidden temporary file beside the target, created anew (O_CREAT | O_EXCL |
// O_NOFOLLOW: never an existing file, never through a link), which takes the target's place
// by a rename only when every byte is written and the file is closed: until then, and after
// any failure, an earlier file of that name is as it was. The new file keeps the mode and,
// where it may, the owner of the regular file it replaces. What may stand at the name, and
// what is done with it, is the writer's Names.
//
// Threads: any thread; one TAtomicFile is used by one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class TAtomicFile {
public:
    enum class Fallback {
        None,
        // Where the temporary file cannot be made because the folder may not be written, but
        // the file itself may be, the file is rewritten in place instead (as a plain create
        // would): a failure part-way then leaves it holding what was written. Not for OwnFile.
        InPlace,
    };

    // What may stand at the name.
    enum class Names {
        // A file of the user's (logs, settings): a symbolic link is written through to the
        // file it names, one that leads nowhere is refused; a folder, a device, a FIFO or a
        // socket is refused ("File access denied").
        UserFile,
        // The same, except that a device or a FIFO is written as it stands, neither replaced
        // nor cut (a printer's output file may be a device or a pipe).
        UserOutput,
        // A file of the program's own (menu entries, icons): whatever stands at the name that
        // is not a folder (a symbolic link, a FIFO, a socket, a device) is replaced by the new
        // file itself, never followed, opened or written into. The final name is not opened
        // at all: the rename replaces what is there. A folder is refused.
        OwnFile,
    };

    // Raises EPlatformError with the run-time text and DOS code ("Path not found", "File
    // access denied" for a folder, a device or a read-only file under that name, "Disk is
    // write-protected") when the file cannot be created.
    // `mode` (0 to 07777) gives the new file exactly that mode, whatever the file it replaces
    // had (a private cache's files are 0600); -1 keeps the rule above.
    explicit TAtomicFile(const std::string& hostPath, Fallback fallback = Fallback::None,
                         Names names = Names::UserFile, int mode = -1);
    TAtomicFile(const std::string& hostPath, Names names) : TAtomicFile(hostPath, Fallback::None, names) {}
    // Without Commit: the temporary file is removed and the earlier file stays.
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Writes all n bytes; raises "Disk full" (or the run-time text of the failure).
    void Write(const void* data, size_t n);
    // Puts what was written on the disk itself, so that a disk that fills up only then (a
    // network file system, delayed allocation) says so before the file takes the target's
    // place. Raises as Write does; a device or a FIFO that keeps nothing passes.
    void Sync();
    // Ends the writing: the file is closed (in place: cut to what was written). Raises as
    // Write does when the last bytes cannot be stored.
    void Finish();
    // Finishes if needed and puts the new file in place of the target. Raises "File access
    // denied" (or the run-time text) when it cannot take the target's place.
    void Commit();

    // True when the file is being rewritten in place (Fallback::InPlace was taken).
    bool InPlace() const { return inPlace_; }
    // The file that is replaced: the target, or (UserFile, UserOutput) where its link leads.
    const std::string& Target() const { return target_; }

private:
    std::string target_;
    std::string name_;      // target's name in its folder
    std::string tempName_;  // the temporary file's name in that folder; empty when none
    int dirFd_ = -1;        // the target's folder: the temporary file and the rename are relative to it
    int fd_ = -1;
    bool inPlace_ = false;
    bool finished_ = false;
    bool committed_ = false;
    unsigned long long written_ = 0;
};

// Writes a file of the program's own whole or not at all (TAtomicFile, Names::OwnFile): a
// link, FIFO, socket or device at the name is replaced, never written through. Raises
// EPlatformError as TAtomicFile does. Every file the programs make for themselves outside
// the user's DOS drives (menu entries, icons) is written with it.
void WriteOwnFile(const std::string& hostPath, std::string_view bytes);

}  // namespace platform
