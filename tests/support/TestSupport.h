#pragma once
// Helpers shared by the tests: temporary folders mapped as drives, and a scripted message
// box that records every request and answers from a queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Drives.h"
#include "platform/core/MessageBox.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Host path of a name inside the folder.
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// The text of the platform error that `f` raises, or "" when it raises none.
std::string ErrorText(const std::function<void()>& f);

// Writes a file (creating parent folders), returns its host path.
std::string WriteFile(const std::string& hostPath, const std::string& content);
std::string ReadFile(const std::string& hostPath);
// n bytes drawn from `seed`: the same bytes for the same seed.
std::string RandomBytes(size_t n, unsigned seed);
void MakeDirs(const std::string& hostPath);
// Whether an entry is at the path, a link (even one that leads nowhere) included.
bool Exists(const std::string& hostPath);
// Sets a file's modification time (seconds since the epoch), its access time left; false
// when the system refuses it.
bool SetMTime(const std::string& hostPath, int64_t seconds);

// Maps drives for the process (testhooks::SetDriveTable) and restores the previous table
// at the end of the scope.
class TDriveMapping {
public:
    explicit TDriveMapping(std::vector<platform::TDriveInfo> drives);
    ~TDriveMapping();

private:
    platform::TDriveTable saved_;
};
// A fixed drive entry.
platform::TDriveInfo Drive(char letter, const std::string& host, const std::string& label = "",
                          platform::TDriveKind kind = platform::TDriveKind::Fixed);

// Changes the working folder for the scope.
class TWorkingDir {
public:
    explicit TWorkingDir(const std::string& hostPath);
    ~TWorkingDir();

private:
    std::string saved_;
};

// Sets an environment variable for the scope (unset when `value` is null) and restores it.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string name_, saved_;
    bool had_ = false;
};

// A test process's own configuration, data, cache and state folders ($XDG_CONFIG_HOME,
// $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_STATE_HOME), so that no test reads the settings of
// the user who runs it or writes into the user's trash, thumbnails or data: made by the mains,
// removed at the end.
class TProcessConfigHome {
public:
    TProcessConfigHome();
    ~TProcessConfigHome();

private:
    std::string path_;
};

// Replaces the message box for the scope: each request is recorded; the answer is the next
// queued one, or the first button of the request when the queue is empty.
class TMessageScript {
public:
    TMessageScript();
    ~TMessageScript();
    void Answer(int button) { answers_.push_back({button, nullptr}); }
    // Answers the next question with `button` after running `meanwhile`: what happens on the
    // disk while the question is up (a folder swapped, a disk changed).
    void Answer(int button, std::function<void()> meanwhile) { answers_.push_back({button, std::move(meanwhile)}); }
    const std::vector<platform::TMessageBoxRequest>& Requests() const { return requests_; }
    std::vector<std::string> Texts() const;
    void Clear() { requests_.clear(); }

private:
    std::vector<platform::TMessageBoxRequest> requests_;
    struct Scripted {
        int Button;
        std::function<void()> Meanwhile;
    };
    std::deque<Scripted> answers_;
};

// For the scope, file access is checked as an ordinary user ("nobody") when the test runs as
// root, so that permission bits take effect (setfsuid drops the file capabilities too).
// Folders the test makes must be reachable by that user (the TTempDir is 0700: chmod it).
class TAsOrdinaryUser {
public:
    TAsOrdinaryUser();
    ~TAsOrdinaryUser();
    TAsOrdinaryUser(const TAsOrdinaryUser&) = delete;
    TAsOrdinaryUser& operator=(const TAsOrdinaryUser&) = delete;

private:
    int saved_ = -1;
};

// Runs a program (looked up on PATH) to its end: its exit status (-1 when it could not be
// started or did not exit) and its standard output. Started by posix_spawn: QProcess starts
// its child in the parent's memory (vfork), where the child's calls into code that
// ThreadSanitizer watches leave the parent's thread with its locks unseen, so that a test
// of threads run after it reports races that are none.
struct TProgramRun {
    int Status = -1;
    std::string Out;
};
TProgramRun RunProgram(const std::vector<std::string>& argv);

// Makes the system refuse unshare to this process from now on (EPERM), as a sandbox's
// system-call filter may, so that threads cannot have a descriptor table of their own; false
// when the filter could not be set. It holds for the whole process and cannot be undone: a
// test sets it in a child (RunAgain).
bool RefuseUnshare();

// True when the test runs as root (needed to mount a tmpfs).
bool IsRoot();
// Mounts a tmpfs of `bytes` at hostPath (root only); false when it could not.
bool MountTmpfs(const std::string& hostPath, long long bytes);
void Unmount(const std::string& hostPath);
// A disk of its own, as a stick is: an ext4 image file of 8 MiB (made by mkfs.ext4, with a
// UUID of its own) mounted at hostPath through a loop device (root only). "" when it could be
// mounted, else why not (for the skip).
std::string MountDiskImage(const std::string& image, const std::string& hostPath);
// Two such disks taking turns at one folder, as two sticks take turns at one drive letter:
// the first is mounted at the start (Why() says why not, for the skip), Swap() puts the
// second in its place, Back() the first again; whatever is mounted goes at the end.
class TSwappedDisks {
public:
    TSwappedDisks(const std::string& folder, const std::string& imagesDir);
    ~TSwappedDisks();
    TSwappedDisks(const TSwappedDisks&) = delete;
    TSwappedDisks& operator=(const TSwappedDisks&) = delete;
    const std::string& Why() const { return why_; }
    bool Swap() { return Put(imageB_); }
    bool Back() { return Put(imageA_); }

private:
    bool Put(const std::string& image);
    std::string folder_, imageA_, imageB_, why_;
    bool mounted_ = false;
};

}  // namespace testsupport
