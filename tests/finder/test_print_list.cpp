// Printing the result list from the main window: to a PDF file read back with pdftotext,
// and against the recording printer for the exact calls.
// CTest label: threads
#include <gtest/gtest.h>

#include <QAction>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPrinter>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "finder/core/Globals.h"
#include "PdfText.h"
#include "RecordingPrinter.h"
#include "finder/core/ResultList.h"
#include "FinderWindows.h"
#include "TestSupport.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/Application.h"
#include "platform/core/Error.h"
#include "platform/ui/FileDialogs.h"
#include "platform/core/DosPath.h"
#include "platform/core/Files.h"
#include "platform/ui/PrintDialog.h"
#include "platform/ui/QtPrinter.h"

using namespace Morvenic;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TMessageScript;
using testsupport::TPdfPage;
using testsupport::ReadPdf;
using testsupport::TRecordingPrinter;
using testsupport::TTempDir;
using testsupport::TWorkingDir;
using testsupport::WriteFile;
using testsupport::Words;

namespace {

// Held apart from Title so that a test can also check what follows when drive and label are empty.
const std::string kTitleStart = "List of Possible Image Files found on ";

// The print dialog is replaced by a handler that answers from the members below, so a test sets
// printer, range, file or cancel and then calls Print. The windows are not opened in SetUp: each
// test calls Start itself, mostly after it has put its files on the disk.
class PrintList : public finderwindows::TFinderWindows {
protected:
    void SetUp() override {
        // As at the start of a run: no search yet.
        Finder().RootPath.clear();
        Finder().VolumeLabel.clear();
        platform::SetPrintDialogHandler([this](platform::TPrintDialog& dlg) {
            // Counted and noted before the cancel check, so a cancelled dialog still shows up in
            // dialogRuns and options.
            ++dialogRuns;
            options = dlg.Options;
            if (cancel) return false;
            dlg.PrinterName = printerName;
            dlg.OutputFile = pdf;
            dlg.PrintRange = range;
            return true;
        });
    }
    // The label is given in small letters on purpose: the printed title is expected to show
    // MYDISK.
    void Start() { TFinderWindows::Start({Drive('C', disk.Path(), "mydisk")}); }
    void TearDown() override {
        // The handler holds a pointer to this fixture and must be gone before the fixture is, or a
        // later dialog would call into a dead object.
        platform::SetPrintDialogHandler(nullptr);
        TFinderWindows::TearDown();
    }
    void Search() { finderwindows::Search(); }
    void Print() { finderwindows::Click("PrintBtn"); }
    // Opens a log through the window's Open command.
    void LoadLog(const std::vector<std::string>& lines) {
        std::string log;
        for (const auto& l : lines) log += l + "\r\n";
        WriteFile(disk / "OLD.LOG", log);
        // The answer is installed for this one click and removed right after it. It names the log
        // by its DOS path, because drive C is mapped to the temporary disk where the file was just
        // written.
        platform::SetFileDialogHandler([](platform::TFileDialog& d) {
            d.FileName = "C:\\OLD.LOG";
            return true;
        });
        finderwindows::Click("OpenBtn");
        platform::SetFileDialogHandler(nullptr);
    }
    std::vector<std::string> ListLines() const { return finderwindows::Lines(); }
    // Every printed line after the title, over all sheets.
    static std::vector<std::string> PrintedLines(const std::vector<TPdfPage>& pages) {
        // Only the first sheet carries a title, so its first line is skipped there and nowhere
        // else; the result can be compared directly with the list.
        std::vector<std::string> out;
        for (size_t p = 0; p < pages.size(); ++p)
            for (size_t i = (p == 0 ? 1 : 0); i < pages[p].lines.size(); ++i)
                out.push_back(pages[p].lines[i].text);
        return out;
    }
    // Text read back from a PDF is compared with this string passed through Words, while the
    // recording printer gets the title exactly as built here.
    static std::string Title(const std::string& drive, const std::string& label) {
        return kTitleStart + drive + " [" + label + "] Drive. Search Date: " +
               platform::ShortDateToday();
    }
    // The files are empty and are still expected in the list, so the search goes by the name and
    // not by the contents.
    void MakeImages(int n) {
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "PICS/IMG%03d.GIF", i);
            WriteFile(disk / name, "");
        }
    }

    TTempDir out;
    // Built from out, which therefore has to be declared before it: members are initialised in the
    // order of their declaration.
    std::string pdf = out / "list.pdf";
    std::string printerName;  // empty: the PDF file printer
    platform::TPrintRange range = platform::prAllPages;
    bool cancel = false;
    int dialogRuns = 0;
    unsigned options = 0;
    TMessageScript script;
};

}  // namespace

TEST_F(PrintList, SearchedListPrintsFramedTitleAndEveryLineAcrossSheets) {
    MakeImages(150);
    Start();
    Search();
    // 150 images and the summary line at the top of the list.
    ASSERT_EQ(MainFrm->List().Count(), 151);
    Print();
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_EQ(options, platform::poSelection | platform::poWarning);

    auto pages = ReadPdf(pdf);
    ASSERT_GE(pages.size(), 3u);
    const auto& first = pages[0];
    ASSERT_FALSE(first.lines.empty());
    const auto& title = first.lines[0];
    EXPECT_EQ(title.text, Words(Title("C:\\", "MYDISK")));
    // Centred between the unprintable strips, top at half an inch.
    QRectF paint = platform::QtPrinter().Qt().pageLayout().paintRect(QPageLayout::Point);
    EXPECT_NEAR((title.x0 + title.x1) / 2, paint.center().x(), 1.0);
    // Positions in the PDF are in points, 72 to the inch, so half an inch is 36 and 1.25 in is 90.
    EXPECT_NEAR(title.y0, 36.0, 1.0);

    EXPECT_EQ(PrintedLines(pages), ListLines());
    // The first line at 1.25 in, left edge at 0.5 in, one line height of Times 10 apart.
    ASSERT_GE(first.lines.size(), 3u);
    EXPECT_NEAR(first.lines[1].y0, 90.0, 1.0);
    EXPECT_NEAR(first.lines[1].x0, 36.0, 0.5);
    // The distance between the first two lines serves again below, to show that a sheet was filled
    // up before the next one began.
    double step = first.lines[2].y0 - first.lines[1].y0;
    EXPECT_GT(step, 10.0);
    EXPECT_LT(step, 13.0);
    for (size_t p = 1; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_FALSE(pages[p].lines.empty());
        EXPECT_NEAR(pages[p].lines[0].y0, 36.0, 1.0);  // further sheets: no title, lines from 0.5 in
        EXPECT_EQ(pages[p].lines[0].x0, first.lines[1].x0);
    }
    for (const auto& page : pages) {
        // The lower limit is half an inch above the sheet's end. Together with the next check it
        // pins the break to one place: the last line fits, and one more step would not, each
        // within half a point.
        EXPECT_LE(page.lines.back().y1, page.height - 36.0 + 0.5);
        // A full sheet: the next line would not have fitted.
        if (&page != &pages.back()) {
            EXPECT_GT(page.lines.back().y1 + step, page.height - 36.0 - 0.5);
        }
    }

    // Times New Roman, or its metric-compatible stand-in where the system lacks it.
    const testsupport::TProgramRun fonts = testsupport::RunProgram({"pdffonts", pdf});
    ASSERT_EQ(fonts.Status, 0);
    QString list = QString::fromStdString(fonts.Out);
    if (!QFontDatabase::hasFamily("Times New Roman") && QFontDatabase::hasFamily("Liberation Serif")) {
        EXPECT_TRUE(list.contains("LiberationSerif-Italic")) << list.toStdString();
        // The blank required after the name keeps this from matching LiberationSerif-Italic, which
        // the title alone would bring in; the list lines need the upright face.
        EXPECT_TRUE(list.contains(QRegularExpression("LiberationSerif\\s"))) << list.toStdString();
    }
}

TEST_F(PrintList, LoadedLogTitleNamesTheLastSearchNotTheLog) {
    const std::vector<std::string> log = {"2 Possible Image Files Found on D:\\ [OTHER] Drive.",
                                          "D:\\A.GIF", "D:\\B & C.PCX"};
    WriteFile(disk / "X.JPG", "");
    Start();
    // Before any search drive and label are empty.
    LoadLog(log);
    Print();
    auto pages = ReadPdf(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].lines[0].text, Words(Title("", "")));
    // With drive and label empty the title has two blanks before the bracket, and Words reduces
    // them to the single one expected here.
    EXPECT_EQ(Words(Title("", "")).find(kTitleStart + "[] Drive."), 0u);
    // The log's first line names D: and OTHER and is printed as an ordinary line. The title does
    // not read it, and the ampersand in a file name comes out unchanged.
    EXPECT_EQ(PrintedLines(pages), log);

    // After a search they are that search's, whatever the log holds.
    Search();
    LoadLog(log);
    // The older file is removed first, so that what is read next can only come from the second
    // print.
    std::filesystem::remove(pdf);
    Print();
    pages = ReadPdf(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].lines[0].text, Words(Title("C:\\", "MYDISK")));
    EXPECT_EQ(PrintedLines(pages), log);
}

TEST_F(PrintList, RangeSelectionPrintsSelectedLinesUnlessFocusIsOnTheFirst) {
    MakeImages(6);
    Start();
    Search();
    const auto all = ListLines();
    ASSERT_EQ(all.size(), 7u);
    struct Case {
        platform::TPrintRange range;
        int focus;
        std::vector<int> alsoSelected;
        std::vector<int> printed;  // empty: all
    } cases[] = {
        {platform::prSelection, 5, {2, 3}, {2, 3, 5}},
        {platform::prSelection, 0, {3}, {}},  // the summary line has the focus
        {platform::prAllPages, 5, {2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        // Moving the focus selects that line and drops the selection of the case before; the count
        // at the end of the loop, the added lines plus one, depends on it.
        MainFrm->List().SetItemIndex(c.focus);
        for (int i : c.alsoSelected) MainFrm->List().SetSelected(i, true);
        range = c.range;
        std::filesystem::remove(pdf);
        Print();
        std::vector<std::string> want;
        if (c.printed.empty()) want = all;
        for (int i : c.printed) want.push_back(all[i]);
        EXPECT_EQ(PrintedLines(ReadPdf(pdf)), want);
        // Printing changes nothing in the window.
        EXPECT_EQ(ListLines(), all);
        EXPECT_EQ(MainFrm->List().ItemIndex(), c.focus);
        EXPECT_EQ(MainFrm->List().SelCount(), int(c.alsoSelected.size()) + 1);
    }
}

TEST_F(PrintList, EmptyListCancelAndMenuCommand) {
    WriteFile(disk / "A.GIF", "");
    Start();
    // Nothing to print: no dialog, no file.
    Print();
    EXPECT_EQ(dialogRuns, 0);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_TRUE(script.Requests().empty());

    Search();
    // From here the dialog is shown but answers no, which must leave no file behind, just as the
    // empty list did without a dialog.
    cancel = true;
    Print();
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // The dialog warns on a system without printers of its own.
    bool none = platform::TQtPrinter::SystemPrinters().empty();
    ASSERT_EQ(script.Requests().size(), none ? 1u : 0u);
    if (none) {
        EXPECT_EQ(script.Requests()[0].Text, platform::kNoPrinterWarning);
        EXPECT_EQ(script.Requests()[0].Caption, "Warning");
    }

    cancel = false;
    Print();
    auto byButton = ReadPdf(pdf);
    std::filesystem::remove(pdf);
    // The menu command has to produce the same sheet as the button, line for line and at the same
    // heights: title, summary and one file.
    finderwindows::Action("PrintLogFile1")->trigger();
    auto byMenu = ReadPdf(pdf);
    ASSERT_EQ(byMenu.size(), 1u);
    ASSERT_EQ(byButton.size(), 1u);
    EXPECT_EQ(byMenu[0].lines.size(), 3u);
    for (size_t i = 0; i < byMenu[0].lines.size(); ++i) {
        EXPECT_EQ(byMenu[0].lines[i].text, byButton[0].lines[i].text);
        EXPECT_EQ(byMenu[0].lines[i].y0, byButton[0].lines[i].y0);
    }
}

// The report takes its caption from the application's title and adds a full stop to the error
// text. The printer must not be left in a job that failed to start, or each later print would be
// refused as already in progress.
TEST_F(PrintList, PrinterErrorGoesToTheGeneralReportAndLeavesThePrinterFree) {
    WriteFile(disk / "A.GIF", "");
    Start();
    Search();
    platform::TApplication::Instance()->Title = "Morvenic";
    printerName = "No Such Printer Anywhere";
    // Drops the messages of the steps before. The last request is the one checked, since a system
    // without printers puts its own warning in front of the error.
    script.Clear();
    Print();
    ASSERT_FALSE(script.Requests().empty());
    EXPECT_EQ(script.Requests().back().Caption, "Morvenic");
    EXPECT_EQ(script.Requests().back().Text, "Printer selected is not valid.");
    EXPECT_FALSE(platform::Printer().Printing());

    printerName.clear();
    Print();
    EXPECT_EQ(ReadPdf(pdf).size(), 1u);
}

// The routine's calls, on a 300-dot sheet of 11 in with strips of 18/20/25/30 dots.
TEST_F(PrintList, CallsOnTheRecordingPrinterAndContinuationSheets) {
    Start();
    // Added without a search, so the list has no summary line and holds exactly 150 entries.
    for (int i = 0; i < 150; ++i) MainFrm->List().Add("C:\\L" + std::to_string(1000 + i));
    // From this point on the recorder stands in for the PDF printer, so the job leaves calls with
    // exact dots instead of a file.
    TRecordingPrinter printer;
    Print();
    auto& calls = printer.Calls;
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].What, "BeginDoc");
    EXPECT_EQ(calls[1].What, "Rectangle");
    EXPECT_EQ(calls[1].X1, 132);
    EXPECT_EQ(calls[1].Y1, 50);
    EXPECT_EQ(calls[1].X2, 2307);
    EXPECT_EQ(calls[1].Y2, 275);
    EXPECT_EQ(calls[1].Pen, 2);
    EXPECT_EQ(calls[1].Brush, platform::clWhite);
    const std::string title = Title("", "");
    EXPECT_EQ(calls[2].Text, title);
    EXPECT_EQ(calls[2].Font, "Times New Roman");
    EXPECT_EQ(calls[2].Size, 12);
    EXPECT_EQ(calls[2].Style, platform::fsItalic);
    // The recorder counts 7 dots for each character. The centre of the printable width lies at
    // 1274, and one dot of play is left for the way through inches.
    int w = 7 * int(title.size());
    EXPECT_NEAR(calls[2].X1, 1274 - w / 2 - 18, 1);
    EXPECT_EQ(calls[2].Y1, 150 - 25);

    // The lines: Times 10 at 0.5 in, 1.25 in down, 42 dots apart, no line past 10.5 in.
    std::vector<std::string> printed;
    // firstOnSheet counts the lines met so far on the current sheet; at 0 the next text is the
    // first there, and its height is checked against a fixed start instead of the line before.
    int sheet = 1, lastY = 0, firstOnSheet = 0;
    std::vector<int> perSheet;
    for (size_t i = 3; i < calls.size(); ++i) {
        const auto& c = calls[i];
        if (c.What == "NewPage") {
            perSheet.push_back(firstOnSheet);
            // The next line would have started 42 dots further down and ended 84 below lastY. That
            // must pass 10.5 in, which is 3150 - 25 = 3125 on the canvas, with 2 dots allowed for
            // truncation.
            EXPECT_GT(lastY + 2 * 42, 3125 - 2) << "sheet " << sheet << " ended early";
            ++sheet;
            firstOnSheet = 0;
            continue;
        }
        if (c.What != "TextOut" || c.Text.empty()) continue;  // the empty page-number line
        EXPECT_EQ(c.Font, "Times New Roman");
        EXPECT_EQ(c.Size, 10);
        EXPECT_EQ(c.Style, 0);
        EXPECT_EQ(c.X1, 150 - 18);
        EXPECT_EQ(c.Page, sheet);
        EXPECT_LE(c.Y1 + 42, 3150 - 25);
        if (firstOnSheet == 0) {
            // The first sheet leaves room for the framed title and starts at 1.25 in, or 375 dots;
            // the others start at half an inch, or 150.
            EXPECT_EQ(c.Y1, sheet == 1 ? 375 - 25 : 150 - 25);
        } else {
            EXPECT_GE(c.Y1 - lastY, 41);
            EXPECT_LE(c.Y1 - lastY, 43);  // each position truncated on its own
        }
        ++firstOnSheet;
        lastY = c.Y1;
        printed.push_back(c.Text);
    }
    EXPECT_EQ(printed, ListLines());
    // 2775 dots below the title hold 66 lines of 42, the 3000 of a further sheet hold 71, and the
    // remaining 13 of the 150 go on the third.
    EXPECT_EQ(sheet, 3);
    EXPECT_EQ(calls.back().What, "EndDoc");
    // The canvas font of before the job is back.
    EXPECT_EQ(printer.font_, "Arial");
    EXPECT_EQ(printer.size_, 10);
}

TEST_F(PrintList, FailureInsideTheJobReachesTheReportAndAbortsTheDocument) {
    // Fails in the middle of the list, after the title and one line are already out, and does so
    // once only. The flag is set before the throw, so the same list goes through when it is
    // printed again with the same object.
    struct FailingPrinter : TRecordingPrinter {
        bool failed = false;
        void TextOut(int x, int y, const std::string& text) override {
            if (text == "C:\\B" && !failed) {
                failed = true;
                throw platform::EPlatformError("Printer out of paper");
            }
            TRecordingPrinter::TextOut(x, y, text);
        }
    };
    Start();
    for (const char* l : {"C:\\A", "C:\\B", "C:\\C"}) MainFrm->List().Add(l);
    platform::TApplication::Instance()->Title = "Morvenic";
    FailingPrinter printer;
    Print();
    // A system without printers shows the dialog's warning first, which makes two messages instead
    // of one; the report of the error is the last in both cases.
    ASSERT_EQ(script.Requests().size(), platform::TQtPrinter::SystemPrinters().empty() ? 2u : 1u);
    EXPECT_EQ(script.Requests().back().Text, "Printer out of paper.");
    EXPECT_FALSE(printer.Printing());
    // Given up, not finished: nothing of it is printed.
    ASSERT_FALSE(printer.Calls.empty());
    EXPECT_EQ(printer.Calls.back().What, "Abort");
    EXPECT_TRUE(printer.Only("EndDoc").empty());
    // Emptied so that the last call checked below belongs to the second job and not to the aborted
    // one.
    printer.Calls.clear();
    Print();  // and the next job runs
    EXPECT_EQ(printer.Calls.back().What, "EndDoc");
}

TEST_F(PrintList, NamesFromOlderDisksPrintAsTheListShowsThem) {
    // A Latin-1 name, a name with a tab and a UTF-8 name.
    WriteFile(disk / "CAF\xC9.GIF", "");
    WriteFile(disk / "TAB\tX.PCX", "");
    WriteFile(disk / "\xC3\xA9T\xC3\x89.JPG", "");
    Start();
    Search();
    ASSERT_EQ(MainFrm->List().Count(), 4);
    Print();
    std::vector<std::string> shown;
    // The list keeps the raw name, and DisplayText turns it into what can be shown: the single
    // byte C9 becomes the two UTF-8 bytes C3 89, a tab becomes the visible sign U+2409, and a name
    // already in UTF-8 is expected to print just as DisplayText returns it.
    for (const std::string& l : ListLines()) shown.push_back(DisplayText(l).toStdString());
    EXPECT_EQ(PrintedLines(ReadPdf(pdf)), shown);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "C:\\CAF\xC3\x89.GIF"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "C:\\TAB\u2409X.PCX"), shown.end());
    // The window's list shows each line as it is printed: the tab as its picture.
    const auto* view = MainFrm->findChild<TListBox*>("ListBox");
    ASSERT_NE(view, nullptr);
    std::vector<std::string> listed;
    // Read from the view's own model and not from the stored lines, since those still hold the raw
    // bytes.
    for (int row = 0; row < view->model()->rowCount(); ++row)
        listed.push_back(view->model()->index(row, 0).data().toString().toStdString());
    EXPECT_EQ(listed, shown);
}

TEST_F(PrintList, FullDiskIsReportedAndTheOlderPdfStays) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string mnt = out / "small";
    ASSERT_TRUE(testsupport::MountTmpfs(mnt, 64 * 1024));
    // A failed ASSERT leaves the test at once, so the unmounting sits in a destructor. It runs
    // before the fixture and its temporary directory, which contains the mount point, are taken
    // down.
    struct Unmount {
        std::string p;
        ~Unmount() { testsupport::Unmount(p); }
    } unmount{mnt};
    pdf = WriteFile(mnt + "/LIST.PDF", "the list of last week");
    Start();
    // 3000 lines make a PDF that cannot fit on the 64 KB disk, which moreover already holds the
    // older file.
    for (int i = 0; i < 3000; ++i) MainFrm->List().Add("C:\\PICTURES\\IMG" + std::to_string(10000 + i) + ".GIF");
    platform::TApplication::Instance()->Title = "Morvenic";
    script.Clear();
    Print();
    ASSERT_FALSE(script.Requests().empty());
    EXPECT_EQ(script.Requests().back().Caption, "Morvenic");
    EXPECT_EQ(script.Requests().back().Text,
              "Cannot write file " + platform::HostToDos(pdf) + ": Disk full.");
    EXPECT_EQ(testsupport::ReadFile(pdf), "the list of last week");
    // One entry means that the older PDF is alone on the disk and no half-written file was left
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mnt), {}), 1);
    EXPECT_FALSE(platform::Printer().Printing());

    // A list that fits takes the file's place.
    MainFrm->List().Clear();
    // The same target is used again, now with two lines, to show that the failed job neither
    // blocks the printer nor keeps the older file from being replaced.
    for (const char* l : {"C:\\A.GIF", "C:\\B.GIF"}) MainFrm->List().Add(l);
    Print();
    EXPECT_EQ(PrintedLines(ReadPdf(pdf)), ListLines());
}

TEST_F(PrintList, MarginsChosenInTheDialogLeaveTheSheetAsItIs) {
    for (int i = 0; i < 3; ++i) WriteFile(disk / ("IMG" + std::to_string(i) + ".GIF"), "");
    Start();
    Search();
    QPrinter& qp = platform::QtPrinter().Qt();
    // The printer object is shared beyond this test, so its margins are noted here and put back as
    // soon as the job is done.
    const QMarginsF before = qp.pageLayout().margins(QPageLayout::Point);
    // 25 mm is about 71 points, more than the 36 points at which title and lines begin. If the
    // layout counted from these margins, or were clipped to them, the positions checked below
    // would move.
    qp.setPageMargins(QMarginsF(25, 25, 25, 25), QPageLayout::Millimeter);
    Print();
    qp.setPageMargins(before, QPageLayout::Point);
    auto pages = ReadPdf(pdf);
    ASSERT_EQ(pages.size(), 1u);
    // The title, the summary line and three files.
    ASSERT_EQ(pages[0].lines.size(), 5u);
    // The title half an inch down inside its frame (0.25 to 1 in), centred on the sheet; the
    // lines from 1.25 in at 0.5 in.
    const auto& title = pages[0].lines[0];
    EXPECT_EQ(title.text, Words(Title("C:\\", "MYDISK")));
    EXPECT_NEAR(title.y0, 36.0, 1.0);
    EXPECT_NEAR((title.x0 + title.x1) / 2, pages[0].width / 2, 1.0);
    EXPECT_NEAR(pages[0].lines[1].y0, 90.0, 1.0);
    EXPECT_NEAR(pages[0].lines[1].x0, 36.0, 0.5);
}
