#include "platform/core/ProgMan.h"
#include "platform/core/CaseAZ.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/core/AtomicFile.h"
#include "platform/core/Dde.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/Exec.h"
#include "platform/core/ProgramIcon.h"
#include "platform/core/XdgDirs.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

const char kVendor[] = "progman";
// Larger than any menu file this service writes.
constexpr size_t kMaxMenuFileBytes = 16 * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// One argument at `pos` (just after "(" or ","); leaves `pos` on the "," or ")" after it.
bool ParseArg(const std::string& t, size_t& pos, std::string& out) {
    out.clear();
    while (pos < t.size() && IsBlank(t[pos])) ++pos;
    if (pos < t.size() && t[pos] == '"') {
        ++pos;
        for (;;) {
            if (pos >= t.size()) return false;  // unterminated quote
            if (t[pos] == '"') {
                if (pos + 1 < t.size() && t[pos + 1] == '"') {
                    out.push_back('"');
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            out.push_back(t[pos++]);
        }
        while (pos < t.size() && IsBlank(t[pos])) ++pos;
        return pos < t.size() && (t[pos] == ',' || t[pos] == ')');
    }
    size_t start = pos;
    while (pos < t.size() && t[pos] != ',' && t[pos] != ')') {
        char c = t[pos];
        if (c == '"' || c == '(' || c == '[' || c == ']' || c == '\r' || c == '\n') return false;
        ++pos;
    }
    if (pos >= t.size()) return false;
    out = TrimBlanks(t.substr(start, pos - start));
    return true;
}

// A host path can be written into an entry exactly only as UTF-8 without control characters:
// TAB, LF and CR have escapes there, the others none.
bool EntryCarries(const std::string& s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) return false;
    }
    return IsUtf8(s);
}

// A name as the menu shows it: the one display form of byte strings (the result list's),
// so that a group or item reads the same in the menu as in the programs' windows.
std::string NameValue(const std::string& s) {
    return DesktopStringValue(platform::DisplayText(s).toUtf8().toStdString());
}

uint32_t Fnv1a(const std::string& s) {
    uint32_t h = 2166136261u;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// Writes a menu file whole or not at all. The files are ours: whatever stands at the name (a
// link, a FIFO, a socket) is replaced by the new file, never followed or written into.
bool WriteMenuFile(const std::string& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    try {
        WriteOwnFile(path, content);
        return true;
    } catch (const EPlatformError&) {
        return false;
    }
}

// A regular file at the name itself (a link to one is not).
bool IsRegularHere(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole of a small file of ours; false when it is not there or is no regular file of
// that name: a link is not followed, a FIFO or a device in its place is never waited for.
bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<size_t>(st.st_size) <= kMaxMenuFileBytes;
    out.clear();
    char buf[16 * 1024];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || out.size() + static_cast<size_t>(n) > kMaxMenuFileBytes) {
            ok = n == 0;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// A desktop entry file (.desktop, .directory): its one group and the keys in order, each
// value already in its encoded form (DesktopStringValue, DesktopExecValue).
std::string DesktopEntryText(const std::vector<std::pair<const char*, std::string>>& keys) {
    std::string text = "[Desktop Entry]\n";
    for (const auto& [key, value] : keys) text += std::string(key) + "=" + value + "\n";
    return text;
}

std::string GroupBase(const std::string& group) {
    return std::string(kVendor) + "-" + MenuFileName(group);
}

// The group's merged menu: Applications holding the group's submenu, which includes the
// entries by file name. Laid out line by line as xdg-desktop-menu lays it out.
std::string MenuText(const std::string& groupBase, const std::vector<std::string>& entries) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    auto text = [](const std::string& s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    auto newline = [&xml](int indent) { xml.writeCharacters("\n" + QString(indent, ' ')); };
    xml.writeDTD(QStringLiteral(
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        "    \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">"));
    newline(0);
    xml.writeComment(QStringLiteral(" Program Manager group: written by the ProgMan service "));
    newline(0);
    xml.writeStartElement(QStringLiteral("Menu"));
    newline(4);
    xml.writeTextElement(QStringLiteral("Name"), QStringLiteral("Applications"));
    newline(0);
    xml.writeStartElement(QStringLiteral("Menu"));
    newline(4);
    xml.writeTextElement(QStringLiteral("Name"), text(groupBase));
    newline(4);
    xml.writeTextElement(QStringLiteral("Directory"), text(groupBase + ".directory"));
    newline(4);
    xml.writeStartElement(QStringLiteral("Include"));
    for (const auto& e : entries) {
        newline(8);
        xml.writeTextElement(QStringLiteral("Filename"), text(e));
    }
    newline(4);
    xml.writeEndElement();  // Include
    newline(0);
    xml.writeEndElement();  // the group's Menu
    newline(0);
    xml.writeEndElement();  // Applications
    newline(0);
    return bytes.toStdString();
}

// The entries a merged menu includes by file name, in their order; false when the text is
// not a well-formed menu (its root element a Menu), with the entries read before the fault.
bool ReadMenuEntries(const std::string& menuText, std::vector<std::string>& out) {
    out.clear();
    QXmlStreamReader xml(QByteArray::fromStdString(menuText));
    bool root = false, menu = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (!root) {
            root = true;
            menu = xml.name() == QLatin1String("Menu");
        }
        if (xml.name() == QLatin1String("Filename")) out.push_back(xml.readElementText().toStdString());
    }
    return !xml.hasError() && menu;
}

// An entry worth keeping from a menu that did not parse: a desktop file's plain name.
bool PlainDesktopName(const std::string& name) {
    constexpr std::string_view ext = ".desktop";
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
    for (char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
    return IsUtf8(name);
}

// `path` itself, lexically normalised, lies in `root` (or is it).
bool InsideFolder(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing "/"
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The folder as the system finds it, or the path as written where it is not there.
fs::path RealFolder(const std::string& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    return ec ? fs::path(folder).lexically_normal() : real;
}

// Splits an item's command line into the program and its arguments with the platform's one
// command-line splitter. A command line that names an existing file as a whole is that
// program alone, so that a folder with blanks in its name needs no quotes.
std::vector<std::string> SplitItemCommand(const std::string& cmd) {
    const std::string whole = TrimBlanks(cmd);
    auto host = DosToHost(whole);
    struct stat st{};
    if (host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return {whole};
    return SplitCommandLine(cmd);
}

// The name part of a DOS path without its extension.
std::string ProgramTitle(const std::string& dosPath) {
    size_t cut = dosPath.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? dosPath : dosPath.substr(cut + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The program of an Exec= value that DesktopExecValue wrote: its first quoted word with the
// string escapes and the quoting undone. nullopt for any other form.
std::optional<std::string> ExecProgram(const std::string& value) {
    std::string exec;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 's' ? ' ' : e;
        }
        exec.push_back(c);
    }
    if (exec.empty() || exec[0] != '"') return std::nullopt;
    std::string program;
    for (size_t i = 1; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') return program;
        if (c == '\\' && i + 1 < exec.size()) {
            program.push_back(exec[++i]);
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            program.push_back('%');
            ++i;
        } else {
            program.push_back(c);
        }
    }
    return std::nullopt;
}

// The value of one key of a desktop entry's text, as written; nullopt when it has none.
std::optional<std::string> EntryValue(const std::string& text, const std::string& key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        if (text.compare(pos, key.size() + 1, key + "=") == 0)
            return text.substr(pos + key.size() + 1, nl - pos - key.size() - 1);
        pos = nl + 1;
    }
    return std::nullopt;
}

}  // namespace

bool IsUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool ParseProgManRequest(const std::string& request, std::vector<TProgManCommand>& commands) {
    commands.clear();
    const std::string t = request.substr(0, request.find('\0'));
    size_t pos = 0;
    for (;;) {
        while (pos < t.size() && IsSpace(t[pos])) ++pos;
        if (pos >= t.size()) break;
        if (t[pos] != '[') return false;
        ++pos;
        while (pos < t.size() && IsBlank(t[pos])) ++pos;
        TProgManCommand cmd;
        while (pos < t.size() && IsAsciiAlnum(t[pos])) cmd.Name.push_back(t[pos++]);
        if (cmd.Name.empty()) return false;
        while (pos < t.size() && IsBlank(t[pos])) ++pos;
        if (pos < t.size() && t[pos] == '(') {
            ++pos;
            size_t probe = pos;
            while (probe < t.size() && IsBlank(t[probe])) ++probe;
            if (probe < t.size() && t[probe] == ')') {
                pos = probe + 1;
            } else {
                for (;;) {
                    std::string arg;
                    if (!ParseArg(t, pos, arg)) return false;
                    cmd.Args.push_back(arg);
                    if (t[pos++] == ')') break;
                }
            }
            while (pos < t.size() && IsBlank(t[pos])) ++pos;
        }
        if (pos >= t.size() || t[pos] != ']') return false;
        ++pos;
        commands.push_back(std::move(cmd));
    }
    return true;
}

std::string ProgManArg(const std::string& value) {
    bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ',' || c == '(' || c == ')' || c == '[' || c == ']' || c == '"' || u < 0x20 ||
            u == 0x7F)
            quote = true;
    }
    if (!quote) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

TXdgMenuDirs UserMenuDirs() {
    std::string data = XdgDataHome();
    std::string config = XdgConfigHome();
    if (data.empty() || config.empty()) return {};  // no user folders: no menu is made
    return {data + "/applications", data + "/desktop-directories",
            config + "/menus/applications-merged", data, config, data + "/icons/hicolor"};
}

std::string MenuFileName(const std::string& name) {
    std::string out;
    bool plain = !name.empty() && name.size() <= 40;
    for (char c : name) {
        if (IsAsciiAlnum(c)) {
            out.push_back(LowCaseAZ(c));
        } else {
            out.push_back('_');
            plain = false;
        }
    }
    if (plain) return out;
    if (out.size() > 40) out.resize(40);
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(Fnv1a(UpCaseAZ(name))));
    return out + "_" + hash;
}

std::string DesktopStringValue(const std::string& value) {
    // Readers drop blanks around a value: a leading blank and the trailing ones are escaped.
    size_t trail = value.size();
    while (trail > 0 && value[trail - 1] == ' ') --trail;
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ':
                out += i == 0 || i >= trail ? "\\s" : " ";
                break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string DesktopExecValue(const std::vector<std::string>& argv) {
    std::string exec;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i) exec.push_back(' ');
        exec.push_back('"');
        for (char c : argv[i]) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') exec.push_back('\\');
            if (c == '%') exec.push_back('%');
            exec.push_back(c);
        }
        exec.push_back('"');
    }
    // The string escapes come on top of the quoting: a literal \ ends up as four. The value
    // starts and ends with a quote, so no blank at either end needs its escape.
    return DesktopStringValue(exec);
}

std::string ProgManEntryId(const std::string& programFile, const TXdgMenuDirs& dirs) {
    struct stat self{};
    if (::stat(programFile.c_str(), &self) != 0) return {};
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dirs.Applications, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string suffix = ".desktop";
        if (name.rfind(std::string(kVendor) + "-", 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string text;
        if (!ReadWholeFile(dirs.Applications + "/" + name, text)) continue;
        const auto exec = EntryValue(text, "Exec");
        const auto program = exec ? ExecProgram(*exec) : std::nullopt;
        struct stat st{};
        if (program && ::stat(program->c_str(), &st) == 0 && st.st_dev == self.st_dev &&
            st.st_ino == self.st_ino)
            return name.substr(0, name.size() - 8);
    }
    return {};
}

TProgMan::TProgMan(TXdgMenuDirs dirs) : dirs_(std::move(dirs)) {}

bool TProgMan::Execute(const std::string& request) {
    refusal_.clear();
    std::vector<TProgManCommand> commands;
    if (!ParseProgManRequest(request, commands)) return false;
    // Every command is checked before the first one runs.
    for (const auto& c : commands) {
        const std::string n = UpCaseAZ(c.Name);
        const size_t argc = c.Args.size();
        if (n == "CREATEGROUP") {
            if (argc < 1 || argc > 2 || c.Args[0].empty()) return false;
        } else if (n == "SHOWGROUP") {
            if (argc != 2 || c.Args[0].empty()) return false;
            const std::string& s = c.Args[1];
            if (s.size() != 1 || s[0] < '1' || s[0] > '8') return false;
        } else if (n == "ADDITEM") {
            if (argc < 1 || argc > 10 || TrimBlanks(c.Args[0]).empty()) return false;
        } else {
            return false;
        }
    }
    if (dirs_.Applications.empty() || dirs_.MergedMenus.empty()) {
        refusal_ = "The program group was not made: " + HomeRefusal() + ".";
        return false;
    }
    if (!FoldersStayInside()) return false;
    for (const auto& c : commands) {
        const std::string n = UpCaseAZ(c.Name);
        bool ok = n == "CREATEGROUP" ? CreateGroup(c.Args)
                  : n == "SHOWGROUP" ? ShowGroup(c.Args)
                                     : AddItem(c.Args);
        if (!ok) return false;
    }
    return true;
}

bool TProgMan::FoldersStayInside() {
    return FolderStaysInside(dirs_.Applications, dirs_.DataHome) &&
           FolderStaysInside(dirs_.Directories, dirs_.DataHome) &&
           FolderStaysInside(dirs_.MergedMenus, dirs_.ConfigHome) &&
           (dirs_.Icons.empty() || FolderStaysInside(dirs_.Icons + "/scalable/apps", dirs_.DataHome));
}

bool TProgMan::FolderStaysInside(const std::string& folder, const std::string& home) {
    // The user's own folders may lie anywhere (a link at ~/.config is the user's choice);
    // a folder below them that is a link must lead back into one of them.
    const fs::path base = fs::path(home).lexically_normal();
    const fs::path rel = fs::path(folder).lexically_normal().lexically_relative(base);
    if (home.empty() || rel.empty() || *rel.begin() == "..") return true;
    const fs::path roots[] = {RealFolder(dirs_.DataHome), RealFolder(dirs_.ConfigHome)};
    fs::path step = base;
    for (const auto& part : rel) {
        if (part.empty() || part == ".") continue;
        step /= part;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(step, ec);
        if (ec || !fs::is_symlink(st)) continue;
        const fs::path real = fs::canonical(step, ec);
        const bool inside = !ec && std::any_of(std::begin(roots), std::end(roots),
                                               [&](const fs::path& r) { return InsideFolder(real, r); });
        if (!inside) {
            refusal_ = "The program group was not made: the folder " + step.string() +
                       " is a link that leads outside the user's folders.";
            return false;
        }
    }
    return true;
}

bool TProgMan::GroupExists(const std::string& group) const {
    // The group's own file, not a link in its place.
    return IsRegularHere(dirs_.Directories + "/" + GroupBase(group) + ".directory");
}

bool TProgMan::CreateGroup(const std::vector<std::string>& args) {
    const std::string& group = args[0];
    const std::string base = GroupBase(group);
    // An existing group is kept as it is and becomes the current one.
    if (!GroupExists(group)) {
        const std::string dir = DesktopEntryText({{"Version", "1.0"},
                                                  {"Type", "Directory"},
                                                  {"Name", NameValue(group)},
                                                  {"Icon", "folder"}});
        if (!WriteMenuFile(dirs_.Directories + "/" + base + ".directory", dir)) return false;
    }
    if (!UpdateMenu(base, nullptr)) return false;
    current_ = group;
    return true;
}

bool TProgMan::ShowGroup(const std::vector<std::string>& args) {
    if (!GroupExists(args[0])) return false;
    current_ = args[0];
    return true;
}

bool TProgMan::AddItem(const std::vector<std::string>& args) {
    if (current_.empty() || !GroupExists(current_)) return false;
    std::vector<std::string> words = SplitItemCommand(args[0]);
    if (words.empty()) return false;
    const std::string program = words[0];
    const std::string title = args.size() > 1 && !args[1].empty() ? args[1] : ProgramTitle(program);
    if (TrimBlanks(title).empty()) return false;

    auto programHost = DosToHost(program);
    if (!programHost || programHost->empty() || programHost->back() == '/') return false;
    std::vector<std::string> argv{*programHost};
    for (size_t i = 1; i < words.size(); ++i) argv.push_back(TranslateWord(words[i]));

    // The item's working folder: the one given, else the program's own folder.
    std::string folder;
    if (args.size() > 6 && !TrimBlanks(args[6]).empty()) {
        auto d = DosToHost(TrimBlanks(args[6]));
        if (!d) return false;
        folder = *d;
    } else {
        folder = fs::path(*programHost).parent_path().string();
    }
    // Paths must reach the desktop exactly; a host name that is not UTF-8, or that holds a
    // control character without an escape, cannot.
    for (const auto& a : argv)
        if (!EntryCarries(a)) return false;
    if (!EntryCarries(folder)) return false;

    const std::string groupBase = GroupBase(current_);
    const std::string entryId = groupBase + "-" + MenuFileName(title);
    const std::string desktopName = entryId + ".desktop";
    // The program's own icon goes into the user's icon theme under the entry's id; a program
    // that carries none gets the theme's icon for programs.
    std::string icon = "application-x-executable";
    const std::string drawing = ProgramIcon(*programHost);
    if (!drawing.empty() && !dirs_.Icons.empty() &&
        WriteMenuFile(dirs_.Icons + "/scalable/apps/" + entryId + ".svg", drawing))
        icon = entryId;
    // The program learns this id from the entry (ProgManEntryId) and names its windows' class
    // after it, so that a dock ties its window to the entry.
    const std::string entry = DesktopEntryText({{"Version", "1.0"},
                                                {"Type", "Application"},
                                                {"Name", NameValue(title)},
                                                {"Comment", NameValue("Starts " + program)},
                                                {"Icon", icon},
                                                {"Exec", DesktopExecValue(argv)},
                                                {"Path", DesktopStringValue(folder)},
                                                {"Terminal", "false"},
                                                {"StartupWMClass", entryId}});
    if (!WriteMenuFile(dirs_.Applications + "/" + desktopName, entry)) return false;
    return UpdateMenu(groupBase, &desktopName);
}

bool TProgMan::UpdateMenu(const std::string& groupBase, const std::string* desktopFile) {
    const std::string menu = dirs_.MergedMenus + "/user-" + groupBase + ".menu";
    std::vector<std::string> entries;
    std::string old;
    // Only a regular file of that name is read; anything else there is replaced unread.
    const bool regular = IsRegularHere(menu);
    const bool good = regular && ReadWholeFile(menu, old) && ReadMenuEntries(old, entries);
    if (good) {
        if (!desktopFile || std::find(entries.begin(), entries.end(), *desktopFile) != entries.end())
            return true;
    }
    // A menu of ours that does not parse is put aside whole, and a new one holds what could be
    // read of it before the fault.
    const std::string bak = menu + ".bak";
    const bool setAside = regular && !good;
    if (setAside) {
        std::vector<std::string> kept;
        for (auto& e : entries)
            if (PlainDesktopName(e) && std::find(kept.begin(), kept.end(), e) == kept.end())
                kept.push_back(std::move(e));
        entries = std::move(kept);
        // rename replaces what is at the .bak name itself, a link there included.
        if (::rename(menu.c_str(), bak.c_str()) != 0) return false;
    }
    if (desktopFile && std::find(entries.begin(), entries.end(), *desktopFile) == entries.end())
        entries.push_back(*desktopFile);
    if (WriteMenuFile(menu, MenuText(groupBase, entries))) return true;
    if (setAside) (void)::rename(bak.c_str(), menu.c_str());
    return false;
}

namespace {
class TProgManConv : public TDdeServerConv {
public:
    bool Execute(const std::string& data) override { return progMan_.Execute(data); }
    std::string Refusal() const override { return progMan_.Refusal(); }

private:
    TProgMan progMan_;
};
}  // namespace

void RegisterProgManService() {
    RegisterDdeService("ProgMan", [](const std::string& topic) -> std::unique_ptr<TDdeServerConv> {
        std::string t = topic;
        for (char& c : t) c = UpCaseAZ(c);
        if (t != "PROGMAN") return nullptr;
        return std::make_unique<TProgManConv>();
    });
}

}  // namespace platform
