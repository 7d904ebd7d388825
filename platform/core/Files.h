#pragma once
// Files, folders, disks and stamps on DOS paths. Failures that the run-time library raises
// come as EPlatformError ("File not found", "File access denied", "Disk full" ...); the
// functions documented as reporting success or failure do not raise.
//
// Threads: any thread; one TFile is used by one thread at a time. Drive 0 and relative paths mean the
// process's working folder, which the window's thread sets.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// An open file. Opening a device, FIFO or socket for reading never blocks.
class TFile {
public:
    TFile() = default;
    ~TFile();
    TFile(TFile&&) noexcept;
    TFile& operator=(TFile&&) noexcept;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // Raising forms.
    static TFile OpenRead(const std::string& dosPath);
    static TFile OpenReadWrite(const std::string& dosPath);  // tests and benchmarks only
    static TFile Create(const std::string& dosPath);  // create or truncate, for writing
    // Non-raising forms: an unopened TFile (IsOpen() false) on failure; errno-like DOS code
    // in *dosError when given.
    static TFile TryOpenRead(const std::string& dosPath, int* dosError = nullptr);
    static TFile TryCreate(const std::string& dosPath, int* dosError = nullptr);

    bool IsOpen() const { return fd_ >= 0; }
    // True when the open entry is a regular file.
    bool IsRegular() const;
    // Reads up to n bytes; 0 at end of file. Raises on a read error.
    size_t Read(void* buf, size_t n);
    // Writes up to n bytes and returns the count written: less than n when the disk is full.
    // Raises on other write errors.
    size_t Write(const void* buf, size_t n);
    int64_t Size() const;  // raises on failure
    // Packed DOS date-time of the last write (high word date, low word time, 2-second units).
    uint32_t GetDate() const;  // tests and benchmarks only
    void SetDate(uint32_t packed);                  // to the packed precision; tests only
    struct timespec GetModTime() const;             // full precision
    void SetModTime(const struct timespec& stamp);  // full precision
    void Close();                                   // raises when the close fails
    int Fd() const { return fd_; }

private:
    friend class TFolder;  // opens files relative to a folder it holds open
    explicit TFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Report success or failure; never raise. DeleteFile removes the file of exactly that path,
// every name on the way taken byte for byte (DosToHostExactName): never one that differs
// from it in case, never one below a case neighbour of a folder gone since.
bool DeleteFile(const std::string& dosPath);
bool RenameFile(const std::string& oldDosPath, const std::string& newDosPath);
// A file of that name that is neither hidden, nor system, nor a directory.
bool FileExists(const std::string& dosPath);  // tests and benchmarks only
// A host file the user may start as a program: a regular file with execute permission
// (a host path, as the file dialogs' host filter gives it).
bool IsExecutableFile(const std::string& hostPath);
// A folder; a trailing "\" is ignored and a bare "X:" tests the root.
bool DirectoryExists(const std::string& dosPath);
// Creates one folder level; raises when it exists, the parent is missing, or it fails.
void CreateDir(const std::string& dosPath);
// Same, reporting success.
bool TryCreateDir(const std::string& dosPath);  // tests and benchmarks only

// Disk size and free bytes of a drive (1 = A, 0 = the current drive), 64-bit; -1 when the
// drive does not answer.
int64_t DiskSize(int drive);
int64_t DiskFree(int drive);  // tests and benchmarks only

// Drive types in the manner of GetDriveType (zero-based drive number: 0 = A).
enum : int { DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3,
             DRIVE_REMOTE = 4, DRIVE_CDROM = 5, DRIVE_RAMDISK = 6 };
int GetDriveType(int zeroBasedDrive);

// Packed DOS date-time ⇄ host time.
uint32_t DateTimeToFileDate(std::time_t t);  // local time
std::time_t FileDateToDateTime(uint32_t packed);
// The user's short date format, one space, the long time format; the time part is left out
// when the time of day is 00:00:00.
std::string FileDateToText(uint32_t packed);
// Today's date in the user's short date format.
std::string ShortDateToday();

}  // namespace platform
