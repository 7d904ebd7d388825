// The command line's duplicate finder, through the program itself as a user runs it (no
// display): the groups of identical files in DOS and host paths (a hard link printed once),
// similar pictures with
// --similar, and nothing to report. The pictures are made here with Qt Gui, which is why
// these tests are apart from the core's command-line tests.
// CTest label: threads
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "LabelledSet.h"
#include "RunProgram.h"
#include "TestSupport.h"

using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

class CommandLineDuplicates : public ::testing::Test {
protected:
    TTempDir disk, config;
    runprogram::TOutcome Run(std::vector<std::string> args) {
        std::vector<std::string> env = {"HOME=" + config.Path(), "XDG_CONFIG_HOME=" + config.Path(),
                                        "DOSDRIVES=D=" + disk.Path(), "PATH=/usr/bin:/bin"};
        // Under ThreadSanitizer the program is checked with the suppressions of the tests (Qt's
        // own image-conversion threads, tests/tsan.supp), as the test itself is.
        for (const char* name : {"TSAN_OPTIONS", "G_SLICE"})
            if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
        return runprogram::Run(MORVENIC_PROGRAM, std::move(args), env);
    }
    void Copy(const char* from, const char* to) {
        testsupport::MakeDirs(std::filesystem::path(disk / to).parent_path().string());
        std::filesystem::copy_file(disk / from, disk / to);
    }
};

}  // namespace

TEST_F(CommandLineDuplicates, PrintsTheGroupsOnePathALineWithABlankLineBetween) {
    // The photo three times (the most space to gain: first), two small files twice, and a
    // file of the photo's size with other bytes, which is in no group and is not printed.
    const std::string photo(30000, 'p');
    WriteFile(disk / "CARD/IMG1.GIF", photo);
    Copy("CARD/IMG1.GIF", "PHONE/IMG1.GIF");
    Copy("CARD/IMG1.GIF", "BACKUP.GIF");
    WriteFile(disk / "OTHER.GIF", std::string(30000, 'q'));
    // A hard link is the same file, not a copy: it is not printed as one.
    ASSERT_EQ(::link((disk / "CARD/IMG1.GIF").c_str(), (disk / "LINK.GIF").c_str()), 0);
    WriteFile(disk / "A.PCX", std::string(500, 'a'));
    WriteFile(disk / "MAIL/A.PCX", std::string(500, 'a'));
    runprogram::TOutcome r = Run({"--search", "D:", "--duplicates"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "D:\\BACKUP.GIF\nD:\\CARD\\IMG1.GIF\nD:\\PHONE\\IMG1.GIF\n"
                     "\n"
                     "D:\\A.PCX\nD:\\MAIL\\A.PCX\n");
    EXPECT_EQ(r.Err, "");

    r = Run({"--host-paths", "--search", "D:", "--duplicates"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, disk / "BACKUP.GIF\n" + disk / "CARD/IMG1.GIF\n" + disk / "PHONE/IMG1.GIF\n" + "\n" +
                         disk / "A.PCX\n" + disk / "MAIL/A.PCX\n");
}

TEST_F(CommandLineDuplicates, SimilarPicturesJoinTheirOriginalWithSimilar) {
    const QImage photo = testimages::Pattern(640, 480);
    ASSERT_TRUE(testimages::Save(disk / "ORIG.JPG", photo, "JPEG", 92));
    Copy("ORIG.JPG", "CARD/ORIG.JPG");
    testsupport::MakeDirs(disk / "MAIL");
    ASSERT_TRUE(testimages::Save(disk / "MAIL/SMALL.JPG",
                                 photo.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 75));
    ASSERT_TRUE(testimages::Save(disk / "RECOMP.JPG", photo, "JPEG", 35));
    // Another picture of the same pixel size is no copy.
    ASSERT_TRUE(testimages::Save(disk / "OTHER.JPG", testimages::Circles(640, 480), "JPEG", 92));

    runprogram::TOutcome r = Run({"--search", "D:", "--duplicates"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "D:\\CARD\\ORIG.JPG\nD:\\ORIG.JPG\n");

    r = Run({"--search", "D:", "--duplicates", "--similar"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "D:\\CARD\\ORIG.JPG\nD:\\MAIL\\SMALL.JPG\nD:\\ORIG.JPG\nD:\\RECOMP.JPG\n");
    EXPECT_EQ(r.Err, "");
}

// --similar=LEVEL: a copy cut to its middle nine tenths is alike only to "close"; a copy
// turned by 90 degrees and made grey joins its original at either level; two frames of a
// disc moving 8 pixels join at neither.
TEST_F(CommandLineDuplicates, SimilarTakesHowClose) {
    ASSERT_TRUE(testimages::Save(disk / "FRAME0.JPG", labelledset::Frame(0), "JPEG", 90));
    ASSERT_TRUE(testimages::Save(disk / "FRAME1.JPG", labelledset::Frame(1), "JPEG", 90));
    // A camera's picture and the middle of it, as ImageMagick makes and cuts them.
    const std::string other = disk / "OTHER.JPG", cut = disk / "OTHERCUT.JPG";
    ASSERT_EQ(std::system(("convert -seed 3 -size 800x600 plasma: -quality 90 '" + other + "' && convert '" + other +
                           "' -gravity center -crop 90%x90%+0+0 +repage '" + cut + "'")
                              .c_str()),
              0);
    const QImage photo = labelledset::Photo(7);
    ASSERT_TRUE(testimages::Save(disk / "PHOTO.JPG", photo, "JPEG", 92));
    ASSERT_TRUE(testimages::Save(disk / "TURNED.JPG",
                                 photo.transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_Grayscale8),
                                 "JPEG", 80));
    struct Case {
        const char* level;
        const char* out;
    } cases[] = {
        {"--similar", "D:\\PHOTO.JPG\nD:\\TURNED.JPG\n"},
        {"--similar=very-close", "D:\\PHOTO.JPG\nD:\\TURNED.JPG\n"},
        {"--similar=close", "D:\\OTHER.JPG\nD:\\OTHERCUT.JPG\n\nD:\\PHOTO.JPG\nD:\\TURNED.JPG\n"},
    };
    for (const Case& c : cases) {
        const runprogram::TOutcome r = Run({"--search", "D:", "--duplicates", c.level});
        EXPECT_EQ(r.Status, 0) << c.level << r.Err;
        EXPECT_EQ(r.Out, c.out) << c.level;
    }
}

// The picture decoders come with the pictures module, loaded for --similar only: Qt Gui and
// the decoders' libraries, none of the windows' (Debian's Qt Gui brings Qt DBus itself).
TEST_F(CommandLineDuplicates, SimilarLoadsThePicturesModuleAndADamagedPictureIsNoHash) {
    ASSERT_TRUE(testimages::Save(disk / "ORIG.JPG", testimages::Pattern(320, 240), "JPEG", 92));
    WriteFile(disk / "BROKEN.JPG", "\xff\xd8\xff\xe0 not a picture");
    const std::string maps = config / "maps";
    const runprogram::TOutcome r = runprogram::Run(
        MORVENIC_PROGRAM, {"--search", "D:", "--duplicates", "--similar"},
        {"HOME=" + config.Path(), "XDG_CONFIG_HOME=" + config.Path(), "DOSDRIVES=D=" + disk.Path(),
         "PATH=/usr/bin:/bin", "LD_PRELOAD=" MAPS_PROBE, "MAPS_PROBE_FILE=" + maps,
         "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(r.Status, 1) << r.Err;  // no copies among them
    const std::string mapped = testsupport::ReadFile(maps);
    EXPECT_NE(mapped.find("libmorvenic-pictures.so"), std::string::npos) << mapped;
    EXPECT_NE(mapped.find("libQt6Gui.so"), std::string::npos) << mapped;
    for (const char* library :
         {"libmorvenic-window.so", "libQt6Widgets.so", "libQt6PrintSupport.so", "libcups.so"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << "--similar loaded " << library;
}

TEST_F(CommandLineDuplicates, NothingToReportEndsInOneWithASentence) {
    WriteFile(disk / "A.GIF", std::string(1000, 'a'));
    WriteFile(disk / "B.GIF", std::string(1000, 'b'));
    ASSERT_TRUE(testimages::Save(disk / "P.JPG", testimages::Pattern(200, 150), "JPEG", 90));
    struct Case {
        std::vector<std::string> args;
        const char* sentence;
    } cases[] = {
        {{"--search", "D:", "--duplicates"}, "No copies were found among the 3 image files on drive D:.\n"},
        {{"--search", "D:", "--duplicates", "--similar"},
         "No copies or similar pictures were found among the 3 image files on drive D:.\n"},
    };
    for (const Case& c : cases) {
        const runprogram::TOutcome r = Run(c.args);
        EXPECT_EQ(r.Status, 1) << c.sentence;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, c.sentence);
    }
    // No image file at all: the search's own sentence.
    std::filesystem::remove_all(disk.Path() + "/A.GIF");
    std::filesystem::remove_all(disk.Path() + "/B.GIF");
    std::filesystem::remove_all(disk.Path() + "/P.JPG");
    const runprogram::TOutcome r = Run({"--search", "D:", "--duplicates"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "No Image Files were found.\n");
}
