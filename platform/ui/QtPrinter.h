#pragma once
// The real printer over QPrinter/QPainter: the system's printers (CUPS queues) or a PDF file.
// It is the process's default printer once the application object exists. The QPrinter
// holds the choice of printer and sheet (the print dialog works on it); a document is drawn
// by the toolkit's PDF engine into a file of its own and is handed over only when it is
// whole: a PDF file is then put in place of the old one, a queue's job is then sent to it.
// A document that fails or is given up leaves nothing behind and sends nothing.
//
// Threads: the window's thread only (the toolkit's printer and painter).
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Printer.h"

class QPrinter;

namespace platform {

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
    struct Job;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The real Qt printer (created on first use; it starts on the system's default printer, or
// on the PDF file printer when the system has none).
TQtPrinter& QtPrinter();

// Makes font families that the system lacks fall back to metric-compatible ones it has
// ("Times New Roman" -> "Liberation Serif" ...). Done by the Qt printer on creation.
void InstallFontSubstitutes();

}  // namespace platform
