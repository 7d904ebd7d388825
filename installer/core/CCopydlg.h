#pragma once
// The copy component: copies the files of FileList from SourceDir into TargetDir with the
// progress window, drive and space checks and overwrite questions. It talks to the user only
// through the platform's message box and the progress window's operations.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "installer/core/CopyProgress.h"

namespace platform {
class TFile;
}

namespace Brevanor {

// Size and stamp of an existing file. Age is the packed DOS stamp the questions show;
// ModTime is the full modification time that copies receive.
struct TFileInfo {
    uint32_t Age = 0;
    int64_t Size = 0;
    struct timespec ModTime = {0, 0};
};

class TCCopyBoxDlg : public QObject {
    Q_OBJECT
public:
    explicit TCCopyBoxDlg(QObject* owner = nullptr);  // Create
    ~TCCopyBoxDlg() override;

    std::string StartDir;
    bool ConfirmOverwrite = false;
    bool Cancelled = false;
    std::string SourceDir;
    std::string TargetDir;
    std::vector<std::string> FileList;  // copy order; only the name part of each entry is used

    // Makes the progress window of a run (the installer gives the real window, TCCopyBox).
    TCopyProgressFactory ProgressFactory;

    // Runs the copy with the progress window; errors of the run pass on to the caller after
    // the window has been destroyed.
    void Execute();

    void PrepareCopy(const std::string& source, const std::string& target, bool ask);
    std::string NormalizeDir(const std::string& path);
    bool CheckPath(const std::string& path);
    bool FloppyReady(int drive);
    int64_t SpaceForFile(const std::string& path);
    TFileInfo ReadFileInfo(const std::string& path);
    void CopyFiles();
    void CopyOneFile(const std::string& sourceFile, const std::string& targetFile);

    // The name part of a FileList entry: the text after the last "\", "/" or ":".
    static std::string NamePart(const std::string& entry);
    // The overwrite question for a target that exists.
    static std::string OverwriteText(const std::string& targetFile, const TFileInfo& target,
                                     const std::string& sourceFile, const TFileInfo& source);

    // Replace existing targets without asking, for the rest of the current run; shared by
    // every instance.
    static bool OverwriteAll;
    // The critical-error mode in force before PrepareCopy switched the prompts off.
    static uint16_t SavedErrorMode;

private:
    enum class Existence { Unknown, No, Yes };  // of a target file, as far as known
    int64_t SpaceFor(const std::string& path, Existence known, bool* exists);
    void CopyFile(const std::string& sourceFile, const std::string& targetFile, Existence known);
    void CopyBlocks(platform::TFile& source, platform::TFile& target, int64_t size);

    TCopyProgress* progress_ = nullptr;  // the window of the run in progress
};

// The process's critical-error mode (1: a critical disk error fails the call that met it,
// with no prompt of the system's own); returns the previous mode.
uint16_t SetErrorMode(uint16_t mode);

}  // namespace Brevanor
