/*
 * Stands in for the real printer so that layout code can run without one and its output can be
 * checked call by call. Constructing the object installs it through platform::SetPrinter; the code
 * under test then starts a document, sets the font, pen and brush, and draws. Document steps and
 * drawing calls are appended to Calls with a snapshot of the canvas and page, while the setters
 * only change the state that later snapshots copy. Page size and text measures are computed from
 * public fields, which a test sets before the layout asks for them.
 */
#pragma once
// A printer with fixed metrics that records what is drawn, for the page-layout tests:
// 300 dots per inch, a Letter sheet (2550 x 3300) with strips of 18 (left), 20 (right),
// 25 (top) and 30 (bottom) dots unless a test sets others. A font of size S is 4*S dots
// high with S/5 dots of external leading; every character is CharWidth dots wide.
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Printer.h"

namespace testsupport {

// Restores the earlier printer when destroyed, so nested instances must end in the reverse order
// of their creation. It keeps only a plain pointer to that printer and does not own it.
class TRecordingPrinter : public platform::TPrinter {
public:
    struct Call {
        std::string What;  // "BeginDoc", "NewPage", "EndDoc", "Abort", "TextOut", "Rectangle"
        // TextOut fills only X1 and Y1, Rectangle all four; for the document steps they stay 0.
        int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
        std::string Text;
        // The canvas as it was at the call.
        std::string Font;
        int Size = 0;
        platform::TFontStyles Style = 0;
        int Pen = 0;
        platform::TColor Brush = 0;
        int Page = 0;
    };

    int Dpi = 300;
    int SheetW = 2550, SheetH = 3300;
    int OffLeft = 18, OffRight = 20, OffTop = 25, OffBottom = 30;
    int CharWidth = 7;
    // When false, BeginDoc throws kPrinterNotValid and records nothing.
    bool Valid = true;
    // When false, the offset and sheet size queries return false and leave their arguments
    // untouched, which lets a test take the layout through its fallback.
    bool AnswersEscapes = true;
    std::vector<Call> Calls;

    // Puts itself in place of the process's printer for its lifetime.
    TRecordingPrinter() { previous_ = platform::SetPrinter(this); }
    ~TRecordingPrinter() override { platform::SetPrinter(previous_); }

    // Makes the printable area the full sheet, 2550 x 3300 by default, with a printing offset of
    // 0, 0.
    void SetNoStrips() { OffLeft = OffRight = OffTop = OffBottom = 0; }

    std::vector<Call> Texts() const { return Only("TextOut"); }
    // Returns copies in call order, so they stay valid while more calls are recorded.
    std::vector<Call> Only(const std::string& what) const {
        std::vector<Call> out;
        for (const Call& c : Calls)
            if (c.What == what) out.push_back(c);
        return out;
    }

    void BeginDoc() override {
        // An open document is reported before an invalid printer, and neither refusal changes any
        // state.
        if (printing_) throw platform::EPlatformError(platform::kPrintingInProgress);
        if (!Valid) throw platform::EPlatformError(platform::kPrinterNotValid);
        printing_ = true;
        // Pages count from 1 and restart with each document; the font, pen and brush carry over
        // from before.
        page_ = 1;
        Record("BeginDoc");
    }
    void EndDoc() override {
        if (!printing_) throw platform::EPlatformError(platform::kPrinterNotPrinting);
        Record("EndDoc");
        // page_ is left alone, so PageNumber still gives the last page after the document has
        // ended.
        printing_ = false;
    }
    void Abort() override {
        // Unlike EndDoc, aborting with no document open is silently ignored and not recorded.
        if (!printing_) return;
        Record("Abort");
        printing_ = false;
    }
    void NewPage() override {
        if (!printing_) throw platform::EPlatformError(platform::kPrinterNotPrinting);
        // Raised before recording, so the NewPage entry already carries the number of the page it
        // opens.
        ++page_;
        Record("NewPage");
    }
    bool Printing() const override { return printing_; }
    int PageNumber() const override { return page_; }
    // With the default strips, 2550 - 18 - 20 = 2512 dots wide and, below, 3300 - 25 - 30 = 3245
    // high.
    int PageWidth() const override { return SheetW - OffLeft - OffRight; }
    int PageHeight() const override { return SheetH - OffTop - OffBottom; }
    int LogPixelsX() const override { return Dpi; }
    int LogPixelsY() const override { return Dpi; }
    bool GetPrintingOffset(int& x, int& y) const override {
        if (!AnswersEscapes) return false;
        x = OffLeft;
        y = OffTop;
        return true;
    }
    bool GetPhysPageSize(int& w, int& h) const override {
        if (!AnswersEscapes) return false;
        w = SheetW;
        h = SheetH;
        return true;
    }
    platform::TTextMetric GetTextMetrics() const override {
        platform::TTextMetric tm;
        tm.tmHeight = 4 * size_;
        // Integer division: size 10 gives 40 dots of height and 2 of leading, size 8 gives 32 and
        // 1.
        tm.tmExternalLeading = size_ / 5;
        return tm;
    }
    std::string FontName() const override { return font_; }
    void SetFontName(const std::string& n) override { font_ = n; }
    int FontSize() const override { return size_; }
    void SetFontSize(int s) override { size_ = s; }
    platform::TFontStyles FontStyle() const override { return style_; }
    void SetFontStyle(platform::TFontStyles s) override { style_ = s; }
    int PenWidth() const override { return pen_; }
    void SetPenWidth(int w) override { pen_ = w; }
    platform::TColor BrushColor() const override { return brush_; }
    void SetBrushColor(platform::TColor c) override { brush_ = c; }
    void TextOut(int x, int y, const std::string& text) override {
        Call& c = Record("TextOut");
        c.X1 = x;
        c.Y1 = y;
        c.Text = text;
    }
    int TextWidth(const std::string& text) const override {
        // Counts the bytes of the string, so "abc" is 21 dots wide and a character stored in two
        // bytes takes 14.
        return CharWidth * static_cast<int>(text.size());
    }
    void Rectangle(int x1, int y1, int x2, int y2) override {
        Call& c = Record("Rectangle");
        c.X1 = x1, c.Y1 = y1, c.X2 = x2, c.Y2 = y2;
    }

    // The canvas state, public so that a test can also read or preset it directly.
    std::string font_ = "Arial";
    int size_ = 10;
    platform::TFontStyles style_ = 0;
    int pen_ = 1;
    platform::TColor brush_ = platform::clWhite;

private:
    // The returned reference points into Calls and holds only until the next entry is added, as
    // the vector may move; callers fill in coordinates and text at once.
    Call& Record(const std::string& what) {
        Call c;
        c.What = what;
        c.Font = font_;
        c.Size = size_;
        c.Style = style_;
        c.Pen = pen_;
        c.Brush = brush_;
        c.Page = page_;
        Calls.push_back(c);
        return Calls.back();
    }
    platform::TPrinter* previous_ = nullptr;
    bool printing_ = false;
    int page_ = 0;
};

}  // namespace testsupport
