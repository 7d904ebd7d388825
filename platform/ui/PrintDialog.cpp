#include "platform/ui/PrintDialog.h"

#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QWidget>
#include <QPrinter>
#include <utility>

#include "platform/core/DosPath.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/QtPrinter.h"

namespace platform {

const char* const kNoPrinterWarning =
    "No printer is installed. You can print to a PDF file.";

namespace {
PrintDialogHandler& Handler() {
    static PrintDialogHandler handler;
    return handler;
}

void Apply(const TPrintDialog& dlg) {
    TQtPrinter& printer = QtPrinter();
    if (dlg.PrinterName.empty())
        printer.SelectPdfFile(dlg.OutputFile);
    else
        printer.SelectSystemPrinter(dlg.PrinterName);
    printer.Qt().setCopyCount(dlg.Copies > 0 ? dlg.Copies : 1);
}
}  // namespace

namespace {
// The toolkit's print dialog, taking a DOS path typed as the PDF file's name for the file it
// names, as the open and save dialogs do (relative names in the working folder).
class DosPrintDialog : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;
    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("filename"));
        if (edit && edit->isEnabled()) {
            const std::string typed = edit->text().trimmed().toStdString();
            if (!typed.empty()) {
                if (auto host = TypedDosName(typed, GetCurrentDir()))
                    edit->setText(QString::fromStdString(*host));
            }
        }
        QPrintDialog::accept();
    }
};

class DialogHolder : public QObject {
public:
    explicit DialogHolder(QObject* owner) : QObject(owner) {}
    TPrintDialog dialog;
};
}  // namespace

TPrintDialog* NewPrintDialog(QObject* owner) { return &(new DialogHolder(owner))->dialog; }

void SetPrintDialogHandler(PrintDialogHandler handler) { Handler() = std::move(handler); }

bool TPrintDialog::Execute(QWidget* parent) {
    TQtPrinter& printer = QtPrinter();
    if (!used_) {
        // The first use offers the printer the process starts on.
        PrinterName = printer.SystemPrinterName();
        if (OutputFile.empty()) OutputFile = printer.OutputFile();
        used_ = true;
    }
    if ((Options & poWarning) && TQtPrinter::SystemPrinters().empty())
        MessageDlg(kNoPrinterWarning, TMsgKind::Warning, mbOK);
    if (!(Options & poSelection) && PrintRange == prSelection) PrintRange = prAllPages;
    if (!(Options & poPageNums) && PrintRange == prPageNums) PrintRange = prAllPages;

    if (Handler()) {
        if (!Handler()(*this)) return false;
        Apply(*this);
        return true;
    }

    // The PDF file printer proposes a file in the working folder until one is chosen.
    if (PrinterName.empty() && OutputFile.empty())
        OutputFile = QDir::current().absoluteFilePath("print.pdf").toStdString();
    Apply(*this);
    QPrinter& qp = printer.Qt();
    qp.setPrintRange(PrintRange == prSelection ? QPrinter::Selection
                     : PrintRange == prPageNums ? QPrinter::PageRange
                                                : QPrinter::AllPages);
    DosPrintDialog dlg(&qp, parent);
    // The PDF file printer is always there; the range offers what the options ask for.
    dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, (Options & poSelection) != 0);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, (Options & poPageNums) != 0);
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // The toolkit's dialog keeps its "Pages from ... to" and "Pages" choices on offer whatever
    // the option says, and a page range would print everything anyway: take them away.
    if (!(Options & poPageNums)) {
        auto* from = dlg.findChild<QWidget*>(QStringLiteral("from"));
        if (QWidget* range = from ? from->parentWidget() : nullptr) {
            for (const char* name :
                 {"printRange", "from", "label_3", "to", "pagesRadioButton", "pagesLineEdit"})
                if (auto* w = range->findChild<QWidget*>(QLatin1String(name),
                                                         Qt::FindDirectChildrenOnly))
                    w->hide();
        }
    }
    if (dlg.exec() != QDialog::Accepted) return false;
    printer.AfterSetup();
    switch (qp.printRange()) {
        case QPrinter::Selection: PrintRange = prSelection; break;
        case QPrinter::PageRange: PrintRange = prPageNums; break;
        default: PrintRange = prAllPages; break;
    }
    PrinterName = printer.SystemPrinterName();
    OutputFile = printer.OutputFile();
    Copies = qp.copyCount();
    return true;
}

}  // namespace platform
