#pragma once
// The printer: one process-wide printer object with a canvas, as the programs know it.
// TPrinter is the device as the page-layout code sees it (document, sheets, device queries,
// canvas); TQtPrinter is the real one over QPrinter/QPainter, printing to the system's
// printers (CUPS, through Qt) or to a PDF file. Tests put a printer of their own in its
// place with SetPrinter.
//
// Device units are printer dots. Canvas coordinates count from the printable area's
// top-left corner; the printing offset is that corner's distance from the sheet's corner.
// Failures are raised as EPlatformError with the printer's own texts:
// "Printer selected is not valid", "Printing in progress", "Printer is not currently printing".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPrinter;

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
    // Gives up the open document after a failure, so that the printer can be used again.
    virtual void Abort() {
        if (Printing()) EndDoc();
    }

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

// The printer over Qt: a system printer or a PDF file.
class TQtPrinter : public TPrinter {
public:
    TQtPrinter();
    ~TQtPrinter() override;

    // Device units per inch of the PDF file printer.
    static constexpr int kPdfResolution = 600;

    // The system's printers (CUPS queues, through Qt), by name.
    static std::vector<std::string> SystemPrinters();
    // The system's default printer, empty when none.
    static std::string DefaultSystemPrinter();

    // Prints to a system printer by name.
    void SelectSystemPrinter(const std::string& name);
    // Prints to a PDF file (host path).
    void SelectPdfFile(const std::string& hostPath);
    bool IsPdf() const;
    std::string SystemPrinterName() const;  // empty for the PDF printer
    std::string OutputFile() const;         // host path of the PDF file
    // The Qt printer behind it, for the print dialog. Call AfterSetup once the dialog has
    // changed it.
    QPrinter& Qt();
    void AfterSetup();

    void BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    void Abort() override;
    bool Printing() const override;
    int PageNumber() const override;
    int PageWidth() const override;
    int PageHeight() const override;
    int LogPixelsX() const override;
    int LogPixelsY() const override;
    bool GetPrintingOffset(int& x, int& y) const override;
    bool GetPhysPageSize(int& width, int& height) const override;
    TTextMetric GetTextMetrics() const override;
    std::string FontName() const override;
    void SetFontName(const std::string& name) override;
    int FontSize() const override;
    void SetFontSize(int points) override;
    TFontStyles FontStyle() const override;
    void SetFontStyle(TFontStyles style) override;
    int PenWidth() const override;
    void SetPenWidth(int width) override;
    TColor BrushColor() const override;
    void SetBrushColor(TColor color) override;
    void TextOut(int x, int y, const std::string& text) override;
    int TextWidth(const std::string& text) const override;
    void Rectangle(int x1, int y1, int x2, int y2) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The process-wide printer: the Qt printer unless a test has put another in its place.
TPrinter& Printer();
// The real Qt printer (created on first use; it starts on the system's default printer, or
// on the PDF file printer when the system has none).
TQtPrinter& QtPrinter();
// Puts a printer in place of the current one (nullptr: the Qt printer again); returns the
// one that was put in place before (nullptr when it was the Qt printer), so that passing it
// back restores it. The caller keeps ownership.
TPrinter* SetPrinter(TPrinter* printer);

// Makes font families that the system lacks fall back to metric-compatible ones it has
// ("Times New Roman" → "Liberation Serif" ...). Done by the Qt printer on creation.
void InstallFontSubstitutes();

}  // namespace platform
