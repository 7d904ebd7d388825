// The copy component: directory and drive checks, the totals and room checks, the copy loop
// with its questions, and the block copy of one file.
#include "installer/core/CCopydlg.h"
#include "platform/core/CaseAZ.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

namespace Brevanor {

using platform::MessageDlg;
using platform::MsgKind;
using platform::TFile;

bool TCCopyBoxDlg::OverwriteAll = false;
uint16_t TCCopyBoxDlg::SavedErrorMode = 0;

namespace {

constexpr size_t kBlockSize = 32768;

uint16_t& ErrorModeSlot() {
    static uint16_t mode = 0;
    return mode;
}

void Warning(const std::string& text) { MessageDlg(text, MsgKind::Warning, platform::mbOK); }

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The host entry behind a DOS path, followed through links; false when there is none.
bool HostStat(const std::string& dosPath, struct stat* st) {
    auto host = platform::DosToHost(dosPath);
    return host && ::stat(host->c_str(), st) == 0;
}

// Two DOS paths naming the same host folder (another spelling, another drive letter on the
// same folder, a link).
bool SameHostEntry(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return HostStat(a, &sa) && HostStat(b, &sb) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Opens a file for copying. The platform opens without blocking; an entry that is not a
// regular file (a FIFO, a device) is closed again at once and counts as not opened.
TFile OpenRegular(const std::string& dosPath) {
    TFile f = TFile::TryOpenRead(dosPath);
    if (f.IsOpen() && !f.IsRegular()) return TFile();
    return f;
}

// Whether a target may be created or truncated. A hidden file (which the existence test
// passes over, so nobody was asked about it) and the source itself under another name (a
// link) are left alone. `exists`: the target passed the existence test. Entries that are
// not regular files are refused after the (non-blocking) create instead.
bool MayCreateTarget(const std::string& targetFile, bool exists, const TFile& source) {
    const std::string name = TCCopyBoxDlg::NamePart(targetFile);
    const bool hidden = !name.empty() && name[0] == '.';
    if (!hidden && !exists) return true;
    struct stat st;
    if (!HostStat(targetFile, &st)) return true;  // not there (any more)
    if (hidden) return false;
    struct stat ss;
    return !(::fstat(source.Fd(), &ss) == 0 && ss.st_dev == st.st_dev && ss.st_ino == st.st_ino);
}

// Stands in for the window when an operation is called outside Execute.
class TNoProgress : public TCopyProgress {
public:
    void Show() override {}
    void SetSourceText(const std::string&) override {}
    void SetTargetText(const std::string&) override {}
    void SetGauge(int) override {}
    bool CancelPressed() const override { return false; }
    void SetCancelPressed(bool) override {}
    void ProcessMessages() override {}
};

}  // namespace

uint16_t SetErrorMode(uint16_t mode) {
    const uint16_t previous = ErrorModeSlot();
    ErrorModeSlot() = mode;
    return previous;
}

TCCopyBoxDlg::TCCopyBoxDlg(QObject* owner) : QObject(owner) {
    SourceDir.clear();
    TargetDir.clear();
    FileList.clear();
}

TCCopyBoxDlg::~TCCopyBoxDlg() = default;

std::string TCCopyBoxDlg::NamePart(const std::string& entry) {
    const size_t sep = entry.find_last_of("\\/:");
    return sep == std::string::npos ? entry : entry.substr(sep + 1);
}

void TCCopyBoxDlg::Execute() {
    if (!ProgressFactory) throw std::logic_error("The copy has no progress window");
    std::unique_ptr<TCopyProgress> box = ProgressFactory();
    box->SetCancelPressed(false);
    progress_ = box.get();
    bool prepared = false;
    // The window goes, and the error mode is put back, however the run ends.
    struct RunEnd {
        TCCopyBoxDlg* self;
        bool* prepared;
        ~RunEnd() {
            self->progress_ = nullptr;
            if (*prepared) SetErrorMode(SavedErrorMode);
        }
    } runEnd{this, &prepared};

    if (!SourceDir.empty() && !TargetDir.empty()) {
        box->Show();
        if (!FileList.empty()) {
            prepared = true;
            PrepareCopy(SourceDir, TargetDir, true);
        }
        CopyFiles();
    } else {
        Warning("No files to copy!");
    }
}

void TCCopyBoxDlg::PrepareCopy(const std::string& source, const std::string& target, bool ask) {
    StartDir = platform::GetCurrentDir();
    // A root comes as "C:\"; kept as "C:" like every normalised directory, so that paths
    // built on it have one separator and it compares equal to a normalised root.
    if (StartDir.size() == 3 && StartDir[1] == ':' && StartDir[2] == '\\') StartDir.pop_back();
    SavedErrorMode = SetErrorMode(1);
    SourceDir = NormalizeDir(source);
    TargetDir = NormalizeDir(target);
    Cancelled = false;
    ConfirmOverwrite = ask;
    OverwriteAll = !ask;
}

std::string TCCopyBoxDlg::NormalizeDir(const std::string& path) {
    if (path.size() == 1) return CheckPath(path) ? path + ":" : StartDir;
    if (!path.empty() && path.back() == '\\') {
        const std::string shortened = path.substr(0, path.size() - 1);
        return CheckPath(shortened) ? shortened : StartDir;
    }
    return CheckPath(path) ? path : StartDir;
}

bool TCCopyBoxDlg::CheckPath(const std::string& path) {
    const char letter = path.empty() ? '\0' : platform::UpCaseAZ(path[0]);
    if (!IsLetter(letter)) {
        Warning("Invalid drive ID");
        return false;
    }
    const int drive = platform::DriveNumber(letter);
    bool result;
    if (platform::GetDriveType(drive - 1) == platform::DRIVE_REMOVABLE) {
        while (!FloppyReady(drive)) {
        }
        result = path.size() <= 3 || platform::DirectoryExists(path);
    } else if (path.size() <= 3 || platform::DirectoryExists(path)) {
        result = true;
    } else {
        Warning("\"" + path + "\" Directory not found");
        result = false;
    }
    if (platform::DiskSize(drive) == -1) result = false;
    return result;
}

bool TCCopyBoxDlg::FloppyReady(int drive) {
    if (platform::DiskSize(drive) == -1) {
        MessageDlg("Please insert a floppy disk into the floppy drive", MsgKind::Information,
                   platform::mbOK);
        return false;
    }
    return true;
}

int64_t TCCopyBoxDlg::SpaceForFile(const std::string& path) {
    bool exists = false;
    return SpaceFor(path, Existence::Unknown, &exists);
}

int64_t TCCopyBoxDlg::SpaceFor(const std::string& path, Existence known, bool* exists) {
    *exists = false;
    const char letter = path.empty() ? '\0' : platform::UpCaseAZ(path[0]);
    if (!IsLetter(letter)) {
        Warning("Invalid drive ID");
        return 0;
    }
    int64_t result = platform::DiskFree(platform::DriveNumber(letter));
    // A missing name costs a search of the whole folder (names match without regard to
    // case), so the answer the copy loop has just had is not asked for again.
    *exists = known == Existence::Unknown ? platform::FileExists(path) : known == Existence::Yes;
    if (*exists) result += ReadFileInfo(path).Size;
    return result;
}

TFileInfo TCCopyBoxDlg::ReadFileInfo(const std::string& path) {
    TFileInfo info;
    if (!platform::FileExists(path)) return info;
    TFile f = OpenRegular(path);
    if (!f.IsOpen()) {
        Warning("Could not open: " + path);
        return info;
    }
    info.Size = f.Size();
    info.Age = f.GetDate();
    info.ModTime = f.GetModTime();
    f.Close();
    return info;
}

std::string TCCopyBoxDlg::OverwriteText(const std::string& targetFile, const TFileInfo& target,
                                        const std::string& sourceFile, const TFileInfo& source) {
    // A stamp of 0 (a file that could not be read, or is gone) has no date to show.
    auto dateText = [](uint32_t age) { return age == 0 ? std::string() : platform::FileDateToText(age); };
    std::string text = "Overwrite " + targetFile;
    text += "\r\n";
    text += "Size: " + std::to_string(target.Size) + " bytes  Date:" + dateText(target.Age);
    text += "\r\n\r\n";
    text += "with: " + sourceFile;
    text += "\r\n";
    text += "Size: " + std::to_string(source.Size) + " bytes  Date:" + dateText(source.Age);
    text += "\r\n\r\n";
    return text;
}

void TCCopyBoxDlg::CopyFiles() {
    TNoProgress none;
    TCopyProgress& box = progress_ ? *progress_ : none;

    // Phase 1: the directories.
    if (!CheckPath(SourceDir)) return;
    if (!CheckPath(TargetDir)) return;
    // Another spelling of the same folder (a second drive letter on it, a link) would have
    // the copy truncate its own sources.
    if (platform::SameTextAZ(SourceDir, TargetDir) || SameHostEntry(SourceDir, TargetDir)) {
        Warning("Can not overwrite source files.");
        return;
    }
    if (FileList.empty()) return;

    // Phase 2: the totals.
    int64_t total = 0;
    int64_t existing = 0;
    for (const std::string& entry : FileList) {
        const std::string name = NamePart(entry);
        TFile source = OpenRegular(SourceDir + "\\" + name);
        if (!source.IsOpen()) continue;
        total += source.Size();
        const std::string targetFile = TargetDir + "\\" + name;
        if (platform::FileExists(targetFile)) existing += ReadFileInfo(targetFile).Size;
        source.Close();
    }

    // Phase 3: the room on the target.
    const int drive = platform::DriveNumber(platform::UpCaseAZ(TargetDir[0]));
    if (platform::DiskSize(drive) < total) {
        Warning("Insufficient space on target for all of the selected files");
        return;
    }
    const int64_t available = existing + platform::DiskFree(drive);
    if (total > available) {
        Warning("Insufficient free space on target for selected files");
        return;
    }

    // Phase 4: the copy loop. Phase 5, however the loop ends: the overwrite choice of this
    // run is forgotten.
    struct LoopEnd {
        TCCopyBoxDlg* self;
        ~LoopEnd() { OverwriteAll = !self->ConfirmOverwrite; }
    } loopEnd{this};

    for (const std::string& entry : FileList) {
        const std::string name = NamePart(entry);
        const std::string sourceFile = SourceDir + "\\" + name;
        const std::string targetFile = TargetDir + "\\" + name;

        box.ProcessMessages();
        if (box.CancelPressed()) {
            if (MessageDlg("Do you really want to interrupt the copy process?", MsgKind::Confirm,
                           platform::mbYes | platform::mbNo) == platform::mbYes) {
                Cancelled = true;
                break;
            }
        }
        box.SetCancelPressed(false);

        if (OverwriteAll) {
            CopyOneFile(sourceFile, targetFile);
        } else if (!platform::FileExists(targetFile)) {
            CopyFile(sourceFile, targetFile, Existence::No);
        } else {
            const TFileInfo sourceInfo = ReadFileInfo(sourceFile);
            const TFileInfo targetInfo = ReadFileInfo(targetFile);
            const int answer =
                MessageDlg(OverwriteText(targetFile, targetInfo, sourceFile, sourceInfo),
                           MsgKind::Confirm, platform::mbYes | platform::mbNo | platform::mbAll);
            if (answer == platform::mbYes) {
                CopyFile(sourceFile, targetFile, Existence::Yes);
            } else if (answer == platform::mbAll) {
                OverwriteAll = true;
                CopyFile(sourceFile, targetFile, Existence::Yes);
            }
        }
        if (Cancelled) break;
        box.ProcessMessages();
    }
}

void TCCopyBoxDlg::CopyOneFile(const std::string& sourceFile, const std::string& targetFile) {
    CopyFile(sourceFile, targetFile, Existence::Unknown);
}

void TCCopyBoxDlg::CopyFile(const std::string& sourceFile, const std::string& targetFile,
                            Existence known) {
    TNoProgress none;
    TCopyProgress& box = progress_ ? *progress_ : none;

    box.SetGauge(0);
    box.SetSourceText(sourceFile);
    box.SetTargetText(targetFile);
    box.ProcessMessages();

    TFile source = OpenRegular(sourceFile);
    if (!source.IsOpen()) {
        Warning("Could not open: " + sourceFile);
        return;
    }
    const struct timespec age = source.GetModTime();
    const int64_t size = source.Size();

    bool exists = false;
    if (size >= SpaceFor(targetFile, known, &exists)) {
        if (MessageDlg("There is insufficient space on the target drive\r\nfor: " + sourceFile +
                           "\r\n\r\nDo you wish to cancel the copy process?",
                       MsgKind::Confirm, platform::mbYes | platform::mbNo) == platform::mbYes)
            Cancelled = true;
        source.Close();
        return;
    }

    TFile target;
    if (MayCreateTarget(targetFile, exists, source)) target = TFile::TryCreate(targetFile);
    if (target.IsOpen() && !target.IsRegular()) target = TFile();  // a FIFO or device
    if (!target.IsOpen()) {
        source.Close();
        Warning("Could not create: " + targetFile);
        return;
    }

    CopyBlocks(source, target, size);

    target.Close();
    target = TFile::OpenReadWrite(targetFile);
    target.SetModTime(age);
    // A program stays a program: the copy keeps the source's permission bits, less the
    // umask, as cp does (an installed program must still start).
    struct stat sourceStat {};
    if (::fstat(source.Fd(), &sourceStat) == 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(target.Fd(), sourceStat.st_mode & 0777 & ~mask);
    }
    target.Close();
    source.Close();
}

void TCCopyBoxDlg::CopyBlocks(TFile& source, TFile& target, int64_t size) {
    TNoProgress none;
    TCopyProgress& box = progress_ ? *progress_ : none;

    // Each block travels inside the kernel where the file systems allow it; a plain read
    // and write through the buffer otherwise.
    // Room for the whole file in one request: the file system then allocates once instead
    // of block by block. Without room nothing is reserved and the blocks run into the full
    // disk as they would anyway.
    if (size > 0) (void)::fallocate(target.Fd(), FALLOC_FL_KEEP_SIZE, 0, size);

    std::unique_ptr<char[]> buffer;
    bool inKernel = true;
    int64_t copied = 0;
    for (;;) {
        size_t n = 0;  // bytes read
        size_t w = 0;  // bytes written
        if (inKernel) {
            const ssize_t r = ::copy_file_range(source.Fd(), nullptr, target.Fd(), nullptr,
                                                kBlockSize, 0);
            if (r >= 0) {
                n = w = static_cast<size_t>(r);
            } else if (errno == EINTR) {
                continue;
            } else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
                n = 1;  // the block did not go: the target disk (or file) is full
                w = 0;
            } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF || errno == EPERM) {
                inKernel = false;
                continue;
            } else {
                platform::RaiseIoError(errno);
            }
        } else {
            if (!buffer) buffer = std::make_unique<char[]>(kBlockSize);
            n = source.Read(buffer.get(), kBlockSize);
            w = n > 0 ? target.Write(buffer.get(), n) : 0;
        }
        copied += static_cast<int64_t>(w);
        // Rounded to the nearest whole number, halves to the even neighbour (the default
        // rounding mode); an empty file counts as complete.
        // A file that grew while being copied goes past 100, which the gauge ignores.
        const double ratio =
            size > 0 ? static_cast<double>(copied) / static_cast<double>(size) * 100.0 : 100.0;
        const int percent = static_cast<int>(std::nearbyint(std::min(ratio, 101.0)));
        box.SetGauge(percent);
        if (n == 0 || w != n) break;
    }
    // A copy that ended short (full disk, a source that shrank) gives back what was reserved
    // beyond its end.
    if (copied < size) (void)::ftruncate(target.Fd(), copied);
}

}  // namespace Brevanor
