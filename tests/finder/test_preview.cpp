// The preview: which lines name no file, the fitted size, the cache's bound, every format
// Qt reads, the files that give a sentence instead of a picture, and the window following
// the main window's list offscreen while its decodes run on their own threads.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QImageWriter>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ImageFiles.h"
#include "LibraryFiles.h"
#include "FinderWindows.h"
#include "Sessions.h"
#include "TestSupport.h"
#include "XWait.h"
#include "finder/core/ImageHeader.h"
#include "finder/core/PreviewCache.h"
#include "finder/core/Settings.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ImageDecode.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/PreviewDecoder.h"
#include "finder/ui/PreviewWindow.h"
#include "finder/ui/TestHooks.h"
#include "finder/ui/ThumbnailGrid.h"
#include "finder/ui/Thumbnailer.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/FileDialogs.h"

using namespace Morvenic;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::MakeDirs;
using testsupport::TMessageScript;
using testsupport::TTempDir;
using testsupport::TWorkingDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
namespace ti = testimages;

namespace {

// Starts with a digit, so in the sorted result list it comes ahead of the path lines. The tests
// use it as a listed line that names no file.
const std::string Summary = "4 Possible Image Files Found on C:\\ [MYDISK] Drive.";

// Prefix for a line that cannot name a file. A line that does name one but yields no picture gets
// "No preview for this file: " from DecodePreview instead, so the two kinds of refusal can be told
// apart.
std::string NotAFile(const std::string& why) { return "Nothing to preview: " + why; }

TEST(PreviewLines, OnlyFullPathsNameAFileAndALogLineAtTheCutLengthDoesNot) {
    // 5 characters of folder, 246 of name and 4 of extension make exactly 255, the length at which
    // a log line counts as cut.
    const std::string at255 = "C:\\P\\" + std::string(246, 'A') + ".JPG";
    ASSERT_EQ(at255.size(), 255u);
    struct Case {
        std::string line;
        // True stands for a line read from a log. The same 255-character path is accepted when
        // this is false and refused when it is true, because length alone cannot show that
        // something was lost.
        bool cut;
        std::string sentence;
    } cases[] = {
        {Summary, false, NotAFile("this is the summary line of the search, not a file.")},
        {"1 Possible Image Files Found on A:\\ [] Drive.", true,
         NotAFile("this is the summary line of the search, not a file.")},
        {"PICTURES\\A.GIF", false, NotAFile("this line does not name a file by its full path.")},
        {"C:A.GIF", false, NotAFile("this line does not name a file by its full path.")},
        {"", false, NotAFile("this line does not name a file by its full path.")},
        {"C:\\PICTURES\\HOLIDAY.GIF", false, ""},
        // A search keeps every path whole; a log keeps 255 characters of a longer one.
        {at255, false, ""},
        {at255, true,
         NotAFile("this line was cut to 255 characters when the log was read, so it does not "
                  "name the file.")},
    };
    // An empty sentence means there is no objection to the line. It says nothing about whether the
    // file exists, which is for DecodePreview to find out.
    for (const auto& c : cases)
        EXPECT_EQ(NothingToPreview(c.line, c.cut), c.sentence) << c.line << " cut " << c.cut;
    EXPECT_EQ(NoCurrentLine(), NotAFile("the list has no current line."));
}

TEST(PreviewFit, AspectKeptAndNeverAboveItsOwnSize) {
    struct Case {
        TPixelSize image, box, shown;
    } cases[] = {
        {{640, 480}, {800, 600}, {640, 480}},   // smaller than the box: as it is
        {{640, 480}, {640, 480}, {640, 480}},
        {{640, 480}, {320, 320}, {320, 240}},
        {{480, 640}, {320, 320}, {240, 320}},
        {{6000, 4000}, {408, 400}, {408, 272}},
        {{4000, 6000}, {408, 400}, {267, 400}},
        {{10000, 1}, {100, 100}, {100, 1}},     // never below one pixel
        {{1, 10000}, {100, 100}, {1, 100}},
        {{640, 480}, {0, 0}, {640, 480}},       // no box yet: nothing to fit
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitInBox(c.image, c.box), c.shown)
            << c.image.W << "x" << c.image.H << " in " << c.box.W << "x" << c.box.H;
    EXPECT_EQ(PreviewDetails({1000, 800}, "GIF", 12595), "1000 x 800 pixels, GIF, 12.3 KB");
    EXPECT_EQ(FileSizeText(1), "1 byte");
    EXPECT_EQ(FileSizeText(1023), "1023 bytes");
    EXPECT_EQ(FileSizeText(5 * 1024 * 1024 + 512 * 1024), "5.5 MB");
}

TEST(PreviewCacheBound, OldestGoesFirstUsedOnesStayAndTheBytesNeverPassTheBound) {
    // Two limits hold at once: 100 bytes in total and 3 entries. Reaching either one makes the
    // oldest entry go.
    TPreviewCache<int> cache(100, 3);
    cache.Put("a", 1, 40);
    cache.Put("b", 2, 40);
    // Find is not a plain query: a hit also makes the entry the most recently used, so the lookups
    // in this test affect what is dropped later.
    ASSERT_TRUE(cache.Find("a"));  // "a" used again: "b" is now the oldest
    cache.Put("c", 3, 40);         // 120 bytes would not fit: "b" goes
    EXPECT_FALSE(cache.Find("b"));
    EXPECT_EQ(cache.Find("a").value_or(0), 1);
    EXPECT_EQ(cache.Find("c").value_or(0), 3);
    EXPECT_EQ(cache.Bytes(), 80u);
    cache.Put("d", 4, 10);
    // The bytes alone would have fitted, 40 + 40 + 10 + 10 being exactly 100; it is the limit of
    // three entries that pushes "a" out and leaves 60 bytes.
    cache.Put("e", 5, 10);  // a fourth entry: the oldest ("a") goes
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_FALSE(cache.Find("a"));
    cache.Put("huge", 6, 101);  // larger than the bound: not kept, nothing dropped for it
    EXPECT_FALSE(cache.Find("huge"));
    EXPECT_EQ(cache.Count(), 3u);
    // The old 40 bytes of "c" must be taken off before the new 5 are added: 5 + 10 + 10 is 25.
    // Without that the total would read 65 and entries would be dropped too early.
    cache.Put("c", 7, 5);  // replacing an entry counts its new size only
    EXPECT_EQ(cache.Bytes(), 25u);
    // A peak of 90 also shows that room is made before a new entry is counted. Had "e" been added
    // before "a" was dropped, the peak would be 100.
    EXPECT_EQ(cache.PeakBytes(), 90u);  // a, c and d together
}

// A line decoded on the drive table and hooks of now, as a request made now would be.
TPreviewResult DecodeNow(const std::string& line, TPixelSize box, const std::atomic<bool>* cancelled = nullptr) {
    return DecodePreview(*TPreviewContext::Now(), line, box, cancelled);
}

// The file of `line` decoded at 400 x 400: no picture, and the sentence that says why.
void ExpectNotShown(const std::string& line, const std::string& why) {
    const TPreviewResult r = DecodeNow(line, {400, 400});
    EXPECT_TRUE(r.Picture.isNull()) << line;
    EXPECT_EQ(r.Sentence.toStdString(), "No preview for this file: " + why) << line;
}

// Drive C: on a temporary folder with the pictures below C:\PICS.
class PreviewFiles : public finderwindows::TFinderWindows {
protected:
    PreviewFiles() {
        MapDrives();
        MakeDirs(dir / "PICS");
    }
    ~PreviewFiles() override { testhooks::SetPreviewDecodeHook(nullptr); }

    // Writes C:\PICS\<name> and returns its DOS path.
    std::string Put(const std::string& name, const QByteArray& bytes) {
        ti::WriteBytes(dir / ("PICS/" + name), bytes);
        return "C:\\PICS\\" + name;
    }
    // The format is given apart from the name, so a file can hold something other than its
    // extension says, as COLOUR.PGM does with PPM data.
    std::string Save(const std::string& name, const QImage& img, const char* format) {
        EXPECT_TRUE(ti::Save(dir / ("PICS/" + name), img, format)) << name;
        return "C:\\PICS\\" + name;
    }
    // The path on the machine's own file system, for steps that work on the file directly instead
    // of through drive C:.
    std::string Host(const std::string& name) { return dir / ("PICS/" + name); }

    TTempDir& dir = disk;
};

TEST_F(PreviewFiles, EveryShownFormatIsShownFittedAndNamed) {
    const QImage img = ti::Pattern(160, 120);
    struct Case {
        std::string line;
        const char* format;
    } cases[] = {
        {Save("PHOTO.JPG", img, "JPEG"), "JPEG"}, {Put("ANIM.GIF", ti::Gif(160, 120)), "GIF"},
        {Save("PAINT.BMP", img, "BMP"), "BMP"},   {Save("SCAN.TIF", img, "TIFF"), "TIFF"},
        {Save("GRAY.PGM", img, "PGM"), "PGM"},    {Save("COLOUR.PGM", img, "PPM"), "PPM"},
        {Put("RENDER.TGA", ti::Tga(160, 120)), "TGA"},   {Save("ICON.PNG", img, "PNG"), "PNG"},
        {Save("ICON.ICO", img, "ICO"), "ICO"},
        {Save("WEB.WEB", img, "WEBP"), "WEBP"},        {Save("LINES.PBM", img, "PBM"), "PBM"},
        {Put("LACED.PNG", ti::PngOf(160, 120, 6, 8, true, [](int x, int y) { return uint64_t(x << 24 | y << 8 | 0xff); })), "PNG"},
        {Put("LACED.GIF", ti::Gif(160, 120, [](int64_t i) { return int(i % 160); }, -1, true)), "GIF"},
        {Put("ALPHA.WEBP", ti::WebpOf(img.convertToFormat(QImage::Format_ARGB32), true)), "WEBP"},
        // Chosen by the content, whatever the name says.
        {Save("REALLY.GIF", img, "PNG"), "PNG"},
    };
    for (const auto& c : cases) {
        const TPreviewResult big = DecodeNow(c.line, {1000, 1000});
        ASSERT_FALSE(big.Picture.isNull()) << c.line << ": " << big.Sentence.toStdString();
        EXPECT_EQ(big.Picture.size(), QSize(160, 120)) << c.line << " (never above its own size)";
        EXPECT_EQ(big.Pixels, (TPixelSize{160, 120})) << c.line;
        EXPECT_EQ(big.Format.toStdString(), c.format) << c.line;
        EXPECT_EQ(big.FileBytes, static_cast<int64_t>(fs::file_size(Host(DosFileName(c.line))))) << c.line;
        EXPECT_TRUE(big.Sentence.isEmpty()) << c.line;

        const TPreviewResult small = DecodeNow(c.line, {100, 100});
        ASSERT_FALSE(small.Picture.isNull()) << c.line;
        EXPECT_EQ(small.Picture.size(), QSize(100, 75)) << c.line;
        EXPECT_EQ(small.Pixels, (TPixelSize{160, 120})) << c.line << ": the file's own size is told";
    }
    // The GIF's colours came through: its left column is index 0, (0, 255, 0) in its table.
    const QImage gif = DecodeNow("C:\\PICS\\ANIM.GIF", {1000, 1000}).Picture;
    EXPECT_EQ(gif.pixel(0, 60), qRgb(0, 255, 0));
}

TEST_F(PreviewFiles, HeadersTellTheFormatByContentTheSizeAndWhatIsNotShown) {
    const QImage img = ti::Pattern(300, 200);
    QImageWriter prog(QString::fromStdString(Host("PROG.JPG")), "jpeg");
    prog.setProgressiveScanWrite(true);
    ASSERT_TRUE(prog.write(img));
    QImage gray = img.convertToFormat(QImage::Format_Grayscale8);
    // Four components in one progressive scan of DC: whole coefficients, 8000 x 8000.
    Put("CMYK.JPG", ti::ProgressiveCmykJpeg());
    // A TGA's header under another name is nothing that can be told by content.
    Put("RENDER.BIN", ti::Tga(30, 20));
    QByteArray png = ti::ReadBytes(Host(DosFileName(Save("A.PNG", img, "PNG"))));
    QByteArray zeroWide = png;
    zeroWide.replace(16, 4, QByteArray(4, '\0'));
    struct Case {
        std::string name;
        TImageKind kind;
        int64_t w, h;
        std::string other;
        bool damaged;
    } cases[] = {
        {DosFileName(Save("BASE.JPG", gray, "JPEG")), TImageKind::Jpeg, 300, 200, "", false},
        {"PROG.JPG", TImageKind::Jpeg, 300, 200, "", false},
        {"CMYK.JPG", TImageKind::Jpeg, 8000, 8000, "", false},
        {DosFileName(Put("A.GIF", ti::Gif(30, 20))), TImageKind::Gif, 30, 20, "", false},
        {DosFileName(Save("A.BMP", img, "BMP")), TImageKind::Bmp, 300, 200, "", false},
        {DosFileName(Save("A.TIF", img, "TIFF")), TImageKind::Tiff, 300, 200, "", false},
        {DosFileName(Put("A.TGA", ti::Tga(30, 20))), TImageKind::Tga, 30, 20, "", false},
        {"RENDER.BIN", TImageKind::None, 0, 0, "CUR", false},
        {DosFileName(Save("A.PGM", img, "PGM")), TImageKind::Pgm, 300, 200, "", false},
        {DosFileName(Put("C.PPM", QByteArray("P3\n# made by hand\n2 1\n255\n1 2 3 4 5 6\n"))), TImageKind::Ppm, 2, 1,
         "", false},
        {"A.PNG", TImageKind::Png, 300, 200, "", false},
        {DosFileName(Save("A.WEB", img, "WEBP")), TImageKind::WebP, 300, 200, "", false},
        {DosFileName(Put("PHOTO.GIF", ti::MngBomb())), TImageKind::None, 0, 0, "MNG", false},
        {DosFileName(Put("A.ICO", QByteArray("\0\0\1\0\1\0", 6) + QByteArray(40, 'x'))), TImageKind::Ico, 120, 120, "",
         false},
        {DosFileName(Put("A.PSD", QByteArray("8BPS\0\1", 6) + QByteArray(40, '\0'))), TImageKind::None, 0, 0, "PSD", false},
        {DosFileName(Put("A.SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>")), TImageKind::Svg, 0, 0, "", false},
        {DosFileName(Put("ZERO.PNG", zeroWide)), TImageKind::Png, 0, 200, "", true},
        {DosFileName(Put("CUT.JPG", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10))), TImageKind::Jpeg, 0, 0, "", true},
    };
    for (const auto& c : cases) {
        const TPreviewFile f = TPreviewFile::OpenHost(Host(c.name));
        ASSERT_TRUE(f.IsOpen()) << c.name;
        const TImageHeader h = ReadImageHeader(f.Fd(), f.Size(), c.name);
        EXPECT_EQ(h.Kind, c.kind) << c.name;
        EXPECT_EQ(h.Width, c.w) << c.name;
        EXPECT_EQ(h.Height, c.h) << c.name;
        EXPECT_EQ(h.Other, c.other) << c.name;
        EXPECT_EQ(h.Damaged, c.damaged) << c.name;
    }
    const TPreviewFile cmyk = TPreviewFile::OpenHost(Host("CMYK.JPG"));
    const TImageHeader h = ReadImageHeader(cmyk.Fd(), cmyk.Size(), "CMYK.JPG");
    EXPECT_TRUE(h.WholeCoefficients);
    EXPECT_EQ(h.Components, 4);
    EXPECT_GE(DecodeBytes(h, {400, 400}), int64_t(4) * 1000 * 1000 * 128);  // 4 x 1000 x 1000 blocks of 128 bytes
    EXPECT_FALSE(JpegEndsWhole(cmyk.Fd(), cmyk.Size()));
    // What is not shown says so, by name where the format is known.
    EXPECT_EQ(DecodeNow("C:\\PICS\\A.PSD", {100, 100}).Sentence.toStdString(),
              "No preview for this file: its content is in the PSD format, which is not shown");
    EXPECT_EQ(DecodeNow("C:\\PICS\\ZERO.PNG", {100, 100}).Sentence.toStdString(),
              "No preview for this file: the image data is damaged");
}

TEST_F(PreviewFiles, HeadersWhoseSidesNoProductCouldHoldAreRefusedBeforeAnyProduct) {
    // Sides beyond what a decoder can index are refused by their numbers alone (the sanitizer
    // build stops at any product that wraps); sides beyond what the format itself can hold
    // make the header damaged.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40, bmp[18] = 10, bmp[26] = 1, bmp[28] = 24;
    bmp[25] = char(0x80);  // a height of -2^31: top-down, with no positive counterpart
    const std::string large = "the picture is too large to preview (";
    const struct {
        std::string name;
        QByteArray bytes;
        std::string said;
    } cases[] = {
        {"HUGE.PGM", "P5\n4294967296 4294967296\n255\n", large + "4294967296 x 4294967296 pixels)"},
        {"LONG.PPM", "P6 1 123456789012345678901234567890\n255\n", large + "1 x 1099511627776 pixels)"},
        {"HUGE.TIF", ti::TiffHeader({{256, 4294967295u}, {257, 2147483649u}, {258, 8}, {277, 3}}),
         large + "4294967295 x 2147483649 pixels)"},
        {"WIDE.TIF", ti::TiffHeader({{256, 2147483648u}, {257, 1}, {258, 8}, {277, 1}}), large + "2147483648 x 1 pixels)"},
        // A picture of ordinary size whose tiles no product could hold.
        {"TILES.TIF", ti::TiffHeader({{256, 100}, {257, 100}, {258, 8}, {277, 3}, {322, 4294967295u}, {323, 4294967295u}}),
         large + "100 x 100 pixels)"},
        {"TALL.BMP", bmp, "the image data is damaged"},
    };
    for (const auto& c : cases) ExpectNotShown(Put(c.name, c.bytes), c.said);
    TImageHeader h;
    h.Width = h.Height = ImageMaxSide;
    h.BytesPerPixel = 16;
    EXPECT_EQ(ImagePixels(h), ImageMaxSide * ImageMaxSide);
    EXPECT_EQ(DecodeBytes(h, {400, 400}), INT64_MAX);
    h.Width = INT64_MAX;
    EXPECT_EQ(ImagePixels(h), INT64_MAX);
    EXPECT_EQ(DecodeBytes(h, {400, 400}), INT64_MAX);
    h.FixedBytes = INT64_MAX;
    h.Width = 0;
    EXPECT_EQ(DecodeBytes(h, {400, 400}), INT64_MAX);
}

TEST_F(PreviewFiles, PalettePngsKeepTheirColoursAtEveryDepthWithAndWithoutTransparency) {
    // A one-colour picture as ImageMagick writes it (a 1-bit palette of one entry), and
    // palettes of every depth filling them, in four bands; each shown fitted, interlaced or
    // not (an interlaced one the same to the last bit as the other).
    for (int depth : {1, 2, 4, 8}) {
        for (bool trns : {false, true}) {
            const int colours = 1 << std::min(depth, 2);
            std::vector<QRgb> palette;
            std::vector<unsigned char> alpha;
            for (int i = 0; i < (1 << depth); ++i) {
                palette.push_back(i == 0 ? qRgb(0x33, 0x66, 0x99) : qRgb(i * 60 % 256, 200 - i * 30 % 200, i * 90 % 256));
                alpha.push_back(i == 1 ? 0 : 255);
            }
            if (!trns) alpha.clear();
            const auto band = [&](int x, int) { return x * colours / 1000; };
            const std::string name = "P" + std::to_string(depth) + (trns ? "T" : "") + ".PNG";
            const std::string one = "ONE" + name, laced = "I" + name;
            Put(one, ti::PalettePng(1000, 1000, depth, {qRgb(0x33, 0x66, 0x99)}, [](int, int) { return 0; },
                                    trns ? std::vector<unsigned char>{255} : std::vector<unsigned char>{}));
            Put(name, ti::PalettePng(1000, 1000, depth, palette, band, alpha));
            Put(laced, ti::PalettePng(1000, 1000, depth, palette, band, alpha, true));
            for (TPixelSize box : {TPixelSize{1000, 1000}, TPixelSize{400, 400}, TPixelSize{128, 128}}) {
                const QImage flat = DecodeNow("C:\\PICS\\" + one, box).Picture;
                ASSERT_EQ(flat.width(), std::min(box.W, 1000)) << one;
                for (QPoint p : {QPoint(0, 0), QPoint(flat.width() / 2, flat.height() / 3), QPoint(flat.width() - 1, flat.height() - 1)})
                    EXPECT_EQ(flat.pixel(p), qRgb(0x33, 0x66, 0x99)) << one << " at " << box.W << ": " << p.x() << "," << p.y();
                const QImage bands = DecodeNow("C:\\PICS\\" + name, box).Picture;
                ASSERT_EQ(bands.width(), std::min(box.W, 1000)) << name;
                for (int i = 0; i < colours; ++i) {
                    const QRgb seen = bands.pixel((2 * i + 1) * bands.width() / (2 * colours), bands.height() / 2);
                    const QRgb want = palette[size_t(i)];
                    if (trns && i == 1) {
                        EXPECT_EQ(qAlpha(seen), 0) << name << " band " << i << " at " << box.W;
                    } else {
                        EXPECT_EQ(seen, want) << name << " band " << i << " at " << box.W;
                    }
                }
                EXPECT_EQ(DecodeNow("C:\\PICS\\" + laced, box).Picture, bands) << laced << " at " << box.W;
            }
        }
    }
}

// The colour of pixel (x, y) of the PNG tests' pictures: four bands across, another four in
// the lower half, among them a transparent one and a half-transparent one.
QRgb PngTestColour(int x, int y, int w, int h) {
    static const QRgb colours[] = {qRgba(0x33, 0x66, 0x99, 255), qRgba(250, 10, 10, 0),     qRgba(10, 200, 30, 128),
                                   qRgba(255, 255, 255, 255),    qRgba(0, 0, 0, 255),        qRgba(200, 120, 40, 255),
                                   qRgba(60, 60, 220, 64),       qRgba(128, 128, 128, 255)};
    return colours[x * 4 / w + (y * 2 / h) * 4];
}

TEST_F(PreviewFiles, PngsOfEveryColourTypeAndDepthAreShownWithTheirColoursInterlacedOrNot) {
    // Each form holds what it can of the test colours: grey ones their green, opaque ones no
    // alpha, one with a key colour (tRNS) that colour transparent. 16-bit samples carry a low
    // byte of 0x80, which rounds away. Interlaced, a picture must be the same to the last bit.
    struct Form {
        const char* name;
        int colour, depth;
        bool key;  // a tRNS key colour: the second band's
    } forms[] = {{"G1", 0, 1, false},  {"G2", 0, 2, false},  {"G4", 0, 4, false},  {"G8", 0, 8, false},
                 {"G16", 0, 16, false}, {"G8K", 0, 8, true},  {"GA8", 4, 8, false}, {"GA16", 4, 16, false},
                 {"RGB8", 2, 8, false}, {"RGB16", 2, 16, false}, {"RGB8K", 2, 8, true}, {"RGBA8", 6, 8, false},
                 {"RGBA16", 6, 16, false}};
    for (const Form& f : forms) {
        const bool grey = f.colour == 0 || f.colour == 4, alpha = f.colour == 4 || f.colour == 6;
        const int top = (1 << std::min(f.depth, 8)) - 1;
        // A sample as the file holds it, and as it is shown.
        auto stored = [&](int v8) -> uint64_t {
            if (f.depth == 16) return uint64_t(v8) << 8 | 0x80;
            return uint64_t((v8 * top + 127) / 255);
        };
        auto shown = [&](int v8) { return f.depth >= 8 ? v8 : int(stored(v8)) * 255 / top; };
        auto want = [&](int x, int y, int w, int h) {
            const QRgb c = PngTestColour(x, y, w, h);
            const int a = alpha ? qAlpha(c) : (f.key && c == PngTestColour(w * 3 / 8, 0, w, h)) ? 0 : 255;
            return grey ? qRgba(shown(qGreen(c)), shown(qGreen(c)), shown(qGreen(c)), a)
                        : qRgba(shown(qRed(c)), shown(qGreen(c)), shown(qBlue(c)), a);
        };
        for (QSize size : {QSize(1000, 600), QSize(5, 3), QSize(1, 1)}) {
            const int w = size.width(), h = size.height();
            auto pixel = [&](int x, int y) {
                const QRgb c = PngTestColour(x, y, w, h);
                uint64_t v = 0;
                const int bits = std::min(f.depth, 16);
                auto add = [&](int v8) { v = v << bits | stored(v8); };
                if (grey) {
                    add(qGreen(c));
                } else {
                    add(qRed(c)), add(qGreen(c)), add(qBlue(c));
                }
                if (alpha) add(qAlpha(c));
                return v;
            };
            QByteArray key;
            if (f.key) {
                const QRgb c = PngTestColour(w * 3 / 8, 0, w, h);
                auto be16 = [&](int v8) { return QByteArray(1, char(stored(v8) >> 8)) + char(stored(v8) & 0xff); };
                key = ti::Chunk("tRNS", grey ? be16(qGreen(c)) : be16(qRed(c)) + be16(qGreen(c)) + be16(qBlue(c)));
            }
            const std::string name = std::string(f.name) + "_" + std::to_string(w) + ".PNG";
            const std::string laced = "I" + name;
            Put(name, ti::PngOf(w, h, f.colour, f.depth, false, pixel, key));
            Put(laced, ti::PngOf(w, h, f.colour, f.depth, true, pixel, key));
            const TPixelSize box = w > 100 ? TPixelSize{400, 400} : TPixelSize{0, 0};
            const TPreviewResult r = DecodeNow("C:\\PICS\\" + name, box);
            ASSERT_FALSE(r.Picture.isNull()) << name << ": " << r.Sentence.toStdString();
            EXPECT_EQ(r.Pixels, (TPixelSize{w, h})) << name;
            const QImage& img = r.Picture;
            for (int band = 0; band < 8 && w > 4; ++band) {
                const int x = (2 * (band % 4) + 1) * w / 8, y = (2 * (band / 4) + 1) * h / 4;
                const QRgb seen = qUnpremultiply(img.pixel(x * img.width() / w, y * img.height() / h)), expect = want(x, y, w, h);
                EXPECT_EQ(qAlpha(seen), qAlpha(expect)) << name << " band " << band;
                if (qAlpha(expect) == 0) continue;
                // Premultiplied and back: a channel of a translucent pixel may be one off.
                const int slack = qAlpha(expect) == 255 ? 0 : 255 / qAlpha(expect) + 1;
                for (int shift : {16, 8, 0})
                    EXPECT_NEAR(int(seen >> shift & 0xff), int(expect >> shift & 0xff), slack) << name << " band " << band;
            }
            if (w == 1) EXPECT_EQ(img.pixel(0, 0), qAlpha(want(0, 0, 1, 1)) ? want(0, 0, 1, 1) : 0u) << name;
            const TPreviewResult i = DecodeNow("C:\\PICS\\" + laced, box);
            EXPECT_EQ(i.Picture, img) << laced << ": " << i.Sentence.toStdString();
            // Cells of more pixels than 32-bit sums of colours weighed by alpha could hold.
            if (w > 100)
                EXPECT_EQ(DecodeNow("C:\\PICS\\" + laced, {1, 1}).Picture, DecodeNow("C:\\PICS\\" + name, {1, 1}).Picture)
                    << laced << " in one pixel";
        }
    }
}

TEST_F(PreviewFiles, TgaFilesOfEveryTypeDepthAndOriginAreShownWithTheirColours) {
    struct Form {
        int type;
        int depth;
    } forms[] = {{1, 8}, {2, 15}, {2, 16}, {2, 24}, {2, 32}, {3, 8}, {3, 16},
                 {9, 8}, {10, 15}, {10, 16}, {10, 24}, {10, 32}, {11, 8}, {11, 16}};
    const int w = 203, h = 150;  // odd, so that runs cross the rows
    for (const Form& f : forms)
        for (bool topDown : {false, true})
            for (bool footer : {false, true}) {
                const std::string name = "T" + std::to_string(f.type) + "_" + std::to_string(f.depth) + (topDown ? "T" : "B") +
                                         (footer ? "F" : "") + ".TGA";
                const std::string line = Put(name, ti::TgaOf(w, h, f.type, f.depth, topDown, footer));
                for (TPixelSize box : {TPixelSize{1000, 1000}, TPixelSize{100, 100}}) {
                    const TPreviewResult r = DecodeNow(line, box);
                    ASSERT_FALSE(r.Picture.isNull()) << name << ": " << r.Sentence.toStdString();
                    EXPECT_EQ(r.Pixels, (TPixelSize{w, h})) << name;
                    EXPECT_EQ(r.Format.toStdString(), "TGA");
                    const QImage& img = r.Picture;
                    EXPECT_EQ(img.size(), box.W == 100 ? QSize(100, 74) : QSize(w, h)) << name;
                    for (int band = 0; band < 4; ++band)
                        for (int half = 0; half < 2; ++half) {
                            const int sx = band * w / 4 + w / 8, sy = half * h / 2 + h / 4;
                            QRgb want = ti::TgaTestColour(sx, sy, w, h);
                            if ((f.type & 7) == 3) want = qRgb(qGray(want), qGray(want), qGray(want));
                            const QRgb seen = img.pixel(sx * img.width() / w, sy * img.height() / h);
                            EXPECT_EQ(seen, want) << name << " at " << box.W << ": band " << band << ", half " << half;
                        }
                }
            }
}

TEST_F(PreviewFiles, ATgaThatFailsSaysWhatIsWrongAndOnlyADamagedOneIsCalledSo) {
    QByteArray beyond = ti::TgaOf(40, 30, 1, 8, true, false);
    beyond[18 + 24 + 5] = char(9);  // a pixel's index past the 8 entries
    QByteArray noMap = ti::TgaOf(40, 30, 2, 24, true, false);
    noMap[2] = 1;  // colour-mapped, but no map
    QByteArray huffman = ti::TgaOf(40, 30, 2, 24, true, false);
    huffman[2] = 32;
    QByteArray deep = ti::TgaOf(40, 30, 2, 24, true, false);
    deep[2] = 3;  // grey of 24 bits
    const QByteArray whole = ti::TgaOf(40, 30, 10, 24, false, false);
    const std::string damaged = "the image data is damaged (";
    const struct {
        std::string name;
        QByteArray bytes;
        std::string said;
    } cases[] = {
        {"BEYOND.TGA", beyond, damaged + "a colour index beyond its colour map)"},
        {"NOMAP.TGA", noMap, damaged + "a colour-mapped picture without a colour map)"},
        {"DEEP.TGA", deep, damaged + "grey pixels of 24 bits)"},
        {"HALF.TGA", whole.left(whole.size() / 2), "the file is damaged: it ends before the image does"},
        {"HUFFMAN.TGA", huffman, "its content is a Huffman-compressed TGA, which is not shown"},
    };
    for (const auto& c : cases) ExpectNotShown(Put(c.name, c.bytes), c.said);
}

TEST_F(PreviewFiles, CameraSizesAreShownAndAJpegOfEndlessScansIsRefusedUnread) {
    // 48 megapixels stored progressively at 4:2:0, as phones write them.
    {
        QImage big(8000, 6000, QImage::Format_RGB32);
        big.fill(qRgb(40, 120, 200));
        QImageWriter w(QString::fromStdString(Host("PHONE.JPG")), "jpeg");
        w.setProgressiveScanWrite(true);
        w.setSubType("4:2:0");
        ASSERT_TRUE(w.write(big));
    }
    const TPreviewResult phone = DecodeNow("C:\\PICS\\PHONE.JPG", {800, 800});
    ASSERT_FALSE(phone.Picture.isNull()) << phone.Sentence.toStdString();
    EXPECT_EQ(phone.Pixels, (TPixelSize{8000, 6000}));
    EXPECT_EQ(phone.Picture.size(), QSize(800, 600));
    const QRgb c = phone.Picture.pixel(400, 300);
    EXPECT_LE(std::abs(qRed(c) - 40) + std::abs(qGreen(c) - 120) + std::abs(qBlue(c) - 200), 12);

    // A small progressive JPEG whose last scan is repeated: a few hundred bytes a scan, each
    // one a pass over every coefficient.
    QImageWriter prog(QString::fromStdString(Host("PROG.JPG")), "jpeg");
    prog.setProgressiveScanWrite(true);
    ASSERT_TRUE(prog.write(ti::Pattern(64, 48)));
    const QByteArray jpeg = ti::ReadBytes(Host("PROG.JPG"));
    const qsizetype last = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const QByteArray scan = jpeg.mid(last, jpeg.size() - 2 - last);
    Put("MANY.JPG", jpeg.left(last) + scan.repeated(JpegMaxScans + 5) + jpeg.right(2));
    Put("ENOUGH.JPG", jpeg.left(last) + scan.repeated(JpegMaxScans - 20) + jpeg.right(2));
    EXPECT_EQ(DecodeNow("C:\\PICS\\MANY.JPG", {400, 400}).Sentence.toStdString(),
              "No preview for this file: too many scans to preview (more than " + std::to_string(JpegMaxScans) + ")");
    EXPECT_FALSE(DecodeNow("C:\\PICS\\PROG.JPG", {400, 400}).Picture.isNull());
    EXPECT_FALSE(DecodeNow("C:\\PICS\\ENOUGH.JPG", {400, 400}).Picture.isNull());
}

// A TIFF of TgaTestColour written by libtiff: in strips of `rows` rows or tiles of 256 x 256,
// LZW or none, RGB or RGBA (alpha 255), stored bottom up where `bottomUp`.
void WriteTiff(const std::string& path, int w, int h, bool tiled, int rows, bool lzw, bool alpha, bool bottomUp = false) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const int spp = alpha ? 4 : 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ORIENTATION, bottomUp ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    auto sample = [&](int x, int y, std::vector<unsigned char>& out, size_t at) {
        const QRgb c = ti::TgaTestColour(x, bottomUp ? h - 1 - y : y, w, h);
        out[at] = static_cast<unsigned char>(qRed(c));
        out[at + 1] = static_cast<unsigned char>(qGreen(c));
        out[at + 2] = static_cast<unsigned char>(qBlue(c));
        if (alpha) out[at + 3] = 255;
    };
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 256);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 256);
        std::vector<unsigned char> tile(size_t(256) * 256 * spp);
        for (int ty = 0; ty < h; ty += 256)
            for (int tx = 0; tx < w; tx += 256) {
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                        sample(std::min(tx + x, w - 1), std::min(ty + y, h - 1), tile, (size_t(y) * 256 + x) * spp);
                ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
        std::vector<unsigned char> line(size_t(w) * spp);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) sample(x, y, line, size_t(x) * spp);
            ASSERT_EQ(TIFFWriteScanline(t, line.data(), y, 0), 1);
        }
    }
    TIFFClose(t);
}

TEST_F(PreviewFiles, TiffsOfEveryLayoutAreShownInBandsWithTheirColours) {
    const struct {
        const char* name;
        int w, h;
        bool tiled;
        int rows;
        bool lzw, alpha, bottomUp;
    } cases[] = {
        {"SCAN.TIF", 4000, 3000, false, 16, true, false, false},      // 12 MP LZW, a scanner's
        {"ONESTRIP.TIF", 1200, 900, false, 900, false, false, false}, // the whole picture in one strip
        {"TILED.TIF", 1000, 700, true, 0, true, true, false},
        {"BOTTOM.TIF", 640, 480, false, 8, false, false, true},
    };
    for (const auto& c : cases) {
        WriteTiff(Host(c.name), c.w, c.h, c.tiled, c.rows, c.lzw, c.alpha, c.bottomUp);
        for (TPixelSize box : {TPixelSize{400, 400}, TPixelSize{128, 128}}) {
            const TPreviewResult r = DecodeNow(std::string("C:\\PICS\\") + c.name, box);
            ASSERT_FALSE(r.Picture.isNull()) << c.name << ": " << r.Sentence.toStdString();
            EXPECT_EQ(r.Pixels, (TPixelSize{c.w, c.h})) << c.name;
            const TPixelSize fit = FitInBox({c.w, c.h}, box);
            ASSERT_EQ(r.Picture.size(), QSize(fit.W, fit.H)) << c.name;
            for (int band = 0; band < 4; ++band)
                for (int half = 0; half < 2; ++half) {
                    const int sx = band * c.w / 4 + c.w / 8, sy = half * c.h / 2 + c.h / 4;
                    EXPECT_EQ(r.Picture.pixel(sx * fit.W / c.w, sy * fit.H / c.h), ti::TgaTestColour(sx, sy, c.w, c.h))
                        << c.name << " at " << box.W << ": band " << band << ", half " << half;
                }
        }
    }
    // A band at a time: the 12 MP picture's decode holds a small part of what the picture
    // itself would take (48 MB in RGBA).
    const TPreviewFile f = TPreviewFile::OpenHost(Host("SCAN.TIF"));
    EXPECT_LT(DecodeBytes(ReadImageHeader(f.Fd(), f.Size(), "SCAN.TIF"), {400, 400}), int64_t(8) << 20);
    // Cut short (its directory, at the end, with it); a compression libtiff does not have.
    const QByteArray scan = ti::ReadBytes(Host("SCAN.TIF"));
    const QByteArray strip = ti::ReadBytes(Host("ONESTRIP.TIF"));
    QByteArray squeezed = strip;
    auto u32 = [](const QByteArray& b, qsizetype at) {
        uint32_t v;
        std::memcpy(&v, b.constData() + at, 4);
        return v;
    };
    const uint32_t ifd = u32(strip, 4);
    const uint32_t entries = u32(strip, ifd) & 0xffff;
    for (uint32_t i = 0; i < entries; ++i) {
        const qsizetype e = ifd + 2 + 12 * i;
        const uint32_t tag = u32(strip, e) & 0xffff, unknownMethod = 60000;
        if (tag == 259) std::memcpy(squeezed.data() + e + 8, &unknownMethod, 2);  // Compression
    }
    EXPECT_EQ(DecodeNow(Put("CUT.TIF", scan.left(scan.size() / 2)), {400, 400}).Sentence.toStdString(),
              "No preview for this file: the file is damaged: it ends before the image does");
    const std::string unknown = DecodeNow(Put("UNKNOWN.TIF", squeezed), {400, 400}).Sentence.toStdString();
    QByteArray garbled = scan;
    for (qsizetype i = 20000; i < 60000; ++i) garbled[i] = char(0xFF);
    const std::string broken = DecodeNow(Put("BROKEN.TIF", garbled), {400, 400}).Sentence.toStdString();
    EXPECT_TRUE(broken.starts_with("No preview for this file: the image data is damaged (")) << "[" << broken << "]";
    EXPECT_TRUE(unknown.starts_with("No preview for this file: its content is a TIFF of a kind that is not read here (")) << "[" << unknown << "]";
}

// A Netpbm picture of TgaTestColour (grey for PGM, black where a PBM's colour is dark) in
// form P1..P6, `maxval` for the grey and colour forms.
QByteArray Pnm(int kind, int w, int h, int maxval) {
    QByteArray b = "P" + QByteArray::number(kind) + "\n# made by the test\n" + QByteArray::number(w) + " " +
                   QByteArray::number(h) + "\n";
    if (kind != 1 && kind != 4) b += QByteArray::number(maxval) + "\n";
    for (int y = 0; y < h; ++y) {
        QByteArray bits(static_cast<qsizetype>((w + 7) / 8), '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb c = ti::TgaTestColour(x, y, w, h);
            const int g = qGray(c);
            const bool dark = g < 128;
            auto sample = [&](int v) {
                const int s = v * maxval / 255;
                if (kind <= 3) b += QByteArray::number(s) + (x % 8 == 7 ? "\n" : " ");
                else if (maxval > 255) b += QByteArray(1, char(s >> 8)) + char(s & 0xff);
                else b += char(s);
            };
            if (kind == 1) b += dark ? "1" : "0";
            if (kind == 4 && dark) bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
            if (kind == 2 || kind == 5) sample(g);
            if (kind == 3 || kind == 6) sample(qRed(c)), sample(qGreen(c)), sample(qBlue(c));
        }
        if (kind == 4) b += bits;
        if (kind <= 3) b += "\n";
    }
    return b;
}

TEST_F(PreviewFiles, NetpbmPicturesOfEveryFormAreShownRowByRowWithTheirColours) {
    const struct {
        int kind, w, h, maxval;
    } cases[] = {{1, 90, 60, 1},       {2, 90, 60, 255},  {3, 90, 60, 255},  {4, 93, 60, 1},
                 {5, 90, 60, 255},     {5, 90, 60, 65535}, {6, 90, 60, 255}, {6, 90, 60, 1023},
                 {5, 6000, 4000, 255}};  // a camera's size
    for (const auto& c : cases) {
        const std::string name = "P" + std::to_string(c.kind) + "_" + std::to_string(c.maxval) + "_" + std::to_string(c.w) + ".PNM";
        const TPreviewResult r = DecodeNow(Put(name, Pnm(c.kind, c.w, c.h, c.maxval)), {60, 60});
        ASSERT_FALSE(r.Picture.isNull()) << name << ": " << r.Sentence.toStdString();
        EXPECT_EQ(r.Pixels, (TPixelSize{c.w, c.h})) << name;
        const QSize size = r.Picture.size();
        for (int band = 0; band < 4; ++band)
            for (int half = 0; half < 2; ++half) {
                const int sx = band * c.w / 4 + c.w / 8, sy = half * c.h / 2 + c.h / 4;
                const QRgb colour = ti::TgaTestColour(sx, sy, c.w, c.h);
                const int g = qGray(colour), k = g < 128 ? 0 : 255;
                const QRgb want = c.kind == 1 || c.kind == 4 ? qRgb(k, k, k)
                                  : c.kind == 2 || c.kind == 5 ? qRgb(g, g, g)
                                                               : colour;
                const QRgb seen = r.Picture.pixel(sx * size.width() / c.w, sy * size.height() / c.h);
                EXPECT_LE(std::abs(qRed(seen) - qRed(want)) + std::abs(qGreen(seen) - qGreen(want)) +
                              std::abs(qBlue(seen) - qBlue(want)),
                          3)
                    << name << ": band " << band << ", half " << half;
            }
    }
    const TPreviewFile f = TPreviewFile::OpenHost(Host("P5_255_6000.PNM"));
    EXPECT_LT(DecodeBytes(ReadImageHeader(f.Fd(), f.Size(), "P5_255_6000.PNM"), {400, 400}), int64_t(8) << 20);
    const std::string damaged = "No preview for this file: the image data is damaged (";
    EXPECT_EQ(DecodeNow(Put("OVER.PGM", "P2 2 1 10 5 11\n"), {60, 60}).Sentence.toStdString(),
              damaged + "a sample above the maximum value)");
    EXPECT_EQ(DecodeNow(Put("DEEP.PGM", "P5 2 1 70000\n"), {60, 60}).Sentence.toStdString(),
              damaged + "a maximum value of 70000)");
    EXPECT_EQ(DecodeNow(Put("SHORT.PPM", "P6 20 20 255\nabc"), {60, 60}).Sentence.toStdString(),
              "No preview for this file: the file is damaged: it ends before the image does");
}

// The eight bands of TgaTestColour are where they belong in `img`, a fitted picture of w x h.
void ExpectTestColours(const QImage& img, int w, int h, const std::string& name) {
    ASSERT_FALSE(img.isNull()) << name;
    for (int band = 0; band < 4; ++band)
        for (int half = 0; half < 2; ++half) {
            const int sx = band * w / 4 + w / 8, sy = half * h / 2 + h / 4;
            EXPECT_EQ(img.pixel(sx * img.width() / w, sy * img.height() / h), ti::TgaTestColour(sx, sy, w, h))
                << name << " (" << img.width() << " wide): band " << band << ", half " << half;
        }
}

TEST_F(PreviewFiles, BmpFilesOfEveryDepthAndCodingAreShownRowByRowWithTheirColours) {
    const int w = 203, h = 150;
    const struct {
        std::string name;
        QByteArray bytes;
    } cases[] = {
        {"B4.BMP", ti::BmpOf(w, h, 4)},           {"B8.BMP", ti::BmpOf(w, h, 8)},
        {"B16.BMP", ti::BmpOf(w, h, 16)},         {"B24.BMP", ti::BmpOf(w, h, 24)},
        {"B32.BMP", ti::BmpOf(w, h, 32)},         {"RLE8.BMP", ti::BmpOf(w, h, 8, true)},
        {"RLE4.BMP", ti::BmpOf(w, h, 4, true)},   {"TOP.BMP", ti::BmpOf(w, h, 24, false, true)},
        {"OS2.BMP", ti::BmpOf(w, h, 8, false, false, true)},
    };
    for (const auto& c : cases) {
        const std::string line = Put(c.name, c.bytes);
        for (TPixelSize box : {TPixelSize{1000, 1000}, TPixelSize{100, 100}}) {
            const TPreviewResult r = DecodeNow(line, box);
            EXPECT_EQ(r.Format.toStdString(), "BMP") << c.name;
            EXPECT_EQ(r.Pixels, (TPixelSize{w, h})) << c.name << ": " << r.Sentence.toStdString();
            ExpectTestColours(r.Picture, w, h, c.name);
        }
    }
    // A camera's size, a row at a time; a cut file says so.
    const QByteArray big = ti::BmpOf(5472, 3648, 24);
    const std::string line = Put("BIG.BMP", big);
    const TPreviewFile f = TPreviewFile::OpenHost(Host("BIG.BMP"));
    EXPECT_LT(DecodeBytes(ReadImageHeader(f.Fd(), f.Size(), "BIG.BMP"), {400, 400}), int64_t(8) << 20);
    ExpectTestColours(DecodeNow(line, {400, 400}).Picture, 5472, 3648, "BIG.BMP");
    EXPECT_EQ(DecodeNow(Put("CUT.BMP", big.left(big.size() / 2)), {400, 400}).Sentence.toStdString(),
              "No preview for this file: the file is damaged: it ends before the image does");
}

TEST_F(PreviewFiles, AGifIsShownRowByRowWhateverItsSizeInterlacedOrNot) {
    // The LZW codes come out top down, or in the four passes of an interlaced frame: the
    // decode holds a row beside the fitted picture, or the sums of the fitted picture.
    const int w = 3000, h = 2000;
    // Eight bands across, a different eight in each third down, so that a row out of place shows.
    const auto index = [w](int64_t i) { return int((i % w) * 8 / w + 8 * ((i / w) * 3 / h)); };
    for (bool interlaced : {false, true}) {
        const std::string name = interlaced ? "LACED.GIF" : "WIDE.GIF";
        const std::string line = Put(name, ti::Gif(w, h, index, -1, interlaced));
        const TPreviewFile f = TPreviewFile::OpenHost(Host(name));
        EXPECT_LT(DecodeBytes(ReadImageHeader(f.Fd(), f.Size(), name), {400, 400}), int64_t(8) << 20) << name;
        const TPreviewResult r = DecodeNow(line, {400, 400});
        ASSERT_EQ(r.Picture.size(), QSize(400, 267)) << name << ": " << r.Sentence.toStdString();
        EXPECT_EQ(r.Pixels, (TPixelSize{w, h}));
        // Index i of the generator's table is (i, 255 - i, 7i).
        for (int third = 0; third < 3; ++third)
            for (int band = 0; band < 8; ++band) {
                const int i = band + 8 * third;
                EXPECT_EQ(r.Picture.pixel(band * 50 + 25, third * 89 + 44), qRgb(i, 255 - i, i * 7)) << name << " " << i;
            }
        if (interlaced) EXPECT_EQ(r.Picture, DecodeNow("C:\\PICS\\WIDE.GIF", {400, 400}).Picture);
    }
    // Small interlaced frames, whose later passes have few rows or none, at their own size.
    for (int fh : {1, 2, 3, 5, 9}) {
        const auto rows = [](int64_t i) { return int(i / 4 * 10); };
        const std::string line = Put("SMALL" + std::to_string(fh) + ".GIF", ti::Gif(4, fh, rows, -1, true));
        const QImage img = DecodeNow(line, {0, 0}).Picture;
        ASSERT_EQ(img.size(), QSize(4, fh));
        for (int y = 0; y < fh; ++y) EXPECT_EQ(img.pixel(3, y), qRgb(y * 10, 255 - y * 10, y * 70 & 255)) << fh << " row " << y;
    }
}

TEST_F(PreviewFiles, WebpLossyAndLosslessWithAlphaIsFittedWhileDecodingWithItsColours) {
    // libwebp fits the picture while decoding: the decode holds the fitted picture, not the
    // whole one. Lossy colours come within a few steps; the lossless ones as they are.
    QImage pattern(1000, 600, QImage::Format_ARGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x) pattern.setPixel(x, y, PngTestColour(x, y, 1000, 600));
    const struct {
        std::string name;
        bool lossless, alpha;
        int slack;
    } cases[] = {{"LOSSY.WEBP", false, false, 8}, {"LOSSYA.WEBP", false, true, 8}, {"LOSSLESS.WEBP", true, true, 2}};
    for (const auto& c : cases) {
        const QImage img = c.alpha ? pattern : pattern.convertToFormat(QImage::Format_RGB32);
        const std::string line = Put(c.name, ti::WebpOf(img, c.lossless));
        const TPreviewResult r = DecodeNow(line, {400, 400});
        ASSERT_EQ(r.Picture.size(), QSize(400, 240)) << c.name << ": " << r.Sentence.toStdString();
        EXPECT_EQ(r.Pixels, (TPixelSize{1000, 600}));
        EXPECT_EQ(r.Format.toStdString(), "WEBP");
        EXPECT_EQ(r.Picture.hasAlphaChannel(), c.alpha) << c.name;
        for (int band = 0; band < 8; ++band) {
            const int x = (2 * (band % 4) + 1) * 125, y = (2 * (band / 4) + 1) * 150;
            const QRgb seen = qUnpremultiply(r.Picture.pixel(x * 2 / 5, y * 2 / 5)), want = img.pixel(x, y);
            EXPECT_NEAR(qAlpha(seen), qAlpha(want), c.lossless ? 0 : 2) << c.name << " band " << band;
            if (qAlpha(want) == 0) continue;
            const int slack = c.slack + 255 / qAlpha(want);
            for (int shift : {16, 8, 0}) EXPECT_NEAR(int(seen >> shift & 0xff), int(want >> shift & 0xff), slack) << c.name << " band " << band;
        }
    }
    // Colours are weighed by their alpha: a transparent red half adds nothing to the blue
    // beside it.
    QImage halves(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) halves.setPixel(x, y, x < 32 ? qRgba(0, 0, 255, 255) : qRgba(255, 0, 0, 0));
    const QImage one = DecodeNow(Put("HALVES.WEBP", ti::WebpOf(halves, true)), {1, 1}).Picture;
    ASSERT_EQ(one.size(), QSize(1, 1));
    const QRgb mixed = qUnpremultiply(one.pixel(0, 0));
    EXPECT_NEAR(qAlpha(mixed), 128, 2);
    EXPECT_LE(qRed(mixed), 4);
    EXPECT_GE(qBlue(mixed), 250);
}

TEST_F(PreviewFiles, PcxAndIffPicturesOfTheDosEraAreShownWithTheirColours) {
    const int w = 203, h = 150;
    std::vector<QRgb> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(ti::TgaTestColour(i % 4 * w / 4 + w / 8, i < 4 ? 0 : h - 1, w, h));
    const auto index = [&](int x, int y) { return uint32_t(ti::TgaTestIndex(x, y, w, h)); };
    const auto rgb = [&](int x, int y) {
        const QRgb c = ti::TgaTestColour(x, y, w, h);
        return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16;
    };
    const struct {
        std::string name;
        QByteArray bytes;
        const char* format;
    } cases[] = {
        {"PAL.PCX", ti::PcxOf(w, h, 8, 1, true), "PCX"},      {"RAW.PCX", ti::PcxOf(w, h, 8, 1, false), "PCX"},
        {"EGA.PCX", ti::PcxOf(w, h, 1, 4, true), "PCX"},      {"TRUE.PCX", ti::PcxOf(w, h, 8, 3, true), "PCX"},
        {"FOUR.LBM", ti::IffOf(w, h, 4, true, false, 0, eight, index), "ILBM"},
        {"EIGHT.IFF", ti::IffOf(w, h, 8, false, false, 0, eight, index), "ILBM"},
        {"DEEP.IFF", ti::IffOf(w, h, 24, true, false, 0, {}, rgb), "ILBM"},
        {"CHUNKY.LBM", ti::IffOf(w, h, 8, true, true, 0, eight, index), "ILBM"},
    };
    for (const auto& c : cases) {
        const std::string line = Put(c.name, c.bytes);
        for (TPixelSize box : {TPixelSize{1000, 1000}, TPixelSize{100, 100}}) {
            const TPreviewResult r = DecodeNow(line, box);
            EXPECT_EQ(r.Format.toStdString(), c.format) << c.name;
            EXPECT_EQ(r.Pixels, (TPixelSize{w, h})) << c.name << ": " << r.Sentence.toStdString();
            ExpectTestColours(r.Picture, w, h, c.name);
        }
    }
    // Extra Half Brite: values 32 to 63 are the first 32 colours at half; HAM6 holds the
    // colour along the row and modifies one channel a pixel.
    std::vector<QRgb> ehbMap(32, qRgb(0, 0, 0));
    ehbMap[1] = qRgb(200, 100, 50);
    const QImage ehb = DecodeNow(Put("EHB.IFF", ti::IffOf(2, 1, 6, true, false, 0x80, ehbMap, [](int x, int) {
                                             return x == 0 ? 1u : 33u;
                                         })),
                                     {0, 0})
                           .Picture;
    ASSERT_EQ(ehb.size(), QSize(2, 1));
    EXPECT_EQ(ehb.pixel(0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(ehb.pixel(1, 0), qRgb(100, 50, 25));
    std::vector<QRgb> hamMap(16, qRgb(0, 0, 0));
    hamMap[1] = qRgb(255, 0, 0);
    const uint32_t hamRow[] = {0x01, 0x10 | 15, 0x30 | 8, 0x20 | 0};  // red, + blue 15, + green 8, red 0
    const QImage ham = DecodeNow(Put("HAM.IFF", ti::IffOf(4, 1, 6, false, false, 0x800, hamMap, [&](int x, int) {
                                             return hamRow[x];
                                         })),
                                     {0, 0})
                           .Picture;
    ASSERT_EQ(ham.size(), QSize(4, 1));
    EXPECT_EQ(ham.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(ham.pixel(1, 0), qRgb(255, 0, 255));
    EXPECT_EQ(ham.pixel(2, 0), qRgb(255, 136, 255));
    EXPECT_EQ(ham.pixel(3, 0), qRgb(0, 136, 255));
    // What fails says why; the other packed formats keep their sentence.
    const QByteArray pcx = ti::PcxOf(w, h, 8, 1, true);
    EXPECT_EQ(DecodeNow(Put("HALF.PCX", pcx.left(pcx.size() / 3)), {100, 100}).Sentence.toStdString(),
              "No preview for this file: the file is damaged: it ends before the image does");
    QByteArray noBody = ti::IffOf(w, h, 4, true, false, 0, eight, index);
    noBody.replace(noBody.indexOf("BODY"), 4, "XXXX");
    EXPECT_EQ(DecodeNow(Put("NOBODY.LBM", noBody), {100, 100}).Sentence.toStdString(),
              "No preview for this file: the image data is damaged (no picture data (BODY))");
}

// x265, which libheif's encoder runs to make the test's HEIC, keeps a block of its own to the
// end of the process: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

TEST_F(PreviewFiles, TodaysFormatsAreShownThroughTheirLibraries) {
    const int w = 320, h = 240;
    ASSERT_TRUE(ti::WriteDng(Host("CAMERA.DNG"), w, h));
    ti::WriteBytes(Host("DRAWING.SVG"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                                        "<rect width=\"20\" height=\"30\" fill=\"#ff0000\"/>"
                                        "<rect x=\"20\" width=\"20\" height=\"30\" fill=\"#0000ff\"/></svg>");
    const struct {
        std::string name;
        QByteArray bytes;
        const char* format;
        int tolerance;  // lossy formats come back near their colours
    } cases[] = {
        {"PHONE.HEIC", ti::HeicOf(w, h), "HEIF", 40},
        {"WEB.AVIF", ti::AvifOf(w, h), "AVIF", 40},
        {"NEW.JXL", ti::JxlOf(w, h), "JPEG XL", 0},
        {"CAMERA.DNG", ti::ReadBytes(Host("CAMERA.DNG")), "RAW", 0},
    };
    for (const auto& c : cases) {
        if (c.bytes.isEmpty()) {
            ADD_FAILURE() << c.name << ": this machine's library wrote nothing";
            continue;
        }
        const std::string line = Put(c.name, c.bytes);
        for (TPixelSize box : {TPixelSize{1000, 1000}, TPixelSize{128, 128}}) {
            const TPreviewResult r = DecodeNow(line, box);
            ASSERT_FALSE(r.Picture.isNull()) << c.name << ": " << r.Sentence.toStdString();
            EXPECT_EQ(r.Format.toStdString(), c.format) << c.name;
            EXPECT_EQ(r.Pixels, (TPixelSize{w, h})) << c.name;
            const TPixelSize fit = FitInBox({w, h}, box);
            EXPECT_EQ(r.Picture.size(), QSize(fit.W, fit.H)) << c.name;
            for (int band = 0; band < 4; ++band)
                for (int half = 0; half < 2; ++half) {
                    const int sx = band * w / 4 + w / 8, sy = half * h / 2 + h / 4;
                    const QRgb want = ti::TgaTestColour(sx, sy, w, h);
                    const QRgb seen = r.Picture.pixel(sx * r.Picture.width() / w, sy * r.Picture.height() / h);
                    EXPECT_LE(std::abs(qRed(seen) - qRed(want)) + std::abs(qGreen(seen) - qGreen(want)) +
                                  std::abs(qBlue(seen) - qBlue(want)),
                              c.tolerance)
                        << c.name << " at " << box.W << ": band " << band << ", half " << half;
                }
        }
    }
    // A drawing is drawn at the box's size, its own size told.
    const TPreviewResult svg = DecodeNow("C:\\PICS\\DRAWING.SVG", {400, 400});
    ASSERT_FALSE(svg.Picture.isNull()) << svg.Sentence.toStdString();
    EXPECT_EQ(svg.Format.toStdString(), "SVG");
    EXPECT_EQ(svg.Pixels, (TPixelSize{40, 30}));
    EXPECT_EQ(svg.Picture.size(), QSize(400, 300));
    EXPECT_EQ(svg.Picture.pixel(100, 150), qRgb(255, 0, 0));
    EXPECT_EQ(svg.Picture.pixel(300, 150), qRgb(0, 0, 255));
    // Cut short, each says so or that it is damaged; none is shown.
    for (const auto& c : cases) {
        if (c.bytes.isEmpty()) continue;
        const TPreviewResult r = DecodeNow(Put("CUT_" + c.name, c.bytes.left(c.bytes.size() / 3)), {400, 400});
        EXPECT_TRUE(r.Picture.isNull()) << c.name;
        // libraw cannot tell a cut raw file from one of a camera it does not know.
        const char* said = std::string(c.format) == "RAW" ? "No preview for this file: its content is a raw file"
                                                          : "No preview for this file: the ";
        EXPECT_TRUE(r.Sentence.startsWith(said)) << c.name << ": " << r.Sentence.toStdString();
    }
}

// The HEIC's planes are turned into colours by the decode itself: they must come out as
// libheif's own conversion makes them (its matrix and range), at an odd size (chroma of half a
// pixel at the edges) and in a grey picture.
TEST_F(PreviewFiles, HeicColoursComeOutAsLibheifConvertsThem) {
    const struct {
        int w, h;
        bool grey;
    } cases[] = {{321, 241, false}, {64, 48, true}, {1201, 901, false}};  // the last decoded on several threads
    for (const auto& c : cases) {
        std::vector<uint8_t> rgb = ti::TestRgb(c.w, c.h);
        if (c.grey)
            for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = rgb[i + 2] = rgb[i];
        const QByteArray heic = ti::HeicOf(rgb, c.w, c.h);
        ASSERT_FALSE(heic.isEmpty()) << "this machine's libheif wrote nothing";
        const TPreviewResult r = DecodeNow(Put("COLOURS.HEIC", heic), {2000, 2000});
        ASSERT_EQ(r.Picture.size(), QSize(c.w, c.h)) << r.Sentence.toStdString();
        heif_context* ctx = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* img = nullptr;
        ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, heic.data(), size_t(heic.size()), nullptr).code, heif_error_Ok);
        ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &handle).code, heif_error_Ok);
        ASSERT_EQ(heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code, heif_error_Ok);
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        // libheif smooths the half-size colour planes where a thumbnail takes the nearest
        // sample: they may differ along the pattern's edges only.
        int worst = 0, off = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint8_t* p = plane + size_t(stride) * y + size_t(x) * 3;
                const QRgb seen = r.Picture.pixel(x, y);
                const int d = std::max({std::abs(qRed(seen) - p[0]), std::abs(qGreen(seen) - p[1]), std::abs(qBlue(seen) - p[2])});
                worst = std::max(worst, d);
                off += d > 2;
            }
        EXPECT_LE(off, c.grey ? 0 : c.h * 5) << c.w << " x " << c.h;
        EXPECT_LE(worst, c.grey ? 2 : 40) << c.w << " x " << c.h;
        heif_image_release(img);
        heif_image_handle_release(handle);
        heif_context_free(ctx);
    }
}

// A raw file carries previews of several sizes beside its raw data: the smallest one that
// covers the box is decoded (each preview has a colour of its own, which tells which), the
// largest where none covers it, the raw data never; the picture's size is the largest's.
TEST_F(PreviewFiles, RawFilesShowTheSmallestPreviewThatCoversTheBox) {
    using P = ti::TRawPicture;
    const QRgb red = qRgb(200, 0, 0), green = qRgb(0, 200, 0), blue = qRgb(0, 0, 200), yellow = qRgb(200, 200, 0);
    const struct {
        std::string name;
        QByteArray bytes;
        TPixelSize pixels;
        TPixelSize box;
        QSize shown;
        QRgb colour;
    } cases[] = {
        // A NEF: a small RGB thumbnail in IFD0, the full-size JPEG and the raw in its SubIFDs.
        {"CAMERA.NEF", ti::RawTiffOf({{P::Rgb, 160, 120, red}}, {{P::JpegAt, 1600, 1200, green}, {P::Cfa, 1600, 1200}}, "NIKON"),
         {1600, 1200}, {128, 128}, {128, 96}, red},
        {"CAMERA.NEF", {}, {1600, 1200}, {400, 400}, {400, 300}, green},
        // A DNG: the raw in a SubIFD before its JPEG preview.
        {"CAMERA.DNG", ti::RawTiffOf({{P::Rgb, 256, 192, blue}}, {{P::Cfa, 64, 48}, {P::JpegStrip, 1024, 768, yellow}}),
         {1024, 768}, {128, 128}, {128, 96}, blue},
        {"CAMERA.DNG", {}, {1024, 768}, {1000, 1000}, {1000, 750}, yellow},
        // A CR2: the JPEG first, a thumbnail in IFD1, the raw data (lossless JPEG, larger than
        // any preview) last.
        {"CAMERA.CR2", ti::RawTiffOf({{P::JpegStrip, 600, 400, yellow}, {P::JpegAt, 160, 120, green}, {P::LosslessJpeg, 3000, 2000}}, {}, "Canon"),
         {600, 400}, {1000, 1000}, {600, 400}, yellow},
        {"CAMERA.CR2", {}, {600, 400}, {100, 100}, {100, 67}, yellow},
        // No preview covers the box: the largest is shown at its own size.
        {"SMALL.DNG", ti::RawTiffOf({{P::Rgb, 160, 120, blue}}, {{P::Cfa, 1600, 1200}}), {160, 120}, {1000, 1000}, {160, 120}, blue},
    };
    for (const auto& c : cases) {
        const std::string line = c.bytes.isEmpty() ? "C:\\PICS\\" + c.name : Put(c.name, c.bytes);
        const TPreviewResult r = DecodeNow(line, c.box);
        ASSERT_FALSE(r.Picture.isNull()) << c.name << ": " << r.Sentence.toStdString();
        EXPECT_EQ(r.Pixels, c.pixels) << c.name;
        EXPECT_EQ(r.Picture.size(), c.shown) << c.name << " in " << c.box.W;
        const QRgb seen = r.Picture.pixel(r.Picture.width() / 2, r.Picture.height() / 2);
        EXPECT_LE(std::abs(qRed(seen) - qRed(c.colour)) + std::abs(qGreen(seen) - qGreen(c.colour)) +
                      std::abs(qBlue(seen) - qBlue(c.colour)),
                  12)
            << c.name << " in " << c.box.W << ": " << std::hex << seen;
    }
}

TEST_F(PreviewFiles, ATurnedPhotoIsShownTheWayItIsMeantToBeSeen) {
    QImageWriter writer(QString::fromStdString(Host("TURNED.JPG")), "jpeg");
    if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
        GTEST_SKIP() << "this Qt writes no orientation into a JPEG";
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(ti::Pattern(200, 100)));
    const TPreviewResult r = DecodeNow("C:\\PICS\\TURNED.JPG", {50, 50});
    EXPECT_EQ(r.Pixels, (TPixelSize{100, 200}));
    EXPECT_EQ(r.Picture.size(), QSize(25, 50));
}

TEST_F(PreviewFiles, FilesWithoutAPictureGiveOneSentenceWhy) {
    QByteArray jpeg;
    {
        ti::Save(Host("whole.jpg"), ti::Pattern(640, 480), "JPEG");
        jpeg = ti::ReadBytes(Host("whole.jpg"));
    }
    const QByteArray gif = ti::Gif(640, 480);
    ti::Save(Host("whole.bmp"), ti::Pattern(640, 480), "BMP");
    const QByteArray bmp = ti::ReadBytes(Host("whole.bmp"));
    // The PNG decoder is given the file without its texts: cut short is still said.
    const QByteArray png = ti::PngTextBomb(2);
    const QByteArray lacedPng = ti::PngOf(640, 480, 2, 8, true, [](int x, int y) { return uint64_t(x * 7 + y); });
    QByteArray crcPng = lacedPng;  // the image data's check sum broken
    const qsizetype idat = crcPng.indexOf("IDAT");
    const qsizetype crcAt = idat + 4 + qsizetype(qFromBigEndian<quint32>(crcPng.constData() + idat - 4));
    crcPng[crcAt] = char(crcPng[crcAt] ^ 0x10);
    // 8000 x 8000 interlaced announced, the data of a few rows carried.
    const QByteArray shortPng = QByteArray("\x89PNG\r\n\x1A\n", 8) +
                                ti::Chunk("IHDR", ti::Be32(8000) + ti::Be32(8000) + QByteArray("\x08\x06\x00\x00\x01", 5)) +
                                ti::Chunk("IDAT", qCompress(QByteArray(4000, '\0'), 9).mid(4)) + ti::Chunk("IEND", {});
    const QByteArray lacedGif = ti::Gif(640, 480, [](int64_t i) { return int(i % 7); }, -1, true);
    const QByteArray webp = ti::WebpOf(ti::Pattern(640, 480), false);
    QByteArray brokenWebp = ti::WebpOf(ti::Pattern(640, 480), true);  // lossless, its middle overwritten
    brokenWebp.replace(brokenWebp.size() / 3, brokenWebp.size() / 3, QByteArray(brokenWebp.size() / 3, '\xff'));
    QByteArray damagedJpeg = jpeg.left(200);
    damagedJpeg.append(QByteArray(4000, '\x55'));
    // A PCX header and body: a format no plugin of Qt reads.
    QByteArray pcx("\x0A\x05\x01\x08", 4);
    pcx.append(QByteArray(2000, '\x11'));

    Put("EMPTY.GIF", {});
    MakeDirs(Host("FOLDER.JPG"));
    ASSERT_EQ(::mkfifo(Host("PIPE.GIF").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", Host("DEVICE.BMP"));
    Put("other case.jpg", jpeg);
    // A folder whose name differs from the line's only in case, holding a picture of the
    // line's name: the line's folder is gone, and the neighbour is not shown in its place.
    MakeDirs(dir / "shots");
    ti::WriteBytes(dir / "shots/A.JPG", jpeg);

    const std::string cut = "the file is damaged: it ends before the image does";
    struct Case {
        std::string line;
        std::string reason;
    } cases[] = {
        {Put("PAINT.PCX", pcx), "its content is in no image format that can be shown"},
        {Put("MOVIE.MPG", QByteArray("\x00\x00\x01\xBA", 4) + QByteArray(3000, '\x20')),
         "its content is in no image format that can be shown"},
        {"C:\\PICS\\EMPTY.GIF", "the file is empty (0 bytes)"},
        {"C:\\PICS\\FOLDER.JPG", "this is a folder"},
        {"C:\\PICS\\PIPE.GIF", "this is a pipe, not a file"},
        {"C:\\PICS\\DEVICE.BMP", "this is a device, not a file"},
        {"C:\\PICS\\GONE.JPG", "the file is no longer there"},
        {"C:\\NOFOLDER\\GONE.JPG", "the file is no longer there"},
        // Only a file of another case is there: it is not shown in this line's place.
        {"C:\\PICS\\OTHER CASE.JPG", "the file is no longer there"},
        {"C:\\SHOTS\\A.JPG", "the file is no longer there"},
        {"X:\\PICS\\A.JPG", "there is no drive X:"},
        {Put("DAMAGED.JPG", damagedJpeg), "the image data is damaged"},
        {Put("HALF.JPG", jpeg.left(jpeg.size() / 2)), cut},
        {Put("HALF.GIF", gif.left(gif.size() / 2)), cut},
        {Put("HALF.BMP", bmp.left(bmp.size() / 2)), cut},
        {Put("HALF.PNG", png.left(png.indexOf("IDAT") + 30)), cut},
        {Put("BOMB.GIF", ti::GifBomb()), "the picture is too large to preview (60000 x 60000 pixels)"},
        {Put("HALF_I.PNG", lacedPng.left(lacedPng.size() / 2)), cut},
        {Put("CRC.PNG", crcPng), "the image data is damaged (IDAT: CRC error)"},
        {Put("SHORT.PNG", shortPng), "the image data is damaged (not enough image data)"},
        {Put("HALF_I.GIF", lacedGif.left(lacedGif.size() / 2)), cut},
        {Put("BOMB_I.GIF", ti::Gif(60000, 60000, [](int64_t) { return 0; }, 1, true)),
         "the picture is too large to preview (60000 x 60000 pixels)"},
        {Put("HALF.WEBP", webp.left(webp.size() / 2)), cut},
        {Put("BROKEN.WEBP", brokenWebp), "the image data is damaged (its WebP bitstream is broken)"},
    };
    ASSERT_LT(fs::file_size(Host("BOMB.GIF")), 4096u);
    for (const auto& c : cases) ExpectNotShown(c.line, c.reason);
    // The whole files decode: the refusals above are about what was cut or broken.
    EXPECT_FALSE(DecodeNow(Put("WHOLE.JPG", jpeg), {400, 400}).Picture.isNull());
    EXPECT_FALSE(DecodeNow(Put("WHOLE.GIF", gif), {400, 400}).Picture.isNull());
    EXPECT_FALSE(DecodeNow(Put("WHOLE.BMP", bmp), {400, 400}).Picture.isNull());
    EXPECT_FALSE(DecodeNow(Put("WHOLE.PNG", png), {400, 400}).Picture.isNull());
    for (const auto& [name, bytes] : {std::pair{"WHOLE_I.PNG", lacedPng}, {"WHOLE_I.GIF", lacedGif}, {"WHOLE.WEBP", webp}})
        EXPECT_FALSE(DecodeNow(Put(name, bytes), {400, 400}).Picture.isNull()) << name;
}

TEST_F(PreviewFiles, ACancelledDecodeStopsAndIsMarkedSo) {
    // Through an image plugin, our own readers and a library each.
    WriteTiff(Host("BIG.TIF"), 600, 400, false, 16, true, false);
    const std::string lines[] = {Save("BIG.JPG", ti::Pattern(2000, 1500), "JPEG"), Put("BIG.TGA", ti::TgaOf(600, 400, 10, 24, false, false)),
                                 Put("BIG.BMP", ti::BmpOf(600, 400, 24)), Put("BIG.PCX", ti::PcxOf(600, 400, 8, 1, true)),
                                 "C:\\PICS\\BIG.TIF", Put("BIG.JXL", ti::JxlOf(600, 400))};
    for (const std::string& line : lines) {
        std::atomic<bool> cancelled{true};
        const TPreviewResult r = DecodeNow(line, {400, 400}, &cancelled);
        EXPECT_TRUE(r.Cancelled) << line << ": " << r.Sentence.toStdString();
        EXPECT_TRUE(r.Picture.isNull()) << line;
    }
}

// A decoding thread translating a line while the window's thread re-reads the drive table
// (the drive list dropped down): each translation keeps the table it started on, so the
// file is found every time and no table is freed under a reader.
TEST(PreviewOpen, ALineOpensWhileTheDriveTableIsReadAgainAndAgain) {
    TTempDir c;
    MakeDirs(c / "PICS");
    ti::WriteBytes(c / "PICS/A.GIF", ti::Gif(4, 4));
    std::ostringstream err;
    const platform::TDriveTable saved = *platform::TDriveTable::Current();
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDosDrives("C=" + c.Path(), err));

    std::atomic<bool> done{false};
    std::atomic<long> opens{0}, failures{0};
    std::thread preview([&] {
        while (!done.load()) {
            const TPreviewFile f = TPreviewFile::Open(*platform::TDriveTable::Current(), "C:\\PICS\\A.GIF");
            ++opens;
            if (!f.IsOpen() || f.HostPath() != c / "PICS/A.GIF") ++failures;
        }
    });
    // 200,000 re-reads, or as many as a few seconds allow (a sanitizer build is slower).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    long rescans = 0;
    while (rescans < 200000 && (rescans < 1000 || std::chrono::steady_clock::now() < until)) {
        platform::TDriveTable::RescanCurrent();
        ++rescans;
    }
    // Both sides have really overlapped before the end.
    while (opens.load() < 100) std::this_thread::yield();
    done = true;
    preview.join();
    platform::testhooks::SetDriveTable(saved);
    EXPECT_EQ(failures.load(), 0) << "of " << opens.load() << " opens, " << rescans << " re-reads";
}

// One decode in a child process (finder_decode_probe) under a memory bound of `limitMb`:
// RLIMIT_AS, or under a sanitizer (which reserves terabytes of address space) the
// sanitizer's own bound on resident memory. What the child said, and its peak resident size.
struct ProbeRun {
    std::string said;     // the first line: the sentence, or "picture WxH of WxH FORMAT"
    int64_t estimate = -1;  // what the header said the decode would take
    int64_t peakKb = -1;    // the child's own peak since its exec, as it said
    int status = -1;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif

// `cachedThumbnail`: the file's bytes are decoded as a thumbnail the desktop's cache holds.
ProbeRun Probe(const std::string& host, TPixelSize box, int limitMb = 1024, bool cachedThumbnail = false) {
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Freed memory goes back at once, as without the sanitizer (its quarantine would keep
    // every short-lived copy resident).
    const std::string bound = ":hard_rss_limit_mb=" + std::to_string(limitMb) + ":allocator_may_return_null=1";
    for (const char* var : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* old = std::getenv(var);
        env.push_back(std::string(var) + "=" + (old ? old : "") + bound +
                      (std::string(var) == "ASAN_OPTIONS" ? ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0" : ""));
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string w = std::to_string(box.W), h = std::to_string(box.H), path = host, exe = DECODE_PROBE;
    std::string mode = "--cached-thumbnail";
    char* argv[] = {exe.data(), path.data(), w.data(), h.data(), nullptr};
    char* thumbArgv[] = {exe.data(), mode.data(), path.data(), nullptr};
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (!UnderSanitizer) {
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limitMb) << 20;
            ::setrlimit(RLIMIT_AS, &rl);
        }
        ::execve(exe.c_str(), cachedThumbnail ? thumbArgv : argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ProbeRun r;
    ::waitpid(pid, &r.status, 0);
    r.said = text.substr(0, text.find('\n'));
    const size_t at = text.find("estimate ");
    if (at != std::string::npos) r.estimate = std::atoll(text.c_str() + at + 9);
    const size_t peak = text.find("\npeak ");
    if (peak != std::string::npos) r.peakKb = std::atoll(text.c_str() + peak + 6);
    return r;
}

TEST_F(PreviewFiles, TinyFilesWhoseDecodersWouldTakeGigabytesAreRefusedWithinAFewMegabytes) {
    // The peak of a process that decodes a 20 x 10 GIF is what every refusal must stay near.
    const ProbeRun base = Probe(Host(DosFileName(Put("SMALL.GIF", ti::Gif(20, 10)))), {400, 400});
    ASSERT_EQ(base.status, 0) << base.said;
    ASSERT_EQ(base.said, "picture 20x10 of 20x10 GIF");
    ASSERT_GT(base.peakKb, 0);

    ASSERT_LT(ti::MngBomb().size(), 300);
    ASSERT_LT(ti::ProgressiveCmykJpeg().size(), 700);
    const struct {
        std::string name;
        QByteArray bytes;
        std::string said;
    } cases[] = {
        // MNG content under a GIF's name never reaches the MNG library.
        {"PHOTO.GIF", ti::MngBomb(), "its content is in the MNG format, which is not shown"},
        // Cut short: said so, not shown as a grey picture.
        {"CMYK.JPG", ti::ProgressiveCmykJpeg(), "the file is damaged: it ends before the image does"},
        {"RGB.JPG", ti::ProgressiveCmykJpeg(false, 3), "the file is damaged: it ends before the image does"},
        {"WHOLE.JPG", ti::ProgressiveCmykJpeg(true),
         "the picture is too large to preview (8000 x 8000 pixels, stored progressively)"},
        // 8000 x 8000 interlaced, 16-bit RGBA announced, a few rows carried: read pass by pass
        // into the fitted picture's sums until the data runs out.
        {"SHORT.PNG",
         QByteArray("\x89PNG\r\n\x1A\n", 8) +
             ti::Chunk("IHDR", ti::Be32(8000) + ti::Be32(8000) + QByteArray("\x10\x06\x00\x00\x01", 5)) +
             ti::Chunk("IDAT", qCompress(QByteArray(64000, '\0'), 9).mid(4)) + ti::Chunk("IEND", {}),
         "the image data is damaged (not enough image data)"},
        {"LACED.GIF", ti::Gif(60000, 60000, [](int64_t) { return 0; }, 1, true),
         "the picture is too large to preview (60000 x 60000 pixels)"},
    };
    for (const auto& c : cases) {
        Put(c.name, c.bytes);
        const ProbeRun r = Probe(Host(c.name), {400, 400});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.said;
        EXPECT_EQ(r.said, "No preview for this file: " + c.said) << c.name;
        EXPECT_LT(r.peakKb, base.peakKb + 16 * 1024) << c.name << ": peak " << r.peakKb << " kB, base " << base.peakKb;
        // The same on the preview's own threads.
        EXPECT_EQ(DecodeNow("C:\\PICS\\" + c.name, {400, 400}).Sentence.toStdString(),
                  "No preview for this file: " + c.said);
    }
    // A PNG of 160 kB whose texts would inflate to 790 MB: its picture is shown, the texts
    // never reach its decoder.
    const QByteArray texts = ti::PngTextBomb(20);
    ASSERT_LT(texts.size(), 200 * 1024);
    Put("TEXTS.PNG", texts);
    const ProbeRun r = Probe(Host("TEXTS.PNG"), {400, 400});
    EXPECT_EQ(r.said, "picture 64x64 of 64x64 PNG");
    EXPECT_LT(r.peakKb, base.peakKb + 16 * 1024) << "peak " << r.peakKb << " kB, base " << base.peakKb;
    const QImage shown = DecodeNow("C:\\PICS\\TEXTS.PNG", {400, 400}).Picture;
    ASSERT_EQ(shown.size(), QSize(64, 64));
    EXPECT_EQ(shown.pixel(10, 63), qRgb(252, 252, 252));
}

TEST_F(PreviewFiles, ACachedThumbnailTakesNoMoreThanAThumbnailWhateverItCarries) {
    // The desktop's cache is written by every program of the session: a thumbnail there is
    // decoded as warily as a file. Its texts never reach the decoder, and a "thumbnail" larger
    // than any thumbnail is no thumbnail (the picture itself is then decoded, bounded).
    const ProbeRun base = Probe(Host(DosFileName(Put("SMALL.GIF", ti::Gif(20, 10)))), {400, 400});
    ASSERT_GT(base.peakKb, 0) << base.said;
    Put("TEXTS.PNG", ti::PngTextBomb(20));
    QByteArray huge("\x89PNG\r\n\x1A\n", 8);
    huge += ti::Chunk("IHDR", ti::Be32(6000) + ti::Be32(6000) + QByteArray("\x08\x00\x00\x00\x00", 5));  // grey
    huge += ti::Chunk("IDAT", qCompress(QByteArray(6000 * 6001, '\0'), 9).mid(4));
    huge += ti::Chunk("IEND", {});
    Put("HUGE.PNG", huge);
    QImage sound(128, 96, QImage::Format_RGB32);
    sound.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(sound.save(QString::fromStdString(Host("SOUND.PNG")), "PNG"));
    const struct {
        const char* name;
        const char* said;
    } cases[] = {{"TEXTS.PNG", "thumbnail 64x64"}, {"HUGE.PNG", "no thumbnail"}, {"SOUND.PNG", "thumbnail 128x96"}};
    for (const auto& c : cases) {
        const ProbeRun r = Probe(Host(c.name), {0, 0}, 1024, true);
        EXPECT_EQ(r.said, c.said) << c.name;
        EXPECT_LT(r.peakKb, base.peakKb + 16 * 1024) << c.name << ": peak " << r.peakKb << " kB, base " << base.peakKb;
    }
    EXPECT_EQ(DecodeCachedThumbnail(ti::ReadBytes(Host("SOUND.PNG")).toStdString()).pixel(5, 5), qRgb(10, 200, 30));
}

TEST_F(PreviewFiles, DecodesOnManyThreadsShareOneBudgetAndWaitForIt) {
    // Pictures whose decode takes more than a third of the process's budget each: decoded on
    // six threads at once, at most two decode at a time, the others wait their turn and are
    // shown all the same.
    QImage big(3000, 2500, QImage::Format_RGB32);
    big.fill(qRgb(90, 40, 160));
    Save("BIG.PNG", big, "PNG");
    const TPreviewFile probe = TPreviewFile::OpenHost(Host("BIG.PNG"));
    ASSERT_TRUE(probe.IsOpen());
    const int64_t each = DecodeBytes(ReadImageHeader(probe.Fd(), probe.Size(), "BIG.PNG"), {0, 0});
    ASSERT_GT(each, ImageDecodeProcessBytes / 3);
    ASSERT_LE(each, ImageDecodeMaxBytes);
    std::atomic<bool> done{false};
    std::atomic<int64_t> most{0};
    std::thread watch([&] {
        while (!done.load()) {
            const int64_t now = ImageDecodeBytesInUse();
            if (now > most.load()) most = now;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::thread> decoders;
    std::atomic<int> shown{0};
    for (int i = 0; i < 6; ++i)
        decoders.emplace_back([&] {
            const TPreviewFile file = TPreviewFile::OpenHost(Host("BIG.PNG"));
            if (DecodeImageFile(file, {0, 0}).Picture.size() == QSize(3000, 2500)) ++shown;
        });
    for (auto& t : decoders) t.join();
    done = true;
    watch.join();
    EXPECT_EQ(shown.load(), 6);
    EXPECT_GE(most.load(), each);  // the watch saw decodes run
    EXPECT_LE(most.load(), ImageDecodeProcessBytes);
    EXPECT_EQ(ImageDecodeBytesInUse(), 0);
}

TEST_F(PreviewFiles, WhatAHeaderSaysADecodeTakesIsNoLessThanItTakes) {
    // Each decoding library at a size where its own buffers show: the peak resident size a
    // decode adds to a process that has decoded a tiny file of the same format stays within
    // the header's figure (AddressSanitizer's shadow and red zones take an eighth more).
    const QImage big = ti::Pattern(3000, 2000);
    auto save = [&](const std::string& name, const char* format, auto&& setup) {
        QImageWriter w(QString::fromStdString(Host(name)), format);
        setup(w);
        EXPECT_TRUE(w.write(big)) << name;
        QImageWriter t(QString::fromStdString(Host("tiny_" + name)), format);
        setup(t);
        EXPECT_TRUE(t.write(ti::Pattern(8, 8))) << name;
        return name;
    };
    const std::string files[] = {
        save("PROG.JPG", "jpeg", [](QImageWriter& w) { w.setProgressiveScanWrite(true); }),
        save("BASE.JPG", "jpeg", [](QImageWriter&) {}),
        save("DEEP.PNG", "png", [](QImageWriter&) {}),
        save("SCAN.TIF", "tiff", [](QImageWriter&) {}),
        save("LOSSLESS.WEBP", "webp", [](QImageWriter& w) { w.setQuality(100); }),
        save("PAINT.BMP", "bmp", [](QImageWriter&) {}),
        // 6.5 MB of comments, which the reader keeps as text several times over, and of EXIF.
        [&] {
            ti::WriteBytes(Host("tiny_NOTES.JPG"), ti::ReadBytes(Host("tiny_BASE.JPG")));
            ti::WriteBytes(Host("NOTES.JPG"), ti::JpegWithSegments(ti::ReadBytes(Host("BASE.JPG")), 0xFE, 100));
            return std::string("NOTES.JPG");
        }(),
        [&] {
            ti::WriteBytes(Host("tiny_EXIF.JPG"), ti::ReadBytes(Host("tiny_BASE.JPG")));
            ti::WriteBytes(Host("EXIF.JPG"), ti::JpegWithSegments(ti::ReadBytes(Host("BASE.JPG")), 0xE1, 100));
            return std::string("EXIF.JPG");
        }(),
    };
    for (const std::string& name : files) {
        const ProbeRun tiny = Probe(Host("tiny_" + name), {0, 0});
        ASSERT_TRUE(tiny.said.starts_with("picture 8x8")) << name << ": " << tiny.said;
        for (TPixelSize box : {TPixelSize{400, 400}, TPixelSize{0, 0}}) {
            const ProbeRun r = Probe(Host(name), box);
            ASSERT_TRUE(r.said.starts_with("picture ")) << name << ": " << r.said;
            // ThreadSanitizer shadows every byte touched several times over: there the peak
            // says nothing of the decode's own memory (the sanitizer run and the benchmark do).
            if (UnderThreadSanitizer) continue;
            const int64_t added = (r.peakKb - tiny.peakKb) * 1024;
            const int64_t allowed = UnderSanitizer ? r.estimate + r.estimate / 8 : r.estimate;
            EXPECT_LE(added, allowed) << name << " in " << box.W << "x" << box.H << ": " << added / 1024
                                      << " kB added, header said " << r.estimate / 1024 << " kB";
        }
    }
    // The picture keeps none of the file's texts.
    EXPECT_TRUE(DecodeNow("C:\\PICS\\NOTES.JPG", {400, 400}).Picture.textKeys().isEmpty());
    // 60 MB of comments would take five times that as text: refused unread, saying why.
    ti::Save(Host("SMALL.JPG"), ti::Pattern(640, 480), "JPEG");
    ti::WriteBytes(Host("TALK.JPG"), ti::JpegWithSegments(ti::ReadBytes(Host("SMALL.JPG")), 0xFE, 960));
    const ProbeRun small = Probe(Host("SMALL.JPG"), {400, 400});
    const ProbeRun talk = Probe(Host("TALK.JPG"), {400, 400});
    ASSERT_TRUE(small.said.starts_with("picture 400x300")) << small.said;
    EXPECT_EQ(talk.said, "No preview for this file: the picture is too large to preview (640 x 480 pixels, with 60 MB "
                         "of comments and metadata)");
    EXPECT_LT(talk.peakKb, small.peakKb + 16 * 1024) << talk.peakKb << " kB, a plain decode " << small.peakKb;
    // A progressive JPEG keeps every coefficient however small it is shown; a baseline one
    // only its picture at an eighth of the size.
    for (const char* name : {"PROG.JPG", "BASE.JPG"}) {
        const TPreviewFile f = TPreviewFile::OpenHost(Host(name));
        const TImageHeader h = ReadImageHeader(f.Fd(), f.Size(), name);
        EXPECT_EQ(h.Kind, TImageKind::Jpeg);
        EXPECT_EQ(h.WholeCoefficients, std::string(name) == "PROG.JPG");
        EXPECT_TRUE(JpegEndsWhole(f.Fd(), f.Size()));
    }
}

TEST_F(PreviewFiles, InterlacedAndOneBitPngsInterlacedGifsAndWebpTakeTheirOutputNotTheWholePicture) {
    // Each decoded to the pane's size in a process of its own: the peak it adds to a process
    // that decoded a tiny file of the same format stays far below the whole picture (the
    // former decode held it at 4 bytes a pixel and a smoothing copy), and within what its
    // header said.
    const auto bands = [](int x, int y) { return uint64_t(x / 500 % 2 * 0xff0000 + y / 400 % 2 * 0xff); };
    const auto bit = [](int x, int y) { return uint64_t((x / 64 + y / 64) % 2); };
    const auto gif = [](int64_t i) { return int(i % 3000 / 300 + i / 3000 / 250); };
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter(&photo).drawImage(photo.rect(), ti::Pattern(400, 300));
    const std::vector<QRgb> blackWhite = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    const struct {
        std::string name;
        QByteArray bytes, tiny;
        int64_t pixels;
    } cases[] = {
        {"LACED.PNG", ti::PngOf(6000, 4000, 2, 8, true, bands), ti::PngOf(8, 8, 2, 8, true, bands), 6000 * 4000},
        {"MONO.PNG", ti::PalettePng(8000, 8000, 1, blackWhite, bit), ti::PalettePng(8, 8, 1, blackWhite, bit),
         int64_t(8000) * 8000},
        {"LACED.GIF", ti::Gif(3000, 2000, gif, -1, true), ti::Gif(8, 8, gif, -1, true), 3000 * 2000},
        {"PHOTO.WEBP", ti::WebpOf(photo, false), ti::WebpOf(ti::Pattern(8, 8), false), 4000 * 3000},
    };
    for (const auto& c : cases) {
        Put(c.name, c.bytes);
        Put("TINY_" + c.name, c.tiny);
        const ProbeRun tiny = Probe(Host("TINY_" + c.name), {400, 400});
        ASSERT_TRUE(tiny.said.starts_with("picture 8x8")) << c.name << ": " << tiny.said;
        const ProbeRun r = Probe(Host(c.name), {400, 400});
        ASSERT_TRUE(r.said.starts_with("picture ")) << c.name << ": " << r.said;
        if (UnderThreadSanitizer) continue;  // its shadow says nothing of the decode's own memory
        const int64_t added = (r.peakKb - tiny.peakKb) * 1024;
        EXPECT_LT(added, c.pixels) << c.name << ": " << added / 1024 << " kB added, a byte a pixel would be "
                                   << c.pixels / 1024 << " kB";
        EXPECT_LE(added, UnderSanitizer ? r.estimate + r.estimate / 8 : r.estimate)
            << c.name << ": " << added / 1024 << " kB added, header said " << r.estimate / 1024 << " kB";
    }
}

// The four windows on drive C:, the program started in C:\APP, the list filled with lines of
// the pictures below C:\PICS, and the preview window shown.
class PreviewWindowTest : public PreviewFiles {
protected:
    void SetUp() override {
        testhooks::SetPreviewDecodeHook([this](const std::string& host) {
            std::unique_lock<std::mutex> lock(mu_);
            ++decodes_[fs::path(host).filename().string()];
            if (host.ends_with("SLOW.JPG")) {
                slowEntered_ = true;
                entered_.notify_all();
                release_.wait_for(lock, std::chrono::seconds(30), [this] { return slowReleased_; });
                slowReturned_ = true;
                entered_.notify_all();
            }
        });
        // The pane floats at a size of its own, so that what it shows does not hang on the
        // room the main window leaves it (the docked pane has a test of its own).
        TPreviewPlace floating;
        floating.Floating = true;
        floating.FloatingGeometry = QRect(40, 40, 520, 480);
        ASSERT_EQ(WritePreviewPlace(floating), "");
        Start({}, "APP");
        list = &MainFrm->List();
    }
    void TearDown() override {
        Release();
        TFinderWindows::TearDown();
        platform::SetFileDialogHandler(nullptr);
    }

    void Fill(const std::vector<std::string>& lines) {
        list->Clear();
        for (const auto& l : lines) list->Add(l);
    }
    void ShowPreview() {
        if (!finderwindows::Action("PreviewImage1")->isChecked()) finderwindows::Action("PreviewImage1")->trigger();
        win = MainFrm->findChild<TPreviewWindow*>("PreviewWindow");
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    }
    int IndexOf(const std::string& line) {
        for (int i = 0; i < list->Count(); ++i)
            if (list->Line(i) == line) return i;
        ADD_FAILURE() << "not listed: " << line;
        return -1;
    }
    // Waits (bounded) until the window shows what it has for `line`.
    bool Shows(const std::string& line) {
        return QTest::qWaitFor([&] { return !win->Waiting() && win->ShownLine() == line; }, 10000);
    }
    TPixelSize Box() { return win->findChild<TPreviewPicture*>("PreviewPicture")->Box(); }
    int Decodes(const std::string& name) {
        std::lock_guard<std::mutex> lock(mu_);
        return decodes_[name];
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mu_);
        slowReleased_ = true;
        release_.notify_all();
    }

    TMessageScript script;
    TListBox* list = nullptr;
    // Null until a test has shown the preview, and not to be used after DestroyForms.
    TPreviewWindow* win = nullptr;

    // Guards the counts and the three flags below, which are shared between the test's thread and
    // the decoding threads.
    std::mutex mu_;
    // entered_ tells the test that the slow decode has begun or has been let go; release_ works
    // the other way and wakes the held hook.
    std::condition_variable entered_, release_;
    std::map<std::string, int> decodes_;
    bool slowEntered_ = false, slowReleased_ = false, slowReturned_ = false;
};

TEST_F(PreviewWindowTest, F3ShowsAPaneOfTheMainWindowThatKeepsItsPlaceInTheSettings) {
    // As at a first run: no place kept.
    ASSERT_EQ(WritePreviewPlace(TPreviewPlace{}), "");
    QAction* item = finderwindows::Action("PreviewImage1");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());

    MainFrm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainFrm));
    QTest::keyClick(list, Qt::Key_F3);
    win = MainFrm->findChild<Morvenic::TPreviewWindow*>("PreviewWindow");
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->isVisible());
    EXPECT_TRUE(item->isChecked());
    EXPECT_FALSE(win->isWindow());
    EXPECT_FALSE(win->isFloating());
    EXPECT_EQ(MainFrm->dockWidgetArea(win), Qt::RightDockWidgetArea);
    EXPECT_TRUE(win->features().testFlag(QDockWidget::DockWidgetFloatable));
    EXPECT_TRUE(win->features().testFlag(QDockWidget::DockWidgetClosable));
    EXPECT_EQ(win->windowTitle(), "Preview Image");
    // Beside the list, never over it: the list keeps the room its toolbar needs.
    EXPECT_GE(win->geometry().left(), list->mapTo(MainFrm, QPoint(list->width(), 0)).x());
    EXPECT_GE(MainFrm->centralWidget()->width(), MainFrm->centralWidget()->minimumSizeHint().width());

    item->trigger();  // as the menu or F3 does
    EXPECT_FALSE(win->isVisible());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(win->isVisible());
    // Closed by its own button: the check mark goes.
    win->close();
    EXPECT_FALSE(win->isVisible());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(win->isVisible());

    // Moved to the left: kept so in the settings file, and the next window puts it there.
    MainFrm->addDockWidget(Qt::LeftDockWidgetArea, win);
    ASSERT_TRUE(QTest::qWaitFor([] { return ReadPreviewPlace().Left; }, 5000));
    EXPECT_FALSE(ReadPreviewPlace().Floating);
    EXPECT_GT(ReadPreviewPlace().Width, 0);

    // Floating: a window of its own, F3 in it hides it, and it comes back where it was.
    win->setFloating(true);
    EXPECT_TRUE(win->isWindow());
    const QRect place(60, 70, 300, 360);
    win->setGeometry(place);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadPreviewPlace().FloatingGeometry == place; }, 5000));
    EXPECT_TRUE(ReadPreviewPlace().Floating);
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    QTest::keyClick(win, Qt::Key_F3);
    EXPECT_FALSE(win->isVisible());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_EQ(win->geometry(), place);

    // The next run: floating where it was; docked again, on the side it was kept on.
    Morvenic::DestroyForms();
    Morvenic::CreateForms();
    list = &MainFrm->List();
    finderwindows::Action("PreviewImage1")->trigger();
    win = MainFrm->findChild<Morvenic::TPreviewWindow*>("PreviewWindow");
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->isFloating());
    EXPECT_EQ(win->geometry(), place);
    win->setFloating(false);
    EXPECT_EQ(MainFrm->dockWidgetArea(win), Qt::LeftDockWidgetArea);
}

TEST_F(PreviewWindowTest, ThePaneIsNeverNarrowerThan240AndARestoredWindowGrowsForItWithinTheScreen) {
    constexpr int narrowest = TPreviewWindow::MinimumWidth;
    ASSERT_EQ(narrowest, 240);
    // A width kept from a narrower pane comes back at the narrowest.
    TPreviewPlace narrow;
    narrow.Width = 75;
    ASSERT_EQ(WritePreviewPlace(narrow), "");
    DestroyForms();
    CreateForms();
    list = &MainFrm->List();
    const QRect area = MainFrm->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainFrm->frameGeometry() == area; }, 10000));
    ShowPreview();
    ASSERT_FALSE(win->isFloating());
    EXPECT_EQ(win->width(), narrowest);
    // Nor does a drag make it narrower, nor is a narrower width kept.
    MainFrm->resizeDocks({win}, {75}, Qt::Horizontal);
    EXPECT_EQ(win->width(), narrowest);
    MainFrm->resizeDocks({win}, {300}, Qt::Horizontal);
    ASSERT_TRUE(QTest::qWaitFor([] { return ReadPreviewPlace().Width == 300; }, 10000));
    MainFrm->resizeDocks({win}, {75}, Qt::Horizontal);
    ASSERT_TRUE(QTest::qWaitFor([] { return ReadPreviewPlace().Width == narrowest; }, 10000));
    finderwindows::Action("PreviewImage1")->trigger();
    ASSERT_FALSE(win->isVisible());

    // A restored window against the screen's right edge, too narrow for the list and the pane:
    // it grows, away from the edge, and the pane gets its width; one as wide as the screen
    // keeps its width, and the pane its narrowest.
    MainFrm->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MainFrm->isMaximized() && MainFrm->frameGeometry() != area; }, 10000));
    const int frameWidth = MainFrm->frameGeometry().width() - MainFrm->width();
    for (const int startWidth : {416, area.width() - frameWidth}) {
        SCOPED_TRACE(startWidth);
        MainFrm->resize(startWidth, 400);
        MainFrm->move(area.right() + 1 - startWidth - frameWidth, area.top());
        ASSERT_TRUE(QTest::qWaitFor([&] { return MainFrm->width() == startWidth && MainFrm->frameGeometry().right() == area.right(); }, 10000));
        finderwindows::Action("PreviewImage1")->trigger();
        ASSERT_TRUE(win->isVisible());
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(MainFrm->frameGeometry()))
            << MainFrm->frameGeometry().x() << "+" << MainFrm->frameGeometry().width() << " in " << area.width();
        EXPECT_GE(MainFrm->width(), startWidth);
        EXPECT_GE(win->width(), narrowest);
        EXPECT_GE(MainFrm->centralWidget()->width(), MainFrm->centralWidget()->minimumSizeHint().width());
        EXPECT_GE(win->geometry().left(), list->mapTo(MainFrm, QPoint(list->width(), 0)).x());
        finderwindows::Action("PreviewImage1")->trigger();
    }
    // Floating at a width kept narrower: shown at the narrowest.
    TPreviewPlace floating;
    floating.Floating = true;
    floating.FloatingGeometry = QRect(40, 40, 75, 300);
    ASSERT_EQ(WritePreviewPlace(floating), "");
    DestroyForms();
    CreateForms();
    list = &MainFrm->List();
    ShowPreview();
    ASSERT_TRUE(win->isFloating());
    EXPECT_EQ(win->width(), narrowest);
}

TEST_F(PreviewWindowTest, FollowsTheCurrentLineByKeyboardAndMouse) {
    const std::string a = Save("A.JPG", ti::Pattern(640, 480), "JPEG");
    const std::string b = Put("B.GIF", ti::Gif(100, 80));
    const std::string c = Save("C.BMP", ti::Pattern(300, 200), "BMP");
    Fill({c, Summary, b, a});
    ShowPreview();
    // Shown, it tells at once about whatever line is current (the list may have put the
    // focus mark on its first line).
    ASSERT_TRUE(Shows(list->ItemIndex() < 0 ? "" : list->Line(list->ItemIndex())));

    list->SetItemIndex(IndexOf(a));
    ASSERT_TRUE(Shows(a));
    const TPixelSize box = Box();
    ASSERT_FALSE(win->Picture().isNull());
    EXPECT_TRUE(win->Picture().width() == box.W || win->Picture().height() == box.H);
    EXPECT_LE(win->Picture().width(), box.W);
    EXPECT_LE(win->Picture().height(), box.H);
    EXPECT_NEAR(double(win->Picture().width()) / win->Picture().height(), 640.0 / 480.0, 0.01);
    EXPECT_EQ(win->NameText(), "A.JPG");
    EXPECT_TRUE(win->DetailText().startsWith("640 x 480 pixels, JPEG, ")) << win->DetailText().toStdString();

    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_TRUE(Shows(b));
    EXPECT_EQ(win->Picture().size(), QSize(100, 80));  // small: shown at its own size
    EXPECT_EQ(win->NameText(), "B.GIF");
    EXPECT_TRUE(win->DetailText().startsWith("100 x 80 pixels, GIF, ")) << win->DetailText().toStdString();

    const QRect row = list->visualRect(list->model()->index(IndexOf(c), 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(Shows(c));
    EXPECT_TRUE(win->DetailText().startsWith("300 x 200 pixels, BMP, "));

    list->SetItemIndex(IndexOf(Summary));
    ASSERT_TRUE(Shows(Summary));
    EXPECT_TRUE(win->Picture().isNull());
    EXPECT_EQ(win->Sentence().toStdString(), NotAFile("this is the summary line of the search, not a file."));

    // Hidden, it follows nothing; shown again, it shows the line that is current then.
    finderwindows::Action("PreviewImage1")->trigger();
    list->SetItemIndex(IndexOf(a));
    finderwindows::Action("PreviewImage1")->trigger();
    EXPECT_TRUE(Shows(a));
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(PreviewWindowTest, FollowsWhileTheListIsStillBeingFilled) {
    std::vector<std::string> lines;
    // Each file has its own width, 40 + i, so the size of the picture shown tells which file it
    // came from. Numbering from 10 to 21 keeps two digits, so sorting by name gives the same order
    // as i.
    for (int i = 0; i < 12; ++i)
        lines.push_back(Put("F" + std::to_string(10 + i) + ".GIF", ti::Gif(40 + i, 30)));
    Fill({lines[6]});
    ShowPreview();
    list->SetItemIndex(0);
    ASSERT_TRUE(Shows(lines[6]));
    // Lines arrive one by one as the search finds them, some sorting before the current one.
    for (int i = 0; i < 12; ++i) {
        if (i == 6) continue;
        list->Add(lines[i]);
        QCoreApplication::processEvents();
        EXPECT_EQ(list->Line(list->ItemIndex()), lines[6]);
        // Changes the selection and back in the middle of filling, to check that a user's own move
        // is followed while lines keep coming.
        if (i == 9) {
            list->SetItemIndex(IndexOf(lines[2]));
            ASSERT_TRUE(Shows(lines[2]));
            EXPECT_EQ(win->Picture().size(), QSize(42, 30));
            list->SetItemIndex(IndexOf(lines[6]));
        }
    }
    ASSERT_TRUE(Shows(lines[6]));
    EXPECT_EQ(win->Picture().size(), QSize(46, 30));
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_TRUE(Shows(lines[11]));
    EXPECT_EQ(win->Picture().size(), QSize(51, 30));

    list->Clear();  // a new search starts
    ASSERT_TRUE(Shows(""));
    EXPECT_EQ(win->Sentence().toStdString(), NoCurrentLine());
}

TEST_F(PreviewWindowTest, FilesWithoutAPictureSaySoInTheWindowAndNoBoxOpens) {
    const std::string vanished = Save("VANISH.JPG", ti::Pattern(64, 48), "JPEG");
    const std::string undecodable = Put("PAINT.PCX", QByteArray("\x0A\x05\x01\x08", 4) + QByteArray(900, 'x'));
    const std::string empty = Put("EMPTY.GIF", {});
    ASSERT_EQ(::mkfifo(Host("PIPE.TIF").c_str(), 0644), 0);
    const std::string fifo = "C:\\PICS\\PIPE.TIF";
    const std::string bomb = Put("BOMB.GIF", ti::GifBomb());
    const std::string good = Put("GOOD.GIF", ti::Gif(20, 10));
    Fill({vanished, undecodable, empty, fifo, bomb, good});
    // Deleted after it was listed, as when a file goes away between the search and the look at its
    // preview.
    fs::remove(Host("VANISH.JPG"));
    ShowPreview();

    const struct {
        std::string line, reason;
    } cases[] = {
        {vanished, "the file is no longer there"},
        {undecodable, "its content is in no image format that can be shown"},
        {empty, "the file is empty (0 bytes)"},
        {fifo, "this is a pipe, not a file"},
        {bomb, "the picture is too large to preview (60000 x 60000 pixels)"},
    };
    for (const auto& c : cases) {
        list->SetItemIndex(IndexOf(c.line));
        ASSERT_TRUE(Shows(c.line)) << c.line;
        EXPECT_TRUE(win->Picture().isNull()) << c.line;
        EXPECT_EQ(win->Sentence().toStdString(), "No preview for this file: " + c.reason);
        // Between two such files a good one still shows: nothing was left stuck.
        list->SetItemIndex(IndexOf(good));
        ASSERT_TRUE(Shows(good));
        EXPECT_FALSE(win->Picture().isNull());
    }
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_TRUE(MainFrm->isVisible());
}

TEST_F(PreviewWindowTest, LogLinesThatAreCutOrWhoseFileIsGoneSayWhy) {
    // A file whose path is 260 characters long, and another one at its first 255.
    const std::string stem = std::string(246, 'A') + ".JPG";
    const std::string whole = stem + "12345";
    MakeDirs(dir / "P");
    ASSERT_TRUE(ti::Save(dir / ("P/" + stem), ti::Pattern(30, 20), "JPEG"));
    ASSERT_TRUE(ti::Save(dir / ("P/" + whole), ti::Pattern(30, 20), "JPEG"));
    const std::string wholeLine = "C:\\P\\" + whole;
    WriteFile(dir / "APP/OLD.LOG", Summary + "\r\nC:\\PICS\\GONE.JPG\r\n" + wholeLine + "\r\n");
    // Takes the place of the user choosing the log in the Open dialog; returning true means the
    // choice was confirmed.
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\APP\\OLD.LOG";
        return true;
    });
    finderwindows::Button("OpenBtn")->click();
    ASSERT_EQ(list->Count(), 3);
    ShowPreview();

    const std::string cutLine = wholeLine.substr(0, 255);
    list->SetItemIndex(IndexOf(cutLine));
    ASSERT_TRUE(Shows(cutLine));
    EXPECT_TRUE(win->Picture().isNull());
    EXPECT_EQ(win->Sentence().toStdString(),
              NotAFile("this line was cut to 255 characters when the log was read, so it does not "
                       "name the file."));
    list->SetItemIndex(IndexOf("C:\\PICS\\GONE.JPG"));
    ASSERT_TRUE(Shows("C:\\PICS\\GONE.JPG"));
    EXPECT_EQ(win->Sentence().toStdString(), "No preview for this file: the file is no longer there");
    list->SetItemIndex(IndexOf(Summary));
    ASSERT_TRUE(Shows(Summary));
    EXPECT_EQ(win->Sentence().toStdString(), NotAFile("this is the summary line of the search, not a file."));
    EXPECT_TRUE(script.Requests().empty());
    // The file that the cut line happens to name must not even be decoded, so the refusal has to
    // come before any decode is asked for.
    EXPECT_EQ(Decodes(stem), 0);
}

// G: is a stick at a folder of its own; another stick with a picture of the same name takes
// its place. The preview and the thumbnails say so instead of showing the other stick's picture.
TEST_F(PreviewWindowTest, ALineWhoseDriveIsNowAnotherDiskShowsNoPictureButWhy) {
    TTempDir images;
    const std::string stick = images / "stick";
    testsupport::TSwappedDisks disks(stick, images.Path());
    if (!disks.Why().empty()) GTEST_SKIP() << disks.Why();
    MakeDirs(stick + "/DCIM");
    ASSERT_TRUE(ti::Save(stick + "/DCIM/IMG_0001.JPG", ti::Pattern(40, 30), "JPEG"));
    ASSERT_TRUE(disks.Swap());
    MakeDirs(stick + "/DCIM");
    ASSERT_TRUE(ti::Save(stick + "/DCIM/IMG_0001.JPG", ti::Circles(40, 30), "JPEG"));
    ASSERT_TRUE(disks.Back());
    MapDrives({testsupport::Drive('C', dir.Path(), "MYDISK"), testsupport::Drive('G', stick, "", platform::TDriveKind::Removable)});
    const std::string line = "G:\\DCIM\\IMG_0001.JPG";
    Fill({Summary, line});
    list->Items().SetDriveVolumes(platform::TDriveVolumes::Take(*platform::TDriveTable::Current(), "G"));
    ShowPreview();
    list->SetItemIndex(IndexOf(line));
    ASSERT_TRUE(Shows(line));
    EXPECT_FALSE(win->Picture().isNull());
    EXPECT_EQ(Decodes("IMG_0001.JPG"), 1);

    ASSERT_TRUE(disks.Swap());
    list->SetItemIndex(IndexOf(Summary));
    list->SetItemIndex(IndexOf(line));
    ASSERT_TRUE(Shows(line));
    const std::string refusal = "G: is now another disk: the list's lines of G: were found on the disk it stood for then.";
    EXPECT_TRUE(win->Picture().isNull());
    EXPECT_EQ(win->Sentence().toStdString(), refusal);
    EXPECT_EQ(Decodes("IMG_0001.JPG"), 1);

    finderwindows::Action("ShowThumbnails1")->trigger();
    auto* grid = MainFrm->findChild<TThumbnailGrid*>("ThumbnailGrid");
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Filled(); }, 10000));
    EXPECT_EQ(grid->Sentence(line).toStdString(), refusal);
    EXPECT_TRUE(grid->Thumbnail(line).isNull());
    EXPECT_EQ(Decodes("IMG_0001.JPG"), 1);
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(PreviewWindowTest, ASlowDecodeNeverHoldsTheListAndItsLateResultIsDropped) {
    const std::string slow = Save("SLOW.JPG", ti::Pattern(320, 240), "JPEG");
    std::vector<std::string> next;
    // Widths of 50, 100 and 150 make T3 recognisable by its size.
    for (int i = 1; i <= 3; ++i) next.push_back(Save("T" + std::to_string(i) + ".JPG", ti::Pattern(50 * i, 40), "JPEG"));
    Fill({slow, next[0], next[1], next[2]});
    ShowPreview();
    list->SetItemIndex(IndexOf(slow));
    {
        std::unique_lock<std::mutex> lock(mu_);
        // This wait runs no events on the main thread, so the decode must already be on its way
        // when SetItemIndex returns.
        ASSERT_TRUE(entered_.wait_for(lock, std::chrono::seconds(10), [this] { return slowEntered_; }));
    }
    // The slow decode is held on its thread; the list moves on and the preview with it.
    for (int i = 0; i < 3; ++i) QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->ItemIndex(), IndexOf(next[2]));
    ASSERT_TRUE(Shows(next[2]));
    EXPECT_EQ(win->Picture().size(), QSize(150, 40));
    {
        // The inner block ends the lock before Release takes the same mutex; holding it across
        // that call would deadlock. The flag being still false proves that T3 was shown while the
        // slow decode was held.
        std::lock_guard<std::mutex> lock(mu_);
        EXPECT_FALSE(slowReturned_) << "the slow decode should still be held";
    }
    Release();
    {
        std::unique_lock<std::mutex> lock(mu_);
        ASSERT_TRUE(entered_.wait_for(lock, std::chrono::seconds(10), [this] { return slowReturned_; }));
    }
    // Gives the late result time to be delivered through the event loop; checking at once could
    // pass merely because it had not arrived yet.
    QTest::qWait(300);
    EXPECT_EQ(win->ShownLine(), next[2]);
    EXPECT_EQ(win->Picture().size(), QSize(150, 40));
}

TEST_F(PreviewWindowTest, ClosingTheProgramNeverWaitsForAFileThatDoesNotAnswer) {
    const std::string slow = Save("SLOW.JPG", ti::Pattern(320, 240), "JPEG");
    Fill({slow});
    ShowPreview();
    list->SetItemIndex(0);
    {
        std::unique_lock<std::mutex> lock(mu_);
        ASSERT_TRUE(entered_.wait_for(lock, std::chrono::seconds(10), [this] { return slowEntered_; }));
    }
    // The list and the preview window go away here, so their pointers are not used again in this
    // test.
    DestroyForms();  // returns although the decode is still held
    {
        std::lock_guard<std::mutex> lock(mu_);
        EXPECT_FALSE(slowReturned_);
    }
    Release();
    std::unique_lock<std::mutex> lock(mu_);
    // The hook works on members of this fixture from another thread, so the test must not end
    // before it has been let go. The lock is dropped at the end of the body, in time for TearDown
    // to take it.
    ASSERT_TRUE(entered_.wait_for(lock, std::chrono::seconds(10), [this] { return slowReturned_; }));
}

TEST_F(PreviewWindowTest, GoingBackComesFromTheCacheUntilTheFileChanges) {
    const std::string a = Save("A.JPG", ti::Pattern(200, 150), "JPEG");
    const std::string b = Save("B.JPG", ti::Pattern(120, 90), "JPEG");
    Fill({a, b});
    ShowPreview();
    list->SetItemIndex(0);
    ASSERT_TRUE(Shows(a));
    list->SetItemIndex(1);
    ASSERT_TRUE(Shows(b));
    list->SetItemIndex(0);
    ASSERT_TRUE(Shows(a));
    EXPECT_EQ(win->Picture().size(), QSize(200, 150));
    // A.JPG was current twice but decoded once, so the second showing came from the cache.
    EXPECT_EQ(Decodes("A.JPG"), 1);
    EXPECT_GT(win->Decoder().CacheBytes(), 0u);
    EXPECT_LE(win->Decoder().CacheBytes(), TPreviewDecoder::DefaultCacheBytes);

    // The file is written anew: its old preview is not shown for it.
    list->SetItemIndex(1);
    ASSERT_TRUE(Shows(b));
    // Same name, other content and size: a cache that went by the path alone would still show 200
    // x 150. Now 100 x 50 and a second decode are expected.
    ASSERT_TRUE(ti::Save(Host("A.JPG"), ti::Pattern(100, 50), "JPEG"));
    list->SetItemIndex(0);
    ASSERT_TRUE(Shows(a));
    EXPECT_EQ(win->Picture().size(), QSize(100, 50));
    EXPECT_EQ(Decodes("A.JPG"), 2);
}

// ---- under a window manager ------------------------------------------------------------

const char kUnderWm[] = "PREVIEW_TEST_UNDER_WINDOW_MANAGER";

// The screen (the X server's own pixels) shows `w` as it would paint itself now: nine
// pixels in ten the same at least.
bool ScreenShows(QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QImage shown = w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage now = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != now.size()) return false;
    qint64 same = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x) same += shown.pixel(x, y) == now.pixel(x, y);
    return same * 10 >= qint64(now.width()) * now.height() * 9;
}

TEST_F(PreviewWindowTest, UnderAWindowManagerThePaneStaysInFrontAfterADialogAndOneF3HidesIt) {
    if (!std::getenv(kUnderWm))
        return testsupport::RunInXSession(
            "PreviewWindowTest.UnderAWindowManagerThePaneStaysInFrontAfterADialogAndOneF3HidesIt", kUnderWm);
    using testsupport::WaitUntil;
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    ASSERT_EQ(WritePreviewPlace(TPreviewPlace{}), "");  // docked, as at a first run
    const testsupport::TXDisplay x;
    ASSERT_TRUE(testsupport::ActivateWindow(MainFrm));
    const std::string a = Save("A.JPG", ti::Pattern(640, 480), "JPEG");
    Fill({a});
    list->SetItemIndex(0);
    QAction* item = finderwindows::Action("PreviewImage1");
    // The manager's stacking, bottom to top, and who is active: what a failure saw.
    const auto seen = [&] {
        std::string out = testsupport::ActiveWindows(x) + "; stacking";
        for (uint32_t w : x.Stacking()) out += " " + x.Describe(w);
        return out;
    };

    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "docked");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F3);
        win = MainFrm->findChild<TPreviewWindow*>("PreviewWindow");
        ASSERT_NE(win, nullptr);
        if (floating) {
            win->setFloating(true);
            win->setGeometry(QRect(MainFrm->geometry().center() - QPoint(150, 150), QSize(300, 300)));
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win->isWindow() ? win : static_cast<QWidget*>(MainFrm),
                                                 testsupport::XWaitMs));
        ASSERT_TRUE(Shows(a));
        ASSERT_TRUE(WaitUntil([&] { return ScreenShows(win); }, "the screen to show the pane", seen));

        // A dialog of the main window comes and goes: closed once the manager has made it
        // the active window, so that the manager has had it in front of the others.
        QTimer look;
        look.setInterval(10);
        QElapsedTimer waited;
        std::string dialogSeen;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            const bool active = box && QApplication::activeWindow() == box && x.ActiveWindow() == uint32_t(box->winId());
            if (!active && waited.elapsed() < testsupport::XWaitMs) return;
            if (!active) dialogSeen = "modal window " + testsupport::Named(box) + ", " + seen();
            look.stop();
            if (box) box->close();
        });
        waited.start();
        look.start();
        finderwindows::Action("SearchOptions1")->trigger();
        EXPECT_EQ(dialogSeen, "") << "waited " << testsupport::XWaitMs / 1000
                                  << " s for the Search Options dialog to be the active window";
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
        // The manager gives the main window its activation back and restacks: the pane in
        // front of it, on the screen.
        ASSERT_TRUE(testsupport::WaitActive(MainFrm, x));
        if (floating) {
            const auto above = [&] {
                const auto order = x.Stacking();
                const auto pane = std::find(order.begin(), order.end(), uint32_t(win->winId()));
                const auto main = std::find(order.begin(), order.end(), uint32_t(MainFrm->winId()));
                return pane != order.end() && main != order.end() && pane > main;
            };
            EXPECT_TRUE(WaitUntil(above, "the manager to stack the pane above the main window", seen));
        }
        EXPECT_TRUE(win->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return ScreenShows(win); }, "the screen to show the pane after the dialog", seen));

        // One F3 from the list hides the pane.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F3);
        EXPECT_FALSE(win->isVisible());
        EXPECT_FALSE(item->isChecked());
    }
}

}  // namespace
