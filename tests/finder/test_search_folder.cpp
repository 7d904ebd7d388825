// The search of one folder (what the user gives, as a DOS path or a host folder, and the
// folder's summary line) and SkipHidden (hidden folders, node_modules and caches passed
// over and counted), without a window and on the command line.
// CTest label: threads
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PicturesHome.h"
#include "CommandLineRun.h"
#include "TestSupport.h"
#include "finder/core/CommandLine.h"
#include "finder/core/ListLine.h"
#include "finder/core/LogFile.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "platform/core/Drives.h"

using namespace Morvenic;
using commandlinerun::LinesOf;
using Result = commandlinerun::TResult;
using commandlinerun::RunArgs;
using testsupport::TScopedEnv;
using testsupport::TTempDir;

namespace {

// C: the home, labelled HOME; the settings in a folder of the test's own.
class SearchFolder : public pictureshome::TOnDriveC {
protected:
    // Lines and count come from the same run, so a test can check that what is missing from the
    // list matches what was counted as passed over.
    struct Found {
        std::vector<std::string> lines;
        uint64_t skipped = 0;
    };
    // Runs TSearch directly, with no window or command line between. The folder is a DOS path
    // ending in a backslash, the form ResolveSearchFolder gives, and the options other than
    // SkipHidden keep their defaults.
    static Found Walk(const std::string& folder, bool skipHidden, int threads) {
        TSearchOptions o;
        o.SkipHidden = skipHidden;
        TSearch search(folder, o, threads);
        search.Start();
        // The list is drained a single time, so the search has to be over first: a file found
        // after that Drain would be missing from the result.
        search.Wait();
        TResultList list;
        // Several threads may find files in a varying order. Sorting gives one order that can be
        // compared with the expected list whatever the thread count.
        list.SetSorted(true);
        list.BeginUpdate();
        search.Drain(list);
        list.EndUpdate();
        Found f;
        for (int i = 0; i < list.Count(); ++i) f.lines.push_back(list.Line(i));
        f.skipped = search.SkippedFolders();
        return f;
    }
};

}  // namespace

TEST_F(SearchFolder, WhatTheUserGivesBecomesTheFolderAsTheHostHoldsIt) {
    // The fixture has mapped C: to the home, so this table is what turns host folders back into C:
    // paths. The shared pointer keeps it alive for all the cases below.
    const std::shared_ptr<const platform::TDriveTable> drives = platform::TDriveTable::Current();
    testsupport::MakeDirs(home / "Pictures/Sub");
    ASSERT_EQ(symlink((home / "Pictures").c_str(), (home / "PicsLink").c_str()), 0);
    // The relative cases are taken from here: \".\" is home/Pictures, \"Sub\" the folder made
    // above, and \"..\" the home itself, which is the root C:\\.
    testsupport::TWorkingDir cwd(home / "Pictures");
    // Whatever form is given, the expected folder is a DOS path with a closing backslash, so
    // \"C:\\Pictures\" and \"c:\\pictures\\\" end as the same text.
    struct Case {
        std::string given, dos;
    } cases[] = {
        {"C:\\Pictures", "C:\\Pictures\\"},
        {"c:\\pictures\\", "C:\\Pictures\\"},  // the case the host holds
        {"C:\\DCIM\\100canon", "C:\\DCIM\\100CANON\\"},
        {"C:\\", "C:\\"},
        {home / "Pictures", "C:\\Pictures\\"},
        {home / "Pictures/../web", "C:\\web\\"},
        {".", "C:\\Pictures\\"},
        {"Sub", "C:\\Pictures\\Sub\\"},
        {"..", "C:\\"},
        {home / "PicsLink", "C:\\Pictures\\"},  // where a link leads
    };
    for (const Case& c : cases) {
        const TSearchFolder f = ResolveSearchFolder(*drives, c.given);
        // Dos and Error exclude each other: a folder that resolves has an empty Error, and a
        // refused one an empty Dos. The error is printed here because it tells why a case failed.
        EXPECT_EQ(f.Dos, c.dos) << c.given << ": " << f.Error;
        EXPECT_EQ(f.Error, "") << c.given;
    }
    // The sentence repeats the path in the form it was given, DOS or host. An unknown drive is
    // reported as such, without a word on the folder: Q:\\PICTURES gives \"there is no drive Q:\".
    struct Refused {
        std::string given, error;
    } refused[] = {
        {"C:\\NOPE", "the folder C:\\NOPE is not there"},
        {"Q:\\PICTURES", "there is no drive Q:"},
        {home / "nope", "the folder " + home.Path() + "/nope is not there"},
        {home / "web/LOGO.GIF", home.Path() + "/web/LOGO.GIF is not a folder"},
    };
    for (const Refused& r : refused) {
        const TSearchFolder f = ResolveSearchFolder(*drives, r.given);
        EXPECT_EQ(f.Dos, "") << r.given;
        EXPECT_EQ(f.Error, r.error);
    }
    // With Z: mapped elsewhere, a folder outside every drive lies on none; the sentence
    // names the drives.
    TTempDir other, zee;
    // A table made by hand and passed in, so the drives in use by the rest of the test stay as
    // they are.
    const platform::TDriveTable only = platform::TDriveTable::FromDrives(
        {testsupport::Drive('C', home.Path(), "home"), testsupport::Drive('Z', zee.Path())});
    const TSearchFolder f = ResolveSearchFolder(only, other.Path());
    // Drives are named by letter and host folder; the label \"home\" given to C: does not appear
    // in the sentence.
    EXPECT_EQ(f.Error, other.Path() + " lies on no drive; the drives are C: (" + home.Path() + "), Z: (" + zee.Path() +
                           ").");
}

TEST(SearchFolderSummary, NamesTheFolderStartsWithTheCountAndReadsBackAsAnyLog) {
    // The label is put in upper case: \"mydisk\" becomes [MYDISK].
    EXPECT_EQ(SummaryLine(12, "C:\\", "mydisk"), "12 Possible Image Files Found on C:\\ [MYDISK] Drive.");
    // The drive's root given as the folder counts as the whole drive, so the line is the same as
    // with no folder, with \"on\" and not \"in\".
    EXPECT_EQ(SummaryLine(12, "C:\\", "mydisk", "C:\\"), "12 Possible Image Files Found on C:\\ [MYDISK] Drive.");
    const std::string line = SummaryLine(12, "C:\\", "label", "C:\\PICTURES\\");
    EXPECT_EQ(line, "12 Possible Image Files Found in C:\\PICTURES\\ on the C: [LABEL] Drive.");
    // An empty label keeps its brackets, a folder with a space is written without quotes, and the
    // words on stopping follow the complete sentence.
    EXPECT_EQ(StoppedSummaryLine(3, "D:\\", "", "D:\\A B\\"),
              "3 Possible Image Files Found in D:\\A B\\ on the D: [] Drive. Search stopped.");
    // The line now holds a path such as C:\\PICTURES\\, yet it must still be taken for a summary
    // and not for a picture's name.
    EXPECT_EQ(KindOfLine(line, false), TLineKind::Summary);
    EXPECT_EQ(NamesNoFile(line, false), "This is the summary line of the search: it names no file.");

    // Saved and opened again: the summary line first, as after any search.
    TTempDir disk;
    // The log is saved and read under a DOS path, so C: has to lead to a folder of this test.
    testsupport::TDriveMapping map({testsupport::Drive('C', disk.Path(), "label")});
    TResultList list;
    list.SetSorted(true);
    for (const char* l : {"C:\\PICTURES\\B.GIF", "C:\\PICTURES\\0.GIF", "C:\\PICTURES\\A.GIF"}) list.Add(l);
    // Added last on purpose: the sorted list has to bring it to the front by itself.
    list.Add(line);
    EXPECT_EQ(list.Line(0), line);
    SaveLogFile("C:\\FOLDER.LOG", static_cast<size_t>(list.Count()),
                [&list](size_t i) { return list.LineView(static_cast<int>(i)); });
    TResultList opened;
    opened.SetSorted(true);
    ReadLogFile("C:\\FOLDER.LOG", [&opened](const std::string& l, bool) { opened.Add(l); });
    // Three pictures and the summary: no line was lost, split or doubled on the way through the
    // file.
    ASSERT_EQ(opened.Count(), 4);
    EXPECT_EQ(opened.Line(0), line);
}

TEST_F(SearchFolder, SkipHiddenPassesOverHiddenFoldersNodeModulesAndCaches) {
    // One thread and eight must agree on the lines and on the count, so a folder passed over may
    // not be counted twice when threads share the work.
    for (int threads : {1, 8}) {
        const Found all = Walk("C:\\", false, threads);
        EXPECT_EQ(all.lines, pictureshome::Expected(false)) << threads;
        EXPECT_EQ(all.skipped, 0u);
        // The tag of other words, the FIFO and the link leave their folders searched; a hidden
        // file is listed; the folders themselves are counted.
        const Found some = Walk("C:\\", true, threads);
        EXPECT_EQ(some.lines, pictureshome::Expected(true)) << threads;
        EXPECT_EQ(some.skipped, static_cast<uint64_t>(pictureshome::kSkippedFolders)) << threads;
    }
    // The folder searched is searched whatever its name or tag.
    EXPECT_EQ(Walk("C:\\build\\", true, 2).lines, std::vector<std::string>{"C:\\build\\OUT.GIF"});
    // The name .cache would be passed over if met on the way down, but here it is where the search
    // starts, so the picture below it is listed.
    EXPECT_EQ(Walk("C:\\.cache\\", true, 2).lines, std::vector<std::string>{"C:\\.cache\\thumbnails\\C1.JPG"});
    const Found pics = Walk("C:\\Pictures\\", true, 2);
    EXPECT_EQ(pics.lines, pictureshome::Expected(true, "Pictures"));
    EXPECT_EQ(pics.skipped, 1u);
}

TEST_F(SearchFolder, CommandLineSearchesOneFolderGivenEitherWay) {
    const std::vector<std::string> pictures = pictureshome::Expected(false, "Pictures");
    const std::string summary = SummaryLine(static_cast<uint32_t>(pictures.size()), "C:\\", "home", "C:\\Pictures\\");
    std::vector<std::string> expected = pictures;
    // The command line prints the summary ahead of the files, so it goes to the front of the
    // expected lines.
    expected.insert(expected.begin(), summary);
    testsupport::TWorkingDir cwd(home / "Pictures");
    // Four spellings of one folder: DOS in another case, host path, and two relative ones. From
    // home/Pictures, \"../Pictures/\" goes up and back to the same place, and it also tries the
    // form with an equals sign.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--search", "c:\\PICTURES"}, {"--search", home / "Pictures"}, {"--search", "."},
             {"--search=../Pictures/"}}) {
        const Result r = RunArgs(args);
        EXPECT_EQ(r.status, 0) << args.back() << r.err;
        EXPECT_EQ(LinesOf(r.out), expected) << args.back();
    }
    // SkipHidden from the settings file, and the flags over it; what it passed over is said.
    ASSERT_EQ(WriteSearchOptions({false, false, true}), "");
    // No flag is given, so the skipping can come from the settings file alone. The 1 added to the
    // expected size is the summary line.
    Result r = RunArgs({"--search", "C:"});
    EXPECT_EQ(LinesOf(r.out).size(), pictureshome::Expected(true).size() + 1);
    // The notice goes to the error stream, which keeps the standard output to the summary and the
    // files.
    EXPECT_NE(r.err.find("morvenic: 4 hidden or cache folders were skipped\n"), std::string::npos) << r.err;
    // The settings file still has SkipHidden on, so this shows the flag winning over it; with
    // nothing skipped there is no notice either.
    r = RunArgs({"--search", "C:", "--no-skip-hidden"});
    EXPECT_EQ(LinesOf(r.out).size(), pictureshome::Expected(false).size() + 1);
    EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
    // Back to the defaults, so that in the next run the skipping comes from the flag. That run
    // also puts the flag before --search, where the one above had it after.
    ASSERT_EQ(WriteSearchOptions({}), "");
    r = RunArgs({"--skip-hidden", "--search", "C:\\Pictures"});
    EXPECT_EQ(LinesOf(r.out).size(), pictureshome::Expected(true, "Pictures").size() + 1);
    // One folder takes the singular, \"folder was\", against \"folders were\" for the four above.
    EXPECT_NE(r.err.find("morvenic: 1 hidden or cache folder was skipped\n"), std::string::npos) << r.err;
}

TEST_F(SearchFolder, CommandLineRefusesAFolderThatIsNotThereOrOnNoDrive) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--search", "C:\\NOPE"}, "morvenic: the folder C:\\NOPE is not there\n"},
        {{"--search", home / "web/LOGO.GIF"}, "morvenic: " + home.Path() + "/web/LOGO.GIF is not a folder\n"},
        {{"--search", "Q:\\X"}, "morvenic: there is no drive Q:\n"},
    };
    // These are the sentences of ResolveSearchFolder behind \"morvenic: \" and with a line end.
    // The status is 2 and the standard output stays empty, so a script reading it gets no half
    // result.
    for (const Case& c : cases) {
        const Result r = RunArgs(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
    }
    TTempDir zee, other;
    // RunArgs takes no drive table, so the drives are replaced by a mapping and not handed in as
    // in the test of ResolveSearchFolder.
    testsupport::TDriveMapping narrow(
        {testsupport::Drive('C', home.Path(), "home"), testsupport::Drive('Z', zee.Path())});
    const Result r = RunArgs({"--search", other.Path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "morvenic: " + other.Path() + " lies on no drive; the drives are C: (" + home.Path() + "), Z: (" +
                         zee.Path() + ").\n");
}

TEST(SearchFolderHelp, HelpSaysAFolderAndSkipHidden) {
    std::ostringstream out, err;
    TCommandLine c;
    // The command is filled in by hand, so this checks the help text and not the reading of a
    // --help flag.
    c.What = TCommandLine::Run::Help;
    ASSERT_EQ(RunCommandLine(c, out, err), 0);
    const std::string help = out.str();
    // Fragments are looked for and not the whole text: the help may be reworded around them, but
    // these words have to stay.
    for (const char* s : {"--search D:|FOLDER", "C:\\PICTURES", "~/Pictures", "--skip-hidden", "--no-skip-hidden",
                          "CACHEDIR.TAG", "node_modules"})
        EXPECT_NE(help.find(s), std::string::npos) << s;
}
