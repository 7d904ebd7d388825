#pragma once
// The Program Manager service ("ProgMan"): it understands Program Manager's DDE command
// language and keeps its groups as freedesktop menu entries in the user's folders, laid out
// as xdg-desktop-menu lays them out:
//   $XDG_DATA_HOME/desktop-directories/progman-GROUP.directory    the group's name
//   $XDG_CONFIG_HOME/menus/applications-merged/user-progman-GROUP.menu
//                                                                  the group's submenu
//   $XDG_DATA_HOME/applications/progman-GROUP-ITEM.desktop        one per item
//   $XDG_DATA_HOME/icons/hicolor/scalable/apps/progman-GROUP-ITEM.svg
//                                                                  the item's program's icon
// GROUP and ITEM are file-name forms of the names (see MenuFileName).
//
// Every file is written whole or not at all, and whatever stands at its name that is not a
// file of ours (a symbolic link, a FIFO, a socket) is replaced, never followed, read or
// written into (WriteOwnFile). The folders below the user's XDG folders are not followed out
// of them: a request is refused, with a reason, when one is a link that leads elsewhere. A
// merged menu of ours that is not a well-formed menu is put aside as "….menu.bak" and written
// anew.
//
// Commands: [CreateGroup(name[,path])], [AddItem(cmdline[,name[,icon[,index[,x,y[,defdir
// [,hotkey[,minimize]]]]]]])], [ShowGroup(name,showcmd)]. Arguments are separated by commas;
// an argument may be double-quoted (a doubled "" inside stands for one "), which keeps commas,
// brackets and blanks in it; unquoted arguments lose their surrounding blanks.
//
// Threads: the window's thread only (it is a DDE service).
#include <string>
#include <vector>

namespace platform {

struct TProgManCommand {
    std::string Name;               // as written
    std::vector<std::string> Args;  // unquoted values
};

// Splits a request (text up to its first NUL) into bracketed commands; false when the text is
// not a sequence of well-formed commands.
bool ParseProgManRequest(const std::string& request, std::vector<TProgManCommand>& commands);

// The argument form of a value: the value itself when the command language reads it back
// unchanged, else the value double-quoted with every " doubled.
std::string ProgManArg(const std::string& value);

// Valid UTF-8 (no overlong forms, no surrogates): the only text a menu entry carries exactly.
bool IsUtf8(const std::string& s);

// The user's menu folders, from XDG_DATA_HOME and XDG_CONFIG_HOME (defaults under HOME); all
// empty when either is missing (XdgDirs.h): a request to make a group is then refused.
struct TXdgMenuDirs {
    std::string Applications;  // .../applications
    std::string Directories;   // .../desktop-directories
    std::string MergedMenus;   // .../menus/applications-merged
    // The user's folders the three lie in: a folder on the way below them may be a link only
    // to somewhere inside one of them.
    std::string DataHome;
    std::string ConfigHome;
    std::string Icons;         // .../icons/hicolor (none written when empty)
};
TXdgMenuDirs UserMenuDirs();

// The file-name form of a group or item name: lower-case letters and digits; a name that
// holds anything else (or is long) gets "_" for each other character, cut to 40, and a
// hash of its upper-case form, so that names differing other than by case never share a file.
std::string MenuFileName(const std::string& name);

// The Exec= value of a command (program and arguments, host forms), quoted by the Desktop
// Entry rules: every argument double-quoted with " ` $ \ escaped, % doubled, then the
// string escapes (\\ \n \t \r). No argument can add another argument, a key or a line.
std::string DesktopExecValue(const std::vector<std::string>& argv);
// A string value with the Desktop Entry escapes (\\ \n \t \r, a leading blank and trailing
// blanks as \s, which readers would otherwise drop).
std::string DesktopStringValue(const std::string& value);

// The id (file name without ".desktop") of the item entry this service wrote that starts the
// program file `programFile` (the same file, by device and inode); empty when none does.
std::string ProgManEntryId(const std::string& programFile, const TXdgMenuDirs& dirs = UserMenuDirs());

// One Program Manager (one DDE conversation): the current group is the one last created or
// shown in it.
class TProgMan {
public:
    explicit TProgMan(TXdgMenuDirs dirs = UserMenuDirs());
    // Carries out a whole request. A request that does not parse, or that holds an unknown
    // command or wrong arguments, is refused before anything is done; otherwise the commands
    // run in order and the first one that fails stops the rest. True when all ran.
    bool Execute(const std::string& request);
    const std::string& CurrentGroup() const { return current_; }  // tests and benchmarks only
    // Why the last request was refused, when there is a reason the user must be told (a menu
    // folder that leads outside the user's folders); empty otherwise.
    const std::string& Refusal() const { return refusal_; }

private:
    bool CreateGroup(const std::vector<std::string>& args);
    bool AddItem(const std::vector<std::string>& args);
    bool ShowGroup(const std::vector<std::string>& args);
    bool GroupExists(const std::string& group) const;
    // Makes the group's merged menu a well-formed menu that includes `desktopFile` (none:
    // only that it is there and well-formed).
    bool UpdateMenu(const std::string& groupBase, const std::string* desktopFile);
    // Checks the folders on the way to every file of the group; false (refusal_ set) when one
    // leads out. A file the service writes into a folder of its own is checked the same way,
    // with FolderStaysInside(its folder, the XDG folder above it), before WriteOwnFile.
    bool FoldersStayInside();
    bool FolderStaysInside(const std::string& folder, const std::string& home);

    TXdgMenuDirs dirs_;
    std::string current_;  // name of the current group; empty when none
    std::string refusal_;
};

// Offers the service "ProgMan" with its topic "ProgMan" (done by InitDde).
void RegisterProgManService();

}  // namespace platform
