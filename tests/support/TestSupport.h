#pragma once
// Helpers shared by the tests: temporary folders mapped as drives, and a scripted message
// box that records every request and answers from a queue.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Drives.h"
#include "platform/core/MessageBox.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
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

// Maps drives for the process (testhooks::SetDriveTable) and restores the previous table
// at the end of the scope.
class DriveMapping {
public:
    explicit DriveMapping(std::vector<platform::TDriveInfo> drives);
    ~DriveMapping();

private:
    platform::TDriveTable saved_;
};
// A fixed drive entry.
platform::TDriveInfo Drive(char letter, const std::string& host, const std::string& label = "",
                          platform::TDriveKind kind = platform::TDriveKind::Fixed);

// Changes the working folder for the scope.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& hostPath);
    ~WorkingDir();

private:
    std::string saved_;
};

// Sets an environment variable for the scope (unset when `value` is null) and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, saved_;
    bool had_ = false;
};

// A test process's own configuration folder ($XDG_CONFIG_HOME), so that no test reads the
// settings of the user who runs it: made by the mains, removed at the end.
class ProcessConfigHome {
public:
    ProcessConfigHome();
    ~ProcessConfigHome();

private:
    std::string path_;
};

// Replaces the message box for the scope: each request is recorded; the answer is the next
// queued one, or the first button of the request when the queue is empty.
class MessageScript {
public:
    MessageScript();
    ~MessageScript();
    void Answer(int button) { answers_.push_back(button); }
    const std::vector<platform::TMessageBoxRequest>& Requests() const { return requests_; }
    std::vector<std::string> Texts() const;
    void Clear() { requests_.clear(); }

private:
    std::vector<platform::TMessageBoxRequest> requests_;
    std::deque<int> answers_;
};

// For the scope, file access is checked as an ordinary user ("nobody") when the test runs as
// root, so that permission bits take effect (setfsuid drops the file capabilities too).
// Folders the test makes must be reachable by that user (the TempDir is 0700: chmod it).
class AsOrdinaryUser {
public:
    AsOrdinaryUser();
    ~AsOrdinaryUser();
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    int saved_ = -1;
};

// Runs a program (looked up on PATH) to its end: its exit status (-1 when it could not be
// started or did not exit) and its standard output. Started by posix_spawn: QProcess starts
// its child in the parent's memory (vfork), where the child's calls into code that
// ThreadSanitizer watches leave the parent's thread with its locks unseen, so that a test
// of threads run after it reports races that are none.
struct ProgramRun {
    int Status = -1;
    std::string Out;
};
ProgramRun RunProgram(const std::vector<std::string>& argv);

// True when the test runs as root (needed to mount a tmpfs).
bool IsRoot();
// Mounts a tmpfs of `bytes` at hostPath (root only); false when it could not.
bool MountTmpfs(const std::string& hostPath, long long bytes);
void Unmount(const std::string& hostPath);

}  // namespace testsupport
