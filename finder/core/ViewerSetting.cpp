#include "finder/core/ViewerSetting.h"

#include <sys/stat.h>
#include <unistd.h>

#include "finder/core/Globals.h"
#include "platform/core/Error.h"
#include "platform/core/Exec.h"
#include "platform/core/Files.h"

namespace Morvenic {

bool ViewerConfigured(const std::string& viewerCommand) {
    return !viewerCommand.empty() && viewerCommand != " ";
}

std::string ViewerCommandOf(const std::string& settingText) { return ShortString(settingText + " "); }

void SaveViewerSetting(const std::string& programDir, const std::string& text) {
    const std::string cfg = programDir + "Viewer.CFG";
    const std::string bak = programDir + "Viewer.BAK";
    // The backup counts as there only when it can be opened; a backup that cannot be
    // deleted stays, and then the rename fails too and the old Viewer.CFG is simply replaced.
    bool bakExists = false;
    {
        platform::TFile probe = platform::TFile::TryOpenRead(bak);
        if (probe.IsOpen()) {
            try {
                probe.Close();
                bakExists = true;
            } catch (const platform::EPlatformError&) {
            }
        }
    }
    if (bakExists) platform::DeleteFile(bak);
    platform::RenameFile(cfg, bak);

    platform::TFile file = platform::TFile::Create(cfg);
    if (file.Write(text.data(), text.size()) < text.size())
        throw platform::EPlatformError(platform::IoErrorText(101), 101);
    file.Close();
}

int StartViewer(const std::string& viewerCommand, const std::string& line) {
    if (line.empty()) return platform::StartProgram(viewerCommand, {});
    return platform::StartProgram(viewerCommand, {line});
}

bool IsProgramFile(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) && access(hostPath.c_str(), X_OK) == 0;
}

std::string ProgramPathText(const std::string& dosPath) {
    if (dosPath.find_first_of(" \t") == std::string::npos) return dosPath;
    return "\"" + dosPath + "\"";
}

}  // namespace Morvenic
