// The filter bar over the list and the grid (Ctrl+F, words, wildcards, the Modified and Size
// choices, "N of M shown", Esc), the commands acting on the shown, selected lines only, Save
// writing the whole list, Export List writing the shown lines as CSV, read back by Python's
// csv module, and the selection kept while the shown lines change.
// CTest label: threads
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "FinderWindows.h"
#include "PicturesHome.h"
#include "TestSupport.h"
#include "finder/core/CsvExport.h"
#include "finder/core/LogFile.h"
#include "finder/core/Search.h"
#include "finder/ui/DetailsView.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/ThumbnailGrid.h"
#include "platform/ui/FileDialogs.h"

using namespace Morvenic;
using finderwindows::Action;
using finderwindows::List;
using finderwindows::Part;
using testsupport::TScopedEnv;

namespace {

class FilterWindow : public finderwindows::TFinderWindows {
protected:
    testsupport::TTempDir config, data;
    TScopedEnv configHome{"XDG_CONFIG_HOME", config.Path().c_str()};
    TScopedEnv dataHome{"XDG_DATA_HOME", data.Path().c_str()};
    std::string summary;

    void SetUp() override {
        pictureshome::Make(disk.Path());
        Start({testsupport::Drive('C', disk.Path(), "home")});
        finderwindows::Search();
        summary = SummaryLine(static_cast<uint32_t>(pictureshome::Expected(false).size()), "C:\\", "home");
        ASSERT_EQ(finderwindows::Lines().front(), summary);
    }
    void TearDown() override {
        platform::SetFileDialogHandler(nullptr);
        TFinderWindows::TearDown();
    }
    // The lines the list shows, top to bottom.
    static std::vector<std::string> Shown() {
        std::vector<std::string> out;
        for (int r = 0; r < List().model()->rowCount(); ++r) out.push_back(List().Line(List().IndexOfRow(r)));
        return out;
    }
    static QLineEdit* Edit() { return Part<QLineEdit>("FilterEdit"); }
    // Typed key by key where the test's keyboard has the keys (A to Z and the like).
    static void Type(const QString& text) {
        Edit()->clear();
        bool plain = true;
        for (QChar c : text) plain = plain && c.unicode() < 128;
        if (plain)
            QTest::keyClicks(Edit(), text);
        else
            Edit()->setText(text);
    }
    static QString Status() { return Part<QLabel>("StatusLine")->text(); }
    static std::vector<std::string> With(std::vector<std::string> lines) { return lines; }
};

}  // namespace

TEST_F(FilterWindow, CtrlFShowsTheFieldAndWordsWildcardsAndChoicesKeepTheirLines) {
    EXPECT_FALSE(Part("FilterBar")->isVisible());
    MainFrm->show();
    QTest::keyClick(&List(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Part("FilterBar")->isVisible());
    EXPECT_TRUE(Edit()->hasFocus());

    Type("jpg IMG");  // any order, any case
    EXPECT_EQ(Shown(), With({summary, "C:\\DCIM\\100CANON\\IMG_0001.JPG", "C:\\DCIM\\100CANON\\IMG_0002.JPG"}));
    EXPECT_TRUE(Status().endsWith(" 2 of 14 shown.")) << Status().toStdString();
    Type("*.bmp");
    EXPECT_EQ(Shown(), With({summary, "C:\\Pictures\\Screen Shot 1.BMP"}));
    // The file's name, not its folder's.
    Type(QString::fromUtf8("\xc3\xa9T\xc3\x89"));
    EXPECT_EQ(Shown(), With({summary}));
    EXPECT_TRUE(Status().endsWith(" 0 of 14 shown.")) << Status().toStdString();
    Type("plage");
    EXPECT_EQ(Shown(), With({summary, "C:\\Pictures\\\xc3\x89t\xc3\xa9 2024\\PLAGE.GIF"}));
    Type("tom, \"jo\"");
    EXPECT_EQ(Shown(), With({summary, "C:\\Pictures\\Tom, \"Jo\" & Ann.JPG"}));

    // The choices beside it, with and without words.
    Type("");
    Part<QComboBox>("SizeCombo")->setCurrentText("Over 1 MB");
    EXPECT_EQ(Shown(), With({summary, "C:\\DCIM\\100CANON\\IMG_0001.JPG", "C:\\DCIM\\100CANON\\IMG_0002.JPG",
                             "C:\\Pictures\\Screen Shot 1.BMP"}));
    Part<QComboBox>("ModifiedCombo")->setCurrentText("Last 7 days");
    EXPECT_EQ(Shown(), With({summary, "C:\\DCIM\\100CANON\\IMG_0002.JPG", "C:\\Pictures\\Screen Shot 1.BMP"}));
    Type("shot");
    EXPECT_EQ(Shown(), With({summary, "C:\\Pictures\\Screen Shot 1.BMP"}));
    Part<QComboBox>("SizeCombo")->setCurrentText("Range...");
    Part<QLineEdit>("SizeMinEdit")->setText("500");
    Part<QLineEdit>("SizeMaxEdit")->setText("1k");
    Type("");
    Part<QComboBox>("ModifiedCombo")->setCurrentText("Any time");
    EXPECT_EQ(Shown(), With({summary, "C:\\build\\OUT.GIF", "C:\\notacache\\KEEP.GIF", "C:\\Pictures\\.thumbs\\T1.GIF",
                             "C:\\pipe\\KEEP.GIF", "C:\\web\\node_modules\\pkg\\ICON.GIF"}));

    // The grid shows the same lines.
    Action("ShowThumbnails1")->trigger();
    auto* grid = Part<TThumbnailGrid>("ThumbnailGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), List().model()->rowCount());
    Action("ShowThumbnails1")->trigger();

    // Esc clears it and hides it: every line again, and the words as the search left them.
    QTest::keyClick(Edit(), Qt::Key_Escape);
    EXPECT_FALSE(Part("FilterBar")->isVisible());
    EXPECT_EQ(Shown(), finderwindows::Lines());
    EXPECT_FALSE(Status().contains("shown")) << Status().toStdString();
    EXPECT_EQ(Part<QComboBox>("SizeCombo")->currentIndex(), 0);
}

TEST_F(FilterWindow, CommandsActOnShownSelectedLinesSaveWritesAllExportTheShown) {
    Action("ShowFilter1")->trigger();
    Type("keep");
    ASSERT_EQ(Shown(), With({summary, "C:\\notacache\\KEEP.GIF", "C:\\pipe\\KEEP.GIF"}));
    // Select All selects what is shown; Move to Trash takes those two alone.
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(List().SelCount(), 3);
    testsupport::TMessageScript script;
    QTest::keyClick(&List(), Qt::Key_Delete);
    ASSERT_EQ(script.Texts(), std::vector<std::string>{"Move 2 files to the Trash?"});
    EXPECT_FALSE(std::filesystem::exists(disk / "notacache/KEEP.GIF"));
    EXPECT_FALSE(std::filesystem::exists(disk / "pipe/KEEP.GIF"));
    EXPECT_TRUE(std::filesystem::exists(disk / "web/LOGO.GIF"));
    EXPECT_EQ(Shown(), With({summary}));
    EXPECT_TRUE(Status().endsWith(" 12 files listed. 0 of 12 shown.")) << Status().toStdString();

    // Save writes the whole list, as it always did.
    Type("logo");
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\ALL.LOG";
        return true;
    });
    finderwindows::Click("SaveBtn");
    std::vector<std::string> saved;
    ReadLogFile("C:\\ALL.LOG", [&saved](const std::string& l, bool) { saved.push_back(l); });
    EXPECT_EQ(saved, finderwindows::Lines());
    EXPECT_EQ(saved.size(), 13u);

    // Export List writes the shown lines, the summary line not among them.
    Type("gif");
    std::string title;
    platform::SetFileDialogHandler([&title](platform::TFileDialog& d) {
        title = d.Title;
        EXPECT_EQ(d.Filter, "CSV File|*.CSV");
        d.FileName = "C:\\SHOWN.CSV";
        return true;
    });
    QSignalSpy exported(MainFrm, &TMainFrm::ExportEnded);
    Action("ExportList1")->trigger();
    EXPECT_EQ(title, "Export List");
    ASSERT_TRUE(exported.count() > 0 || exported.wait(30000));
    const testsupport::TProgramRun py = testsupport::RunProgram(
        {"/usr/bin/python3", "-c",
         "import csv,sys\n"
         "for r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),strict=True): print(r[1])\n",
         disk / "SHOWN.CSV"});
    ASSERT_EQ(py.Status, 0) << py.Out;
    std::string expected = "DOS path\n";
    for (const std::string& l : Shown())
        if (l != summary) expected += l + "\n";
    EXPECT_EQ(py.Out, expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 8);
}

// A user who filtered and selected lines keeps them selected while the lines shown change: a
// narrower word (the lines it hides leave the selection), the details' sort, and a line of
// the list going (a Move to Trash takes its lines out of the list).
TEST_F(FilterWindow, SelectedLinesStaySelectedWhileTheShownLinesChange) {
    Action("ShowFilter1")->trigger();
    Type("gif");
    auto indexOf = [](const std::string& line) {
        const std::vector<std::string> all = finderwindows::Lines();
        return static_cast<int>(std::find(all.begin(), all.end(), line) - all.begin());
    };
    auto selected = [] {
        std::vector<std::string> out;
        for (int i : SelectedRows(List())) out.push_back(List().Line(i));
        return out;
    };
    const std::string out = "C:\\build\\OUT.GIF", keep = "C:\\notacache\\KEEP.GIF", logo = "C:\\web\\LOGO.GIF",
                      icon = "C:\\web\\node_modules\\pkg\\ICON.GIF";
    for (const std::string& l : {out, keep, logo}) List().SetSelected(indexOf(l), true);
    List().selectionModel()->setCurrentIndex(List().model()->index(List().RowOfIndex(indexOf(logo)), 0),
                                             QItemSelectionModel::NoUpdate);
    ASSERT_EQ(selected(), With({out, keep, logo}));

    // KEEP.GIF is no longer shown. The current line is told of once (the preview follows
    // it), not lost and found again.
    QSignalSpy current(&List(), &TListBox::CurrentLineChanged);
    Edit()->setText("gif o");
    EXPECT_EQ(Shown(), With({summary, out, logo, icon}));
    EXPECT_EQ(selected(), With({out, logo}));
    EXPECT_EQ(List().Line(List().ItemIndex()), logo);
    EXPECT_EQ(current.count(), 1);

    Action("ShowDetails1")->trigger();
    Part<TDetailsView>("DetailsView")->SortBy(TDetailsView::Size, false);
    EXPECT_EQ(Shown(), With({summary, icon, out, logo}));  // 800, 900 and 5,000 bytes
    EXPECT_EQ(selected(), With({out, logo}));

    List().Items().Remove({indexOf(icon)});
    EXPECT_EQ(Shown(), With({summary, out, logo}));
    EXPECT_EQ(selected(), With({out, logo}));
    EXPECT_EQ(List().Line(List().ItemIndex()), logo);

    // Words typed back: the lines shown again were not selected meanwhile.
    Type("gif");
    EXPECT_EQ(selected(), With({out, logo}));
}
