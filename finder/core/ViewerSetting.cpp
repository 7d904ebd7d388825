/*
 * Keeps the viewer command in a small file, starts the viewer on a list line and erases the file a
 * line names. The setting functions append file names straight to the folder, so they rely on the
 * trailing backslash that StartFolder supplies. Saving writes the bare text, while reading passes
 * it through ViewerCommandOf. For a list line, ViewerArgument comes first and its result goes to
 * StartViewer; erasing likewise notes an entry first and then acts on it. Nothing is remembered
 * here between calls: the caller holds the command and the noted entry.
 */
#include "finder/core/ViewerSetting.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <exception>

#include "finder/core/Globals.h"
#include "platform/core/CaseAZ.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/Exec.h"
#include "platform/core/Files.h"
#include "platform/core/TextFile.h"

namespace Morvenic {

namespace {

[[noreturn]] void NoStartFolder() {
    throw platform::EPlatformError("The start folder " + platform::CurrentHostDir() +
                                   " lies on no drive");
}

}  // namespace

std::string StartFolder() {
    if (!platform::CurrentDirOnDrive()) NoStartFolder();
    std::string dir = platform::GetCurrentDir();
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

bool ViewerConfigured(const std::string& viewerCommand) {
    return !viewerCommand.empty() && viewerCommand != " ";
}

// The space is added before the cut, so a text of 255 characters fills the limit and loses it.
std::string ViewerCommandOf(const std::string& settingText) { return ShortString(settingText + " "); }

std::string ReadViewerSetting(const std::string& programDir) {
    if (programDir.empty()) NoStartFolder();
    const std::string cfg = programDir + "Viewer.CFG";
    try {
        platform::TTextReader reader(cfg, platform::TLineEnds::CrSkipLf, ShortStringMax);
        std::string line;
        // An empty file ends up as " " and an unreadable one as ""; ViewerConfigured treats both
        // alike.
        if (!reader.ReadLine(line)) line.clear();
        reader.Close();
        return ViewerCommandOf(line);
    } catch (const std::exception&) {
    }
    // Neither readable nor creatable: the error goes to the caller.
    platform::TTextWriter empty(cfg);
    empty.Close();
    return {};
}

void SaveViewerSetting(const std::string& programDir, const std::string& text) {
    if (programDir.empty()) NoStartFolder();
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
    // Must come before the writer opens Viewer.CFG, or the new text would be moved into the
    // backup. On a first save there is nothing to rename.
    platform::RenameFile(cfg, bak);

    platform::TTextWriter file(cfg);
    file.Write(text);
    file.Close();
}

std::optional<std::string> ViewerArgument(const std::string& line) {
    if (!platform::IsFullDosName(line)) return line;
    const std::optional<std::string> host = platform::DosToHostExactName(line);
    if (!host) return line;  // a drive not mapped here, or a drive's root
    struct stat st;
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // present.
    if (lstat(host->c_str(), &st) != 0) return std::nullopt;
    return host;
}

int StartViewer(const std::string& viewerCommand, const std::string& argument) {
    // An empty argument adds no word at all, rather than an empty one.
    if (argument.empty()) return platform::StartProgram(viewerCommand, {});
    return platform::StartProgram(viewerCommand, {argument});
}

bool IsProgramFile(const std::string& hostPath) { return platform::IsExecutableFile(hostPath); }

std::string ProgramPathText(const std::string& dosPath) {
    // C:\MY PICS\V.EXE comes back in quotes, C:\V.EXE unchanged.
    if (dosPath.find_first_of(" \t") == std::string::npos) return dosPath;
    return "\"" + dosPath + "\"";
}

std::optional<platform::TListedEntry> NoteFileToErase(const std::string& line) {
    if (!platform::IsFullDosName(line)) return std::nullopt;
    return platform::NoteListedEntry(line);
}

bool EraseListedFile(const platform::TListedEntry& noted, std::string* why) {
    const platform::TEntryRefusal r = platform::EraseListedEntry(noted);
    // Written on success too, so a reason from an earlier call never lingers.
    if (why) *why = r.Error == ESTALE || r.Error == ELOOP || r.Error == ENOTDIR ? r.Reason : std::string();
    return r.Error == 0;
}

bool EraseListedFile(const std::string& line) {
    const auto noted = NoteFileToErase(line);
    return noted && EraseListedFile(*noted);
}

}  // namespace Morvenic
