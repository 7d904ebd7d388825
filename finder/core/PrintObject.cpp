/*
 * Turns positions in inches into 16-bit device units and sends text and frames to the shared
 * printer, sheet by sheet. StartJob opens the document and measures the device, the writing calls
 * follow, and EndJob finishes the last sheet. Text leaves through WriteText and frames through
 * DrawRect, the centred and right-aligned forms working out a left edge first. CurrentY links the
 * calls: a write at the next line moves it and may call PageBreak, which prints the page-end items
 * before asking for a new sheet. Font changes measure the device again, so line heights follow the
 * selected font.
 */
#include "finder/core/PrintObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/core/Error.h"
#include "platform/core/ShortString.h"

namespace Morvenic {

namespace {
using platform::Printer;

// Stops at the ends of the range instead of wrapping: 40000 becomes 32767, where a plain 16-bit
// conversion would give -25536 and put the item on the other side of the sheet.
int16_t Clamp16(long v) {
    if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(v);
}

// The product is rounded to single precision, then truncated toward zero: 49.98 gives 49.
// Values beyond the 16-bit range stop at its ends (they lie far off any sheet).
int16_t ToPixels(int16_t perInch, float inches) {
    float product = static_cast<float>(perInch) * inches;
    // NaN fails both range tests below and would reach the integer conversion, which is undefined
    // for it. Infinities need no such test, as the range tests catch them.
    if (std::isnan(product)) return 0;
    float t = std::trunc(product);
    if (t >= 32767.0f) return std::numeric_limits<int16_t>::max();
    if (t <= -32768.0f) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(t);
}

float ToInches(int16_t value, int16_t perInch) {
    // A device that reports no resolution gives no distances rather than infinities.
    if (perInch == 0) return 0;
    return static_cast<float>(static_cast<double>(value) / static_cast<double>(perInch));
}

}  // namespace

std::string FormatPageNumber(const std::string& format, int number) {
    auto invalid = [&]() -> platform::EPlatformError {
        return platform::EPlatformError("Format '" + format + "' invalid or incompatible with argument");
    };
    // Reads a run of digits at i and tells whether there was one. The value stops growing at six
    // digits so that it cannot overflow, yet the rest of the run is still consumed. With no digits
    // the value becomes 0, so "%.d" has precision 0, not -1.
    auto digits = [&](size_t& i, int& value) {
        bool any = false;
        value = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            if (value < 100000) value = value * 10 + (format[i] - '0');
            ++i;
            any = true;
        }
        return any;
    };
    std::string out;
    int nextArg = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        int arg = nextArg;
        // Digits are an argument index only when a colon follows. Otherwise the position goes back
        // to the mark and the same digits are read as the width: "%0:4d" has index 0 and width 4,
        // "%4d" just width 4.
        size_t mark = i;
        int value = 0;
        if (digits(i, value) && i < format.size() && format[i] == ':')
            arg = value, ++i;
        else
            i = mark;
        bool left = false;
        if (i < format.size() && format[i] == '-') left = true, ++i;
        int width = 0, precision = -1;
        digits(i, width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            digits(i, precision);
        }
        // There is one argument, index 0. A second plain placeholder would take index 1 and is
        // refused, while "%0:d/%0:d" may repeat the number. A format that ends inside a
        // placeholder is refused as well.
        if (i >= format.size() || arg != 0) throw invalid();
        char type = format[i++];
        nextArg = arg + 1;
        std::string text, sign;
        char buf[32];
        switch (type) {
            case 'd': case 'D':
                if (number < 0) sign = "-";
                // Widened before the sign is dropped, because the lowest int has no positive
                // counterpart in an int.
                std::snprintf(buf, sizeof buf, "%lld", std::llabs(static_cast<long long>(number)));
                text = buf;
                break;
            case 'u': case 'U':
                std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(number));
                text = buf;
                break;
            case 'x': case 'X':
                // Both letter cases print capital digits: 255 gives "FF".
                std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(number));
                text = buf;
                break;
            default:
                throw invalid();
        }
        // Precision is the least number of digits; width pads with spaces. Neither need pass
        // the 255 characters the result is cut to.
        if (precision > 255) precision = 255;
        if (width > 255) width = 255;
        if (precision > static_cast<int>(text.size()))
            text.insert(0, static_cast<size_t>(precision) - text.size(), '0');
        // The sign joins after the zero fill, so it does not count towards the precision but does
        // count towards the width. For -7, "%-6.3d" goes from "7" to "007" to "-007", then gets
        // two spaces on the right.
        text = sign + text;
        if (width > static_cast<int>(text.size())) {
            if (left)
                text.append(static_cast<size_t>(width) - text.size(), ' ');
            else
                text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
        }
        out += text;
    }
    return out;
}

// DetailTop, DetailBottom and the positions and fonts of the page-end items are not set here. The
// caller sets the detail limits before writing at the next line, since a DetailBottom of 0 makes
// such a write break the page.
void TPrintObject::StartJob() {
    Printer().BeginDoc();
    AutoPaging = true;
    MeasureDevice();
    PageNumberFormat.clear();
    // The margins start at the unprintable strips.
    SetMargins(PixelsToInchesY(TopOffset), PixelsToInchesY(BottomOffset),
               PixelsToInchesX(LeftOffset), PixelsToInchesX(RightOffset));
    for (TPrintLine& l : Headers) l.Text.clear();
    HeaderBox.Enabled = 0;
    HeaderBox.Shade = 0;
    for (TPrintLine& l : Footers) l.Text.clear();
    FooterBox.Enabled = 0;
    FooterBox.Shade = 0;
    Indent = 0;
    CurrentY = 0;
}

void TPrintObject::EndJob() {
    // The last sheet gets its page-end items here, as no PageBreak follows it; they have to be
    // printed before the document is closed.
    PrintHeaders();
    PrintFooters();
    PrintPageNumber();
    Printer().EndDoc();
}

void TPrintObject::PageBreak() {
    PrintHeaders();
    PrintFooters();
    PrintPageNumber();
    // Set after the page-end items, which move CurrentY themselves. One line above DetailTop makes
    // the next line advance land exactly on DetailTop.
    CurrentY = DetailTop - LineHeightInches();
    Printer().NewPage();
}

void TPrintObject::MeasureDevice() {
    platform::TPrinter& p = Printer();
    TextMetrics = p.GetTextMetrics();
    PixelsPerInchY = Clamp16(p.LogPixelsY());
    PixelsPerInchX = Clamp16(p.LogPixelsX());
    int x = 0, y = 0;
    // A device that does not tell its printing offset prints from the sheet's corner.
    if (!p.GetPrintingOffset(x, y)) x = y = 0;
    LeftOffset = Clamp16(x);
    TopOffset = Clamp16(y);
    int w = 0, h = 0;
    // Nor its sheet size: then the strips are taken as equal on opposite sides.
    if (!p.GetPhysPageSize(w, h)) {
        w = p.PageWidth() + 2 * x;
        h = p.PageHeight() + 2 * y;
    }
    PhysicalWidth = Clamp16(w);
    PhysicalHeight = Clamp16(h);
    PhysicalWidthInches = ToInches(PhysicalWidth, PixelsPerInchX);
    PhysicalHeightInches = ToInches(PhysicalHeight, PixelsPerInchY);
    // The far strips are what the sheet has left after the near strip and the printable area: 2550
    // wide, 75 on the left and 2430 printable leave 45 on the right.
    RightOffset = Clamp16(long(PhysicalWidth) - LeftOffset - p.PageWidth());
    BottomOffset = Clamp16(long(PhysicalHeight) - TopOffset - p.PageHeight());
    // Margins are only ever raised here, to keep them out of the unprintable strips. Since each
    // font change comes through this method, larger margins set by the caller survive it.
    if (TopMargin < TopOffset) TopMargin = TopOffset;
    if (BottomMargin < BottomOffset) BottomMargin = BottomOffset;
    if (LeftMargin < LeftOffset) LeftMargin = LeftOffset;
    if (RightMargin < RightOffset) RightMargin = RightOffset;
}

void TPrintObject::SetMargins(float Top, float Bottom, float Left, float Right) {
    // Sums are compared unrounded, as the wider intermediate precision did.
    if (double(Left) + double(Right) >= PhysicalWidthInches) {
        Left = PixelsToInchesX(LeftOffset);
        Right = PixelsToInchesX(RightOffset);
    }
    // Zero or less asks for the smallest margin, the unprintable strip. This comes after the sum
    // test, which resets both sides of a pair when together they would fill the sheet.
    if (Left <= 0) Left = PixelsToInchesX(LeftOffset);
    if (Right <= 0) Right = PixelsToInchesX(RightOffset);
    if (double(Top) + double(Bottom) >= PhysicalHeightInches) {
        Top = PixelsToInchesY(TopOffset);
        Bottom = PixelsToInchesY(BottomOffset);
    }
    if (Top <= 0) Top = PixelsToInchesY(TopOffset);
    if (Bottom <= 0) Bottom = PixelsToInchesY(BottomOffset);
    // Going from pixels to inches and back can truncate to one pixel less, so the strip is
    // compared again in device units.
    TopMargin = std::max(InchesToPixelsY(Top), TopOffset);
    BottomMargin = std::max(InchesToPixelsY(Bottom), BottomOffset);
    LeftMargin = std::max(InchesToPixelsX(Left), LeftOffset);
    RightMargin = std::max(InchesToPixelsX(Right), RightOffset);
}

void TPrintObject::SelectFont(const std::string& Name, int16_t Size, platform::TFontStyles Style) {
    platform::TPrinter& p = Printer();
    // An empty name keeps the current typeface and changes size and style alone.
    if (!Name.empty()) p.SetFontName(platform::ShortString(Name, 255));
    p.SetFontSize(Size);
    p.SetFontStyle(Style);
    MeasureDevice();
}

// There is one saved font, not a stack: a second save replaces the first. Printing the page-end
// items uses the same fields, so a font saved before a page break is not the one restored after
// it.
void TPrintObject::SaveFont() {
    platform::TPrinter& p = Printer();
    SavedFontName = platform::ShortString(p.FontName(), 30);
    SavedFontSize = Clamp16(p.FontSize());
    SavedFontStyle = p.FontStyle();
}

void TPrintObject::RestoreFont() { SelectFont(SavedFontName, SavedFontSize, SavedFontStyle); }

void TPrintObject::WriteText(float X, float Y, const std::string& Text) {
    // A negative X stands for the left margin. Indent is added to either kind of position, after
    // it has been moved out of the left strip.
    int16_t h = X >= 0 ? InchesToPixelsX(X) : LeftMargin;
    if (h < LeftOffset) h = LeftOffset;
    if (Indent > 0) h = Clamp16(long(h) + InchesToPixelsX(Indent));

    int16_t v;
    if (Y > -0.01) {
        // An absolute position, kept on the sheet.
        v = InchesToPixelsY(Y);
        if (v < TopOffset) v = TopOffset;
        if (v > PhysicalHeight) v = Clamp16(long(PhysicalHeight) - BottomOffset);
        // Keeps the position as asked for, not as limited above, so following lines are counted
        // from the caller's value.
        CurrentY = Y;
    } else if (Y == -1.0f) {
        // With DetailTop 1, DetailBottom 10 and lines of 0.25 inch, a CurrentY of 10 would give
        // 10.25, so the page breaks. CurrentY becomes 0.75 and the text goes to 1 on the new
        // sheet.
        if (AutoPaging && double(CurrentY) + double(LineHeightInches()) > DetailBottom) PageBreak();
        float next = CurrentY + LineHeightInches();
        v = InchesToPixelsY(next);
        CurrentY = next;
    } else {
        // -2, and any other code below -0.01, is the current line.
        v = InchesToPixelsY(CurrentY);
    }
    // Positions so far count from the sheet's corner, but the printer draws from the corner of the
    // printable area, hence the subtraction: 300 across with a left strip of 75 is sent as 225.
    Printer().TextOut(long(h) - LeftOffset, long(v) - TopOffset, platform::ShortString(Text, 255));
}

void TPrintObject::WriteTextCentered(float Y, const std::string& Text) {
    int16_t w = Clamp16(Printer().TextWidth(platform::ShortString(Text, 255)));
    // The middle of the printable area, in sheet units: width 2550 with strips of 75 left and 45
    // right gives 1290, and text 200 wide starts at 1190. The width is measured in the current
    // font, so the font must be selected beforehand.
    int16_t xc = Clamp16((long(PhysicalWidth) - RightOffset + LeftOffset) / 2 - w / 2);
    float indent = Indent;
    // WriteText would add the indent to the computed edge and push the text off centre.
    Indent = 0;
    WriteText(PixelsToInchesX(xc), Y, Text);
    Indent = indent;
}

void TPrintObject::WriteTextRight(float Y, const std::string& Text) {
    int16_t w = Clamp16(Printer().TextWidth(platform::ShortString(Text, 255)));
    int16_t xr = Clamp16(long(PhysicalWidth) - LeftOffset - RightOffset - w);
    float indent = Indent;
    Indent = 0;
    WriteText(PixelsToInchesX(xr), Y, Text);
    Indent = indent;
}

void TPrintObject::DrawBox(float Left, float Top, float Right, float Bottom, int16_t LineWidth) {
    // 255 is white, the fill of a plain frame.
    DrawShadedBox(Left, Top, Right, Bottom, LineWidth, 255);
}

void TPrintObject::DrawShadedBox(float Left, float Top, float Right, float Bottom,
                                 int16_t LineWidth, int16_t Shade) {
    DrawRect(Clamp16(long(InchesToPixelsX(Left)) - LeftOffset),
             Clamp16(long(InchesToPixelsY(Top)) - TopOffset),
             Clamp16(long(InchesToPixelsX(Right)) - LeftOffset),
             Clamp16(long(InchesToPixelsY(Bottom)) - TopOffset), LineWidth, Shade);
}

// Takes device units from the corner of the printable area, with the strips already subtracted by
// the caller.
void TPrintObject::DrawRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, int16_t LineWidth,
                            int16_t Shade) {
    platform::TPrinter& p = Printer();
    uint8_t grey = static_cast<uint8_t>(Shade & 0xFF);
    p.SetPenWidth(LineWidth);
    p.SetBrushColor(platform::RGBColor(grey, grey, grey));
    p.Rectangle(X1, Y1, X2, Y2);
}

// Moves down without testing for the end of the sheet; the next write at the next-line position
// does that.
void TPrintObject::NextLine() { CurrentY = CurrentY + LineHeightInches(); }

int16_t TPrintObject::LineHeightPixels() const {
    return Clamp16(long(TextMetrics.tmHeight) + TextMetrics.tmExternalLeading);
}

float TPrintObject::LineHeightInches() const { return PixelsToInchesY(LineHeightPixels()); }

int16_t TPrintObject::InchesToPixelsX(float Value) const { return ToPixels(PixelsPerInchX, Value); }
int16_t TPrintObject::InchesToPixelsY(float Value) const { return ToPixels(PixelsPerInchY, Value); }
float TPrintObject::PixelsToInchesX(int16_t Value) const { return ToInches(Value, PixelsPerInchX); }
float TPrintObject::PixelsToInchesY(int16_t Value) const { return ToInches(Value, PixelsPerInchY); }

void TPrintObject::PrintPageEndLine(float Y, int16_t Alignment, const std::string& Text) {
    switch (Alignment) {
        case 0: WriteText(-1, Y, Text); break;
        case 1: WriteTextCentered(Y, Text); break;
        case 2: WriteTextRight(Y, Text); break;
        default: break;
    }
}

void TPrintObject::PrintLines(TPrintLine (&lines)[5], const TPrintBox& box) {
    SaveFont();
    for (TPrintLine& l : lines) {
        if (!l.Text.empty()) {
            SelectFont(l.FontName, l.FontSize, l.FontStyle);
            PrintPageEndLine(l.Y, l.Alignment, platform::ShortString(l.Text, 240));
        }
        // Restored after each slot, so a line with an empty font name takes the typeface in use
        // before the group, not that of the line above it.
        RestoreFont();
    }
    if (box.Enabled == 1) {
        if (box.Shade > 0)
            DrawShadedBox(box.Left, box.Top, box.Right, box.Bottom, box.LineWidth, box.Shade);
        else
            DrawBox(box.Left, box.Top, box.Right, box.Bottom, box.LineWidth);
    }
}

void TPrintObject::PrintHeaders() {
    // A header line at the next-line position must not start a new sheet: that sheet's end
    // would print the headers again, and so on without end.
    bool paging = AutoPaging;
    AutoPaging = false;
    PrintLines(Headers, HeaderBox);
    AutoPaging = paging;
}

void TPrintObject::PrintFooters() {
    // The caller's setting is put back afterwards, not simply turned on, because paging may have
    // been off already. While it is off, a footer at the next line cannot call PageBreak from
    // within PageBreak.
    bool paging = AutoPaging;
    AutoPaging = false;
    PrintLines(Footers, FooterBox);
    AutoPaging = paging;
}

void TPrintObject::PrintPageNumber() {
    // Formatted before the font or paging is touched, so an invalid format raises its error with
    // both unchanged. PageBreak asks for the new sheet only afterwards, so the number is that of
    // the sheet being finished.
    std::string text = platform::ShortString(FormatPageNumber(platform::ShortString(PageNumberFormat, 240), Printer().PageNumber()), 255);
    SaveFont();
    SelectFont(platform::ShortString(PageNumberFontName, 80), PageNumberFontSize, PageNumberFontStyle);
    bool paging = AutoPaging;
    AutoPaging = false;
    PrintPageEndLine(PageNumberY, PageNumberAlignment, text);
    AutoPaging = paging;
    RestoreFont();
}

}  // namespace Morvenic
