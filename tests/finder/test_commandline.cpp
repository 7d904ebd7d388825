// The command line: what it parses, --help and --version, and the search without a window
// over a home of today's names under each setting (from the settings file and from the
// flags), host paths, --save, and the outcomes that end in 1 and 2. The program itself is
// run once without any display.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "CommandLineRun.h"
#include "TestSupport.h"
#include "TodaysHome.h"
#include "finder/core/CommandLine.h"
#include "finder/core/LogFile.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "platform/core/DisplayText.h"

using namespace Morvenic;
using Result = commandlinerun::TResult;
using commandlinerun::RunArgs;
using testsupport::ReadFile;
using testsupport::TScopedEnv;
using testsupport::TTempDir;
using testsupport::WriteFile;
using What = TCommandLine::Run;

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// C: a home of today's names labelled HOME, the settings in a folder of the test's own.
class CommandLineSearch : public ::testing::Test {
protected:
    TTempDir home, config;
    TScopedEnv env{"XDG_CONFIG_HOME", config.Path().c_str()};
    std::unique_ptr<testsupport::TDriveMapping> map;
    void SetUp() override {
        todayshome::Make(home.Path());
        map = std::make_unique<testsupport::TDriveMapping>(
            std::vector<platform::TDriveInfo>{testsupport::Drive('C', home.Path(), "home")});
    }
    // The summary line and the lines, LF each.
    static std::string Listing(const TSearchOptions& o) {
        std::vector<std::string> lines = todayshome::Expected(o);
        lines.insert(lines.begin(), SummaryLine(static_cast<uint32_t>(lines.size()), "C:\\", "home"));
        return Joined(lines);
    }
};

}  // namespace

TEST(CommandLine, Parses) {
    struct Case {
        std::vector<std::string> args;
        What what;
        char drive;
        std::optional<bool> anyCase, todays;
        bool hostPaths;
        std::string save;
    } cases[] = {
        {{}, What::Window, 0, {}, {}, false, ""},
        {{"-platform", "offscreen", "-reverse"}, What::Window, 0, {}, {}, false, ""},  // the toolkit's own
        {{"--search", "D:"}, What::Search, 'D', {}, {}, false, ""},
        {{"--search=d:\\"}, What::Search, 'D', {}, {}, false, ""},
        {{"--search", "e", "--any-case", "--no-todays-types", "--host-paths", "--save", "C:\\LOGS\\MAY"},
         What::Search, 'E', true, false, true, "C:\\LOGS\\MAY"},
        {{"--todays-types", "--no-any-case", "--search", "c:"}, What::Search, 'C', false, true, false, ""},
        {{"--search", "c:", "--any-case", "--no-any-case"}, What::Search, 'C', false, {}, false, ""},  // last wins
        {{"--search", "c:", "--help"}, What::Help, 'C', {}, {}, false, ""},
        {{"--version"}, What::Version, 0, {}, {}, false, ""},
        {{"--version", "--help"}, What::Help, 0, {}, {}, false, ""},
        {{"--search", "c:", "--duplicates"}, What::Search, 'C', {}, {}, false, ""},
        {{"--similar", "--host-paths", "--duplicates", "--search", "d:"}, What::Search, 'D', {}, {}, true, ""},
        {{"--search", "d:", "--duplicates", "--similar=very-close"}, What::Search, 'D', {}, {}, false, ""},
        {{"--search", "d:", "--duplicates", "--similar=close"}, What::Search, 'D', {}, {}, false, ""},
    };
    for (const Case& c : cases) {
        const TCommandLine cl = ParseCommandLine(c.args);
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        EXPECT_EQ(cl.What, c.what) << label << cl.Error;
        EXPECT_EQ(cl.Drive, c.drive) << label;
        EXPECT_EQ(cl.AnyCase, c.anyCase) << label;
        EXPECT_EQ(cl.TodaysTypes, c.todays) << label;
        EXPECT_EQ(cl.HostPaths, c.hostPaths) << label;
        EXPECT_EQ(cl.SaveFile, c.save) << label;
        EXPECT_EQ(cl.Duplicates, label.find("--duplicates") != std::string::npos) << label;
        EXPECT_EQ(cl.Similar, label.find("--similar") != std::string::npos) << label;
        // --similar alone is the level that joins no two different pictures of the test set.
        EXPECT_EQ(cl.SimilarLevel, label.find("--similar=close") != std::string::npos ? TSimilarLevel::Close
                                                                                        : TSimilarLevel::VeryClose)
            << label;
    }
}

TEST(CommandLine, WrongArgumentsAreNamedWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--search", "D:", "--similars"}, "unknown option \"--similars\""},
        {{"--search", "D:", "--duplicates", "--similar=3"}, "--similar takes very-close or close (not \"3\")"},
        {{"--search", "D:", "--duplicates", "--similar="}, "--similar= takes a value (LEVEL)"},
        {{"--search", "D:", "--duplicates", "--similar=Close"}, "--similar takes very-close or close (not \"Close\")"},
        {{"--duplicates"}, "--duplicates needs --search"},
        {{"--search", "D:", "--similar"}, "--similar needs --duplicates"},
        {{"--similar", "--duplicates"}, "--similar needs --search"},
        // The core alone has no picture decoder to hand the similar pass.
        {{"--search", "D:", "--duplicates", "--similar"}, "--similar needs the picture decoder"},
        {{"-x"}, "unknown option \"-x\""},
        {{"--search"}, "--search takes a value (D:|FOLDER)"},
        // Not a drive: a folder, which is not there.
        {{"--search", "DD:"}, "the folder DD: is not there"},
        {{"--search", "1:"}, "the folder 1: is not there"},
        {{"--search="}, "--search takes a drive or a folder"},
        {{"--search", "D:", "--save"}, "--save takes a value (FILE)"},
        {{"--any-case"}, "--any-case needs --search"},
        {{"--help=yes"}, "--help takes no value"},
        {{"photo.gif"}, "unexpected argument \"photo.gif\""},
    };
    for (const Case& c : cases) {
        const Result r = RunArgs(c.args);
        EXPECT_EQ(r.status, 2) << c.named;
        EXPECT_EQ(r.out, "") << c.named;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("morvenic: ", 0), 0u) << r.err;
    }
}

TEST(CommandLine, HelpListsEveryOptionAndVersionNamesTheProject) {
    const Result help = RunArgs({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* o : {"--search D:|FOLDER", "--any-case", "--no-any-case", "--todays-types", "--no-todays-types",
                          "--host-paths", "--save FILE", "--duplicates", "--similar[=LEVEL]", "--help", "--version"})
        EXPECT_NE(help.out.find(std::string("  ") + o + " "), std::string::npos) << o;
    EXPECT_NE(help.out.find(SettingsFilePath()), std::string::npos);
    const Result version = RunArgs({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Morvenic " MORVENIC_TEST_VERSION "\n");
}

// Each setting, from the settings file and from the flags over a file that says the
// opposite: the summary line first, then the list's lines.
TEST_F(CommandLineSearch, ListsUnderEachSetting) {
    for (const TSearchOptions& o : todayshome::kSettings) {
        const std::string label = std::to_string(o.AnyCase) + std::to_string(o.TodaysTypes);
        ASSERT_EQ(WriteSearchOptions(o), "");
        Result r = RunArgs({"--search", "C:"});
        EXPECT_EQ(r.status, 0) << label << r.err;
        EXPECT_EQ(r.out, Listing(o)) << label;
        ASSERT_EQ(WriteSearchOptions({!o.AnyCase, !o.TodaysTypes}), "");
        r = RunArgs({"--search", "c:", o.AnyCase ? "--any-case" : "--no-any-case",
                     o.TodaysTypes ? "--todays-types" : "--no-todays-types"});
        EXPECT_EQ(r.status, 0) << label << r.err;
        EXPECT_EQ(r.out, Listing(o)) << label;
        // What every option on would add is said beside the list.
        const uint64_t more = todayshome::More(o);
        EXPECT_EQ(r.err.find(std::to_string(more) + " more pictures") != std::string::npos, more > 0) << r.err;
    }
}

// A HOME that is not an absolute path is said, once, and the search goes on; the settings of
// an absolute XDG_CONFIG_HOME are still read. The list is the same.
TEST_F(CommandLineSearch, AHomeThatIsNotAbsoluteIsSaidAndTheListIsTheSame) {
    ASSERT_EQ(WriteSearchOptions({true, true}), "");
    TScopedEnv home("HOME", "somewhere");
    const Result r = RunArgs({"--search", "C:"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Listing({true, true}));
    EXPECT_TRUE(r.err.starts_with(
        "morvenic: HOME (\"somewhere\") is not an absolute path, so there is no home folder: nothing is kept there\n"))
        << r.err;
}

TEST_F(CommandLineSearch, HostPathsAndSaveAsTheWindowSaves) {
    TTempDir logs;
    const std::string typed = logs / "MAY.TXT";
    WriteFile(logs / "MAY.LOG", "OLD\r\n");
    Result r = RunArgs({"--search", "C:", "--host-paths", "--save", typed});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> dos = todayshome::Expected({});
    std::string expected = SummaryLine(static_cast<uint32_t>(dos.size()), "C:\\", "home") + "\n";
    std::string log = SummaryLine(static_cast<uint32_t>(dos.size()), "C:\\", "home") + "\r\n";
    for (const auto& l : dos) {
        std::string rel = l.substr(3);
        std::replace(rel.begin(), rel.end(), '\\', '/');
        expected += home / rel + "\n";
        log += l + "\r\n";
    }
    EXPECT_EQ(r.out, expected);
    // The name rule of Save: MAY.TXT writes MAY.LOG. No one is asked about the older
    // MAY.LOG, so its replacement is said, naming the file in the form it was typed in.
    EXPECT_EQ(ReadFile(logs / "MAY.LOG"), log);
    EXPECT_FALSE(std::filesystem::exists(typed));
    EXPECT_NE(r.err.find("morvenic: the list was saved as " + logs / "MAY.LOG" + ", replacing the log there\n"),
              std::string::npos)
        << r.err;
    // A DOS name on a mapped drive: the extension it was given is said.
    r = RunArgs({"--search", "C:", "--save", "C:\\Music\\RESULTS"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(home / "Music/RESULTS.LOG"), log);
    EXPECT_NE(r.err.find("morvenic: the list was saved as C:\\Music\\RESULTS.LOG\n"), std::string::npos) << r.err;
    // A new log of the name typed needs no word.
    r = RunArgs({"--search", "C:", "--save", "C:\\Music\\JUNE.LOG"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(home / "Music/JUNE.LOG"), log);
    EXPECT_EQ(r.err.find("saved as"), std::string::npos) << r.err;
    // A log that cannot be written.
    r = RunArgs({"--search", "C:", "--save", "C:\\NODIR\\X.LOG"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Cannot create file C:\\NODIR\\X.LOG"), std::string::npos) << r.err;

    // What names no log is refused and nothing is written: a bare drive or a folder (a ".LOG"
    // there would be all it could be), a host folder that is there only in another case.
    testsupport::MakeDirs(logs / "out");
    for (const std::string& bad : {std::string("C:"), std::string("C:\\Music\\"), logs.Path() + "/", logs / "Out/x"}) {
        r = RunArgs({"--search", "C:", "--save", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("morvenic: "), std::string::npos) << bad;
    }
    for (const std::string& never : {home / ".LOG", home / "Music/.LOG", logs / ".LOG", logs / "out/x.LOG"})
        EXPECT_FALSE(std::filesystem::exists(never)) << never;
    // A folder named without its closing separator, a device, and a name in the system's own
    // folders: refused, and no FOLDER.LOG, /dev/null.LOG or list.LOG made beside them.
    testsupport::MakeDirs(home / "MANY");
    testsupport::MakeDirs(logs / "L");
    struct Refused {
        std::string value, says, never;
    } refused[] = {
        {logs / "L", "not the folder " + logs / "L", logs / "L.LOG"},
        {"C:\\MANY", "not the folder C:\\MANY", home / "MANY.LOG"},
        {"c:\\many", "not the folder c:\\many", home / "MANY.LOG"},
        {"/dev/null", "/dev/null lies in /dev", "/dev/null.LOG"},
        {"/dev/shm/list", "lies in /dev", "/dev/shm/list.LOG"},
        {"/proc/self/list", "lies in /proc", ""},
    };
    for (const Refused& c : refused) {
        r = RunArgs({"--search", "C:", "--save", c.value});
        EXPECT_EQ(r.status, 2) << c.value;
        EXPECT_NE(r.err.find("morvenic: "), std::string::npos) << c.value;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.value << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.value;
        if (!c.never.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.never)) << c.never;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(logs / "L"));
    EXPECT_TRUE(std::filesystem::is_empty(home / "MANY"));

    // A host path on no drive (Z: names a folder of its own, so "/" is on none).
    TTempDir z;
    WriteFile(z / ".LOG", "kept");
    map.reset();
    map = std::make_unique<testsupport::TDriveMapping>(
        std::vector<platform::TDriveInfo>{testsupport::Drive('C', home.Path()), testsupport::Drive('Z', z.Path())});
    r = RunArgs({"--search", "C:", "--save", logs / "june"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("lies on no drive"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(z / ".LOG"), "kept");
    EXPECT_FALSE(std::filesystem::exists(logs / "june.LOG"));
}

TEST_F(CommandLineSearch, NothingFoundOrNoDrive) {
    TTempDir empty, gone;
    WriteFile(empty / "notes.txt", "");
    map.reset();  // the earlier mapping restores its own first
    map = std::make_unique<testsupport::TDriveMapping>(std::vector<platform::TDriveInfo>{
        testsupport::Drive('C', home.Path()), testsupport::Drive('E', empty.Path()),
        testsupport::Drive('A', gone / "stick", "", platform::TDriveKind::Removable)});
    Result r = RunArgs({"--search", "E:", "--save", "C:\\E.LOG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No Image Files were found.\n");
    EXPECT_FALSE(std::filesystem::exists(home / "E.LOG"));  // an empty list is never written

    r = RunArgs({"--search", "Q:"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "morvenic: there is no drive Q:\n");
    // A removable drive without its disk.
    r = RunArgs({"--search", "A:"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("drive A: cannot be read (" + gone / "stick" + "): No such file or directory"),
              std::string::npos)
        << r.err;
}

// What --duplicates leaves out is said on standard error: an unreadable file by its name, a
// FIFO (listed by the search, never opened) by the count.
TEST(CommandLineDuplicatesLeftOut, UnreadableAndSpecialFilesAreSaid) {
    TTempDir dir, config;
    TScopedEnv env{"XDG_CONFIG_HOME", config.Path().c_str()};
    testsupport::TDriveMapping map({testsupport::Drive('D', dir.Path())});
    for (const char* name : {"A.GIF", "B.GIF", "LOCKED.GIF"}) WriteFile(dir / name, std::string(3000, 'x'));
    ASSERT_EQ(::mkfifo((dir / "PIPE.GIF").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "LOCKED.GIF").c_str(), 0), 0);
    Result r;
    {
        std::unique_ptr<testsupport::TAsOrdinaryUser> user;  // root reads whatever the mode says
        if (testsupport::IsRoot()) user = std::make_unique<testsupport::TAsOrdinaryUser>();
        r = RunArgs({"--search", "D:", "--duplicates"});
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "D:\\A.GIF\nD:\\B.GIF\n");
    EXPECT_EQ(r.err, "morvenic: D:\\LOCKED.GIF could not be read\n"
                     "morvenic: 1 line names no regular file and was not opened\n");
}

// The program as a user runs it: no display, no window system, the settings of its own.
TEST_F(CommandLineSearch, TheProgramNeedsNoDisplay) {
    std::string err;
    // Standard output goes to a file, or to `to` when given.
    auto run = [&](std::vector<std::string> args, std::string& out, const char* to = nullptr) {
        const runprogram::TOutcome r =
            runprogram::Run(MORVENIC_PROGRAM, std::move(args),
                            {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + config.Path(),
                             "DOSDRIVES=C=" + home.Path() + ",label=home", "PATH=/usr/bin:/bin"},
                            to);
        out = r.Out;
        err = r.Err;
        return r.Status;
    };
    std::string out;
    EXPECT_EQ(run({"--version"}, out), 0);
    EXPECT_EQ(out, "Morvenic " MORVENIC_TEST_VERSION "\n");
    EXPECT_EQ(run({"--help"}, out), 0);
    EXPECT_NE(out.find("--search D:"), std::string::npos);
    // The settings file is read without any application object.
    ASSERT_EQ(WriteSearchOptions({true, false}), "");
    EXPECT_EQ(run({"--search", "C:", "--todays-types"}, out), 0);
    EXPECT_EQ(out, Listing({true, true}));
    EXPECT_EQ(run({"--bogus"}, out), 2);
    // A list that cannot be written out is a failure, not a success with nothing to show.
    EXPECT_EQ(run({"--search", "C:"}, out, "/dev/full"), 2);
    EXPECT_NE(err.find("morvenic: the list could not be written to standard output"), std::string::npos) << err;
    for (const char* answer : {"--help", "--version"}) {
        EXPECT_EQ(run({answer}, out, "/dev/full"), 2) << answer;
        EXPECT_NE(err.find("morvenic: the answer could not be written"), std::string::npos) << err;
    }
}

// The command line loads QtCore and what the search needs: none of the window's libraries,
// which come with the window module only when a window is shown, and no picture decoder,
// which come with the pictures module only when pictures are decoded.
TEST_F(CommandLineSearch, TheCommandLineLoadsNoWindowLibrary) {
    TTempDir io;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--help"}, {"--search", "C:"}, {"--search", "C:", "--csv"},
          {"--search", "C:", "--duplicates"}}) {
        const std::string maps = io / "maps";
        std::filesystem::remove(maps);
        const runprogram::TOutcome r = runprogram::Run(
            MORVENIC_PROGRAM, args,
            {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + config.Path(), "DOSDRIVES=C=" + home.Path() + ",label=home",
             "PATH=/usr/bin:/bin", "LD_PRELOAD=" MAPS_PROBE, "MAPS_PROBE_FILE=" + maps,
             "ASAN_OPTIONS=verify_asan_link_order=0"});
        EXPECT_NE(r.Status, -1) << args[0];
        const std::string mapped = ReadFile(maps);
        ASSERT_NE(mapped.find("libQt6Core.so"), std::string::npos) << args[0] << ": no maps read\n" << mapped;
        for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so", "libQt6PrintSupport.so", "libQt6DBus.so",
                                    "libcups.so", "libmorvenic-window.so", "libmorvenic-pictures.so", "libheif.so",
                                    "libtiff.so", "libpng16.so", "libwebp.so"})
            EXPECT_EQ(mapped.find(library), std::string::npos) << args[0] << " loaded " << library;
    }
}

// A name can carry any escape a terminal obeys (ESC [31m turns the rest of the terminal red).
// On a terminal such a line is printed in the shell's quoting, as ls prints it; into a pipe
// or a file every line goes out byte for byte. A name without a control byte is printed as
// it is either way (a Latin-1 byte, UTF-8).
TEST(CommandLineTerminal, ControlBytesInNamesAreQuotedOnATerminalOnly) {
    TTempDir c, config;
    const std::string esc = "esc\x1b[31mred.GIF", quote = "it's\x01.GIF", c1 = "c1\xc2\x9bx.GIF",
                      raw = "raw\x9b.GIF", cafe = "caf\xc3\xa9.GIF", latin = "caf\xe9.GIF";
    for (const std::string& name : {esc, quote, c1, raw, cafe, latin}) WriteFile(c / name, name);
    WriteFile(c / "d\x1b" "a.GIF", "same");
    WriteFile(c / "d\x1b" "b.GIF", "same");
    const std::vector<std::string> env = {"HOME=" + c.Path(), "XDG_CONFIG_HOME=" + config.Path(),
                                          "DOSDRIVES=C=" + c.Path() + ",label=CARD", "PATH=/usr/bin:/bin"};
    const std::string summary = SummaryLine(8, "C:\\", "CARD");
    // Sorted as the list sorts its lines: by their bytes.
    const std::string onTerminal = summary + "\n" +
                                   "'C:\\c1'$'\\302\\233''x.GIF'\n"
                                   "C:\\caf\xc3\xa9.GIF\n"
                                   "C:\\caf\xe9.GIF\n"
                                   "'C:\\d'$'\\033''a.GIF'\n"
                                   "'C:\\d'$'\\033''b.GIF'\n"
                                   "'C:\\esc'$'\\033''[31mred.GIF'\n"
                                   "'C:\\it'\\''s'$'\\001''.GIF'\n"
                                   "'C:\\raw'$'\\233''.GIF'\n";
    const std::string inAPipe = summary + "\nC:\\" + c1 + "\nC:\\" + cafe + "\nC:\\" + latin +
                                "\nC:\\d\x1b" "a.GIF\nC:\\d\x1b" "b.GIF\nC:\\" + esc + "\nC:\\" + quote + "\nC:\\" +
                                raw + "\n";
    runprogram::TOutcome r = runprogram::RunOnTerminal(MORVENIC_PROGRAM, {"--search", "C:"}, env);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, onTerminal);
    r = runprogram::Run(MORVENIC_PROGRAM, {"--search", "C:"}, env);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, inAPipe);
    r = runprogram::Run("/bin/sh", {"-c", std::string(MORVENIC_PROGRAM) + " --search C: | cat"}, env);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, inAPipe);
    // The groups of copies likewise, host paths too.
    r = runprogram::RunOnTerminal(MORVENIC_PROGRAM, {"--search", "C:", "--duplicates", "--host-paths"}, env);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "'" + c.Path() + "/d'$'\\033''a.GIF'\n'" + c.Path() + "/d'$'\\033''b.GIF'\n");
    r = runprogram::Run(MORVENIC_PROGRAM, {"--search", "C:", "--duplicates", "--host-paths"}, env);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, c / "d\x1b" "a.GIF\n" + c / "d\x1b" "b.GIF\n");
    // Pasted into a shell, a quoted name is the file's.
    const runprogram::TOutcome shell =
        runprogram::Run("/bin/bash", {"-c", "cd " + c.Path() + " && cat 'esc'$'\\033''[31mred.GIF' 'it'\\''s'$'\\001''.GIF'"},
                        env);
    EXPECT_EQ(shell.Out, esc + quote) << shell.Err;
}

TEST(TerminalText, OnlyLinesWithAControlByteAreQuoted) {
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"C:\\PICS\\A.GIF", "C:\\PICS\\A.GIF"},
        {"it's \"fine\" $HOME \\ \xc3\xa9 \xe9 \xe2\x80\xae", "it's \"fine\" $HOME \\ \xc3\xa9 \xe9 \xe2\x80\xae"},
        {"a\nb", "'a'$'\\012''b'"},
        {std::string("\0x", 2), "$'\\000''x'"},
        {"\x1b\x7f", "$'\\033\\177'"},
        {"x\xc2\x85", "'x'$'\\302\\205'"},            // U+0085, a C1 control in UTF-8
        {"x\x85\xc3\x85", "'x'$'\\205''\xc3\x85'"},    // a stray C1 byte; U+00C5 is a letter
        {"'\t'", "''\\'''$'\\011'''\\'''"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::TerminalText(c.bytes), c.shown) << c.bytes;
}

// A name said on standard error (a file that could not be read) is quoted there when that is
// the terminal, as the list is on standard output. Run as an ordinary user, whom the file's
// mode keeps out.
TEST(CommandLineTerminal, ANameOnStandardErrorIsQuotedWhenItIsATerminal) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "running the program as another user needs root";
    TTempDir c;
    ASSERT_EQ(::chmod(c.Path().c_str(), 0755), 0);
    WriteFile(c / "u\x1b" "a.GIF", "same");
    WriteFile(c / "u\x1b" "b.GIF", "same");
    ASSERT_EQ(::chmod((c / "u\x1b" "a.GIF").c_str(), 0), 0);
    const std::vector<std::string> env = {"HOME=" + c.Path(), "XDG_CONFIG_HOME=" + c.Path(),
                                          "DOSDRIVES=C=" + c.Path(), "PATH=/usr/bin:/bin"};
    const std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", MORVENIC_PROGRAM,
                                           "--search",      "C:",            "--duplicates"};
    runprogram::TOutcome r = runprogram::RunOnTerminal("/usr/bin/setpriv", args, env);
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("morvenic: 'C:\\u'$'\\033''a.GIF' could not be read\n"), std::string::npos) << r.Err;
    r = runprogram::Run("/usr/bin/setpriv", args, env);
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("morvenic: C:\\u\x1b" "a.GIF could not be read\n"), std::string::npos) << r.Err;
}
