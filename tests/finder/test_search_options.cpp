// The Search Options: the name test under each of the four settings, the walk over a home
// of today's names with what the defaults leave out counted, and the settings file (missing,
// malformed, unreadable, written, a write that fails).
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TodaysHome.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"

using namespace Morvenic;
using testsupport::ReadFile;
using testsupport::TScopedEnv;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

std::vector<std::string> Lines(const TResultList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Line(i));
    return out;
}

const TSearchOptions kOff{false, false}, kAny{true, false}, kToday{false, true}, kBoth{true, true};

}  // namespace

TEST(SearchOptions, NameTestUnderEachSetting) {
    struct Case {
        const char* name;
        bool off, any, today, both;
    } cases[] = {
        {"PHOTO.GIF", true, true, true, true},
        {"PHOTO.ACU", true, true, true, true},      // a window straddling two entries
        {"photo.gif", false, true, false, true},
        {"Zo\xc3\xab.Jpg", false, true, false, true},
        {"holiday.2023.jpg", false, false, false, true},  // first dot: "202"; last: jpg
        {"HOLIDAY.2023.JPG", false, false, true, true},
        {"TWO.DOT.GIF", false, false, true, true},
        {"PHOTO.JPEG", false, false, true, true},   // JPE is not in the packed string
        {"photo.jpeg", false, false, false, true},
        {"PHOTO.Jpeg", false, false, false, true},
        {"PHOTO.GIFX", true, true, true, true},     // the first three after the first dot
        {"X.GIF.BAK", true, true, true, true},
        {"IMG.HEIC", false, false, true, true},
        {"IMG.heic", false, false, false, true},
        {"DSC.CR2", false, false, true, true},
        {"DSC.cr2", false, false, false, true},
        {"A.RW2", false, false, true, true},
        {"A.SVGZ", false, false, true, true},
        {"A.JPEGX", false, false, false, false},    // the whole text after the last dot
        {"A.JP", false, false, false, false},
        {"PNG", false, false, false, false},
        {"PHOTO.", false, false, false, false},
        {".GIF", true, true, true, true},           // a hidden name is tested like any other
        {".webp", false, false, false, true},
        {"song.MP3", false, false, false, false},
        {"clip.mp4", false, false, false, false},
        {"archive.tar.gz", false, false, false, false},
        {"a.G\xc3\x8f" "F", false, false, false, false},  // only A to Z fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PassesSearchTest(c.name, kOff), c.off) << c.name;
        EXPECT_EQ(PassesSearchTest(c.name, kAny), c.any) << c.name;
        EXPECT_EQ(PassesSearchTest(c.name, kToday), c.today) << c.name;
        EXPECT_EQ(PassesSearchTest(c.name, kBoth), c.both) << c.name;
        // Both off is the test the search has always made.
        EXPECT_EQ(PassesExtensionTest(c.name), c.off) << c.name;
    }
}

TEST(SearchOptions, EveryNewerTypeByItsLastDot) {
    ASSERT_EQ(TodaysImageTypeCount, 27u);
    for (size_t i = 0; i < TodaysImageTypeCount; ++i) {
        const std::string upper = std::string("A.B.") + TodaysImageTypes[i];
        std::string lower = upper;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_FALSE(PassesSearchTest(upper, kOff)) << upper;
        EXPECT_TRUE(PassesSearchTest(upper, kToday)) << upper;
        EXPECT_FALSE(PassesSearchTest(lower, kToday)) << lower;
        EXPECT_TRUE(PassesSearchTest(lower, kBoth)) << lower;
    }
    // The 37 windows of the packed string count by the last dot too.
    for (const char* ext : {"PGM", "GMP", "MRL", "RLE", "JPG"}) {
        EXPECT_TRUE(PassesSearchTest(std::string("X.1.") + ext, kToday)) << ext;
        EXPECT_FALSE(PassesSearchTest(std::string("X.1.") + ext, kOff)) << ext;
    }
}

// The rules written plainly, on strings: the three characters after the first dot as a
// substring of the packed string; with today's types, the whole text after the last dot as
// one of its 37 windows or one of today's types; A to Z folded with any case.
bool Reference(const std::string& name, const TSearchOptions& o) {
    auto fold = [&o](std::string t) {
        if (o.AnyCase)
            for (char& c : t)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return t;
    };
    const std::string packed = ImageExtensions;
    const size_t first = name.find('.');
    if (first == std::string::npos) return false;
    const std::string ext = fold(name.substr(first + 1, 3));
    if (ext.size() == 3 && packed.find(ext) != std::string::npos) return true;
    if (!o.TodaysTypes) return false;
    const std::string last = fold(name.substr(name.rfind('.') + 1));
    if (last.size() == 3 && packed.find(last) != std::string::npos) return true;
    for (size_t i = 0; i < TodaysImageTypeCount; ++i)
        if (last == TodaysImageTypes[i]) return true;
    return false;
}

// Every three-character text over an alphabet of the letters that matter (both cases),
// digits, a dot and others, and today's four-letter types in every mix of case and with
// each place changed, after one dot or two, under each setting, against the plain rules.
TEST(SearchOptions, NameTestAgreesWithThePlainRules) {
    const std::string alphabet = "ABCEFGIJLMPRTUWXZabegijpt0239._\xc3";
    std::vector<std::string> exts;
    for (char a : alphabet)
        for (char b : alphabet)
            for (char c : alphabet) exts.push_back({a, b, c});
    for (const char* t : {"JPEG", "JFIF", "APNG", "WEBP", "HEIC", "HEIF", "AVIF", "SVGZ", "TIFF"})
        for (int i = 0; i < 4; ++i) {
            for (int mix = 0; mix < 16; ++mix) {
                std::string e = t;
                for (int k = 0; k < 4; ++k)
                    if (mix & (1 << k)) e[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(e[k])));
                exts.push_back(e);
            }
            for (char c : alphabet) {
                std::string e = t;
                e[i] = c;
                exts.push_back(e);
            }
        }
    size_t mismatches = 0;
    for (const std::string& e : exts)
        for (const std::string name : {"X." + e, "HOLIDAY.2023." + e, "A." + e + ".B", "." + e})
            for (const TSearchOptions& o : todayshome::kSettings)
                if (PassesSearchTest(name, o) != Reference(name, o) && ++mismatches <= 10)
                    ADD_FAILURE() << name << " any case " << o.AnyCase << " today's types " << o.TodaysTypes;
    EXPECT_EQ(mismatches, 0u);
}

// Each setting lists its files of a home of today's names, with one thread and with four,
// and counts the regular files that every option on would add.
TEST(SearchOptions, TodaysHomeUnderEachSetting) {
    TTempDir home;
    todayshome::Make(home.Path());
    testsupport::TDriveMapping map({testsupport::Drive('C', home.Path())});
    for (const TSearchOptions& o : todayshome::kSettings)
        for (int threads : {1, 4}) {
            const std::string label = std::to_string(o.AnyCase) + std::to_string(o.TodaysTypes) + "/" +
                                      std::to_string(threads);
            TResultList list;
            list.SetSorted(true);
            TSearch search("C:\\", o, threads);
            search.Start();
            search.Wait();
            list.BeginUpdate();
            search.Drain(list);
            list.EndUpdate();
            EXPECT_EQ(Lines(list), todayshome::Expected(o)) << label;
            EXPECT_EQ(search.Count(), todayshome::Expected(o).size()) << label;
            EXPECT_EQ(search.MoreWithAllOptions(), todayshome::More(o)) << label;
        }
    EXPECT_EQ(todayshome::More(kOff), 13u);  // the fixture as described
    EXPECT_EQ(todayshome::More(kBoth), 0u);
}

TEST(SearchOptions, MorePicturesSentence) {
    EXPECT_EQ(MorePicturesText(0), "");
    EXPECT_EQ(MorePicturesText(178),
              "178 more pictures have lower-case names or newer types: Functions \xe2\x86\x92 Search Options lists them.");
    EXPECT_EQ(MorePicturesText(1),
              "1 more picture has a lower-case name or a newer type: Functions \xe2\x86\x92 Search Options lists it.");
}

class SettingsFile : public ::testing::Test {
protected:
    TTempDir config;
    TScopedEnv env{"XDG_CONFIG_HOME", config.Path().c_str()};
    std::string File() const { return config / "Morvenic/Morvenic.conf"; }
    // Writes the file as another program would, with a stamp of its own each time (QSettings
    // knows a file it has read by its size and stamp).
    void Edit(const std::string& text) {
        WriteFile(File(), text);
        static int n = 0;
        std::filesystem::last_write_time(File(), std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++n));
    }
};

TEST_F(SettingsFile, LivesInTheConfigurationFolder) {
    EXPECT_EQ(SettingsFilePath(), File());
    TScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    TScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(SettingsFilePath(), "/home/someone/.config/Morvenic/Morvenic.conf");
}

TEST_F(SettingsFile, WrittenAndReadBackKeepingOtherGroups) {
    EXPECT_EQ(ReadSearchOptions(), kOff);  // no file
    Edit("[Preview]\nZoom=2\n");
    for (const TSearchOptions& o : todayshome::kSettings) {
        ASSERT_EQ(WriteSearchOptions(o), "");
        EXPECT_EQ(ReadSearchOptions(), o);
    }
    const std::string text = ReadFile(File());
    EXPECT_NE(text.find("[Search]\nAnyCase=true\nTodaysTypes=true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Preview]\nZoom=2\n"), std::string::npos) << text;
    // SkipHidden is written while on, and gone again once off.
    TSearchOptions skip = kBoth;
    skip.SkipHidden = true;
    ASSERT_EQ(WriteSearchOptions(skip), "");
    EXPECT_EQ(ReadSearchOptions(), skip);
    EXPECT_NE(ReadFile(File()).find("[Search]\nAnyCase=true\nSkipHidden=true\nTodaysTypes=true\n"), std::string::npos);
    ASSERT_EQ(WriteSearchOptions(kBoth), "");
    EXPECT_EQ(ReadFile(File()), text);
}

// A file the user keeps private stays private; a file kept elsewhere behind a link is
// written where the link leads, and the link stays.
TEST_F(SettingsFile, TheFilesModeAndLinkAreKept) {
    Edit("[Search]\nAnyCase=false\nTodaysTypes=false\n");
    chmod(File().c_str(), 0600);
    ASSERT_EQ(WriteSearchOptions(kAny), "");
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    TTempDir dotfiles;
    WriteFile(dotfiles / "Morvenic.conf", "[Preview]\nZoom=3\n");
    std::filesystem::remove(File());
    std::filesystem::create_symlink(dotfiles / "Morvenic.conf", File());
    ASSERT_EQ(WriteSearchOptions(kToday), "");
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    EXPECT_EQ(ReadSearchOptions(), kToday);
    const std::string kept = ReadFile(dotfiles / "Morvenic.conf");
    EXPECT_NE(kept.find("[Preview]\nZoom=3\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("TodaysTypes=true"), std::string::npos) << kept;
}

TEST_F(SettingsFile, MalformedOrUnreadableMeansBothOff) {
    using namespace std::string_literals;
    const std::string texts[] = {
        "[Search\nAnyCase=true\nTodaysTypes=true\n",  // a broken group line
        "[Search]\nAnyCase=yes\nTodaysTypes=true\n",  // not true or false
        "[Search]\nAnyCase=true\nTodaysTypes=\n",
        "\x01\xff[Search]\0\nAnyCase=true\n"s,
    };
    for (const std::string& t : texts) {
        Edit(t);
        EXPECT_EQ(ReadSearchOptions(), kOff) << t;
    }
    // Case is not held against a value.
    Edit("[Search]\nAnyCase=TRUE\nTodaysTypes=False\n");
    EXPECT_EQ(ReadSearchOptions(), kAny);
    // The pane's place beyond any screen (its sums would overflow) is the pane's default.
    Edit("[Preview]\nWidth=2147483647\nFloatingGeometry=\"2147483647,0,100,100\"\n");
    EXPECT_EQ(ReadPreviewPlace().Width, 0);
    EXPECT_TRUE(ReadPreviewPlace().FloatingGeometry.isNull());
    Edit("[Preview]\nWidth=420\nFloatingGeometry=\"-40,30,500,400\"\n");
    EXPECT_EQ(ReadPreviewPlace().Width, 420);
    EXPECT_EQ(ReadPreviewPlace().FloatingGeometry, QRect(-40, 30, 500, 400));
    // A file its user may not read.
    Edit("[Search]\nAnyCase=true\nTodaysTypes=true\n");
    chmod(File().c_str(), 0);
    chmod(config.Path().c_str(), 0755);
    chmod((config / "Morvenic").c_str(), 0755);
    {
        testsupport::TAsOrdinaryUser user;
        EXPECT_EQ(ReadSearchOptions(), kOff);
    }
    // A FIFO at the name: read at once as no file, never waited on for a writer.
    std::filesystem::remove(File());
    ASSERT_EQ(mkfifo(File().c_str(), 0644), 0);
    EXPECT_EQ(ReadSearchOptions(), kOff);
    // A folder where the file should be cannot be read.
    std::filesystem::remove(File());
    testsupport::MakeDirs(File());
    EXPECT_EQ(ReadSearchOptions(), kOff);
}

// A settings file is a few lines. One of 2 MiB (a log saved over it, a runaway script) is not
// read at all, however well it begins: both options off, the pane at its default; a write is
// refused and the file stays as it was. Up to 1 MiB it is a settings file like any other.
TEST_F(SettingsFile, AFileOverOneMebibyteIsNeitherReadNorReplaced) {
    auto fileOf = [](size_t bytes) {
        std::string text = "[Search]\nAnyCase=true\nTodaysTypes=true\n[Preview]\nWidth=420\n";
        while (text.size() < bytes) text += "; " + std::string(77, 'x') + "\n";
        text.resize(bytes - 1);
        return text + "\n";
    };
    const std::string big = fileOf(2 << 20);
    Edit(big);
    EXPECT_EQ(ReadSearchOptions(), kOff);
    EXPECT_EQ(ReadPreviewPlace(), TPreviewPlace{});
    EXPECT_EQ(WriteSearchOptions(kAny), "The settings could not be written to " + File() + ".");
    EXPECT_EQ(WritePreviewPlace(TPreviewPlace{true, false, 300, {}}), "The settings could not be written to " + File() + ".");
    EXPECT_TRUE(ReadFile(File()) == big);

    Edit(fileOf(1 << 20));
    EXPECT_EQ(ReadSearchOptions(), (TSearchOptions{true, true}));
    EXPECT_EQ(ReadPreviewPlace().Width, 420);
    ASSERT_EQ(WriteSearchOptions(kToday), "");
    EXPECT_EQ(ReadSearchOptions(), kToday);
}

// Without an absolute HOME (and no XDG_CONFIG_HOME) there is no settings file: nothing is
// read or made under the working folder or "/", and a write says why.
TEST_F(SettingsFile, NoSettingsFileWithoutAnAbsoluteHome) {
    TTempDir cwd;
    testsupport::TWorkingDir in(cwd.Path());
    TScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    for (const char* home : std::initializer_list<const char*>{"relative", "", nullptr}) {
        TScopedEnv h("HOME", home);
        EXPECT_EQ(SettingsFilePath(), "") << (home ? home : "(unset)");
        EXPECT_EQ(ReadSearchOptions(), kOff);
        const std::string error = WriteSearchOptions(kAny);
        EXPECT_TRUE(error.starts_with("The settings could not be written: HOME ")) << error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
    EXPECT_FALSE(std::filesystem::exists("/.config/Morvenic"));
}

TEST_F(SettingsFile, AWriteThatFailsSaysSoAndLeavesTheFile) {
    const std::string before = "[Search]\nAnyCase=true\nTodaysTypes=false\n";
    Edit(before);
    // A folder the user may not write.
    chmod(config.Path().c_str(), 0755);
    chmod((config / "Morvenic").c_str(), 0555);
    {
        testsupport::TAsOrdinaryUser user;
        const std::string error = WriteSearchOptions(kToday);
        EXPECT_NE(error.find(File()), std::string::npos) << error;
    }
    chmod((config / "Morvenic").c_str(), 0755);
    EXPECT_EQ(ReadFile(File()), before);
    EXPECT_EQ(ReadSearchOptions(), kAny);
    // A file its user may write but not read: its other groups would be lost, and the change
    // could not be read back.
    chmod(File().c_str(), 0222);
    {
        testsupport::TAsOrdinaryUser user;
        EXPECT_NE(WriteSearchOptions(kToday), "");
    }
    chmod(File().c_str(), 0644);
    EXPECT_EQ(ReadFile(File()), before);
    // A FIFO at the name is neither opened nor replaced.
    std::filesystem::remove(File());
    ASSERT_EQ(mkfifo(File().c_str(), 0644), 0);
    EXPECT_NE(WriteSearchOptions(kToday), "");
    EXPECT_EQ(std::filesystem::status(File()).type(), std::filesystem::file_type::fifo);
    // No folder can be made where a file stands.
    std::filesystem::remove_all(config / "Morvenic");
    WriteFile(config / "Morvenic", "");
    EXPECT_NE(WriteSearchOptions(kToday), "");
}
