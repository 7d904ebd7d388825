#pragma once
// The common print dialog. It works on the process's Qt printer (platform::QtPrinter()):
// the system's printers are offered through Qt, and always a PDF file printer, whose file is
// chosen in the dialog. The printer and the print range chosen are kept and offered again
// at the next use. Tests script Execute through SetPrintDialogHandler.
//
// Threads: the window's thread only (a window).
#include <functional>
#include <string>

class QObject;
class QWidget;

namespace platform {

enum TPrintDialogOption : unsigned {
    poPrintToFile = 1u << 0,  // the print-to-file box (not offered: the PDF printer is)
    poPageNums = 1u << 1,     // the page-numbers range
    poSelection = 1u << 2,    // the Selection range
    poWarning = 1u << 3,      // a warning when the system has no printer
    poHelp = 1u << 4,
    poDisablePrintToFile = 1u << 5,
};

enum TPrintRange { prAllPages, prSelection, prPageNums };

// Shown (Warning, OK) with poWarning when the system has no printer of its own.
extern const char* const kNoPrinterWarning;

class TPrintDialog {
public:
    unsigned Options = 0;  // TPrintDialogOption bits
    TPrintRange PrintRange = prAllPages;
    int Copies = 1;
    // The printer chosen: a system printer's name, or empty for the PDF file printer.
    std::string PrinterName;
    // The PDF file printer's output, a host path.
    std::string OutputFile;

    // Runs the dialog modally; true when the user chose to print. The choice is then the
    // process's Qt printer's.
    bool Execute(QWidget* parent = nullptr);

private:
    bool used_ = false;
};

// A dialog that lives as long as `owner` (a window) and is released with it.
TPrintDialog* NewPrintDialog(QObject* owner);

// Replaces the dialog's window: the handler may set PrintRange, PrinterName, OutputFile and
// Copies, and returns what Execute returns. nullptr restores the window.
using PrintDialogHandler = std::function<bool(TPrintDialog&)>;
void SetPrintDialogHandler(PrintDialogHandler handler);

}  // namespace platform
