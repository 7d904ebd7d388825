// Files, folders, disks and stamps on DOS paths, over POSIX calls.
#include "platform/core/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cerrno>
#include <cstdio>

#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/FindFile.h"
#include "platform/core/HostPath.h"

namespace platform {

namespace {

// For failures already known by DOS number; RaiseIoError takes an errno and would translate the
// number a second time.
[[noreturn]] void Raise(int dosCode) { throw EPlatformError(IoErrorText(dosCode), dosCode); }

// The host path of a DOS path; empty when its drive is not mapped.
std::string HostOf(const std::string& dosPath) {
    auto h = DosToHost(dosPath);
    return h ? *h : std::string();
}

// Shared by the opening forms of TFile below. Gives a descriptor with *dosError 0, or -1 with the
// DOS code; dosError is written without a null test, so callers pass a local and copy it out.
int OpenFd(const std::string& dosPath, int flags, int* dosError) {
    std::string host = HostOf(dosPath);
    if (host.empty()) {
        *dosError = 3;
        return -1;
    }
    // O_NONBLOCK: a FIFO or a device must never hold the caller; cleared again for files.
    int fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *dosError = detail::DosErrorForPath(errno, host);
        return -1;
    }
    struct stat st;
    // The code is taken from errno before close, which may overwrite it.
    if (fstat(fd, &st) != 0) {
        *dosError = DosErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    // POSIX lets a folder be opened for reading, so the type has to be tested after the open, on
    // the descriptor itself.
    if (S_ISDIR(st.st_mode)) {  // a folder is not a file to open
        close(fd);
        *dosError = 5;
        return -1;
    }
    // Other kinds of entry keep O_NONBLOCK, which is why Read and Write must be ready for EAGAIN.
    if (S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *dosError = 0;
    return fd;
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The colon counts as a separator, so "C:X.TXT" gives "X.TXT" just as "C:\A\X.TXT" does. A path
// that ends in a separator gives an empty name.
std::string LastName(const std::string& dosPath) {
    size_t sep = dosPath.find_last_of("\\/:");
    return sep == std::string::npos ? dosPath : dosPath.substr(sep + 1);
}

// The same three values that DosWriteErrorFromErrno turns into 101; keep the two in step.
bool IsWriteFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Fills vfs for drive 1 = A, or 0 = the current one, and returns its address; null means an
// unmapped letter or a root that does not answer. The shared pointer keeps this drive table alive
// while d is in use.
struct statvfs* DriveStat(int drive, struct statvfs& vfs) {
    if (drive == 0) drive = DriveNumber(CurrentDrive());
    const std::shared_ptr<const TDriveTable> drives = TDriveTable::Current();
    const TDriveInfo* d = drives->Find(DriveLetter(drive));
    if (!d || statvfs(d->HostRoot.c_str(), &vfs) != 0) return nullptr;
    // statvfs also succeeds on a plain file, so the root is tested separately for being a folder.
    struct stat st;
    if (stat(d->HostRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    return &vfs;
}

// The user's long time format without the time-zone name that Qt adds to it.
QString LongTimeFormat(const QLocale& loc) {
    QString f = loc.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    // In a Qt time format an unquoted t stands for the time zone, while text between single quotes
    // is literal and must stay whole. "HH:mm:ss t" becomes "HH:mm:ss " and loses its last blank in
    // the trim.
    for (int i = 0; i < f.size(); ++i) {
        QChar c = f[i];
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == 't') continue;
        out += c;
    }
    return out.trimmed();
}

}  // namespace

// ---- TFile --------------------------------------------------------------------------------

TFile::~TFile() {
    // A failure of this close goes unreported; a writer that must know whether its data arrived
    // calls Close first.
    if (fd_ >= 0) ::close(fd_);
}

// The source is left unopened, so exactly one object closes the descriptor.
TFile::TFile(TFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

TFile& TFile::operator=(TFile&& o) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

TFile TFile::TryOpenRead(const std::string& dosPath, int* dosError) {
    int code = 0;
    int fd = OpenFd(dosPath, O_RDONLY, &code);
    if (dosError) *dosError = code;
    return TFile(fd);
}

TFile TFile::TryCreate(const std::string& dosPath, int* dosError) {
    int code = 0;
    // O_TRUNC empties an existing file at the moment of opening. The descriptor is write-only, so
    // Read on it fails with EBADF, raised as 6.
    int fd = OpenFd(dosPath, O_WRONLY | O_CREAT | O_TRUNC, &code);
    if (dosError) *dosError = code;
    return TFile(fd);
}

TFile TFile::OpenRead(const std::string& dosPath) {
    int code = 0;
    TFile f = TryOpenRead(dosPath, &code);
    if (!f.IsOpen()) Raise(code);
    return f;
}

TFile TFile::OpenReadWrite(const std::string& dosPath) {
    int code = 0;
    // Neither O_CREAT nor O_TRUNC: the file must exist, and its content is kept.
    int fd = OpenFd(dosPath, O_RDWR, &code);
    if (fd < 0) Raise(code);
    return TFile(fd);
}

TFile TFile::Create(const std::string& dosPath) {
    int code = 0;
    TFile f = TryCreate(dosPath, &code);
    if (!f.IsOpen()) Raise(code);
    return f;
}

bool TFile::IsRegular() const {
    struct stat st;
    return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

// Makes one successful read and returns what it gave, which may be less than n before the end. A
// caller that needs exactly n bytes has to loop until it has them or gets 0.
size_t TFile::Read(void* buf, size_t n) {
    if (fd_ < 0) Raise(103);
    while (true) {
        ssize_t r = ::read(fd_, buf, n);
        if (r >= 0) return static_cast<size_t>(r);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;  // a FIFO or device with nothing to give: its end
        // The general table would give 30 here; the text is the same, only Code differs.
        if (errno == EIO) Raise(100);
        RaiseIoError(errno);
    }
}

// Continues after short writes until all is written or no more is accepted. If 600 of 1000 bytes
// fit before ENOSPC, the result is 600 and nothing is raised, so callers must compare the count
// with n.
size_t TFile::Write(const void* buf, size_t n) {
    if (fd_ < 0) Raise(103);
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, p + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // w == 0 is tested first because errno is only set when w is negative. EAGAIN comes from a
        // FIFO or device that takes no more now, and also ends in a short count.
        if (w == 0 || IsWriteFull(errno) || errno == EAGAIN) break;  // the disk is full
        if (errno == EIO) Raise(29);
        RaiseIoError(errno);
    }
    return done;
}

int64_t TFile::Size() const {
    struct stat st;
    if (fd_ < 0) Raise(103);
    if (fstat(fd_, &st) != 0) RaiseIoError(errno);
    // st_size has a dependable meaning as content length only for regular files, so other entries
    // count as 0.
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

uint32_t TFile::GetDate() const {
    struct timespec t = GetModTime();
    return DateTimeToFileDate(t.tv_sec);
}

// The packed form has no odd seconds, so a stamp carried through GetDate and SetDate can lose up
// to two seconds; GetModTime and SetModTime keep it whole.
void TFile::SetDate(uint32_t packed) {
    struct timespec t {};
    t.tv_sec = FileDateToDateTime(packed);
    t.tv_nsec = 0;
    SetModTime(t);
}

struct timespec TFile::GetModTime() const {
    struct stat st;
    if (fd_ < 0) Raise(103);
    if (fstat(fd_, &st) != 0) RaiseIoError(errno);
    return st.st_mtim;
}

void TFile::SetModTime(const struct timespec& stamp) {
    if (fd_ < 0) Raise(103);
    // futimens expects the access time first and the modification time second.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // DOS keeps one stamp: the last write
    times[1] = stamp;
    if (futimens(fd_, times) != 0) RaiseIoError(errno);
}

void TFile::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before the close, so that after a raise the destructor does not close the same
    // number again, which by then may belong to another file. It also makes a second Close do
    // nothing.
    fd_ = -1;
    // Some file systems report a full disk or a write error only at close. On Linux the descriptor
    // is gone even after EINTR, so that counts as closed and must not be retried.
    if (::close(fd) != 0 && errno != EINTR) {
        if (IsWriteFull(errno)) Raise(101);
        if (errno == EIO) Raise(29);
        RaiseIoError(errno);
    }
}

// ---- names and folders ------------------------------------------------------------------

bool DeleteFile(const std::string& dosPath) {
    // Only the file of exactly that name: the caseless match is for finding, not for deleting.
    const auto exact = DosToHostExactName(dosPath);
    if (!exact) return false;
    const std::string& host = *exact;
    struct stat st;
    // lstat looks at a symbolic link itself: the link is what gets removed, even when its target
    // is a folder or missing. For the same reason the write test below leaves links out, since it
    // would judge the target.
    if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // A file the user may not write carries the read-only attribute, and DOS refuses to
    // delete a read-only file even where its folder would allow the unlink.
    if (!S_ISLNK(st.st_mode) && faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM))
        return false;
    return unlink(host.c_str()) == 0;
}

bool RenameFile(const std::string& oldDosPath, const std::string& newDosPath) {
    std::string from = HostOf(oldDosPath), to = HostOf(newDosPath);
    if (from.empty() || to.empty()) return false;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return false;
    // DOS never replaces an existing entry by a rename.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two mean that the file system or kernel does not know the flag. Other errors, EEXIST
    // among them, are real refusals and must not reach the plain rename, which would replace the
    // target.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (lstat(to.c_str(), &st) == 0) return false;  // file system without RENAME_NOREPLACE
    return rename(from.c_str(), to.c_str()) == 0;
}

bool FileExists(const std::string& dosPath) {
    // A pattern counts as existing as soon as FindFirst reports one match.
    if (HasWildcards(LastName(dosPath))) {
        TSearchRec rec;
        return FindFirst(dosPath, 0, rec) == dosOk;
    }
    std::string name = LastName(dosPath);
    // An empty name comes from a path ending in a separator; the dot test also turns away "." and
    // "..".
    if (name.empty() || name[0] == '.') return false;  // hidden
    std::string host = HostOf(dosPath);
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// POSIX allows access to grant X_OK to a privileged user even when no execute bit is set, so the
// mode bits are tested as well.
bool IsExecutableFile(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) && access(hostPath.c_str(), X_OK) == 0;
}

bool DirectoryExists(const std::string& dosPath) {
    std::string p = dosPath;
    // "C:\TEMP\" becomes "C:\TEMP", but "C:\" keeps its separator, because without it the path
    // would no longer name the root. The next line turns a bare "C:" into "C:\".
    if (p.size() > 1 && (p.back() == '\\' || p.back() == '/') && !(p.size() == 3 && p[1] == ':')) p.pop_back();
    if (p.size() == 2 && p[1] == ':') p += "\\";
    if (p.empty()) return false;
    std::string host = HostOf(p);
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Returns 0 or a DOS code, so that CreateDir can raise it and TryCreateDir can reduce it to a
// bool.
int MakeDir(const std::string& dosPath) {
    std::string host = HostOf(dosPath);
    if (host.empty()) return 3;
    if (mkdir(host.c_str(), 0777) == 0) return 0;
    int err = errno;
    // For a new folder ENOENT means a missing parent, hence "Path not found" instead of the 2 that
    // the general table gives.
    if (err == ENOENT || err == ENOTDIR) return 3;
    return DosErrorFromErrno(err);  // EEXIST: "File access denied", as DOS answers
}
}  // namespace

void CreateDir(const std::string& dosPath) {
    if (int code = MakeDir(dosPath)) Raise(code);
}

bool TryCreateDir(const std::string& dosPath) { return MakeDir(dosPath) == 0; }

// ---- disks -------------------------------------------------------------------------------

int64_t DiskSize(int drive) {
    struct statvfs vfs;
    if (!DriveStat(drive, vfs)) return -1;
    // Block counts are in units of f_frsize, not f_bsize. Both factors are widened first:
    // 2,000,000 blocks of 4096 bytes make 8,192,000,000, too much for 32 bits.
    return static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
}

int64_t DiskFree(int drive) {
    struct statvfs vfs;
    if (!DriveStat(drive, vfs)) return -1;
    // f_bavail leaves out the blocks reserved for privileged users, so this is what an ordinary
    // program can still fill.
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

int GetDriveType(int zeroBasedDrive) {
    if (zeroBasedDrive < 0 || zeroBasedDrive > 25) return DRIVE_UNKNOWN;
    const std::shared_ptr<const TDriveTable> drives = TDriveTable::Current();
    // This function counts from 0 and DriveLetter from 1, so drive 2 is passed as 3, which is C.
    // An unmapped letter gives DRIVE_NO_ROOT, a number outside A to Z DRIVE_UNKNOWN.
    const TDriveInfo* d = drives->Find(DriveLetter(zeroBasedDrive + 1));
    if (!d) return DRIVE_NO_ROOT;
    switch (d->Kind) {
    case TDriveKind::Removable: return DRIVE_REMOVABLE;
    case TDriveKind::Fixed: return DRIVE_FIXED;
    case TDriveKind::Network: return DRIVE_REMOTE;
    case TDriveKind::CdRom: return DRIVE_CDROM;
    case TDriveKind::RamDisk: return DRIVE_RAMDISK;
    }
    return DRIVE_UNKNOWN;
}

// ---- stamps ------------------------------------------------------------------------------

uint32_t DateTimeToFileDate(std::time_t t) {
    struct tm tm;
    if (!localtime_r(&t, &tm)) return 0;
    int year = tm.tm_year + 1900;
    // The packed form holds 1980 to 2107.
    if (year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);
    // Years outside the range are clamped, to 1 January 1980 00:00:00 or to 31 December 2107
    // 23:59:58, instead of spilling into neighbouring bits.
    if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // Year since 1980 in 7 bits, month in 4, day in 5; below them hour in 5, minute in 6, half
    // seconds in 5. 15 March 2024 13:45:31 gives date 0x586F and time 0x6DAF, packed 0x586F6DAF,
    // which reads back as second 30.
    uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tm.tm_mon + 1) << 5) |
                    static_cast<uint32_t>(tm.tm_mday);
    uint32_t time = (static_cast<uint32_t>(tm.tm_hour) << 11) | (static_cast<uint32_t>(tm.tm_min) << 5) |
                    static_cast<uint32_t>(tm.tm_sec / 2);
    return (date << 16) | time;
}

std::time_t FileDateToDateTime(uint32_t packed) {
    struct tm tm {};
    uint32_t date = packed >> 16, time = packed & 0xFFFF;
    // tm_year counts from 1900 and tm_mon from 0, so a stored 44 becomes 124 (2024) and a stored 3
    // becomes 2 (March).
    tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
    // Lets mktime work out whether summer time applied on that date. mktime also normalises fields
    // out of range: packed 0, with month 0 and day 0, comes out as 30 November 1979.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

std::string FileDateToText(uint32_t packed) {
    uint32_t date = packed >> 16, time = packed & 0xFFFF;
    // The fields go straight into QDate and QTime, without a time_t between, so no time-zone rule
    // can shift what is shown. QDate takes the full year and months from 1, unlike struct tm.
    QDate d(static_cast<int>((date >> 9) & 0x7F) + 1980, static_cast<int>((date >> 5) & 0x0F),
            static_cast<int>(date & 0x1F));
    QTime t(static_cast<int>((time >> 11) & 0x1F), static_cast<int>((time >> 5) & 0x3F),
            static_cast<int>(time & 0x1F) * 2);
    QLocale loc;
    QString text = loc.toString(d, QLocale::ShortFormat);
    // Stored seconds of 30 or 31 would mean 60 or 62 and make t invalid; the time is then left
    // out, as it is for midnight.
    if (t.isValid() && t != QTime(0, 0, 0)) text += " " + loc.toString(t, LongTimeFormat(loc));
    return text.toStdString();
}

std::string ShortDateToday() { return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString(); }

}  // namespace platform
