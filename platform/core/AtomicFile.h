#pragma once
// A file written whole or not at all, on a host path (the platform's writers of logs,
// settings and menu files call it; the programs reach it through TextWriter).
//
// The bytes go to a hidden temporary file beside the target, which takes the target's place
// only when every byte is written and the file is closed: until then, and after any failure,
// an earlier file of that name is as it was. The new file keeps the mode and, where it may,
// the owner of the file it replaces. A symbolic link is written through to the file it names.
#include <cstddef>
#include <string>

namespace platform {

class TAtomicFile {
public:
    enum class Fallback {
        None,
        // Where the temporary file cannot be made because the folder may not be written, but
        // the file itself may be, the file is rewritten in place instead (as a plain create
        // would): a failure part-way then leaves it holding what was written.
        InPlace,
    };

    // Raises EPlatformError with the run-time text and DOS code ("Path not found", "File
    // access denied" for a folder, a device or a read-only file under that name, "Disk is
    // write-protected") when the file cannot be created.
    // `mode` (0 to 07777) gives the new file exactly that mode, whatever the file it replaces
    // had (a private cache's files are 0600); -1 keeps the rule above.
    explicit TAtomicFile(const std::string& hostPath, Fallback fallback = Fallback::None, int mode = -1);
    // Without Commit: the temporary file is removed and the earlier file stays.
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Writes all n bytes; raises "Disk full" (or the run-time text of the failure).
    void Write(const void* data, size_t n);
    // Ends the writing: the file is closed (in place: cut to what was written). Raises as
    // Write does when the last bytes cannot be stored.
    void Finish();
    // Finishes if needed and puts the new file in place of the target. Raises "File access
    // denied" (or the run-time text) when it cannot take the target's place.
    void Commit();

    // True when the file is being rewritten in place (Fallback::InPlace was taken).
    bool InPlace() const { return inPlace_; }
    // The file that is replaced: the target, or where its symbolic link leads.
    const std::string& Target() const { return target_; }

private:
    std::string target_;
    std::string temp_;  // empty when writing in place
    int fd_ = -1;
    bool inPlace_ = false;
    bool finished_ = false;
    bool committed_ = false;
    unsigned long long written_ = 0;
};

}  // namespace platform
