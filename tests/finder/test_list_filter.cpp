// The filter of the list (name words and wildcards, modification times, sizes, and the
// command line's fd-like forms) and the export as CSV, read back by Python's csv module.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/time.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "PicturesHome.h"
#include "CommandLineRun.h"
#include "TestSupport.h"
#include "finder/core/CommandLine.h"
#include "finder/core/CsvExport.h"
#include "finder/core/ListFilter.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"

using namespace Morvenic;
using commandlinerun::LinesOf;
using Result = commandlinerun::TResult;
using commandlinerun::RunArgs;
using testsupport::TScopedEnv;
using testsupport::TTempDir;

namespace {

using FilteredHome = pictureshome::TOnDriveC;

}  // namespace

TEST(ListFilter, NameWordsInAnyOrderAndCaseWithWildcards) {
    struct Case {
        const char* filter;
        const char* name;
        bool shown;
    } cases[] = {
        {"", "ANY.GIF", true},
        {"plage", "PLAGE.GIF", true},
        {"gif pla", "PLAGE.GIF", true},  // any order
        {"gif  jpg", "PLAGE.GIF", false},  // every word
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89.JPG", true},  // accents in any case
        {"*.jpg", "IMG_0001.JPG", true},
        {"*.jpg", "IMG_0001.JPG.BAK", false},  // a wildcard word is the whole name
        {"img_000?.jpg", "IMG_0001.JPG", true},
        {"img_000?.jpg", "IMG_00012.JPG", false},
        {"?t\xc3\xa9*", "\xc3\x89t\xc3\xa9 2024.GIF", true},  // ? is one character, accented too
        {"tom, \"jo\"", "Tom, \"Jo\" & Ann.JPG", true},
        {"screen *shot*", "Screen Shot 1.BMP", true},
        {"IMG*2", "IMG_0002.JPG", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNameFilter(c.filter).Matches(c.name), c.shown) << c.filter << " / " << c.name;
    EXPECT_EQ(LineFileName("C:\\Pictures\\PLAGE.GIF"), "PLAGE.GIF");
}

// A filter that narrows another takes only names the other takes: then only the lines shown
// are asked again as the user types on.
TEST(ListFilter, AFilterNarrowsAnotherOnlyWhenEachOfItsWordsIsHeld) {
    const struct {
        const char* before;
        const char* after;
        bool narrows;
    } cases[] = {
        {"", "i", true},
        {"im", "img", true},
        {"photo", "photo jpg", true},           // a word added
        {"jpg photo", "PHOTO", false},          // a word gone
        {"img_1", "img_", false},               // a word shortened
        {"\xc3\xa9t", "\xc3\x89T\xc3\x89", true},  // accents in any case
        {"*.jpg", "*.jpg img", true},           // a wildcard word kept as it stands
        {"*.j", "*.jpg", false},                // a longer wildcard word takes other names
        {"jp", "*.jpg", false},                 // a wildcard word holds no word
        {"img", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TNameFilter(c.after).Narrows(TNameFilter(c.before)), c.narrows) << c.before << " -> " << c.after;
}

TEST(ListFilter, DatesSizesAndTheCommandLinesForms) {
    const time_t now = 1'750'000'000;  // 2025-06-15
    EXPECT_EQ(ParseTimePoint("30d", now), now - 30 * 86400);
    EXPECT_EQ(ParseTimePoint("2w", now), now - 14 * 86400);
    EXPECT_EQ(ParseTimePoint("90min", now), now - 5400);
    EXPECT_EQ(ParseTimePoint("12h", now), now - 12 * 3600);
    struct tm t {};
    t.tm_year = 124;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    EXPECT_EQ(ParseTimePoint("2024-01-01", now), static_cast<int64_t>(mktime(&t)));
    t.tm_hour = 10;
    t.tm_min = 30;
    t.tm_isdst = -1;
    EXPECT_EQ(ParseTimePoint("2024-01-01 10:30", now), static_cast<int64_t>(mktime(&t)));
    EXPECT_EQ(ParseTimePoint("2024-01-01T10:30:00", now), static_cast<int64_t>(mktime(&t)));
    for (const char* bad : {"", "d", "30", "30x", "2024-13-01", "2024-02-30", "2024-01-01 25:00", "2024-1-1x"})
        EXPECT_FALSE(ParseTimePoint(bad, now)) << bad;

    struct Size {
        const char* text;
        bool atLeast;
        uint64_t bytes;
    } sizes[] = {{"+1M", true, 1'000'000}, {"-100k", false, 100'000}, {"+1G", true, 1'000'000'000},
                 {"+2Ki", true, 2048},     {"-5mib", false, 5u << 20}, {"+10", true, 10}};
    for (const Size& s : sizes) {
        const auto b = ParseSizeBound(s.text);
        ASSERT_TRUE(b) << s.text;
        EXPECT_EQ(b->AtLeast, s.atLeast) << s.text;
        EXPECT_EQ(b->Bytes, s.bytes) << s.text;
    }
    for (const char* bad : {"1M", "+", "+M", "+1Q", "+99999999999999999T"}) EXPECT_FALSE(ParseSizeBound(bad)) << bad;

    TFactsFilter f;
    SetSizeChoice(f, TSizeChoice::Over1MB);
    SetModifiedChoice(f, TModifiedChoice::Last7Days, now);
    EXPECT_TRUE(f.Matches({true, 1'000'001, now - 86400}));
    EXPECT_FALSE(f.Matches({true, 1'000'000, now - 86400}));  // over, not at
    EXPECT_FALSE(f.Matches({true, 2'000'000, now - 8 * 86400}));
    EXPECT_FALSE(f.Matches({}));  // a file that cannot be read is not shown by a filter that asks
    SetModifiedChoice(f, TModifiedChoice::Any, now);
    SetSizeChoice(f, TSizeChoice::Any);
    EXPECT_TRUE(f.Empty());
    EXPECT_TRUE(f.Matches({}));
}

TEST_F(FilteredHome, CommandLineFiltersPrintTheFilesAskedForUnderTheSearchsSummary) {
    const std::string summary =
        SummaryLine(static_cast<uint32_t>(pictureshome::Expected(false).size()), "C:\\", "home");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--size", "+1M"}, {"C:\\DCIM\\100CANON\\IMG_0001.JPG", "C:\\DCIM\\100CANON\\IMG_0002.JPG",
                             "C:\\Pictures\\Screen Shot 1.BMP"}},
        {{"--size", "+1M", "--size", "-5M"}, {"C:\\DCIM\\100CANON\\IMG_0001.JPG", "C:\\DCIM\\100CANON\\IMG_0002.JPG"}},
        {{"--size=-1k"}, {"C:\\.GIF", "C:\\build\\OUT.GIF", "C:\\linked\\LINKED.GIF", "C:\\notacache\\KEEP.GIF",
                          "C:\\Pictures\\.thumbs\\T1.GIF", "C:\\pipe\\KEEP.GIF", "C:\\web\\node_modules\\pkg\\ICON.GIF"}},
        {{"--changed-within", "10d", "--size", "+1M"}, {"C:\\DCIM\\100CANON\\IMG_0002.JPG", "C:\\Pictures\\Screen Shot 1.BMP"}},
        {{"--changed-before", "300d"}, {"C:\\DCIM\\100CANON\\IMG_0001.JPG"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--search", "C:"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = RunArgs(args);
        std::vector<std::string> expected = c.lines;
        expected.insert(expected.begin(), summary);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LinesOf(r.out), expected) << ::testing::PrintToString(c.args);
    }
    for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--search", "C:", "--size", "1M"}, "--size takes +N or -N with a unit (+1M, -100k), not \"1M\""},
             {{"--search", "C:", "--changed-within", "soon"}, "--changed-within takes a duration (30d) or a date"},
             {{"--changed-before", "2024-01-01"}, "--changed-before needs --search"}}) {
        const Result r = RunArgs(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    }
}

TEST_F(FilteredHome, CsvIsReadBackByARealParserWithPixelsWhereTheHeaderTellsThem) {
    testsupport::WriteFile(home / "Pictures/Tom, \"Jo\" & Ann.JPG", "not a picture");
    testsupport::WriteFile(home / "Pictures/\xc3\x89t\xc3\xa9 2024/PLAGE.BMP", pictureshome::Bmp(3, 2));
    // Every file of the folder at one moment, shown in Paris's summer time.
    TScopedEnv tz("TZ", "Europe/Paris");
    tzset();
    const time_t at = 1'777'622'400;  // 2026-05-01 08:00 UTC
    for (const char* rel : {"Screen Shot 1.BMP", "Tom, \"Jo\" & Ann.JPG", "\xc3\x89t\xc3\xa9 2024/PLAGE.BMP",
                            "\xc3\x89t\xc3\xa9 2024/PLAGE.GIF", ".thumbs/T1.GIF"}) {
        struct timeval tv[2] = {{at, 0}, {at, 0}};
        ASSERT_EQ(utimes((home / "Pictures/" + rel).c_str(), tv), 0) << rel;
    }
    const Result r = RunArgs({"--search", "C:\\Pictures", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // CRLF after every record, and nothing else.
    EXPECT_EQ(r.out.rfind(std::string(CsvHeader) + "\r\n", 0), 0u);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
    const std::string csv = testsupport::WriteFile(config / "out.csv", r.out);
    // Python's csv module, each field shown between | and each record on a line of its own.
    const testsupport::TProgramRun py = testsupport::RunProgram(
        {"/usr/bin/python3", "-c",
         "import csv,sys\n"
         "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),strict=True))\n"
         "[print('|'.join(r)) for r in rows]\n",
         csv});
    ASSERT_EQ(py.Status, 0) << py.Out;
    const std::string pics = home.Path() + "/Pictures/";
    const std::string stamp = "2026-05-01T10:00:00+02:00";
    EXPECT_EQ(Iso8601Local(at), stamp);
    EXPECT_EQ(LinesOf(py.Out),
              (std::vector<std::string>{
                  "Path|DOS path|Bytes|Modified|Width|Height|Type",
                  pics + ".thumbs/T1.GIF|C:\\Pictures\\.thumbs\\T1.GIF|1000|" + stamp + "|||",
                  pics + "Screen Shot 1.BMP|C:\\Pictures\\Screen Shot 1.BMP|12582912|" + stamp + "|||",
                  pics + "Tom, \"Jo\" & Ann.JPG|C:\\Pictures\\Tom, \"Jo\" & Ann.JPG|13|" + stamp + "|||",
                  pics + "\xc3\x89t\xc3\xa9 2024/PLAGE.BMP|C:\\Pictures\\\xc3\x89t\xc3\xa9 2024\\PLAGE.BMP|78|" + stamp +
                      "|3|2|BMP",
                  pics + "\xc3\x89t\xc3\xa9 2024/PLAGE.GIF|C:\\Pictures\\\xc3\x89t\xc3\xa9 2024\\PLAGE.GIF|40960|" +
                      stamp + "|||",
              }));
    // The field with a comma and quotes is quoted in the file itself.
    EXPECT_NE(r.out.find(",\"C:\\Pictures\\Tom, \"\"Jo\"\" & Ann.JPG\","), std::string::npos);
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\r\nlines"), "\"two\r\nlines\"");
    EXPECT_EQ(CsvField("plain"), "plain");
}

// Many jobs' records come back in the lines' order, byte for byte what one thread reading each
// file in turn writes, whether the threads read with tables of their own or the process's.
TEST_F(FilteredHome, CsvOfManyFoldersIsTheRecordsInOrderWithOwnOrSharedTables) {
    auto lines = std::make_shared<TResultList>();
    lines->BeginUpdate();
    lines->Add(SummaryLine(1, "C:\\", "home"));
    lines->Add("not a path");
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < 900; ++f) {
            const std::string name = "F" + std::to_string(f) + (f % 7 == 0 ? ", \"q\".BMP" : ".GIF");
            const std::string rel = "many/D" + std::to_string(d) + "/" + name;
            // Empty files, short ones and pictures with pixels; some lines name no file now.
            if (f % 11 == 0) {
                testsupport::WriteFile(home / rel, pictureshome::Bmp(f % 5 + 1, 2));
            } else if (f % 13 != 0) {
                testsupport::WriteFile(home / rel, f % 2 ? "" : "GIF89a");
            }
            lines->Add("C:\\many\\D" + std::to_string(d) + "\\" + name);
        }
    lines->Add("C:\\nowhere\\X.GIF");
    lines->EndUpdate();
    std::string expected = std::string(CsvHeader) + "\r\n";
    for (int i = 0; i < lines->Count(); ++i) {
        const std::string line = lines->Line(i);
        if (i >= 2) expected += CsvRecord(line) + "\r\n";
    }
    ASSERT_NE(expected.find(",3,2,BMP\r\n"), std::string::npos);
    for (const bool own : {true, false}) {
        std::string out;
        size_t writes = 0;
        WriteCsv(lines, [&](std::string_view s) { out += s, ++writes; }, TCsvExport::Options{4, own, nullptr});
        EXPECT_EQ(out, expected) << "own tables: " << own;
        EXPECT_GT(writes, 1u);  // handed on as the jobs finish, not at the end alone
    }
}

// The stamp reckoned without the time-zone lock is the one localtime writes, across the zones'
// changes, leap days, centuries and times before 1970.
TEST(ListFilter, Iso8601LocalIsLocaltimesStamp) {
    for (const char* zone : {"Europe/Paris", "America/St_Johns", "Asia/Kathmandu", "UTC"}) {
        TScopedEnv tz("TZ", zone);
        tzset();
        for (const int64_t t : std::vector<int64_t>{0, -1, -86400, -2'208'988'800, 951'782'400 /* 2000-02-29 */,
                                                    4'107'542'400 /* 2100-03-01 */, 1'711'846'799, 1'711'846'800,
                                                    1'729'990'800, 1'777'622'400, 253'402'300'799}) {
            const time_t tt = static_cast<time_t>(t);
            struct tm local;
            ASSERT_NE(localtime_r(&tt, &local), nullptr);
            char stamp[40];
            strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
            const long off = local.tm_gmtoff, a = off < 0 ? -off : off;
            char offset[16];
            snprintf(offset, sizeof offset, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
            EXPECT_EQ(Iso8601Local(t), std::string(stamp) + offset) << zone << " " << t;
        }
    }
    tzset();
}
