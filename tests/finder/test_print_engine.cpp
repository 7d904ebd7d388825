// The page-layout engine against a recording printer with fixed metrics: 300 dots per inch,
// a 2550 x 3300 sheet, strips of 18 left, 20 right, 25 top, 30 bottom; Arial 10 is 40 dots
// high with 2 of external leading, so a line is 42 dots (0.14 in).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "finder/core/PrintObject.h"
#include "RecordingPrinter.h"
#include "TestSupport.h"
#include "platform/core/Error.h"

using Morvenic::TPrintObject;
using testsupport::TRecordingPrinter;

using testsupport::ErrorText;

// StartJob must give the same starting state whatever the object held before, so several fields
// are filled with leftovers first and read back after the call. The second case runs on a printer
// without unprintable strips, where the offsets, and the margins with them, come out as 0.
TEST(PrintEngine, StartJobMeasuresDeviceAndPutsMarginsOnStrips) {
    struct Case {
        bool strips;
        int left, right, top, bottom;
    } cases[] = {{true, 18, 20, 25, 30}, {false, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        TRecordingPrinter printer;
        if (!c.strips) printer.SetNoStrips();
        TPrintObject p;
        p.Headers[2].Text = "left over";
        p.Footers[4].Text = "left over";
        p.HeaderBox.Enabled = 1;
        p.FooterBox.Shade = 99;
        p.PageNumberFormat = "%d";
        p.Indent = 1;
        p.CurrentY = 3;
        p.StartJob();
        SCOPED_TRACE(c.strips);
        EXPECT_EQ(p.PixelsPerInchX, 300);
        EXPECT_EQ(p.PixelsPerInchY, 300);
        EXPECT_EQ(p.PhysicalWidth, 2550);
        EXPECT_EQ(p.PhysicalHeight, 3300);
        EXPECT_FLOAT_EQ(p.PhysicalWidthInches, 8.5f);
        EXPECT_FLOAT_EQ(p.PhysicalHeightInches, 11.0f);
        EXPECT_EQ(p.LeftOffset, c.left);
        EXPECT_EQ(p.RightOffset, c.right);
        EXPECT_EQ(p.TopOffset, c.top);
        EXPECT_EQ(p.BottomOffset, c.bottom);
        // Margins start on the strips, and SetMargins falls back to these same values later, so a
        // margin of 0 never has to be handled apart on a printer with strips.
        EXPECT_EQ(p.LeftMargin, c.left);
        EXPECT_EQ(p.RightMargin, c.right);
        EXPECT_EQ(p.TopMargin, c.top);
        EXPECT_EQ(p.BottomMargin, c.bottom);
        EXPECT_EQ(p.LineHeightPixels(), 42);
        EXPECT_TRUE(p.AutoPaging);
        EXPECT_EQ(p.Headers[2].Text, "");
        EXPECT_EQ(p.Footers[4].Text, "");
        EXPECT_EQ(p.HeaderBox.Enabled, 0);
        EXPECT_EQ(p.FooterBox.Shade, 0);
        EXPECT_EQ(p.PageNumberFormat, "");
        EXPECT_EQ(p.Indent, 0);
        EXPECT_EQ(p.CurrentY, 0);
        // Only the opening of the document is recorded: StartJob measures and resets but puts
        // nothing on the first sheet.
        ASSERT_EQ(printer.Calls.size(), 1u);
        EXPECT_EQ(printer.Calls[0].What, "BeginDoc");
    }
}

// Without an answer the printable area stands for the whole sheet: 2550 - 18 - 20 = 2512 dots wide
// and 3300 - 25 - 30 = 3245 high. With the left and top offsets at 0, nothing is left over for the
// right and bottom strips either.
TEST(PrintEngine, DeviceThatCannotTellOffsetOrSheetPrintsFromCorner) {
    TRecordingPrinter printer;
    printer.AnswersEscapes = false;
    TPrintObject p;
    p.StartJob();
    EXPECT_EQ(p.LeftOffset, 0);
    EXPECT_EQ(p.TopOffset, 0);
    EXPECT_EQ(p.PhysicalWidth, 2512);  // the printable width
    EXPECT_EQ(p.PhysicalHeight, 3245);
    EXPECT_EQ(p.RightOffset, 0);
    EXPECT_EQ(p.BottomOffset, 0);
}

TEST(PrintEngine, InchesBecomeDotsByTruncatingTheSinglePrecisionProduct) {
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    // 0.1666 in is 49.98 dots and gives 49, where rounding would give 50, and -12.7 dots go
    // towards zero, to -12. The last two, 60000 and -60000 dots, stop at the limits of a signed
    // 16-bit number instead of wrapping round.
    struct Case {
        float inches;
        int dots;
    } cases[] = {{0.1666f, 49}, {-12.7f / 300, -12}, {0.5f, 150}, {1.0f / 3, 100},
                 {200.0f, 32767}, {-200.0f, -32768}};
    for (const Case& c : cases) {
        EXPECT_EQ(p.InchesToPixelsX(c.inches), c.dots) << c.inches;
        EXPECT_EQ(p.InchesToPixelsY(c.inches), c.dots) << c.inches;
    }
    // There and back can lose a dot.
    EXPECT_EQ(p.InchesToPixelsX(p.PixelsToInchesX(49)), 48);
    // 1264 comes back whole while 49 does not, so the loss depends on how the quotient happens to
    // round in single precision. Centred and right-aligned text passes through inches too and can
    // shift by a dot for the same reason.
    EXPECT_EQ(p.InchesToPixelsX(p.PixelsToInchesX(1264)), 1264);
    EXPECT_FLOAT_EQ(p.LineHeightInches(), 0.14f);
}

TEST(PrintEngine, SetMarginsFallsBackToStrips) {
    struct Case {
        float top, bottom, left, right;
        int t, b, l, r;
    } cases[] = {
        {0, 0, 0, 0, 25, 30, 18, 20},
        {1, 1, 4.25f, 4.25f, 300, 300, 18, 20},   // left + right fill the sheet's width
        {1, 1, -1, 2, 300, 300, 18, 600},
        {6, 5, 1, 1, 25, 30, 300, 300},           // top + bottom fill its height
        {0.05f, 1, 0.02f, 1, 25, 300, 18, 300},   // inside the strips: raised to them
        {0.1666f, 0.1666f, 0.1666f, 0.1666f, 49, 49, 49, 49},
    };
    for (const Case& c : cases) {
        TRecordingPrinter printer;
        TPrintObject p;
        // The job has to be open first: StartJob measures the sheet that the margins are checked
        // against, and it would put margins set earlier back on the strips.
        p.StartJob();
        p.SetMargins(c.top, c.bottom, c.left, c.right);
        SCOPED_TRACE(testing::Message() << c.top << " " << c.bottom << " " << c.left << " " << c.right);
        EXPECT_EQ(p.TopMargin, c.t);
        EXPECT_EQ(p.BottomMargin, c.b);
        EXPECT_EQ(p.LeftMargin, c.l);
        EXPECT_EQ(p.RightMargin, c.r);
    }
}

// The canvas counts from the printable corner, so the left strip of 18 dots comes off every sheet
// position here. A negative x, whether -1 or -0.5, stands for the left margin, and a positive
// indent is added to it as well: 18 + 75 - 18 = 75.
TEST(PrintEngine, WriteTextHorizontalPlacement) {
    struct Case {
        float x, indent, leftMargin;
        int canvasX;
    } cases[] = {
        {0.5f, 0, 0, 132},     // sheet 150, less the left strip
        {-1, 0, 0, 0},         // the left margin, which starts on the strip
        {-0.5f, 0, 1.0f, 282}, // a left margin of one inch
        {0.01f, 0, 0, 0},      // inside the strip: raised to it
        {0.5f, 0.25f, 0, 207},
        {-1, 0.25f, 0, 75},
        {0.5f, -0.25f, 0, 132}, // a negative indent is not added
    };
    for (const Case& c : cases) {
        TRecordingPrinter printer;
        TPrintObject p;
        p.StartJob();
        // The zeros for the other three margins lie inside their strips and are raised to them, so
        // only the left margin changes.
        if (c.leftMargin > 0) p.SetMargins(0, 0, c.leftMargin, 0);
        p.SetIndent(c.indent);
        p.WriteText(c.x, 1.0f, "line");
        auto texts = printer.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].X1, c.canvasX) << c.x << " indent " << c.indent;
        EXPECT_EQ(texts[0].Y1, 275);
        EXPECT_EQ(texts[0].Text, "line");
    }
}

// The height becomes dots, is held to the sheet and then loses the top strip of 25. So 12 in is
// pulled up to 3300 - 30 = 3270 and lands at 3245, while 11 in stays at 3300 and lands at 3275,
// lower on the canvas than the clamped line.
TEST(PrintEngine, WriteTextAbsoluteYIsKeptOnTheSheet) {
    struct Case {
        float y;
        int canvasY;
    } cases[] = {
        {1.0f, 275},
        {0, 0},          // above the printable area: its top edge
        {0.05f, 0},
        {-0.005f, 0},    // still an absolute position
        {-0.01f, 0},     // so is the single-precision -0.01, a little above -0.01
        {11.0f, 3275},   // the sheet's bottom edge itself is kept
        {12.0f, 3245},   // below the sheet: the printable area's bottom, 3300 - 30
    };
    for (const Case& c : cases) {
        TRecordingPrinter printer;
        TPrintObject p;
        p.StartJob();
        p.WriteText(0.5f, c.y, "x");
        ASSERT_EQ(printer.Texts().size(), 1u);
        EXPECT_EQ(printer.Texts()[0].Y1, c.canvasY) << c.y;
        // CurrentY keeps the height that was asked for, not the clamped one: after 12.0 it holds
        // 12, and a following next-line code counts on from there.
        EXPECT_EQ(p.CurrentY, c.y);
    }
}

TEST(PrintEngine, CurrentLineAndNextLineCodes) {
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    // With automatic paging off NextLine just moves CurrentY, which keeps the heights below free
    // of page breaks.
    p.AutoPaging = false;
    p.SetCurrentY(2.0f);
    // The code -2 prints at CurrentY and leaves it alone; -1 advances by one line first and then
    // prints.
    p.WriteText(0.5f, -2, "current");
    EXPECT_EQ(p.CurrentY, 2.0f);
    p.NextLine();
    EXPECT_FLOAT_EQ(p.CurrentY, 2.14f);
    p.WriteText(0.5f, -2, "after NextLine");
    p.WriteText(0.5f, -1, "next");
    EXPECT_FLOAT_EQ(p.CurrentY, 2.28f);
    // Neither code is clamped to the sheet.
    p.SetCurrentY(0);
    // Height 0 reached through the code -2 lands 25 dots above the canvas, where an absolute 0
    // would have been raised to its top edge.
    p.WriteText(0.5f, -2, "above");
    // A font change changes the line height of NextLine.
    p.SelectFont("", 20, 0);
    p.SetCurrentY(1.0f);
    p.NextLine();
    EXPECT_FLOAT_EQ(p.CurrentY, 1.28f);  // 80 + 4 dots
    auto t = printer.Texts();
    ASSERT_EQ(t.size(), 4u);
    // 2 in is 600 dots and each line adds 42, so the sheet positions 600, 642 and 684 lose the top
    // strip of 25 and give 575, 617 and 659.
    EXPECT_EQ(t[0].Y1, 575);
    EXPECT_EQ(t[1].Y1, 617);
    EXPECT_EQ(t[2].Y1, 659);
    EXPECT_EQ(t[3].Y1, -25);
    EXPECT_EQ(printer.Only("NewPage").size(), 0u);
}

// One line is 0.14 in, so 1.8 goes to 1.94 and still fits above 2.0, while the next would reach
// 2.08 and starts a new sheet. The text that caused the break is printed on DetailTop itself, not
// one line below it.
TEST(PrintEngine, NextLinePastDetailBottomBreaksPageAndLandsOnDetailTop) {
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    p.DetailTop = 1.0f;
    p.DetailBottom = 2.0f;
    p.SetCurrentY(1.8f);
    p.WriteText(0.5f, -1, "fits");  // 1.94
    p.WriteText(0.5f, -1, "breaks");
    EXPECT_FLOAT_EQ(p.CurrentY, 1.0f);
    auto& calls = printer.Calls;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].Text, "fits");
    // The sheet's end items (an empty page number here) go on the finished sheet.
    EXPECT_EQ(calls[2].What, "TextOut");
    EXPECT_EQ(calls[2].Text, "");
    EXPECT_EQ(calls[2].Page, 1);
    EXPECT_EQ(calls[3].What, "NewPage");
    EXPECT_EQ(calls[4].Text, "breaks");
    EXPECT_EQ(calls[4].Page, 2);
    EXPECT_EQ(calls[4].Y1, 275);  // DetailTop, 300 dots

    // With automatic paging off the same line goes on below.
    TRecordingPrinter other;
    // The recorder built last takes the new job, so q prints on other although p never ended its
    // own job on the first one.
    TPrintObject q;
    q.StartJob();
    q.AutoPaging = false;
    q.DetailBottom = 2.0f;
    q.SetCurrentY(1.94f);
    q.WriteText(0.5f, -1, "below");
    EXPECT_EQ(other.Only("NewPage").size(), 0u);
    // 1.94 + 0.14 = 2.08 in, which is 624 dots on the sheet, less the top strip.
    EXPECT_EQ(other.Texts()[0].Y1, 624 - 25);
}

// Right-aligned text starts at 2512 less its own width, in sheet dots, before the left strip comes
// off: three characters of 7 dots are 21 wide, so abc starts at 2491.
TEST(PrintEngine, CentredAndRightTextUseTruncatingHalvings) {
    struct Case {
        int charWidth;
        std::string text;
        int centredX, rightX;
    } cases[] = {
        // (2550 - 20 + 18) div 2 - 21 div 2 = 1264; a rounded half (11) or one halving of
        // 2548 - 21 would give 1263.
        {7, "abc", 1264 - 18, 2491 - 18},
        // 1266 and 2457 lose a dot on the way through inches.
        {1, std::string(17, 'w'), 1265 - 18, 2512 - 17 - 18},
        {1, std::string(55, 'w'), 1274 - 27 - 18, 2456 - 18},
    };
    for (const Case& c : cases) {
        TRecordingPrinter printer;
        printer.CharWidth = c.charWidth;
        TPrintObject p;
        p.StartJob();
        // Half an inch would move the text by 150 dots if either call used it, and the expected
        // positions leave no room for that.
        p.SetIndent(0.5f);
        p.WriteTextCentered(2.0f, c.text);
        p.WriteTextRight(2.0f, c.text);
        EXPECT_EQ(p.Indent, 0.5f);  // ignored, and kept
        auto t = printer.Texts();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].X1, c.centredX) << c.text;
        EXPECT_EQ(t[1].X1, c.rightX) << c.text;
        EXPECT_EQ(t[0].Y1, 575);
    }
}

// The shade is one grey level repeated for red, green and blue: 128 is 0x80 and gives 0x808080.
// For DrawShadedBox 255 is therefore white and 0 is black.
TEST(PrintEngine, BoxesFrameWithPenAndLeaveFillInForce) {
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    p.DrawShadedBox(1, 1, 2, 2, 3, 128);
    // The text goes out with the grey brush still selected, since a shaded box does not put the
    // former fill back. Whoever needs another fill afterwards has to select it.
    p.WriteText(0.5f, 3, "on grey");
    // DrawBox selects white itself, so its frame is not filled with the grey left by the box
    // before.
    p.DrawBox(0.5f, 0.25f, 7.75f, 1.0f, 2);
    p.DrawShadedBox(1, 1, 2, 2, 1, 0x1FF);  // the low 8 bits: white
    p.DrawShadedBox(1, 1, 2, 2, 1, 0);
    auto r = printer.Only("Rectangle");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].Brush, 0x808080u);
    EXPECT_EQ(r[0].Pen, 3);
    EXPECT_EQ(printer.Texts()[0].Brush, 0x808080u);
    // Each edge is turned into dots and loses its strip: 150 - 18 = 132 and 75 - 25 = 50 for the
    // upper left corner, 2325 - 18 = 2307 and 300 - 25 = 275 for the lower right.
    EXPECT_EQ(r[1].X1, 132);
    EXPECT_EQ(r[1].Y1, 50);
    EXPECT_EQ(r[1].X2, 2307);
    EXPECT_EQ(r[1].Y2, 275);
    EXPECT_EQ(r[1].Pen, 2);
    EXPECT_EQ(r[1].Brush, 0xFFFFFFu);
    EXPECT_EQ(r[2].Brush, 0xFFFFFFu);
    EXPECT_EQ(r[3].Brush, 0x000000u);
    EXPECT_EQ(printer.brush_, 0x000000u);
}

// Saving copies name, size and style into the object, and the name is cut there, not in the
// printer. A font with a longer name is therefore restored under its first 30 characters, which is
// a different name from the one that was in force.
TEST(PrintEngine, SaveFontKeepsThirtyCharactersAndRestoreFontSelectsThem) {
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    std::string longName(40, 'F');
    p.SelectFont(longName, 14, platform::fsBold | platform::fsUnderline);
    p.SaveFont();
    EXPECT_EQ(p.SavedFontName, std::string(30, 'F'));
    EXPECT_EQ(p.SavedFontSize, 14);
    EXPECT_EQ(p.SavedFontStyle, platform::fsBold | platform::fsUnderline);
    p.SelectFont("", 12, platform::fsItalic);  // an empty name keeps the name
    EXPECT_EQ(printer.font_, longName);
    // The line height follows the selected font at once: 12 points are 48 dots with 2 of leading,
    // and restoring 14 points brings it back to 58.
    EXPECT_EQ(p.LineHeightPixels(), 48 + 2);
    p.RestoreFont();
    EXPECT_EQ(printer.font_, std::string(30, 'F'));
    EXPECT_EQ(printer.size_, 14);
    EXPECT_EQ(printer.style_, platform::fsBold | platform::fsUnderline);
    EXPECT_EQ(p.LineHeightPixels(), 56 + 2);
}

// Headers, footers and page number are printed when a sheet ends, not when it begins, so one set
// of five texts comes out in PageBreak for sheet 1 and another in EndJob for sheet 2. With the one
// detail line between them that makes the 11 texts counted below.
TEST(PrintEngine, PageEndItemsGoOnTheFinishedSheetAndKeepTheCallersFont) {
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    p.SelectFont("Caller", 10, 0);
    // Headers on the current line leave CurrentY past the detail area for the footer.
    p.Headers[0] = {"Left header", -2, 0, "Head", 12, platform::fsBold};
    // The empty name shows that the items do not inherit fonts from each other: the header before
    // selected Head, yet this one is printed in Caller, because the caller's font is back in force
    // before the next item.
    p.Headers[2] = {"Centred header", -2, 1, "", 8, 0};
    p.Headers[4] = {"Right header", -2, 2, "Head", 12, 0};
    p.Headers[3] = {"Never", -2, 7, "Head", 12, 0};  // no such alignment
    p.HeaderBox = {0.25f, 0.2f, 8.0f, 0.6f, 1, 0, 4};
    p.Footers[1] = {"Footer", -1, 0, "Foot", 9, 0};
    p.FooterBox = {0.25f, 10, 8, 10.5f, 2, 200, 1};  // Enabled must hold exactly 1
    p.PageNumberFormat = "Page %d";
    p.PageNumberY = 10.6f;
    p.PageNumberAlignment = 1;
    p.PageNumberFontName = "Num";
    p.PageNumberFontSize = 8;
    p.DetailTop = 1;
    p.DetailBottom = 9;
    p.SetCurrentY(9.5f);  // past DetailBottom: the footer's next line must not break again
    p.PageBreak();
    p.WriteText(0.5f, -1, "first detail line");
    p.EndJob();

    auto t = printer.Texts();
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[0].Text, "Left header");
    EXPECT_EQ(t[0].Font, "Head");
    EXPECT_EQ(t[0].Style, platform::fsBold);
    EXPECT_EQ(t[0].X1, 0);
    EXPECT_EQ(t[0].Y1, 2850 - 25);
    EXPECT_EQ(t[1].Text, "Centred header");
    EXPECT_EQ(t[1].Font, "Caller");  // an empty name keeps the current one
    EXPECT_EQ(t[1].Size, 8);
    EXPECT_EQ(t[2].Text, "Right header");
    EXPECT_EQ(t[3].Text, "Footer");
    EXPECT_EQ(t[3].Y1, 2887 - 25);  // 9.5 in + one 9-point line of 37 dots
    EXPECT_EQ(t[4].Text, "Page 1");
    EXPECT_EQ(t[4].Font, "Num");
    EXPECT_EQ(t[4].Page, 1);
    EXPECT_EQ(t[5].Text, "first detail line");
    EXPECT_EQ(t[5].Font, "Caller");
    EXPECT_EQ(t[5].Size, 10);
    EXPECT_EQ(t[5].Page, 2);
    // The first next-line text after PageBreak stands on DetailTop, 300 - 25 = 275, and not one
    // line lower, the same place where an automatic break puts its text.
    EXPECT_EQ(t[5].Y1, 275);
    EXPECT_EQ(t[10].Text, "Page 2");
    EXPECT_EQ(t[10].Page, 2);
    auto r = printer.Only("Rectangle");
    ASSERT_EQ(r.size(), 2u);  // the header box on each sheet, never the footer box
    // A header box with shade 0 is filled white, unlike DrawShadedBox, where the same 0 gives
    // black.
    EXPECT_EQ(r[0].Brush, 0xFFFFFFu);
    EXPECT_EQ(r[0].Pen, 4);
    EXPECT_EQ(r[0].Page, 1);
    EXPECT_EQ(printer.Only("NewPage").size(), 1u);
    EXPECT_EQ(printer.Calls.back().What, "EndDoc");
    EXPECT_TRUE(p.AutoPaging);
    EXPECT_EQ(printer.font_, "Caller");
}

// A next line past DetailBottom asks for a page break, and a page break prints the headers, so a
// header that itself uses -1 would call for break after break. Automatic paging therefore has to
// be off while the items are printed and on again afterwards.
TEST(PrintEngine, HeaderAtNextLinePastTheDetailAreaDoesNotBreakForever) {
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    p.Headers[0] = {"Header", -1, 0, "", 10, 0};
    p.DetailBottom = 1;
    p.SetCurrentY(5);
    p.PageBreak();
    EXPECT_EQ(printer.Only("NewPage").size(), 1u);
    EXPECT_EQ(printer.Texts()[0].Text, "Header");
    EXPECT_TRUE(p.AutoPaging);
}

// The format has its own rules beside the printf ones: %x gives capital letters, and %0:d names
// its argument by index, so the same number can be printed twice.
TEST(PrintEngine, PageNumberFormat) {
    struct Case {
        std::string format;
        int number;
        std::string text;
    } cases[] = {
        {"%d", 3, "3"},          {"Page %d of the list", 12, "Page 12 of the list"},
        {"%3d|", 3, "  3|"},     {"%-3d|", 3, "3  |"},
        {"%.3d", 7, "007"},      {"%x", 255, "FF"},
        {"%%d %d", 2, "%d 2"},   {"%0:d-%0:d", 4, "4-4"},
        {"", 1, ""},             {"no number", 1, "no number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Morvenic::FormatPageNumber(c.format, c.number), c.text) << c.format;
    // Only one whole number is supplied. A second %d or the index 1 asks for an argument that does
    // not exist, %s and %5.2f want another type, and a lone % has no type at all. The message
    // quotes the entire format.
    for (std::string bad : {"%d %d", "%s", "%1:d", "%", "%5.2f"})
        EXPECT_EQ(ErrorText([&] { Morvenic::FormatPageNumber(bad, 1); }),
                  "Format '" + bad + "' invalid or incompatible with argument")
            << bad;

    // Printed text is cut to 255 characters.
    TRecordingPrinter printer;
    TPrintObject p;
    p.StartJob();
    // The number survives as the 255th character behind 254 blanks. Keeping the first 255 of 300
    // characters would print blanks only, so the shortening has to come out of the padding.
    p.PageNumberFormat = "%300d";
    p.PrintPageNumber();
    ASSERT_EQ(printer.Texts().size(), 1u);
    EXPECT_EQ(printer.Texts()[0].Text, std::string(254, ' ') + "1");
}

TEST(PrintEngine, PrinterErrorsReachTheCallerUnchanged) {
    {
        TRecordingPrinter printer;
        printer.Valid = false;
        TPrintObject p;
        EXPECT_EQ(ErrorText([&] { p.StartJob(); }), "Printer selected is not valid");
    }
    {
        TRecordingPrinter printer;
        // Two layout objects share one printer, so the second cannot open a job while the first
        // has one. The refused start leaves the first job intact, and p can still end it.
        TPrintObject p, q;
        p.StartJob();
        EXPECT_EQ(ErrorText([&] { q.StartJob(); }), "Printing in progress");
        p.EndJob();
        EXPECT_EQ(ErrorText([&] { p.EndJob(); }), "Printer is not currently printing");
        EXPECT_EQ(ErrorText([&] { p.PageBreak(); }), "Printer is not currently printing");
    }
}
