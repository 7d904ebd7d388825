// libFuzzer target for INSTALL.INF values on their way to the menu: the input is an
// INSTALL.INF. Its values go through the Program Manager commands the installer builds, over
// a DDE conversation to the ProgMan service, which writes menu files into scratch XDG
// folders. Each input is installed four times: on a drive whose folder is plain and on one
// whose folder holds blanks, quotes, "$" and "%", each with the program file missing (a
// stopped copy) and present. When an item is written, its .desktop file must be valid UTF-8
// without control characters, hold each key once, and its Exec= must decode (first the string
// escapes, then the Exec quoting of the Desktop Entry rules) to exactly the program's host path
// as one word, with Path= its folder, StartupWMClass= the entry's id and Icon= its icon. The
// values may instead be refused: then no item is written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "installer/core/InstallInf.h"
#include "installer/core/ProgManCommands.h"
#include "platform/core/Dde.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"

namespace fs = std::filesystem;
using fuzzsupport::Require;
using fuzzsupport::Shown;

namespace {

std::string scratch, disk, dataHome, configHome;
// The target drives.
const std::map<char, std::string> kDriveFolders = {{'C', "c"}, {'D', "My \"Drive\" $HOME 100%"}};

bool ValidUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0, n = s.size(); i < n;) {
        const unsigned c = p[i];
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The string escapes of a value undone: \s \n \t \r \\; any other escape is malformed.
std::optional<std::string> StringValue(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out.push_back(v[i]);
            continue;
        }
        if (++i == v.size()) return std::nullopt;
        switch (v[i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default: return std::nullopt;
        }
    }
    return out;
}

// The words of an Exec value after its string escapes are undone: words apart by blanks; a
// quoted word escapes " ` $ \ with a backslash; "%%" is a literal "%". Field codes, reserved
// characters outside quotes and anything else malformed give nullopt.
std::optional<std::vector<std::string>> ExecWords(const std::string& s) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        std::string w;
        if (s[i] == '"') {
            for (++i;; ++i) {
                if (i >= s.size()) return std::nullopt;
                const char c = s[i];
                if (c == '"') break;
                if (c == '`' || c == '$') return std::nullopt;  // these need their backslash
                if (c == '\\') {
                    if (i + 1 >= s.size() || std::string("\"`$\\").find(s[i + 1]) == std::string::npos)
                        return std::nullopt;
                    w.push_back(s[++i]);
                } else if (c == '%') {
                    if (i + 1 >= s.size() || s[i + 1] != '%') return std::nullopt;
                    w.push_back('%');
                    ++i;
                } else {
                    w.push_back(c);
                }
            }
            ++i;
            if (i < s.size() && s[i] != ' ') return std::nullopt;
        } else {
            for (; i < s.size() && s[i] != ' '; ++i) {
                const char c = s[i];
                if (reserved.find(c) != std::string::npos) return std::nullopt;
                if (c == '%') {
                    if (i + 1 >= s.size() || s[i + 1] != '%') return std::nullopt;
                    ++i;
                }
                w.push_back(c);
            }
        }
        words.push_back(w);
    }
    return words;
}

std::vector<std::string> DesktopFiles() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataHome + "/applications", ec))
        if (e.path().extension() == ".desktop") out.push_back(e.path().string());
    return out;
}

void Clear(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

// The program file at its host path, as a finished copy leaves it; false when it cannot be
// made there.
bool MakeProgram(const std::string& host) {
    if (host.find('\0') != std::string::npos) return false;
    std::error_code ec;
    fs::create_directories(fs::path(host).parent_path(), ec);
    if (ec) return false;
    FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    return fs::is_regular_file(host, ec);
}

void CheckEntry(const std::string& file, const std::string& program, const std::string& context) {
    const std::string text = fuzzsupport::ReadFile(file);
    const std::string where = context + "\n" + file + ":\n" + Shown(text);
    Require(ValidUtf8(text), "the .desktop file is UTF-8", where);
    for (unsigned char c : text)
        Require((c >= 0x20 && c != 0x7F) || c == '\n', "the .desktop file holds no control characters but line ends",
                where);
    Require(text.rfind("[Desktop Entry]\n", 0) == 0 && !text.empty() && text.back() == '\n',
            "the .desktop file is one [Desktop Entry] group", where);
    std::map<std::string, std::string> keys;
    size_t at = std::string("[Desktop Entry]\n").size();
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        const size_t eq = line.find('=');
        Require(eq != std::string::npos && eq > 0, "each line of the entry is a key and a value", where);
        const std::string key = line.substr(0, eq);
        static const std::set<std::string> known = {"Version", "Type",     "Name",     "Comment",       "Icon",
                                                    "Exec",    "Path",     "Terminal", "StartupWMClass"};
        Require(known.count(key) == 1, "only the keys the service writes", where + "\nkey " + Shown(key));
        Require(keys.emplace(key, line.substr(eq + 1)).second, "each key once", where + "\nkey " + Shown(key));
    }
    Require(keys.count("Exec") && keys.count("Name") && keys.count("Path"), "Name, Exec and Path are there", where);
    const auto exec = StringValue(keys["Exec"]);
    Require(exec.has_value(), "Exec= has only the string escapes", where);
    const auto words = ExecWords(*exec);
    Require(words.has_value(), "Exec= follows the Exec quoting rules", where + "\nafter the string escapes " + Shown(*exec));
    std::string shownWords;
    for (const auto& w : *words) shownWords += " " + Shown(w);
    Require(words->size() == 1 && (*words)[0] == program, "Exec= is the program's path as one word",
            where + "\nwords:" + shownWords + "\nprogram: " + Shown(program));
    const auto path = StringValue(keys["Path"]);
    Require(path && *path == fs::path(program).parent_path().string(), "Path= is the program's folder", where);
    // The window class is the entry's id (its file name), and the icon the theme's icon for
    // programs or the one written under that id.
    const std::string id = fs::path(file).stem().string();
    Require(keys["StartupWMClass"] == id, "StartupWMClass= is the entry's id", where);
    Require(keys["Icon"] == "application-x-executable" || keys["Icon"] == id, "Icon= names the program's icon", where);
    const auto comment = StringValue(keys["Comment"]);
    Require(comment && comment->rfind("Starts ", 0) == 0, "Comment= says what the item starts", where);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = fuzzsupport::ScratchRoot();
    std::vector<platform::TDriveInfo> drives;
    for (const auto& [letter, folder] : kDriveFolders) {
        platform::TDriveInfo d;
        d.Letter = letter;
        d.HostRoot = scratch + "/" + folder;
        fs::create_directories(d.HostRoot);
        drives.push_back(d);
    }
    // The installation disk is drive A:.
    disk = scratch + "/a";
    fs::create_directories(disk);
    platform::TDriveInfo a;
    a.Letter = 'A';
    a.HostRoot = disk;
    a.Kind = platform::TDriveKind::Removable;
    drives.push_back(a);
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDrives(drives));
    dataHome = scratch + "/xdg/data";
    configHome = scratch + "/xdg/config";
    setenv("HOME", (scratch + "/xdg").c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    platform::InitDde();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string inf(reinterpret_cast<const char*>(data), size);
    fuzzsupport::TInFolder onDisk(disk);
    fuzzsupport::WriteFile(disk + "/INSTALL.INF", inf);
    Brevanor::TInstallInfValues v;
    if (Brevanor::ParseInstallInf("INSTALL.INF", v) != Brevanor::TInfOutcome::Read) return 0;

    for (const auto& [letter, folder] : kDriveFolders) {
        const std::string drivePath = std::string(1, letter) + ":\\";
        const std::string dosProgram = drivePath + v.DirName + "\\" + v.AppliName + ".exe";
        for (bool present : {false, true}) {
            Clear(scratch + "/" + folder);
            Clear(scratch + "/xdg");
            std::optional<std::string> program = platform::DosToHost(dosProgram);
            Require(program.has_value(), "the program path is on a mapped drive", Shown(dosProgram));
            if (present && !MakeProgram(*program)) continue;
            program = platform::DosToHost(dosProgram);

            const std::vector<std::string> lines =
                Brevanor::BuildProgManCommands(drivePath, v.DirName, v.GroupName, v.AppliName);
            platform::TDdeClientConv conv;
            conv.SetLink("ProgMan", "ProgMan");
            Require(conv.OpenLink(), "the ProgMan service answers");
            const bool done = conv.ExecuteMacroLines(lines, true);
            conv.CloseLink();

            std::string context = "DirName " + Shown(v.DirName) + ", GroupName " + Shown(v.GroupName) +
                                  ", AppliName " + Shown(v.AppliName) + ", DrivePath " + drivePath +
                                  (present ? ", program file present" : ", program file missing") +
                                  "\ncommands:";
            for (const auto& l : lines) context += "\n  " + Shown(l);
            const std::vector<std::string> entries = DesktopFiles();
            Require(entries.size() <= 1, "one item at most", context);
            Require(!done || entries.size() == 1, "a request carried out writes its item", context);
            for (const auto& e : entries) CheckEntry(e, *program, context);
        }
    }
    return 0;
}
