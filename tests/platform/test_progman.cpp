// The Program Manager service: its command language and the menu files it writes.
#include <gtest/gtest.h>
#include <QXmlStreamReader>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "MenuXml.h"
#include "TestSupport.h"
#include "platform/core/Dde.h"
#include "platform/core/ProgMan.h"
#include "platform/core/ProgramIcon.h"

namespace fs = std::filesystem;
using platform::ParseProgManRequest;
using platform::TProgManCommand;
using platform::TProgMan;
using testsupport::TTempDir;

namespace {

// Points HOME and the XDG folders at a temporary folder for the scope.
class TFakeHome {
public:
    explicit TFakeHome(const std::string& root) {
        Set("HOME", root);
        Set("XDG_DATA_HOME", root + "/.local/share");
        Set("XDG_CONFIG_HOME", root + "/.config");
    }
    ~TFakeHome() {
        for (auto& [name, old] : saved_) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        // The old value is copied into a string before setenv below runs: the pointer from getenv
        // belongs to the environment and may no longer be valid once the variable changes.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Each name with its value from before; nullopt stands for a variable that was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Keys of the [Desktop Entry] group, values as written (escapes not undone).
std::map<std::string, std::string> ReadEntry(const std::string& path) {
    std::map<std::string, std::string> keys;
    std::string text = testsupport::ReadFile(path), line;
    size_t pos = 0;
    // The <= lets the loop run once more when pos equals the size, after a final newline or for an
    // empty file. That round sees an empty line and leaves through the break.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // Split at the first "=", so a value may hold more of them: "Path=/c/=Exec" gives the key
        // "Path" and the value "/c/=Exec". A line without "=", such as the group header, is passed
        // over. A key that comes twice keeps its last value and counts once in the size of the
        // map.
        size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return keys;
}

// The string escapes of a Desktop Entry value undone.
std::string Unescape(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out.push_back(v[i]);
            continue;
        }
        char c = v[++i];
        // Besides n, t, r and s, an escaped character stands for itself, so a double backslash
        // becomes a single one.
        out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c);
    }
    return out;
}

// The argument vector a launcher builds from Exec=, by the Desktop Entry rules; nullopt when
// the value breaks them (a field code, an unclosed quote, a bad escape).
std::optional<std::vector<std::string>> ExecArgv(const std::string& raw) {
    // Two layers of escaping are undone one after the other: first that of string values, then the
    // quoting of Exec. Inside quotes a dollar sign is written in the file as two backslashes and
    // "$"; Unescape leaves one backslash and "$", and the loop below turns that into "$". In the
    // other order the result would be wrong.
    std::string v = Unescape(raw);
    std::vector<std::string> argv;
    std::string cur;
    // inArg is kept apart from cur so that an empty pair of quotes still counts as an argument, an
    // empty one.
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                // Inside quotes a backslash may stand only before a double quote, a backquote, a
                // dollar sign or another backslash. Before anything else, or at the end, the value
                // is refused.
                if (i + 1 == v.size() || std::string("\"`$\\").find(v[i + 1]) == std::string::npos)
                    return std::nullopt;
                cur.push_back(v[++i]);
            } else if (c == '%') {
                // A doubled percent sign is a literal one; a single one would start a field code,
                // which a launcher replaces with something else.
                if (i + 1 == v.size() || v[i + 1] != '%') return std::nullopt;
                cur.push_back(v[++i]);
            } else {
                cur.push_back(c);
            }
        } else if (c == ' ') {
            // A blank ends an argument only if one has begun, so several blanks in a row add no
            // empty arguments.
            if (inArg) argv.push_back(cur);
            cur.clear();
            inArg = false;
        } else if (c == '"') {
            // A closing quote does not end the argument, only a blank outside quotes does: a"b c"d
            // is the single argument "ab cd".
            quoted = inArg = true;
        } else if (c == '%') {
            if (i + 1 == v.size() || v[i + 1] != '%') return std::nullopt;
            cur.push_back(v[++i]);
            inArg = true;
        } else {
            cur.push_back(c);
            inArg = true;
        }
    }
    if (quoted) return std::nullopt;
    // The last argument has no blank after it and is added here.
    if (inArg) argv.push_back(cur);
    return argv;
}

// desktop-file-validate's verdict: empty when the file passes without errors or warnings.
std::string Validate(const std::string& path) {
    // Error output is merged into the pipe so that it becomes part of the verdict. The path stands
    // in single quotes for the shell, so it must not hold a single quote itself.
    std::string cmd = "desktop-file-validate --no-hints '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "cannot run desktop-file-validate";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    // A failing exit status makes the verdict non-empty even when nothing was printed. This also
    // covers a missing validator: popen succeeds because the shell starts, and the shell then ends
    // with a non-zero status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (exit status non-zero)";
    return out;
}

// The names in a folder, sorted because directory iteration has no fixed order. A folder that does
// not exist gives an empty list through the error code, so "no files" and "no folder" look the
// same to the tests.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the text of one request: CR LF after each line and a NUL at the end. The NUL is added as
// a character and so is part of the string: for the one line "[A()]" the result has 5 + 2 + 1 = 8
// bytes.
std::string Request(const std::vector<std::string>& lines) {
    std::string r;
    for (const auto& l : lines) r += l + "\r\n";
    return r + '\0';
}

class ProgManFiles : public ::testing::Test {
protected:
    ProgManFiles()
        : home_(tmp_ / "home"),
          drives_({testsupport::Drive('C', tmp_ / "c")}),
          apps_(tmp_ / "home/.local/share/applications"),
          dirs_(tmp_ / "home/.local/share/desktop-directories"),
          menus_(tmp_ / "home/.config/menus/applications-merged") {
        testsupport::MakeDirs(tmp_ / "c");
        testsupport::MakeDirs(tmp_ / "home");
    }
    // Puts a small script at rel below drive C: and returns its host path, which the tests compare
    // with the first argument of Exec. rel is written with forward slashes, the requests with
    // backslashes.
    std::string Program(const std::string& rel) {
        return testsupport::WriteFile(tmp_ / ("c/" + rel), "#!/bin/sh\n");
    }

    TTempDir tmp_;
    TFakeHome home_;
    testsupport::TDriveMapping drives_;
    std::string apps_, dirs_, menus_;
};

}  // namespace

TEST(ParseProgManRequest, CommandsArgumentsAndQuotes) {
    struct Case {
        std::string text;
        std::vector<TProgManCommand> commands;
    } cases[] = {
        {"[CreateGroup(Morvenic)]", {{"CreateGroup", {"Morvenic"}}}},
        {"[CreateGroup(A)]\r\n[AddItem(C:\\X\\A.EXE)]\r\n[ShowGroup(A,8)]\r\n",
         {{"CreateGroup", {"A"}}, {"AddItem", {"C:\\X\\A.EXE"}}, {"ShowGroup", {"A", "8"}}}},
        {"  [ShowGroup( My Group , 8 )][ExitProgman]",
         {{"ShowGroup", {"My Group", "8"}}, {"ExitProgman", {}}}},
        {"[AddItem(\"C:\\A,B\\X.EXE\",\"Say \"\"hi\"\"\",,)]",
         {{"AddItem", {"C:\\A,B\\X.EXE", "Say \"hi\"", "", ""}}}},
        {"[CreateGroup(\"a)][b\nc\")]", {{"CreateGroup", {"a)][b\nc"}}}},
        {"[Reload()]", {{"Reload", {}}}},
        {"", {}},
        {std::string("[CreateGroup(A)]\0[junk after the NUL", 36), {{"CreateGroup", {"A"}}}},
    };
    for (const auto& c : cases) {
        std::vector<TProgManCommand> got;
        ASSERT_TRUE(ParseProgManRequest(c.text, got)) << c.text;
        ASSERT_EQ(got.size(), c.commands.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Name, c.commands[i].Name) << c.text;
            EXPECT_EQ(got[i].Args, c.commands[i].Args) << c.text;
        }
    }
    const char* bad[] = {
        "CreateGroup(A)",      "[CreateGroup(A)",       "[CreateGroup(A]",
        "[CreateGroup(\"A)]",  "[CreateGroup(A\"B)]",   "[(A)]",
        "[CreateGroup(A)] x",  "[CreateGroup(A\nB)]",   "[CreateGroup(\"A\" B)]",
        "[CreateGroup(A(B))]",
    };
    for (const char* b : bad) {
        std::vector<TProgManCommand> got;
        EXPECT_FALSE(ParseProgManRequest(b, got)) << b;
    }
}

TEST_F(ProgManFiles, GroupWithOneItemLaidOutAsMenuFiles) {
    const std::string exe = Program("MORVENIC/Morvenic.exe");
    TProgMan pm;
    ASSERT_TRUE(pm.Execute(Request({"[CreateGroup(Morvenic)]",
                                    "[AddItem(C:\\MORVENIC\\Morvenic.exe)]",
                                    "[ShowGroup(Morvenic,8)]"})));
    EXPECT_EQ(FilesIn(dirs_), std::vector<std::string>{"progman-morvenic.directory"});
    EXPECT_EQ(FilesIn(menus_), std::vector<std::string>{"user-progman-morvenic.menu"});
    EXPECT_EQ(FilesIn(apps_), std::vector<std::string>{"progman-morvenic-morvenic.desktop"});

    auto dir = ReadEntry(dirs_ + "/progman-morvenic.directory");
    EXPECT_EQ(dir["Type"], "Directory");
    EXPECT_EQ(dir["Name"], "Morvenic");
    auto entry = ReadEntry(apps_ + "/progman-morvenic-morvenic.desktop");
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "Morvenic");
    EXPECT_EQ(ExecArgv(entry["Exec"]), std::vector<std::string>{exe});
    EXPECT_EQ(Unescape(entry["Path"]), tmp_ / "c/MORVENIC");
    EXPECT_EQ(Validate(apps_ + "/progman-morvenic-morvenic.desktop"), "");
    EXPECT_EQ(Validate(dirs_ + "/progman-morvenic.directory"), "");

    // The merged menu: Applications holding the group's submenu with its one entry.
    const std::string menu = testsupport::ReadFile(menus_ + "/user-progman-morvenic.menu");
    QXmlStreamReader xml(QByteArray::fromStdString(menu));
    std::vector<std::string> path, seen;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) path.push_back(xml.name().toString().toStdString());
        if (xml.isEndElement()) path.pop_back();
        if (xml.isCharacters() && !xml.isWhitespace()) {
            std::string where;
            for (const auto& p : path) where += "/" + p;
            seen.push_back(where + "=" + xml.text().toString().toStdString());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "/Menu/Name=Applications",
                        "/Menu/Menu/Name=progman-morvenic",
                        "/Menu/Menu/Directory=progman-morvenic.directory",
                        "/Menu/Menu/Include/Filename=progman-morvenic-morvenic.desktop",
                    }));
    // Line by line as menus of this kind have always been written.
    EXPECT_EQ(menu,
              "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
              "    \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
              "<!-- Program Manager group: written by the ProgMan service -->\n"
              "<Menu>\n"
              "    <Name>Applications</Name>\n"
              "<Menu>\n"
              "    <Name>progman-morvenic</Name>\n"
              "    <Directory>progman-morvenic.directory</Directory>\n"
              "    <Include>\n"
              "        <Filename>progman-morvenic-morvenic.desktop</Filename>\n"
              "    </Include>\n"
              "</Menu>\n"
              "</Menu>\n");
    EXPECT_EQ(testsupport::ReadFile(apps_ + "/progman-morvenic-morvenic.desktop"),
              "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Morvenic\n"
              "Comment=Starts C:\\\\MORVENIC\\\\Morvenic.exe\nIcon=application-x-executable\nExec=\"" +
                  exe + "\"\nPath=" + tmp_ / "c/MORVENIC" +
                  "\nTerminal=false\nStartupWMClass=progman-morvenic-morvenic\n");
    EXPECT_EQ(testsupport::ReadFile(dirs_ + "/progman-morvenic.directory"),
              "[Desktop Entry]\nVersion=1.0\nType=Directory\nName=Morvenic\nIcon=folder\n");
    EXPECT_EQ(pm.CurrentGroup(), "Morvenic");
}

namespace {

// A program file that carries `drawing` as its icon: a real program (/bin/true) with the
// section added by objcopy, as the build adds it to Morvenic.
std::string ProgramWithIcon(const std::string& path, const std::string& drawing) {
    const std::string svg = testsupport::WriteFile(path + ".svg", drawing);
    testsupport::MakeDirs(fs::path(path).parent_path().string());
    const std::string cmd = "objcopy --add-section " + std::string(platform::kProgramIconSection) +
                            "='" + svg + "' /bin/true '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::remove(svg);
    return path;
}

const char kDrawing[] =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#08f\"/></svg>\n";

}  // namespace

TEST(ProgramIcon, TheDrawingInTheProgramFileOrNone) {
    TTempDir tmp;
    EXPECT_EQ(platform::ProgramIcon(ProgramWithIcon(tmp / "drawn", kDrawing)), kDrawing);
    // No section, no file, no ELF file, a cut ELF file, a section that holds no drawing.
    EXPECT_EQ(platform::ProgramIcon("/bin/true"), "");
    EXPECT_EQ(platform::ProgramIcon(tmp / "missing"), "");
    EXPECT_EQ(platform::ProgramIcon(testsupport::WriteFile(tmp / "script", "#!/bin/sh\n")), "");
    const std::string whole = testsupport::ReadFile(tmp / "drawn");
    for (size_t cut : {size_t(10), size_t(64), whole.size() / 2, whole.size() - 8})
        EXPECT_EQ(platform::ProgramIcon(testsupport::WriteFile(tmp / "cut", whole.substr(0, cut))), "")
            << cut;
    EXPECT_EQ(platform::ProgramIcon(ProgramWithIcon(tmp / "text", "<html>not a drawing</html>")), "");
    EXPECT_EQ(platform::ProgramIcon(ProgramWithIcon(tmp / "bad", "<svg><unclosed")), "")
        << "a drawing that is not well-formed is not copied";
}

TEST_F(ProgManFiles, ItemCarriesItsProgramsIconCommentAndWindowClass) {
    const std::string exe = ProgramWithIcon(tmp_ / "c/MORVENIC/Morvenic.exe", kDrawing);
    TProgMan pm;
    ASSERT_TRUE(pm.Execute(Request({"[CreateGroup(Morvenic)]", "[AddItem(C:\\MORVENIC\\Morvenic.exe)]"})));
    const std::string desktop = apps_ + "/progman-morvenic-morvenic.desktop";
    auto entry = ReadEntry(desktop);
    EXPECT_EQ(entry["Icon"], "progman-morvenic-morvenic");
    EXPECT_EQ(testsupport::ReadFile(tmp_ / "home/.local/share/icons/hicolor/scalable/apps/"
                                           "progman-morvenic-morvenic.svg"),
              kDrawing);
    EXPECT_EQ(Unescape(entry["Comment"]), "Starts C:\\MORVENIC\\Morvenic.exe");
    EXPECT_EQ(entry["StartupWMClass"], "progman-morvenic-morvenic");
    EXPECT_EQ(Validate(desktop), "");

    // The program finds the entry that starts it, by its file, under any path that reaches it.
    EXPECT_EQ(platform::ProgManEntryId(exe), "progman-morvenic-morvenic");
    fs::create_symlink(tmp_ / "c/MORVENIC", tmp_ / "link");
    EXPECT_EQ(platform::ProgManEntryId(tmp_ / "link/Morvenic.exe"), "progman-morvenic-morvenic");
    EXPECT_EQ(platform::ProgManEntryId(Program("OTHER/Morvenic.exe")), "") << "another file of that name";
    EXPECT_EQ(platform::ProgManEntryId("/bin/true"), "");
}

TEST_F(ProgManFiles, ValuesCannotAddArgumentsKeysOrLines) {
    // Folder and group names as INSTALL.INF may give them: each must arrive as one value.
    const std::vector<std::string> names = {
        "MY APPS", "say \"hi\"", "100% done", "a;b", "two\nlines", "$HOME `id`", "x'y", "=Exec",
        "TRAIL  ",
    };
    for (const auto& name : names) {
        const std::string exe = Program(name + "/Morvenic.exe");
        TProgMan pm;
        const std::string dos = "C:\\" + name + "\\Morvenic.exe";
        ASSERT_TRUE(pm.Execute(Request({"[CreateGroup(" + platform::ProgManArg(name) + ")]",
                                        "[AddItem(" + platform::ProgManArg(dos) + ")]"})))
            << name;
        const std::string base = "progman-" + platform::MenuFileName(name);
        const std::string desktop = apps_ + "/" + base + "-morvenic.desktop";
        ASSERT_TRUE(fs::exists(desktop)) << name;
        EXPECT_EQ(Validate(desktop), "") << name;
        EXPECT_EQ(Validate(dirs_ + "/" + base + ".directory"), "") << name;
        auto entry = ReadEntry(desktop);
        EXPECT_EQ(entry.size(), 9u) << name << ": no key was added";
        EXPECT_EQ(ExecArgv(entry["Exec"]), std::vector<std::string>{exe}) << name;
        EXPECT_EQ(Unescape(entry["Path"]), tmp_ / ("c/" + name)) << name;
        EXPECT_NE(entry["Path"].back(), ' ') << name << ": readers drop a blank at the end";
        auto dir = ReadEntry(dirs_ + "/" + base + ".directory");
        EXPECT_EQ(dir.size(), 4u) << name;
    }
    // Every group got files of its own.
    EXPECT_EQ(FilesIn(dirs_).size(), names.size());
}

TEST_F(ProgManFiles, LaterItemIsAddedToTheExistingGroup) {
    Program("A/ONE.EXE");
    Program("B/TWO.EXE");
    // Each request in this test goes to a new TProgMan, so what one knows of the group made by
    // another must come from the files.
    ASSERT_TRUE(TProgMan().Execute(Request({"[CreateGroup(Tools)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
    // Another conversation, another day; the group name in other case is the same group.
    ASSERT_TRUE(TProgMan().Execute(
        Request({"[CreateGroup(TOOLS)]", "[AddItem(C:\\B\\TWO.EXE,Second Tool)]"})));
    // The same item again replaces its entry rather than listing it twice.
    ASSERT_TRUE(TProgMan().Execute(Request({"[ShowGroup(tools,1)]", "[AddItem(C:\\A\\ONE.EXE)]"})));

    const std::string second = "progman-tools-" + platform::MenuFileName("Second Tool") + ".desktop";
    EXPECT_EQ(FilesIn(apps_), (std::vector<std::string>{"progman-tools-one.desktop", second}));
    std::string menu = testsupport::ReadFile(menus_ + "/user-progman-tools.menu");
    size_t first = menu.find("<Filename>progman-tools-one.desktop</Filename>");
    EXPECT_NE(first, std::string::npos) << menu;
    EXPECT_NE(menu.find("<Filename>" + second + "</Filename>"), std::string::npos) << menu;
    // first is where the opening tag starts. The tag has 10 characters, so first + 20 lies 10
    // characters into the file name, and the search can only find a second mention of it.
    EXPECT_EQ(menu.find("progman-tools-one.desktop", first + 20), std::string::npos) << menu;
    // The group keeps the name it was created with; "TOOLS" and "tools" did not rename it.
    EXPECT_EQ(ReadEntry(dirs_ + "/progman-tools.directory")["Name"], "Tools");
}

// The group's menu is read as XML: what it includes is found however it is laid out, and
// nothing outside an element (a comment) comes back as an entry.
TEST_F(ProgManFiles, ExistingMenuIsReadAsXml) {
    Program("A/ONE.EXE");
    // Creates the group with its files, so that the menu alone can then be replaced by one laid
    // out differently.
    ASSERT_TRUE(TProgMan().Execute(Request({"[CreateGroup(Tools)]"})));
    const std::string menu = menus_ + "/user-progman-tools.menu";
    testsupport::WriteFile(menu,
                           "<?xml version=\"1.0\"?>\n<Menu><Name>Applications</Name><Menu>"
                           "<Name>progman-tools</Name><Include>"
                           "<Filename>kept&amp;one.desktop</Filename>"
                           "<!-- <Filename>removed.desktop</Filename> -->"
                           "<Filename><![CDATA[cdata.desktop]]></Filename>"
                           "</Include></Menu></Menu>\n");
    ASSERT_TRUE(TProgMan().Execute(Request({"[ShowGroup(Tools,1)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
    QXmlStreamReader xml(QByteArray::fromStdString(testsupport::ReadFile(menu)));
    std::vector<std::string> entries;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Filename"))
            entries.push_back(xml.readElementText().toStdString());
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The entries read from the old menu come first, in their order, and the new one is added
    // after them. The ampersand shows that the text is decoded on reading and encoded again on
    // writing.
    EXPECT_EQ(entries, (std::vector<std::string>{"kept&one.desktop", "cdata.desktop",
                                                 "progman-tools-one.desktop"}));

    // A FIFO in the menu's place is not waited for: the menu is written anew.
    fs::remove(menu);
    // mkfifo fails if the name exists, hence the removal before it. Opening a FIFO for reading
    // normally blocks until someone opens it for writing, and nobody does here, so a plain open of
    // the menu would hang the test.
    ASSERT_EQ(mkfifo(menu.c_str(), 0644), 0);
    ASSERT_TRUE(TProgMan().Execute(Request({"[ShowGroup(Tools,1)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
    EXPECT_TRUE(fs::is_regular_file(menu));
    EXPECT_NE(testsupport::ReadFile(menu).find("<Filename>progman-tools-one.desktop</Filename>"),
              std::string::npos);
}

TEST_F(ProgManFiles, RefusedRequestsLeaveNoTrace) {
    // The program exists, so a refusal below cannot be put down to a missing file.
    Program("A/ONE.EXE");
    // In most of these a valid CreateGroup comes before the bad command. No file of that group may
    // be found afterwards either: a request counts as a whole, not command by command.
    const std::vector<std::string> refused[] = {
        {"[CreateGroup(G)]", "[DeleteGroup(G)]"},     // a command this service does not know
        {"[CreateGroup(G)]", "[FormatDisk(C)]"},
        {"[CreateGroup(G)]", "[AddItem(C:\\A\\ONE.EXE"},  // a cut line
        {"[CreateGroup(G)]", "[ShowGroup(G)]"},       // show command missing
        {"[CreateGroup(G)]", "[ShowGroup(G,x)]"},
        {"[CreateGroup()]"},
        {"[AddItem(C:\\A\\ONE.EXE)]"},                // no group to add to
        {"[ShowGroup(Nowhere,8)]"},
    };
    for (const auto& r : refused) {
        // A new TProgMan for each request, so no current group is carried over from the one
        // before; the case that only adds an item depends on that.
        EXPECT_FALSE(TProgMan().Execute(Request(r))) << r.back();
        EXPECT_TRUE(FilesIn(apps_).empty()) << r.back();
        EXPECT_TRUE(FilesIn(dirs_).empty()) << r.back();
        EXPECT_TRUE(FilesIn(menus_).empty()) << r.back();
    }
}

TEST_F(ProgManFiles, ItemArgumentsAndWorkingFolder) {
    const std::string exe = Program("VIEW/VIEW.EXE");
    testsupport::MakeDirs(tmp_ / "c/DATA");
    TProgMan pm;
    // The first field is a command line: its DOS paths become host paths, "/x" stays as it is.
    // A.GIF is not created, so the translation does not depend on the file being there. The five
    // commas after "Viewer" leave fields three to six empty and make C:\DATA the seventh, the
    // working folder.
    ASSERT_TRUE(pm.Execute(Request(
        {"[CreateGroup(G)]", "[AddItem(C:\\VIEW\\VIEW.EXE C:\\DATA\\A.GIF /x,Viewer,,,,,C:\\DATA)]"})));
    // The file is named after the name given, "Viewer", not after the program.
    auto entry = ReadEntry(apps_ + "/progman-g-viewer.desktop");
    EXPECT_EQ(ExecArgv(entry["Exec"]),
              (std::vector<std::string>{exe, tmp_ / "c/DATA/A.GIF", "/x"}));
    EXPECT_EQ(Unescape(entry["Path"]), tmp_ / "c/DATA");
    EXPECT_EQ(Validate(apps_ + "/progman-g-viewer.desktop"), "");
}

TEST(DdeClientConv, OneExecuteRequestWithCrLfAfterEachLine) {
    platform::InitDde();
    std::vector<std::string> received;
    std::string topicSeen;
    struct Conv : platform::TDdeServerConv {
        std::vector<std::string>* out;
        bool Execute(const std::string& data) override {
            out->push_back(data);
            return true;
        }
    };
    // The handler holds references to topicSeen and received, which are locals of this test, so it
    // must not stay registered after the test ends. The link below asks for "RECORDER": service
    // names are matched without regard to case.
    platform::RegisterDdeService("Recorder", [&](const std::string& topic) {
        topicSeen = topic;
        auto c = std::make_unique<Conv>();
        c->out = &received;
        // The conversion to the base pointer is spelled out because the lambda has no declared
        // return type and would otherwise return a pointer to Conv.
        return std::unique_ptr<platform::TDdeServerConv>(std::move(c));
    });
    platform::TDdeClientConv dde;
    dde.DdeService = "RECORDER";
    dde.DdeTopic = "Topic";
    EXPECT_FALSE(dde.ExecuteMacroLines({"x"}, true)) << "not open yet";
    ASSERT_TRUE(dde.OpenLink());
    EXPECT_TRUE(dde.ExecuteMacroLines({"[A()]", "[B(1,2)]"}, true));
    dde.CloseLink();
    EXPECT_FALSE(dde.Connected());
    EXPECT_EQ(topicSeen, "Topic");
    // One element means that both lines came in a single Execute. The length is 7 for the first
    // line with CR LF, 10 for the second and 1 for the NUL, 18 in all; it must be given, or the
    // string would end before the NUL.
    EXPECT_EQ(received, std::vector<std::string>{std::string("[A()]\r\n[B(1,2)]\r\n\0", 18)});
    platform::RegisterDdeService("Recorder", nullptr);

    dde.DdeService = "NoSuchService";
    EXPECT_FALSE(dde.OpenLink());
    // Program Manager answers only its own topic.
    dde.DdeService = "progman";
    dde.DdeTopic = "Other";
    EXPECT_FALSE(dde.OpenLink());
    dde.DdeTopic = "ProgMan";
    EXPECT_TRUE(dde.OpenLink());
    dde.CloseLink();
    // Without the program's DDE instance nothing can be opened.
    platform::DoneDde();
    // The same service and topic opened a moment ago, so the refusal can only come from the
    // missing instance.
    EXPECT_FALSE(dde.OpenLink());
    // Sets the instance up again for tests that run later in this program.
    platform::InitDde();
}

TEST_F(ProgManFiles, TextThatIsNotUtf8) {
    // A DOS name in Latin-1 still shows as its letters; a host path that is not UTF-8 cannot
    // be written into an entry exactly, so no entry is made for it.
    Program("CAF\xC9/X.EXE");
    TProgMan pm;
    ASSERT_TRUE(pm.Execute(Request({"[CreateGroup(Caf\xE9)]"})));
    const std::string dir = dirs_ + "/progman-" + platform::MenuFileName("Caf\xE9") + ".directory";
    EXPECT_EQ(ReadEntry(dir)["Name"], "Caf\xC3\xA9");
    EXPECT_EQ(Validate(dir), "");
    // A name mixing a Latin-1 byte with UTF-8 reads as the windows show it: each valid UTF-8
    // sequence as itself, the stray byte as its Latin-1 letter, a control byte as its picture.
    ASSERT_TRUE(pm.Execute(Request({"[CreateGroup(Caf\xE9 \xC3\xA9\x01)]"})));
    const std::string mixed =
        dirs_ + "/progman-" + platform::MenuFileName("Caf\xE9 \xC3\xA9\x01") + ".directory";
    EXPECT_EQ(ReadEntry(mixed)["Name"], "Caf\xC3\xA9 \xC3\xA9\xE2\x90\x81");  // U+2401
    EXPECT_EQ(Validate(mixed), "");
    EXPECT_FALSE(pm.Execute(Request({"[AddItem(C:\\CAF\xC9\\X.EXE)]"})));
    EXPECT_TRUE(FilesIn(apps_).empty());
}

TEST_F(ProgManFiles, ControlCharactersWithoutAnEscape) {
    // TAB, LF and CR in a host path have escapes in an entry; other control characters have
    // none, and an entry holding one is not a valid entry: no entry is made for such a path.
    for (const std::string name : {"A\x01" "B", "A\x0B" "B", "A\x1F" "B", "A\x7F" "B"}) {
        // The names above are written as two literals each because a hex escape takes every hex
        // digit that follows: "\x01B" would be one escape, not the byte 01 and the letter B.
        Program(name + "/X.EXE");
        TProgMan pm;
        // The group is made in a request of its own, so that the one refused below holds nothing
        // but the item.
        ASSERT_TRUE(pm.Execute(Request({"[CreateGroup(G)]"})));
        const std::string item = "[AddItem(" + platform::ProgManArg("C:\\" + name + "\\X.EXE") + ")]";
        EXPECT_FALSE(pm.Execute(Request({item}))) << testing::PrintToString(name);
        EXPECT_TRUE(FilesIn(apps_).empty()) << testing::PrintToString(name);
    }
    // The counterpart to the loop: a TAB can be escaped, so the entry is made and the path comes
    // back from Exec unchanged.
    const std::string exe = Program("A\tB/X.EXE");
    TProgMan pm;
    ASSERT_TRUE(pm.Execute(
        Request({"[CreateGroup(G)]", "[AddItem(" + platform::ProgManArg("C:\\A\tB\\X.EXE") + ")]"})));
    const std::string desktop = apps_ + "/progman-g-x.desktop";
    EXPECT_EQ(ExecArgv(ReadEntry(desktop)["Exec"]), std::vector<std::string>{exe});
    EXPECT_EQ(Validate(desktop), "");
}

namespace {

// The entries a merged menu includes; nullopt when the file is not a well-formed menu.
std::optional<std::vector<std::string>> MenuIncludes(const std::string& path) {
    return testsupport::MenuIncludesOf(testsupport::ReadFile(path));
}

}  // namespace

// Whatever stands in a menu file's place (a link to a file the user cannot lose, a link that
// leads nowhere, a FIFO) is replaced by the file itself; the file the link names keeps every
// byte, nothing is made where a dangling link points, and nothing is read through a link.
// The tests run as root, as an installer may: the victim stands for /etc/passwd.
TEST_F(ProgManFiles, NothingInAMenuFilesPlaceIsFollowedOrWrittenInto) {
    // A program that carries its icon, so that the icon file is written too.
    const std::string exe = ProgramWithIcon(tmp_ / "c/MORVENIC/Morvenic.exe", kDrawing);
    const std::string victim = tmp_ / "etc/passwd";
    // The victim is itself a menu that names other entries: they must not be merged in.
    const std::string victimBytes =
        "<Menu><Name>Applications</Name><Menu><Name>x</Name><Include>"
        "<Filename>victim.desktop</Filename></Include></Menu></Menu>\n";
    const std::string files[] = {
        dirs_ + "/progman-morvenic.directory",
        apps_ + "/progman-morvenic-morvenic.desktop",
        menus_ + "/user-progman-morvenic.menu",
        tmp_ / "home/.local/share/icons/hicolor/scalable/apps/progman-morvenic-morvenic.svg",
    };
    enum class What { Link, Dangling, Fifo };
    for (const std::string& file : files) {
        for (What what : {What::Link, What::Dangling, What::Fifo}) {
            SCOPED_TRACE(file + " " + std::to_string(int(what)));
            fs::remove_all(tmp_ / "home");
            fs::remove_all(tmp_ / "etc");
            testsupport::WriteFile(victim, victimBytes);
            ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
            testsupport::MakeDirs(fs::path(file).parent_path());
            const std::string nowhere = tmp_ / "etc/shadow";
            if (what == What::Link) fs::create_symlink(victim, file);
            if (what == What::Dangling) fs::create_symlink(nowhere, file);
            if (what == What::Fifo) {
                ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
            }

            TProgMan pm;
            ASSERT_TRUE(pm.Execute(Request({"[CreateGroup(Morvenic)]", "[AddItem(C:\\MORVENIC\\Morvenic.exe)]",
                                            "[ShowGroup(Morvenic,8)]"})));
            EXPECT_EQ(testsupport::ReadFile(victim), victimBytes);
            struct stat st {};
            ASSERT_EQ(stat(victim.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_FALSE(fs::exists(nowhere));
            for (const std::string& f : files) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f))) << f;
                if (f.ends_with(".desktop") || f.ends_with(".directory")) {
                    EXPECT_EQ(Validate(f), "") << f;
                }
            }
            EXPECT_EQ(ExecArgv(ReadEntry(files[1])["Exec"]), std::vector<std::string>{exe});
            EXPECT_EQ(ReadEntry(files[1])["Icon"], "progman-morvenic-morvenic");
            EXPECT_EQ(testsupport::ReadFile(files[3]), kDrawing);
            EXPECT_EQ(MenuIncludes(files[2]), std::vector<std::string>{"progman-morvenic-morvenic.desktop"});
            // No temporary file is left beside them.
            for (const std::string& f : files) EXPECT_EQ(FilesIn(fs::path(f).parent_path()).size(), 1u) << f;
        }
    }

    // A broken menu is put aside under ".bak": a link standing there is replaced, not written
    // through.
    fs::remove_all(tmp_ / "home");
    fs::remove_all(tmp_ / "etc");
    testsupport::WriteFile(victim, victimBytes);
    testsupport::WriteFile(files[2], "<Menu><Name>cut short");
    fs::create_symlink(victim, files[2] + ".bak");
    ASSERT_TRUE(TProgMan().Execute(Request({"[CreateGroup(Morvenic)]", "[AddItem(C:\\MORVENIC\\Morvenic.exe)]"})));
    EXPECT_EQ(testsupport::ReadFile(victim), victimBytes);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(files[2] + ".bak")));
    EXPECT_EQ(testsupport::ReadFile(files[2] + ".bak"), "<Menu><Name>cut short");
    EXPECT_EQ(MenuIncludes(files[2]), std::vector<std::string>{"progman-morvenic-morvenic.desktop"});
}

// A folder on the way that is a link out of the user's XDG folders refuses the request with a
// sentence naming it, and nothing is written where it leads; a link that stays inside them
// (folders kept elsewhere in the user's data) is followed.
TEST_F(ProgManFiles, FolderThatLeadsOutOfTheUsersFoldersIsRefused) {
    ProgramWithIcon(tmp_ / "c/A/ONE.EXE", kDrawing);
    const std::string home = tmp_ / "home";
    const std::string outside = tmp_ / "outside";
    const std::string folders[] = {
        home + "/.local/share/applications",
        home + "/.local/share/desktop-directories",
        home + "/.config/menus",
        home + "/.config/menus/applications-merged",
        home + "/.local/share/icons",
        home + "/.local/share/icons/hicolor/scalable/apps",
    };
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        fs::remove_all(home);
        fs::remove_all(outside);
        testsupport::MakeDirs(outside);
        testsupport::MakeDirs(fs::path(folder).parent_path());
        fs::create_symlink(outside, folder);
        TProgMan pm;
        EXPECT_FALSE(pm.Execute(Request({"[CreateGroup(Tools)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
        EXPECT_NE(pm.Refusal().find("the folder " + folder + " is a link"), std::string::npos) << pm.Refusal();
        EXPECT_TRUE(FilesIn(outside).empty());
        // The refusal reaches a client of the service.
        platform::InitDde();
        platform::TDdeClientConv dde;
        dde.DdeService = dde.DdeTopic = "ProgMan";
        ASSERT_TRUE(dde.OpenLink());
        EXPECT_FALSE(dde.ExecuteMacroLines({"[CreateGroup(Tools)]"}, true));
        EXPECT_EQ(dde.Refusal(), pm.Refusal());
        EXPECT_TRUE(FilesIn(outside).empty());
    }

    // Inside the user's folders: the other XDG folder counts too.
    fs::remove_all(home);
    testsupport::MakeDirs(home + "/.local/share/kept/apps");
    testsupport::MakeDirs(home + "/.config/mine");
    testsupport::MakeDirs(home + "/.config/menus");
    fs::create_symlink(home + "/.local/share/kept/apps", home + "/.local/share/applications");
    fs::create_symlink(home + "/.config/mine", home + "/.config/menus/applications-merged");
    TProgMan pm;
    EXPECT_TRUE(pm.Execute(Request({"[CreateGroup(Tools)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
    EXPECT_EQ(pm.Refusal(), "");
    EXPECT_EQ(FilesIn(home + "/.local/share/kept/apps"), std::vector<std::string>{"progman-tools-one.desktop"});
    EXPECT_EQ(FilesIn(home + "/.config/mine"), std::vector<std::string>{"user-progman-tools.menu"});
}

// A merged menu of ours that is not a well-formed menu is put aside whole as .bak and written
// anew, keeping the entries that could be read before the fault; inputs as a fuzzer finds them.
TEST_F(ProgManFiles, MalformedMenuIsSetAsideAndWrittenAnew) {
    Program("A/ONE.EXE");
    const std::string item = "progman-tools-one.desktop";
    const std::string menu = menus_ + "/user-progman-tools.menu";
    const std::string cut = "<Menu><Name>Applications</Name><Menu><Include><Filename>other.desktop</Filename>"
                            "<Filename>" + item + "</Filename>";
    struct Case {
        std::string bytes;
        std::vector<std::string> kept;  // the entries of the new menu
    } cases[] = {
        {cut, {"other.desktop", item}},                                     // cut short
        {cut + "</Menu></Include></Menu>", {"other.desktop", item}},        // tags crossed
        {"<Foo><Filename>" + item + "</Filename></Foo>", {item}},           // no menu at all
        {"", {item}},                                                       // empty
        {std::string("<Menu>\0\xff\xfe<Filename>", 18) + item, {item}},     // binary garbage
        {"<Menu></Menu><Menu><Filename>" + item + "</Filename></Menu>", {item}},  // two roots
        {"<Menu><Filename>../../x/evil.desktop</Filename><Filename>a\x01.desktop</Filename>",
         {item}},                                                           // unsafe names dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        fs::remove_all(tmp_ / "home");
        ASSERT_TRUE(TProgMan().Execute(Request({"[CreateGroup(Tools)]"})));
        testsupport::WriteFile(menu, c.bytes);
        ASSERT_TRUE(TProgMan().Execute(Request({"[ShowGroup(Tools,1)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
        EXPECT_EQ(MenuIncludes(menu), c.kept);
        EXPECT_EQ(testsupport::ReadFile(menu + ".bak"), c.bytes);
        // A group made again over a broken menu mends it the same way.
        testsupport::WriteFile(menu, c.bytes);
        ASSERT_TRUE(TProgMan().Execute(Request({"[CreateGroup(Tools)]"})));
        EXPECT_TRUE(MenuIncludes(menu).has_value());
    }

    // Bytes of a good menu changed at random: whatever they become, the menu ends well-formed
    // and holding the item, and a menu that no longer parsed is kept beside it unchanged.
    fs::remove_all(tmp_ / "home");
    ASSERT_TRUE(TProgMan().Execute(Request({"[CreateGroup(Tools)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
    const std::string good = testsupport::ReadFile(menu);
    std::mt19937 rng(18);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = good;
        for (int k = std::uniform_int_distribution<int>(1, 4)(rng); k > 0; --k) {
            const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
            switch (rng() % 3) {
                case 0: bytes[at] = static_cast<char>(rng()); break;
                case 1: bytes.erase(at, std::uniform_int_distribution<size_t>(1, 16)(rng)); break;
                default: bytes.resize(at); break;
            }
            if (bytes.empty()) bytes = "<";
        }
        fs::remove(menu + ".bak");
        testsupport::WriteFile(menu, bytes);
        const bool parsed = MenuIncludes(menu).has_value();
        ASSERT_TRUE(TProgMan().Execute(Request({"[ShowGroup(Tools,1)]", "[AddItem(C:\\A\\ONE.EXE)]"})));
        const auto now = MenuIncludes(menu);
        ASSERT_TRUE(now.has_value()) << testing::PrintToString(bytes);
        EXPECT_NE(std::find(now->begin(), now->end(), item), now->end()) << testing::PrintToString(bytes);
        EXPECT_EQ(fs::exists(menu + ".bak"), !parsed) << testing::PrintToString(bytes);
        if (!parsed) {
            EXPECT_EQ(testsupport::ReadFile(menu + ".bak"), bytes);
        }
    }
}
