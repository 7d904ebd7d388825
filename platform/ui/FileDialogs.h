#pragma once
// The common open and save dialogs. Names are DOS paths in and out, byte for byte (the
// dialog lists a folder through the platform's enumeration, so a name that is not UTF-8 is
// listed and chosen like any other); the filter is "Description|*.EXT" pairs, matched without
// regard to case, and a pattern typed as the name becomes the filter. A save's overwrite
// question is about the file of exactly the name that will be written. Tests script Execute through
// SetFileDialogHandler instead of showing a window.
//
// Threads: the window's thread only (windows); TypedDosName on any thread.
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace platform {

enum TFileDialogOption : unsigned {
    ofOverwritePrompt = 1u << 0,
    ofHideReadOnly = 1u << 1,
    ofNoChangeDir = 1u << 2,
    ofPathMustExist = 1u << 3,
    ofFileMustExist = 1u << 4,
};

struct TFileDialog {
    enum class Mode { Open, Save } DialogMode = Mode::Open;
    std::string Title;
    std::string Filter;      // "Search Results Log|*.LOG"
    std::string DefaultExt;  // "LOG": appended when the typed name has no extension
    std::string InitialDir;  // DOS folder the dialog starts in
    unsigned Options = 0;    // TFileDialogOption bits
    std::string FileName;    // in: offered name; out: the chosen DOS path
    // A filter given as a host-side test ("executable files") instead of a pattern.
    std::function<bool(const std::string& hostPath)> HostFilter;
    // Save: the DOS name the caller writes for a chosen one, when it is not the chosen name
    // itself (a log's extension is always .LOG); the overwrite question asks about that file.
    std::function<std::string(const std::string& chosen)> WrittenName;

    // Runs the dialog modally; true when the user confirmed a name (FileName holds it).
    // With ofNoChangeDir the process's working folder is the same afterwards.
    bool Execute(QWidget* parent = nullptr);
};

// Replaces the real dialog; the handler may set FileName and returns what Execute returns.
using FileDialogHandler = std::function<bool(TFileDialog&)>;
void SetFileDialogHandler(FileDialogHandler handler);

// The desktop's folder dialog, titled `title` and starting in the host folder `startHost`:
// the host folder chosen, or nullopt when the user cancels. Tests script it through
// SetFolderDialogHandler instead of showing a window.
std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& startHost);
using FolderDialogHandler = std::function<std::optional<std::string>(const std::string& title, const std::string& startHost)>;
void SetFolderDialogHandler(FolderDialogHandler handler);

// A name typed in DOS form into a field of the toolkit's own (the print dialog's output file):
// "C:\LOGS\OUT.PDF", "LOGS\OUT.PDF" or "\LOGS\OUT.PDF", relative names taken in the DOS
// folder `shownDosDir`; the host path it names, or nullopt when the name is not in DOS form
// (a host name) or its drive is not mapped.
std::optional<std::string> TypedDosName(const std::string& typed, const std::string& shownDosDir);

}  // namespace platform
