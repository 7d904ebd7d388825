// Similar pictures on the labelled set (LabelledSet.h), decoded as the program decodes them:
// at the default level no group holds two different pictures (pages of one layout, screenshots
// of one window, screenshots whose small low-contrast label alone is other, frames of a moving
// disc, blank pages stay apart) and nearly every copy is
// with its original, each turned or mirrored copy named with its orientation.
// CTest label: threads
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <map>

#include "LabelledSet.h"
#include "RealHome.h"
#include "TestSupport.h"
#include "finder/core/Duplicates.h"
#include "finder/core/SimilarGroups.h"
#include "finder/ui/PictureHash.h"

using namespace Morvenic;

TEST(SimilarPictures, TheLabelledSetsGroupsHoldOnePictureEachAndNearlyEveryCopy) {
    testsupport::TTempDir dir, cache;
    testsupport::TDriveMapping drives{{testsupport::Drive('C', dir.Path())}};
    const std::vector<labelledset::TPicture> set = labelledset::Make(12);
    std::vector<std::string> lines;
    for (const auto& p : set) {
        ASSERT_TRUE(p.Image.save(QString::fromStdString(dir / p.Name), p.Format, p.Quality)) << p.Name;
        lines.push_back("C:\\" + p.Name);
    }
    for (TSimilarLevel level : {TDupOptions::DefaultSimilar, TSimilarLevel::Close}) {
        SCOPED_TRACE(int(level));
        TDupOptions options;
        options.PictureHash = PictureHashOn(TPreviewContext::Now());
        options.Similar = level;
        options.ThumbnailFolders = {cache.Path()};
        const TDupOutcome o = FindDuplicates(lines, options);
        std::vector<std::vector<std::string>> groups;
        std::map<std::string, uint8_t> turned;
        for (const TDupGroup& g : o.Groups) {
            std::vector<std::string> names;
            for (size_t k = 0; k < g.Files.size(); ++k) {
                names.push_back(o.Files[g.Files[k]].Line.substr(3));
                if (k < g.Orientations.size()) turned[names.back()] = g.Orientations[k];
            }
            groups.push_back(names);
            // The reference has the most pixels of its group.
            for (size_t i : g.Files) EXPECT_LE(o.Files[i].Pixels, o.Files[g.Reference].Pixels);
        }
        const labelledset::TScore s = labelledset::Measure(set, groups);
        EXPECT_GE(s.Recall(), 0.95);
        if (level != TDupOptions::DefaultSimilar) continue;
        EXPECT_EQ(s.FalseGroups, 0);
        EXPECT_EQ(s.Groups, 13);  // each photo's, and the screenshot's with its lossless copies
        // Each turned copy is shown turned as it is from its original (the original is the
        // reference: the most pixels, and the oldest of the full-sized).
        EXPECT_EQ(turned["PHOTO03_TURN90.JPG"], uint8_t(TOrientation::Turn90));
        EXPECT_EQ(turned["PHOTO03_TURN270.JPG"], uint8_t(TOrientation::Turn270));
        EXPECT_EQ(turned["PHOTO03_MIRROR.JPG"], uint8_t(TOrientation::Mirror));
        EXPECT_EQ(turned["PHOTO03_HALF.JPG"], uint8_t(TOrientation::AsIs));
    }
}

// A realistic home: its 25 screenshots are one gradient with a small low-contrast label that
// alone differs ("Screen 0" to "Screen 24", PNG); no two of them are one group, while its
// resized, recompressed, converted, grey and turned copies are each with their original.
TEST(SimilarPictures, AHomesScreenshotsOfOneScreenStayApartAndItsCopiesJoin) {
    testsupport::TTempDir parent;
    const std::string home = parent / "home";
    ASSERT_TRUE(realhome::Make(home));
    testsupport::TDriveMapping drives{{testsupport::Drive('C', home)}};
    const std::vector<std::string> lines = realhome::Lines(home);
    TDupOptions options;
    options.PictureHash = PictureHashOn(TPreviewContext::Now());
    options.ThumbnailFolders = {home + "/.cache/thumbnails"};
    const TDupOutcome o = FindDuplicates(lines, options);
    std::map<std::string, size_t> groupOf;
    for (size_t g = 0; g < o.Groups.size(); ++g) {
        int screenshots = 0;
        for (size_t i : o.Groups[g].Files) {
            groupOf[o.Files[i].Line] = g;
            screenshots += o.Files[i].Line.find("\\Screenshots\\") != std::string::npos;
        }
        EXPECT_LE(screenshots, 1) << o.Files[o.Groups[g].Files[0]].Line;
    }
    const std::pair<const char*, const char*> copies[] = {
        {"C:\\Pictures\\DCIM\\100CANON\\IMG_1236.JPG", "C:\\Pictures\\Edited\\IMG_1236-small.JPG"},
        {"C:\\Pictures\\DCIM\\100CANON\\IMG_1240.JPG", "C:\\Pictures\\Edited\\IMG_1240-web.jpg"},
        {"C:\\Pictures\\Camera\\2024\\06\\PXL_20240601_123456.jpg", "C:\\Pictures\\Edited\\PXL_20240601_123456-q40.jpg"},
        {"C:\\Pictures\\Camera\\2024\\06\\PXL_20240601_123456.jpg", "C:\\Pictures\\Edited\\PXL_20240601_123456.png"},
        {"C:\\Pictures\\DCIM\\101NIKON\\DSC_0001.JPG", "C:\\Pictures\\Edited\\DSC_0001-bw.JPG"},
        {"C:\\Pictures\\DCIM\\101NIKON\\DSC_0002.JPG", "C:\\Pictures\\Edited\\DSC_0002-rot.JPG"},
    };
    for (const auto& [original, copy] : copies) {
        ASSERT_TRUE(groupOf.count(original)) << original;
        ASSERT_TRUE(groupOf.count(copy)) << copy;
        EXPECT_EQ(groupOf[original], groupOf[copy]) << copy;
    }
}
