// The copy component: directory and drive checks, the totals and room checks, the copy loop
// with its questions, and the block copy of one file.
//
// Each file costs about the calls `cp` makes: the folders are opened once per run and the
// files named relative to them, the figures come from the one stat of each open file, the
// stamp is set on the open target, and the room is asked of the file system only when the
// figures of the run say that a file comes near the limit.
#include "installer/core/CCopydlg.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "platform/core/CaseAZ.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/Files.h"
#include "platform/core/Folder.h"

namespace Brevanor {

using platform::MessageDlg;
using platform::TMsgKind;
using platform::TEntryInfo;
using platform::TFile;
using platform::TFolder;
using TKind = platform::TEntryInfo::TKind;

bool TCCopyBoxDlg::OverwriteAll = false;
uint16_t TCCopyBoxDlg::SavedErrorMode = 0;

namespace {

constexpr size_t kBlockSize = 32768;
constexpr size_t kKernelBlocks = 32;  // blocks of one in-kernel copy call

uint16_t& ErrorModeSlot() {
    static uint16_t mode = 0;
    return mode;
}

// The name part of a FileList entry: the text after the last "\" (or "/"). A ":" belongs to
// the name: host names are copied as they stand.
std::string NamePart(const std::string& entry) {
    const size_t sep = entry.find_last_of("\\/");
    return sep == std::string::npos ? entry : entry.substr(sep + 1);
}

// A name the existence test passes over, so nobody is asked about replacing it.
bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Size and packed stamp of a file, as the overwrite question shows them.
struct TFileInfo {
    uint32_t Age = 0;
    int64_t Size = 0;
};

TFileInfo InfoOf(const TEntryInfo& e) {
    return {platform::DateTimeToFileDate(e.ModTime.tv_sec), e.Size};
}

std::string OverwriteText(const std::string& targetFile, const TFileInfo& target,
                          const std::string& sourceFile, const TFileInfo& source) {
    // A stamp of 0 has no date to show.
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

// Ends the run with the platform's text for the error, naming the file it met.
[[noreturn]] void Fail(int dosCode, const std::string& path) {
    throw platform::EPlatformError(platform::IoErrorText(dosCode) + ": " + path, dosCode);
}

// The gauge's value: Copied / Size x 100, rounded to the nearest whole number, halves to the
// even neighbour (the default rounding mode); an empty file counts as complete. A file that
// grew while being copied goes past 100, which the gauge ignores.
int Percent(int64_t copied, int64_t size) {
    const double ratio =
        size > 0 ? static_cast<double>(copied) / static_cast<double>(size) * 100.0 : 100.0;
    return static_cast<int>(std::nearbyint(std::min(ratio, 101.0)));
}

// Runs f; a platform error it raises ends the run naming the file.
template <class F>
void OnFile(const std::string& path, F&& f) {
    try {
        f();
    } catch (const platform::EPlatformError& e) {
        Fail(e.Code, path);
    }
}

int64_t RoundUp(int64_t n, int64_t unit) { return unit > 0 ? (n + unit - 1) / unit * unit : n; }

// Fewer bytes held than the file is long: it has holes, and the copy keeps them.
bool Sparse(const TEntryInfo& e) { return e.Allocated < e.Size; }

// The room a copy of the file takes: its size, or for a file with holes the bytes it holds.
int64_t RoomNeeded(const TEntryInfo& e) { return Sparse(e) ? e.Allocated : e.Size; }

}  // namespace

struct TCCopyBoxDlg::Run {
    TFolder Source;
    TFolder Target;
    int64_t Room = 0;        // free bytes of the target's file system when last asked
    int64_t Spent = 0;       // bytes the run has had allocated since
    int64_t BlockSize = 4096;
    uint32_t Mask = 022;     // the file-creation mask
    bool InKernel = true;    // the in-kernel copy works between these folders
};

uint16_t SetErrorMode(uint16_t mode) {
    const uint16_t previous = ErrorModeSlot();
    ErrorModeSlot() = mode;
    return previous;
}

TCCopyBoxDlg::TCCopyBoxDlg() {
    SourceDir.clear();
    TargetDir.clear();
    FileList.clear();
}

TCCopyBoxDlg::~TCCopyBoxDlg() = default;

int TCCopyBoxDlg::Ask(const std::string& text, TMsgKind kind, int buttons) {
    if (shown_) progress_->PaintNow();
    return MessageDlg(text, kind, buttons);
}

void TCCopyBoxDlg::Warning(const std::string& text) { Ask(text, TMsgKind::Warning, platform::mbOK); }

void TCCopyBoxDlg::Execute() {
    if (!ProgressFactory) throw std::logic_error("The copy has no progress window");
    result_ = TCopyResult{};
    result_.Asked = FileList.size();
    std::unique_ptr<TCopyProgress> box = ProgressFactory();
    box->SetCancelPressed(false);
    progress_ = box.get();
    bool prepared = false;
    // However the run ends: the last state is painted, the window goes, and the error mode
    // is put back.
    struct RunEnd {
        TCCopyBoxDlg* self;
        bool* prepared;
        ~RunEnd() {
            if (self->shown_) self->progress_->PaintNow();
            self->shown_ = false;
            self->progress_ = nullptr;
            if (*prepared) SetErrorMode(SavedErrorMode);
        }
    } runEnd{this, &prepared};

    if (!SourceDir.empty() && !TargetDir.empty()) {
        box->Show();
        shown_ = true;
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
    if (!platform::IsDriveLetter(letter)) {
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
        Ask("Please insert a floppy disk into the floppy drive", TMsgKind::Information, platform::mbOK);
        return false;
    }
    return true;
}

int64_t TCCopyBoxDlg::SpaceForFile(Run& run, int64_t size, int64_t replaced) {
    // The free bytes of the target's file system, plus the size of the file it would
    // replace. The run's own figure (the free bytes at the run's check, less what it has
    // written since) answers while the file is plainly far from the limit; near it, with
    // room for the file system's own blocks, the file system is asked again.
    int64_t free = run.Room - run.Spent;
    const int64_t margin = (int64_t(1) << 20) + size / 64;
    if (size + margin >= free + replaced) {
        if (!run.Target.Room(nullptr, &free)) free = -1;
        run.Room = free;
        run.Spent = 0;
    }
    return free + replaced;
}

void TCCopyBoxDlg::CopyFiles() {
    TCopyProgress& box = *progress_;

    // Phase 1: the directories.
    if (!CheckPath(SourceDir)) return;
    if (!CheckPath(TargetDir)) return;
    if (platform::SameTextAZ(SourceDir, TargetDir)) {
        Warning("Can not overwrite source files.");
        return;
    }
    Run run;
    run.Source = TFolder::Open(SourceDir, true);
    run.Target = TFolder::Open(TargetDir, false);
    if (!run.Source.IsOpen()) Fail(3, SourceDir);
    if (!run.Target.IsOpen()) Fail(3, TargetDir);
    // Another spelling of the same folder (a second drive letter on it, a link) would have
    // the copy truncate its own sources.
    if (run.Source.Describe().SameEntry(run.Target.Describe())) {
        Warning("Can not overwrite source files.");
        return;
    }
    if (FileList.empty()) {
        result_.End = TCopyResult::TEnd::Done;
        return;
    }

    // Phase 2: the totals. A source that cannot be read adds nothing, one with holes the bytes
    // it holds; a target of the same name that is hidden, or not a regular file, is none.
    int64_t total = 0;
    int64_t existing = 0;
    for (const std::string& entry : FileList) {
        const std::string name = NamePart(entry);
        const TEntryInfo source = run.Source.LookThrough(name);
        if (source.Kind != TKind::Regular || !run.Source.MayRead(name, source)) continue;
        total += RoomNeeded(source);
        if (Hidden(name)) continue;
        const TEntryInfo target = run.Target.Look(name);
        if (target.Kind == TKind::Regular) existing += target.Size;
    }

    // Phase 3: the room on the target, on the file system that holds the target folder.
    int64_t diskSize = -1;
    int64_t diskFree = -1;
    if (!run.Target.Room(&diskSize, &diskFree, &run.BlockSize)) diskSize = diskFree = -1;
    if (diskSize < total) {
        Warning("Insufficient space on target for all of the selected files");
        return;
    }
    if (total > existing + diskFree) {
        Warning("Insufficient free space on target for selected files");
        return;
    }
    run.Room = diskFree;
    run.Mask = platform::CreationMask();

    // Phase 4: the copy loop. Phase 5, however the loop ends: the overwrite choice of this
    // run is forgotten.
    struct LoopEnd {
        TCCopyBoxDlg* self;
        ~LoopEnd() { OverwriteAll = !self->ConfirmOverwrite; }
    } loopEnd{this};

    for (const std::string& entry : FileList) {
        const std::string name = NamePart(entry);

        box.ProcessMessages();
        if (box.CancelPressed()) {
            if (Ask("Do you really want to interrupt the copy process?", TMsgKind::Confirm,
                    platform::mbYes | platform::mbNo) == platform::mbYes) {
                Cancelled = true;
                result_.End = TCopyResult::TEnd::Stopped;
                return;
            }
        }
        box.SetCancelPressed(false);

        // The source is opened once: its figures serve the question, the room check, the
        // copy and the stamp.
        TEntryInfo sourceInfo;
        TFile source = run.Source.OpenRead(name, &sourceInfo);
        const TEntryInfo targetInfo = run.Target.Look(name);
        const bool exists = targetInfo.Kind == TKind::Regular && !Hidden(name);
        if (!OverwriteAll && exists && source.IsOpen()) {
            const int answer = Ask(OverwriteText(TargetDir + "\\" + name, InfoOf(targetInfo),
                                                 SourceDir + "\\" + name, InfoOf(sourceInfo)),
                                   TMsgKind::Confirm, platform::mbYes | platform::mbNo | platform::mbAll);
            if (answer == platform::mbAll) {
                OverwriteAll = true;
            } else if (answer != platform::mbYes) {
                ++result_.Kept;  // No, or the box closed: the target stays as it was
                box.ProcessMessages();
                continue;
            }
        }
        CopyOneFile(run, source, sourceInfo, name, targetInfo);
        if (Cancelled) {
            result_.End = TCopyResult::TEnd::Stopped;
            return;
        }
        box.ProcessMessages();
    }
    result_.End = TCopyResult::TEnd::Done;
}

void TCCopyBoxDlg::CopyOneFile(Run& run, TFile& source, const TEntryInfo& sourceInfo,
                               const std::string& name, const TEntryInfo& targetInfo) {
    TCopyProgress& box = *progress_;
    const std::string sourceFile = SourceDir + "\\" + name;
    const std::string targetFile = TargetDir + "\\" + name;

    box.SetGauge(0);
    box.SetSourceText(sourceFile);
    box.SetTargetText(targetFile);
    box.ProcessMessages();

    if (!source.IsOpen()) {
        Warning("Could not open: " + sourceFile);
        return;
    }
    const bool replaces = targetInfo.Kind == TKind::Regular && !Hidden(name);
    const int64_t needed = RoomNeeded(sourceInfo);
    if (needed >= SpaceForFile(run, needed, replaces ? targetInfo.Size : 0)) {
        if (Ask("There is insufficient space on the target drive\r\nfor: " + sourceFile +
                    "\r\n\r\nDo you wish to cancel the copy process?",
                TMsgKind::Confirm, platform::mbYes | platform::mbNo) == platform::mbYes)
            Cancelled = true;
        return;
    }

    // A new name is created as new: whatever holds the name in the meantime (a link, even a
    // dangling one, a FIFO, a hidden file) makes it fail. An existing file is written only
    // when it is a regular file reached without a link, and not the source itself.
    TFile target;
    TEntryInfo opened;
    if (targetInfo.Kind == TKind::None) {
        target = run.Target.CreateNew(name, sourceInfo.Mode & 0777);
    } else if (replaces) {
        target = run.Target.OpenExisting(name, &opened);
        if (target.IsOpen() && opened.SameEntry(sourceInfo)) target = TFile();
    }
    if (!target.IsOpen()) {
        Warning("Could not create: " + targetFile);
        return;
    }
    // Nothing written yet: where the truncation fails, the old file stays.
    if (replaces && opened.Size > 0) OnFile(targetFile, [&] { platform::SetFileSize(target, 0); });

    // From here a file that is not finished whole goes again, with the room it held.
    struct CutFile {
        const TFolder& folder;
        const std::string& name;
        TFile& file;
        bool whole = false;
        ~CutFile() {
            if (whole) return;
            file = TFile();  // closed without a word: the error in hand is the one to report
            (void)folder.Remove(name);
        }
    } cut{run.Target, name, target};

    CopyBlocks(run, source, sourceInfo, target, sourceFile, targetFile);
    OnFile(targetFile, [&] {
        target.SetModTime(sourceInfo.ModTime);
        // A program stays a program: the copy keeps the source's permission bits, less the
        // umask, as cp does (a new file got them when it was created).
        const uint32_t mode = sourceInfo.Mode & 0777 & ~run.Mask;
        if (replaces && (opened.Mode & 07777) != mode) platform::SetFileMode(target, mode);
        target.Close();
    });
    cut.whole = true;
    ++result_.Copied;
    run.Spent += Sparse(sourceInfo) ? sourceInfo.Allocated : RoundUp(sourceInfo.Size, run.BlockSize);
}

void TCCopyBoxDlg::CopyBlocks(Run& run, TFile& source, const TEntryInfo& sourceInfo,
                              TFile& target, const std::string& sourceFile,
                              const std::string& targetFile) {
    TCopyProgress& box = *progress_;
    const int64_t size = sourceInfo.Size;
    const bool sparse = Sparse(sourceInfo);

    platform::TBlockCopier copier(run.InKernel, kBlockSize);
    // Copies from `at` up to `limit` (or the source's end): the gauge is set after every
    // block of 32768 bytes. The in-kernel copy is asked for up to kKernelBlocks blocks a
    // call, which spares most of the calls and none of the gauge's steps; through the
    // buffer the blocks go one by one. Gives the bytes copied; *ended: the source ended.
    auto span = [&](int64_t at, int64_t limit, bool* ended) {
        const int64_t from = at;
        *ended = false;
        while (at < limit) {
            const size_t most = copier.InKernel() ? kBlockSize * kKernelBlocks : kBlockSize;
            const auto want = static_cast<size_t>(std::min<int64_t>(limit - at, static_cast<int64_t>(most)));
            const platform::TBlockCopier::Step step = copier.Copy(source, target, at, want);
            run.InKernel = copier.InKernel();
            if (step.DosError) Fail(step.DosError, step.ReadFailed ? sourceFile : targetFile);
            const int64_t end = at + static_cast<int64_t>(step.Copied);
            if (step.Copied == 0) {
                box.SetGauge(Percent(at, size));  // the read that finds the end
                *ended = true;
                break;
            }
            while (at < end) {
                at = std::min(end, (at / static_cast<int64_t>(kBlockSize) + 1) * static_cast<int64_t>(kBlockSize));
                box.SetGauge(Percent(at, size));
            }
        }
        return at - from;
    };

    bool ended = false;
    if (!sparse) {
        // Room for the whole file in one request: the file system then allocates once
        // instead of block by block.
        const bool reserved = size > static_cast<int64_t>(kBlockSize);
        if (reserved) platform::ReserveRoom(target, size);
        // To the end, whatever the size said: a file whose size is a multiple of the block
        // takes one more read.
        const int64_t copied = span(0, INT64_MAX, &ended);
        // A source that shrank while it was copied gives back what was reserved beyond its end.
        if (reserved && copied < size) OnFile(targetFile, [&] { platform::SetFileSize(target, copied); });
        return;
    }

    // The data between the holes; the gauge counts the holes as copied.
    int64_t at = 0;
    while (!ended) {
        const int64_t data = platform::NextData(source, at);
        if (data < 0) break;
        int64_t hole = platform::NextHole(source, data);
        if (hole <= data) hole = INT64_MAX;  // no sense from the file system: data to the end
        at = data + span(data, hole, &ended);
    }
    // A hole at the end is the file's length.
    int64_t end = at;
    OnFile(sourceFile, [&] { end = std::max(at, platform::DescribeFile(source).Size); });
    OnFile(targetFile, [&] { platform::SetFileSize(target, end); });
    box.SetGauge(Percent(end, size));
}

}  // namespace Brevanor
