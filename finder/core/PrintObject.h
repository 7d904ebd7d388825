#pragma once
// TPrintObject places text and frames on printed sheets by inches from the sheet's top-left
// corner, on the process-wide printer (platform::Printer()). It converts inches to device
// units itself from the resolution and unprintable strips the printer reports, keeps a
// current line position, and draws the page-end items (five header lines, five footer
// lines, a page-number line, a frame around each group) whenever a sheet is finished.
//
// Arithmetic is that of the original layout code: device units are 16-bit, inches are
// 32-bit floats, and inches become device units by rounding the product to single precision
// and truncating toward zero. A vertical position is inches when greater than -0.01, or a
// code: -1 the next line, -2 the current line.
#include <cstdint>
#include <string>

#include "platform/core/Printer.h"

namespace Morvenic {

struct TPrintLine {
    std::string Text;     // at most 240 characters; empty: the slot holds nothing
    float Y = 0;          // inches, or a position code
    int16_t Alignment = 0;  // 0 left, 1 centred, 2 right; any other prints nothing
    std::string FontName;   // at most 80 characters
    int16_t FontSize = 0;
    platform::TFontStyles FontStyle = 0;
};

struct TPrintBox {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;  // inches
    uint8_t Enabled = 0;  // the frame is drawn only when this holds exactly 1
    int16_t Shade = 0;    // 0: white fill; else a grey of the low 8 bits (0 black .. 255 white)
    int16_t LineWidth = 0;
};

class TPrintObject {
public:
    // Fields, in their declared order.
    int16_t TopMargin = 0;
    int16_t BottomMargin = 0;
    int16_t LeftMargin = 0;
    int16_t RightMargin = 0;
    int16_t PixelsPerInchY = 0;
    int16_t PixelsPerInchX = 0;
    int16_t PhysicalWidth = 0;
    int16_t PhysicalHeight = 0;
    float PhysicalHeightInches = 0;
    float PhysicalWidthInches = 0;
    int16_t LeftOffset = 0;
    int16_t RightOffset = 0;
    int16_t TopOffset = 0;
    int16_t BottomOffset = 0;
    float DetailTop = 0;
    float DetailBottom = 0;
    float CurrentY = 0;
    bool AutoPaging = false;
    float Indent = 0;
    std::string SavedFontName;  // at most 30 characters
    int16_t SavedFontSize = 0;
    platform::TFontStyles SavedFontStyle = 0;
    platform::TTextMetric TextMetrics;
    TPrintLine Headers[5];  // header lines 1 to 5
    TPrintLine Footers[5];
    float PageNumberY = 0;
    std::string PageNumberFormat;  // at most 240 characters, one integer placeholder
    int16_t PageNumberAlignment = 0;
    std::string PageNumberFontName;  // at most 80 characters
    int16_t PageNumberFontSize = 0;
    platform::TFontStyles PageNumberFontStyle = 0;
    TPrintBox HeaderBox;
    TPrintBox FooterBox;

    void StartJob();
    void EndJob();
    void PageBreak();
    void SetMargins(float Top, float Bottom, float Left, float Right);
    void SelectFont(const std::string& Name, int16_t Size, platform::TFontStyles Style);
    void SaveFont();
    void RestoreFont();
    void WriteText(float X, float Y, const std::string& Text);
    void WriteTextCentered(float Y, const std::string& Text);
    void WriteTextRight(float Y, const std::string& Text);
    void DrawBox(float Left, float Top, float Right, float Bottom, int16_t LineWidth);
    void DrawShadedBox(float Left, float Top, float Right, float Bottom, int16_t LineWidth,
                       int16_t Shade);
    void DrawRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, int16_t LineWidth,
                  int16_t Shade);
    void SetCurrentY(float Y) { CurrentY = Y; }
    void NextLine();
    void GoToDetailTop() { CurrentY = DetailTop; }
    void SetIndent(float Value) { Indent = Value; }  // tests and benchmarks only
    void MeasureDevice();
    int16_t LineHeightPixels() const;
    float LineHeightInches() const;
    int16_t InchesToPixelsX(float Value) const;
    int16_t InchesToPixelsY(float Value) const;
    float PixelsToInchesX(int16_t Value) const;
    float PixelsToInchesY(int16_t Value) const;
    void PrintHeaders();
    void PrintFooters();
    void PrintPageNumber();

private:
    void PrintPageEndLine(float Y, int16_t Alignment, const std::string& Text);
    void PrintLines(TPrintLine (&lines)[5], const TPrintBox& box);
};

// The text of a page-number format with the sheet number as its one integer argument:
// "%d", "%u", "%x" with optional "-", width and ".precision", "%%" for a percent sign.
// A placeholder for anything but that one integer raises EPlatformError.
std::string FormatPageNumber(const std::string& format, int number);

}  // namespace Morvenic
