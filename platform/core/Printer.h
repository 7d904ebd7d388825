#pragma once
// The printer: one process-wide printer object with a canvas, as the programs know it.
// TPrinter is the device as the page-layout code sees it (document, sheets, device queries,
// canvas); the real one over QPrinter/QPainter (TQtPrinter) lives with the windows. Tests
// put a printer of their own in its place with SetPrinter.
//
// Device units are printer dots. Canvas coordinates count from the printable area's
// top-left corner; the printing offset is that corner's distance from the sheet's corner.
// Failures are raised as EPlatformError with the printer's own texts:
// "Printer selected is not valid", "Printing in progress", "Printer is not currently printing".
// EndDoc raises too when the document could not be handed over whole (a file that could not
// be written, a queue that did not take the job); the document is then given up as by Abort.
//
// Threads: the window's thread only (one process-wide printer, unguarded).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Font style set: bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out.
using TFontStyles = uint8_t;
enum : TFontStyles { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A colour as $00BBGGRR.
using TColor = uint32_t;
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// The text metrics of the canvas's current font, in device units.
struct TTextMetric {
    int tmHeight = 0;            // ascent + descent
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;   // space the font asks for between lines
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
};

extern const char* const kPrinterNotValid;        // "Printer selected is not valid"
extern const char* const kPrintingInProgress;     // "Printing in progress"
extern const char* const kPrinterNotPrinting;     // "Printer is not currently printing"

class TPrinter {
public:
    virtual ~TPrinter() = default;

    // The document. BeginDoc sets the sheet number to 1; NewPage raises it by one.
    virtual void BeginDoc() = 0;
    virtual void EndDoc() = 0;
    virtual void NewPage() = 0;
    virtual bool Printing() const = 0;
    virtual int PageNumber() const = 0;
    // Gives up the open document after a failure: nothing of it is printed or kept (a file
    // being written is removed, a queue is sent nothing), and the printer can be used again.
    // Does nothing outside a document.
    virtual void Abort() = 0;

    // Device queries.
    virtual int PageWidth() const = 0;    // printable width (HORZRES)
    virtual int PageHeight() const = 0;   // printable height (VERTRES)
    virtual int LogPixelsX() const = 0;   // device units per inch
    virtual int LogPixelsY() const = 0;
    // The printable area's offset from the sheet's corner; false when the device cannot say.
    virtual bool GetPrintingOffset(int& x, int& y) const = 0;
    // The sheet's size; false when the device cannot say.
    virtual bool GetPhysPageSize(int& width, int& height) const = 0;
    virtual TTextMetric GetTextMetrics() const = 0;

    // The canvas. Font settings and pen and brush stay in force across sheets and documents.
    virtual std::string FontName() const = 0;
    virtual void SetFontName(const std::string& name) = 0;
    virtual int FontSize() const = 0;  // points
    virtual void SetFontSize(int points) = 0;
    virtual TFontStyles FontStyle() const = 0;
    virtual void SetFontStyle(TFontStyles style) = 0;
    virtual int PenWidth() const = 0;
    virtual void SetPenWidth(int width) = 0;
    virtual TColor BrushColor() const = 0;
    virtual void SetBrushColor(TColor color) = 0;
    // Text with its top-left corner at (x, y), in the current font.
    virtual void TextOut(int x, int y, const std::string& text) = 0;
    virtual int TextWidth(const std::string& text) const = 0;
    // Frame with the pen, filled with the brush; the right and bottom edges are exclusive.
    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
};

// The process-wide printer: the one a test has put in place, else the default printer that
// the window library registers (the Qt printer). Raises "Printer selected is not valid" when
// neither is there.
TPrinter& Printer();
// Puts a printer in place of the current one (nullptr: the default printer again); returns
// the one that was put in place before (nullptr when it was the default), so that passing it
// back restores it. The caller keeps ownership.
TPrinter* SetPrinter(TPrinter* printer);
// Registers the default printer (a function returning the process's one printer).
void SetDefaultPrinter(TPrinter& (*defaultPrinter)());

}  // namespace platform
