#pragma once
// The copy component: copies the files of FileList from SourceDir into TargetDir with the
// progress window, drive and space checks and overwrite questions. It talks to the user only
// through the platform's message box and the progress window's operations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/core/CopyProgress.h"
#include "platform/core/MessageBox.h"

namespace platform {
class TFile;
struct TEntryInfo;
}  // namespace platform

namespace Brevanor {

// How the last run of Execute ended, for the caller's finished state. Kept up to date while
// the run goes, so it holds also when an error escapes Execute.
struct TCopyResult {
    enum class TEnd {
        Done,     // the copy loop went through the whole list (an empty list included)
        Stopped,  // the user stopped it: "&Yes" to the interrupt or to the space question
        Failed,   // ended at its checks or before them, or by an error escaping Execute
    };
    TEnd End = TEnd::Failed;
    size_t Asked = 0;   // entries of FileList
    size_t Copied = 0;  // files written whole, with the source's stamp
    size_t Kept = 0;    // existing targets left as they were at the user's "&No"
    // Every file of the list copied. A file that was not copied whole is never left behind
    // cut: the target of a failed copy is removed.
    bool Complete() const { return End == TEnd::Done && Copied == Asked; }
};

class TCCopyBoxDlg {
public:
    TCCopyBoxDlg();  // Create
    ~TCCopyBoxDlg();
    TCCopyBoxDlg(const TCCopyBoxDlg&) = delete;
    TCCopyBoxDlg& operator=(const TCCopyBoxDlg&) = delete;

    bool Cancelled = false;
    std::string SourceDir;
    std::string TargetDir;
    std::vector<std::string> FileList;  // copy order; only the name part of each entry is used

    // Makes the progress window of a run (the installer gives the real window, TCCopyBox).
    TCopyProgressFactory ProgressFactory;

    // Runs the copy with the progress window; errors of the run pass on to the caller after
    // the window has been destroyed. A file that could not be written whole ends the run
    // with an error naming it ("Disk full: T:\PROGRAM.EXE").
    void Execute();
    // The last run's outcome.
    const TCopyResult& Result() const { return result_; }

    // Replace existing targets without asking, for the rest of the current run; shared by
    // every instance.
    static bool OverwriteAll;

private:
    struct Run;  // the open folders and the room figures of one run

    void PrepareCopy(const std::string& source, const std::string& target, bool ask);
    std::string NormalizeDir(const std::string& path);
    bool CheckPath(const std::string& path);
    bool FloppyReady(int drive);
    int64_t SpaceForFile(Run& run, int64_t size, int64_t replaced);
    void CopyFiles();
    void CopyOneFile(Run& run, platform::TFile& source, const platform::TEntryInfo& sourceInfo,
                     const std::string& name, const platform::TEntryInfo& targetInfo);
    void CopyBlocks(Run& run, platform::TFile& source, const platform::TEntryInfo& sourceInfo,
                    platform::TFile& target, const std::string& sourceFile,
                    const std::string& targetFile);
    // A question or warning, with the window showing the latest state first.
    int Ask(const std::string& text, platform::TMsgKind kind, int buttons);
    void Warning(const std::string& text);

    std::string StartDir;
    bool ConfirmOverwrite = false;
    // The critical-error mode in force before PrepareCopy switched the prompts off.
    static uint16_t SavedErrorMode;

    TCopyProgress* progress_ = nullptr;  // the window of the run in progress
    bool shown_ = false;                 // the window is on the screen
    TCopyResult result_;
};

// The process's critical-error mode (1: a critical disk error fails the call that met it,
// with no prompt of the system's own); returns the previous mode. A no-op on this host: a
// disk error always fails the call that met it and no system prompt exists, so the mode is
// only kept and handed back for the copy to restore.
uint16_t SetErrorMode(uint16_t mode);

}  // namespace Brevanor
