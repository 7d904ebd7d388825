// The Qt printer and the print dialog: the PDF file printer, device queries, the printer's
// errors, a PDF written whole or not at all, font stand-ins, and the dialog keeping its
// choice between uses and taking DOS paths.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QApplication>
#include <QComboBox>
#include <QPageLayout>
#include <QPrintDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/ui/PrintDialog.h"
#include "platform/ui/QtPrinter.h"

using platform::TQtPrinter;
using testsupport::TTempDir;

using testsupport::ErrorText;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The names in a folder.
std::vector<std::string> Entries(const std::string& dir) {
    // The iteration order of a folder is unspecified, so the names are sorted before tests compare
    // them with an exact list. A stray temporary file next to the document shows up here as an
    // extra name.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A document of `sheets` full sheets of text; what the printer raises on the way, or "".
std::string PrintSheets(TQtPrinter& p, int sheets) {
    // BeginDoc stands outside the try block: when it raises, no document was begun and there is
    // nothing to abort. A later failure, EndDoc's included, goes through Abort and is then raised
    // again, so ErrorText still returns the first error's text.
    return ErrorText([&] {
        p.BeginDoc();
        try {
            for (int s = 0; s < sheets; ++s) {
                if (s > 0) p.NewPage();
                // One line of text every 100 dots down the sheet. The first line of the first
                // sheet is numbered 0 * 1000 + 0, which gives the IMG0.GIF that the tests look for
                // in the finished PDF.
                for (int y = 0; y < p.PageHeight(); y += 100)
                    p.TextOut(0, y, "C:\\PICTURES\\HOLIDAY\\IMG" + std::to_string(s * 1000 + y) + ".GIF");
            }
            p.EndDoc();
        } catch (...) {
            p.Abort();
            throw;
        }
    });
}

// Extracts the text with the pdftotext program, where "-" sends the result to standard output. A
// missing tool, a timeout after 60 seconds or a bad exit code gives "", so a caller searching for
// a name fails instead of passing by accident.
std::string PdfText(const std::string& path) {
    QProcess p;
    p.start("pdftotext", {QString::fromStdString(path), "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return "";
    return p.readAllStandardOutput().toStdString();
}

}  // namespace

TEST(QtPrinter, PdfPrinterAnswersDeviceQueriesAndWritesSheets) {
    TTempDir dir;
    TQtPrinter p;
    p.SelectPdfFile(dir / "out.pdf");
    EXPECT_TRUE(p.IsPdf());
    EXPECT_EQ(p.LogPixelsX(), TQtPrinter::kPdfResolution);
    EXPECT_EQ(p.LogPixelsY(), TQtPrinter::kPdfResolution);
    // The offsets start at -1 and the sizes at 0, values the checks below refuse, so a query that
    // returns true without filling them in is noticed.
    int x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(p.GetPrintingOffset(x, y));
    ASSERT_TRUE(p.GetPhysPageSize(w, h));
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + p.PageWidth(), w);
    EXPECT_LE(y + p.PageHeight(), h);
    // Some real sheet (A4 or Letter at least 8 x 10.5 in).
    EXPECT_GT(w, 8 * TQtPrinter::kPdfResolution);
    // At 600 dots per inch these two checks ask for more than 4800 by 6000 dots; an A4 sheet of
    // 210 by 297 mm has about 4961 by 7016.
    EXPECT_GT(h, 10 * TQtPrinter::kPdfResolution);

    p.SetFontName("Times New Roman");
    p.SetFontSize(10);
    auto tm10 = p.GetTextMetrics();
    p.SetFontSize(20);
    auto tm20 = p.GetTextMetrics();
    // 10 points are 83 dots at 600 per inch; a line is a little more.
    EXPECT_GT(tm10.tmHeight, 83);
    // 10 / 72 * 600 is 83.3 dots, so the limit of 120 allows a line height of about 1.44 times the
    // font size.
    EXPECT_LT(tm10.tmHeight, 120);
    EXPECT_GE(tm10.tmExternalLeading, 0);
    // Doubling the size should double the height; the 2 dots of slack allow for each height being
    // rounded to whole dots.
    EXPECT_NEAR(tm20.tmHeight, 2 * tm10.tmHeight, 2);
    EXPECT_GT(p.TextWidth("WWW"), p.TextWidth("iii"));
    EXPECT_EQ(p.TextWidth(""), 0);

    p.BeginDoc();
    EXPECT_TRUE(p.Printing());
    EXPECT_EQ(p.PageNumber(), 1);
    p.TextOut(0, 0, "first");
    p.NewPage();
    EXPECT_EQ(p.PageNumber(), 2);
    p.SetBrushColor(platform::RGBColor(128, 128, 128));
    p.Rectangle(10, 10, 500, 300);
    p.TextOut(0, 0, "second");
    p.EndDoc();
    EXPECT_FALSE(p.Printing());
    EXPECT_GT(std::filesystem::file_size(dir / "out.pdf"), 0u);
}

// Goes through the printer's states: not printing, a destination that cannot be used, and a
// document already open. A BeginDoc that fails must leave Printing() false.
TEST(QtPrinter, PrinterErrors) {
    TTempDir dir;
    TQtPrinter p;
    EXPECT_EQ(ErrorText([&] { p.NewPage(); }), "Printer is not currently printing");
    EXPECT_EQ(ErrorText([&] { p.EndDoc(); }), "Printer is not currently printing");
    p.SelectPdfFile("");
    EXPECT_EQ(ErrorText([&] { p.BeginDoc(); }), "Printer selected is not valid");
    p.SelectSystemPrinter("No Such Printer Anywhere");
    EXPECT_EQ(ErrorText([&] { p.BeginDoc(); }), "Printer selected is not valid");
    EXPECT_FALSE(p.Printing());

    p.SelectPdfFile(dir / "missing/out.pdf");
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // message is left unchecked.
    EXPECT_EQ(ErrorText([&] { p.BeginDoc(); }).rfind("Cannot create file ", 0), 0u);
    EXPECT_FALSE(p.Printing());

    p.SelectPdfFile(dir / "out.pdf");
    p.BeginDoc();
    EXPECT_EQ(ErrorText([&] { p.BeginDoc(); }), "Printing in progress");
    p.Abort();
    EXPECT_FALSE(p.Printing());
    // After Abort the printer is back where it was before BeginDoc, so EndDoc raises the same
    // error as on a printer that never started.
    EXPECT_EQ(ErrorText([&] { p.EndDoc(); }), "Printer is not currently printing");
}

TEST(QtPrinter, FullDiskIsReportedAndTheOlderFileStays) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    TTempDir dir;
    const std::string mnt = dir / "small";
    // 64 KiB is meant to be too little for the 40 sheets below and enough for a single one, so
    // both outcomes are seen on the same file system.
    ASSERT_TRUE(testsupport::MountTmpfs(mnt, 64 * 1024));
    // Locals are destroyed in reverse order, so this unmounts after the printer is gone and before
    // the temporary folder is removed, also when an ASSERT leaves the test early.
    struct Unmount {
        std::string p;
        ~Unmount() { testsupport::Unmount(p); }
    } unmount{mnt};
    const std::string old = WriteFile(mnt + "/LIST.PDF", "an older list");
    TQtPrinter p;
    p.SelectPdfFile(old);
    EXPECT_EQ(PrintSheets(p, 40), "Cannot write file " + platform::HostToDos(old) + ": Disk full");
    EXPECT_FALSE(p.Printing());
    EXPECT_EQ(ReadFile(old), "an older list");
    // Exactly one name may remain: a partly written file left beside the old one would also keep
    // the small disk full for the next document.
    EXPECT_EQ(Entries(mnt), std::vector<std::string>{"LIST.PDF"});
    // The room is free again, and a document that fits replaces the file.
    EXPECT_EQ(PrintSheets(p, 1), "");
    EXPECT_NE(PdfText(old).find("IMG0.GIF"), std::string::npos);
    EXPECT_EQ(Entries(mnt), std::vector<std::string>{"LIST.PDF"});

    // A device that takes nothing is written as it stands, and says so.
    p.SelectPdfFile("/dev/full");
    EXPECT_EQ(PrintSheets(p, 1), "Cannot write file " + platform::HostToDos("/dev/full") + ": Disk full");
    EXPECT_FALSE(p.Printing());
}

// The PDF file is the user's: a link is written through to the file it names (the link
// stays), a FIFO with a reader gets the document as it stands, a folder is no file to make.
TEST(QtPrinter, LinkIsWrittenThroughAndAFifoAsItStands) {
    TTempDir dir;
    WriteFile(dir / "real/LIST.PDF", "an older list");
    std::filesystem::create_symlink(dir / "real/LIST.PDF", dir / "LINK.PDF");
    TQtPrinter p;
    p.SelectPdfFile(dir / "LINK.PDF");
    EXPECT_EQ(PrintSheets(p, 1), "");
    // Replacing the link's own name with a finished file would turn it into a regular file and
    // leave the real list old; this check and the next catch both.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.PDF"));
    EXPECT_NE(PdfText(dir / "real/LIST.PDF").find("IMG0.GIF"), std::string::npos);
    EXPECT_EQ(Entries(dir / "real"), std::vector<std::string>{"LIST.PDF"});

    // A FIFO with a reader (whose pipe holds the whole document: the reader reads after).
    const std::string fifo = dir / "PIPE.PDF";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer. O_NONBLOCK returns at once, which
    // matters because this same thread does the printing afterwards.
    const int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    // Nothing is read until PrintSheets returns, so a document larger than the pipe would block
    // the writer for good. The pipe is therefore enlarged to 1 MiB; fcntl returns the size
    // actually set, or -1.
    ASSERT_GT(fcntl(rd, F_SETPIPE_SZ, 1 << 20), 0);
    p.SelectPdfFile(fifo);
    EXPECT_EQ(PrintSheets(p, 1), "");
    std::string piped;
    char buf[65536];
    // The loop ends at 0, when the writer has closed its end, and also at -1, which the
    // non-blocking descriptor gives when a writer is still open but no data is waiting.
    for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;) piped.append(buf, size_t(n));
    close(rd);
    // A PDF starts with %PDF- and closes with %%EOF, so finding both shows that the document came
    // through from its beginning to its end marker.
    EXPECT_EQ(piped.rfind("%PDF-", 0), 0u);
    EXPECT_NE(piped.find("%%EOF"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // Without a reader it is not waited for.
    EXPECT_EQ(PrintSheets(p, 1), "Cannot create file " + platform::HostToDos(fifo));

    testsupport::MakeDirs(dir / "FOLDER.PDF");
    p.SelectPdfFile(dir / "FOLDER.PDF");
    EXPECT_EQ(PrintSheets(p, 1), "Cannot create file " + platform::HostToDos(dir / "FOLDER.PDF"));
}

TEST(QtPrinter, AbortLeavesNoDocumentAndKeepsTheOlderFile) {
    TTempDir dir;
    WriteFile(dir / "OLD.PDF", "an older list");
    // The first round aborts over a file that exists, the second over a name that does not. Both
    // must leave the folder with OLD.PDF alone and its text unchanged.
    for (const char* name : {"OLD.PDF", "NEW.PDF"}) {
        SCOPED_TRACE(name);
        TQtPrinter p;
        p.SelectPdfFile(dir / name);
        p.BeginDoc();
        p.TextOut(0, 0, "first");
        p.NewPage();
        p.TextOut(0, 0, "second");
        p.Abort();
        EXPECT_FALSE(p.Printing());
        EXPECT_EQ(ReadFile(dir / "OLD.PDF"), "an older list");
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"OLD.PDF"});
        // And the printer is free for the next document.
        EXPECT_EQ(PrintSheets(p, 1), "");
        EXPECT_NE(PdfText(dir / name).find("IMG0.GIF"), std::string::npos);
        // Restores the starting state for the next round: the document printed above has replaced
        // OLD.PDF or created NEW.PDF. remove does not raise when the file is absent, as in the
        // first round.
        std::filesystem::remove(dir / "NEW.PDF");
        WriteFile(dir / "OLD.PDF", "an older list");
    }
}

TEST(QtPrinter, DialogMarginsAreNoUnprintableStrips) {
    TTempDir dir;
    TQtPrinter p;
    p.SelectPdfFile(dir / "out.pdf");
    // The values before the margins change are the reference for the comparison below.
    int x0 = -1, y0 = -1, w0 = 0, h0 = 0;
    ASSERT_TRUE(p.GetPrintingOffset(x0, y0));
    ASSERT_TRUE(p.GetPhysPageSize(w0, h0));
    const int width = p.PageWidth(), height = p.PageHeight();
    // 25 mm all round, as chosen in the dialog's page setup: the device is the same.
    p.Qt().setPageMargins(QMarginsF(25, 25, 25, 25), QPageLayout::Millimeter);
    p.AfterSetup();
    // 25 mm is about 591 dots at 600 per inch. If margins were counted as unprintable strips, x
    // and y would come out near 591 instead of 0 and the page would be about 1181 dots narrower.
    int x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(p.GetPrintingOffset(x, y));
    ASSERT_TRUE(p.GetPhysPageSize(w, h));
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(w, w0);
    EXPECT_EQ(h, h0);
    EXPECT_EQ(p.PageWidth(), width);
    EXPECT_EQ(p.PageHeight(), height);
    // A PDF sheet has no unprintable strip at all.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, w);
}

TEST(QtPrinter, CanvasSettingsKeepTheirValuesAcrossDocuments) {
    TTempDir dir;
    TQtPrinter p;
    p.SelectPdfFile(dir / "out.pdf");
    p.SetFontName("Courier New");
    p.SetFontSize(0);  // no size: the device's default
    // The 0xF0 adds bits beyond the two named styles; FontStyle() is expected to return just those
    // two, so the extra bits must be dropped.
    p.SetFontStyle(platform::fsBold | platform::fsStrikeOut | 0xF0);
    p.SetPenWidth(3);
    // The three bytes differ, so a mix-up of red and blue on the way would show: 0x123456 would
    // come back as 0x563412.
    p.SetBrushColor(0x123456);
    EXPECT_GT(p.GetTextMetrics().tmHeight, 0);
    p.BeginDoc();
    p.EndDoc();
    EXPECT_EQ(p.FontName(), "Courier New");
    EXPECT_EQ(p.FontSize(), 0);
    EXPECT_EQ(p.FontStyle(), platform::fsBold | platform::fsStrikeOut);
    EXPECT_EQ(p.PenWidth(), 3);
    EXPECT_EQ(p.BrushColor(), 0x123456u);
}

TEST(QtPrinter, MissingTimesNewRomanFallsBackToAMetricCompatibleSerif) {
    platform::QtPrinter();  // installs the stand-ins
    if (QFontDatabase::hasFamily("Times New Roman"))
        GTEST_SKIP() << "Times New Roman is installed here";
    if (!QFontDatabase::hasFamily("Liberation Serif"))
        GTEST_SKIP() << "fonts-liberation is not installed";
    EXPECT_EQ(QFontInfo(QFont("Times New Roman")).family(), "Liberation Serif");
    EXPECT_EQ(QFontInfo(QFont("Arial")).family(), "Liberation Sans");
}

TEST(PrintDialog, ScriptedChoiceBecomesThePrintersAndIsOfferedAgain) {
    TTempDir dir;
    testsupport::TMessageScript script;
    std::vector<platform::TPrintDialog> seen;
    // The handler answers in place of the window, and what it returns becomes the result of
    // Execute. It is called three times here: it accepts once, then cancels twice.
    platform::SetPrintDialogHandler([&](platform::TPrintDialog& d) {
        // The dialog is copied before the handler changes it, so each entry in seen holds what
        // Execute offered, not what was chosen.
        seen.push_back(d);
        if (seen.size() == 1) {
            d.PrinterName.clear();
            d.OutputFile = dir / "a.pdf";
            d.PrintRange = platform::prSelection;
            return true;
        }
        return false;  // cancelled: nothing changes
    });
    platform::TPrintDialog dlg;
    dlg.Options = platform::poSelection | platform::poWarning;
    EXPECT_TRUE(dlg.Execute());
    EXPECT_TRUE(platform::QtPrinter().IsPdf());
    EXPECT_EQ(platform::QtPrinter().OutputFile(), dir / "a.pdf");
    EXPECT_FALSE(dlg.Execute());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].OutputFile, dir / "a.pdf");
    EXPECT_EQ(seen[1].PrintRange, platform::prSelection);
    EXPECT_EQ(dlg.PrintRange, platform::prSelection);
    // Without poSelection the range cannot stay on Selection.
    dlg.Options = 0;
    // This third run is cancelled as well; only the range offered to the handler matters.
    dlg.Execute();
    EXPECT_EQ(seen.back().PrintRange, platform::prAllPages);
    // The warning comes only with poWarning, and only on a system without printers.
    size_t warnings = platform::TQtPrinter::SystemPrinters().empty() ? 2 : 0;
    // Of the three runs the first two have poWarning set and the third has no options, hence two
    // warnings on a system without printers.
    EXPECT_EQ(script.Requests().size(), warnings);
    for (const auto& r : script.Requests()) {
        EXPECT_EQ(r.Text, platform::kNoPrinterWarning);
        EXPECT_EQ(r.Kind, platform::TMsgKind::Warning);
        EXPECT_EQ(r.Buttons, platform::mbOK);
    }
    // The handler refers to this test's locals and stays set beyond the test, so it must be taken
    // out before they go; the tests below also need the real window.
    platform::SetPrintDialogHandler(nullptr);
}

TEST(PrintDialog, WindowOffersSelectionNoPageNumbersAndThePdfPrinter) {
    TTempDir dir;
    testsupport::TMessageScript script;
    platform::QtPrinter().SelectPdfFile(dir / "kept.pdf");
    struct Case {
        bool accept;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        platform::TPrintDialog dlg;
        dlg.Options = platform::poSelection | platform::poWarning;
        dlg.PrintRange = platform::prSelection;
        bool sawDialog = false;
        QPrintDialog::PrintDialogOptions options;
        QPrinter::PrintRange shownRange = QPrinter::AllPages;
        std::vector<std::string> offered;
        // Execute blocks while the window is up, so the answer has to come from a timer that runs
        // inside its event loop. It is a std::function because it schedules itself again until the
        // window exists.
        std::function<void()> answer = [&] {
            auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!d) {
                QTimer::singleShot(10, answer);  // not up yet
                return;
            }
            // Without this flag a window that never came up could be confused with one whose
            // settings are merely wrong.
            sawDialog = true;
            options = d->options();
            shownRange = d->printer()->printRange();
            // What the page-range box offers once the dialog's options are opened out.
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text().contains("Options") && b->text().contains(">>")) b->click();
            // Hidden buttons exist in the window too, so only visible ones count as offered. The
            // '&' that marks a shortcut key is removed so that the texts can be compared.
            for (auto* r : d->findChildren<QRadioButton*>())
                if (r->isVisible()) offered.push_back(r->text().remove('&').toStdString());
            // The number of copies is a legitimate spin box; another visible one would be a way to
            // enter page numbers.
            for (auto* s : d->findChildren<QSpinBox*>())
                if (s->isVisible() && s->objectName() != "copies") offered.push_back("spin box");
            for (auto* e : d->findChildren<QLineEdit*>())
                if (e->isVisible() && e->objectName() == "pagesLineEdit") offered.push_back("pages");
            if (c.accept)
                d->accept();
            else
                d->reject();
        };
        QTimer::singleShot(0, answer);
        EXPECT_EQ(dlg.Execute(), c.accept);
        EXPECT_TRUE(sawDialog);
        EXPECT_TRUE(options.testFlag(QAbstractPrintDialog::PrintSelection));
        EXPECT_TRUE(options.testFlag(QAbstractPrintDialog::PrintToFile));
        EXPECT_FALSE(options.testFlag(QAbstractPrintDialog::PrintPageRange));
        EXPECT_EQ(shownRange, QPrinter::Selection);
        // All and Selection, and no page numbers in any form.
        EXPECT_NE(std::find(offered.begin(), offered.end(), "Print all"), offered.end());
        EXPECT_NE(std::find(offered.begin(), offered.end(), "Selection"), offered.end());
        for (const std::string& o : offered) {
            EXPECT_EQ(o.find("Page"), std::string::npos) << o;
            EXPECT_NE(o, "spin box");
            EXPECT_NE(o, "pages");
        }
        if (c.accept) {
            // After acceptance the dialog object and the shared printer must name the same
            // destination.
            EXPECT_EQ(dlg.PrintRange, platform::prSelection);
            EXPECT_EQ(dlg.PrinterName, platform::QtPrinter().SystemPrinterName());
            EXPECT_EQ(dlg.OutputFile, platform::QtPrinter().OutputFile());
        }
    }
}

TEST(PrintDialog, OutputFileFieldTakesADosPath) {
    TTempDir drive;
    // The folder is made in lower case while the paths typed below say LOGS, so finding it
    // requires a lookup that ignores case. The new file's name keeps the case typed.
    testsupport::MakeDirs(drive / "logs");
    testsupport::TDriveMapping map({testsupport::Drive('C', drive.Path())});
    testsupport::TWorkingDir cwd(drive.Path());
    testsupport::TMessageScript script;
    struct Case {
        std::string typed;
        std::string host;  // the file it names
    } cases[] = {
        {"C:\\LOGS\\OUT.PDF", drive / "logs/OUT.PDF"},
        {"LOGS\\REL.PDF", drive / "logs/REL.PDF"},  // in the working folder
        {drive / "host.pdf", drive / "host.pdf"},    // a host path stays one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round starts from the PDF printer with the same file, so the previous round's
        // choice cannot pass for this one's.
        platform::QtPrinter().SelectPdfFile(drive / "print.pdf");
        platform::TPrintDialog dlg;
        dlg.Options = platform::poSelection;
        bool typed = false;
        std::function<void()> answer = [&] {
            auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!d) {
                QTimer::singleShot(10, answer);
                return;
            }
            auto* edit = d->findChild<QLineEdit*>("filename");
            if (edit && edit->isEnabled()) {
                edit->setText(QString::fromStdString(c.typed));
                typed = true;
            }
            // The window is accepted even when the field was not found; Execute then returns and
            // the ASSERT on typed reports it, instead of the test hanging in the window.
            d->accept();
        };
        QTimer::singleShot(0, answer);
        ASSERT_TRUE(dlg.Execute());
        ASSERT_TRUE(typed) << "no file name field for the PDF printer";
        EXPECT_EQ(dlg.PrinterName, "");
        EXPECT_EQ(dlg.OutputFile, c.host);
        EXPECT_EQ(platform::QtPrinter().OutputFile(), c.host);
    }
    // And the document goes there.
    EXPECT_EQ(PrintSheets(platform::QtPrinter(), 1), "");
    // The last case left host.pdf selected in the shared printer, so that is where the sheet above
    // must have gone.
    EXPECT_TRUE(std::filesystem::exists(drive / "host.pdf"));
    // The shared printer outlives this test, so it must not keep pointing into the temporary
    // folder.
    platform::QtPrinter().SelectPdfFile("");
}
