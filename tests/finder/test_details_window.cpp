// The details (Show Details): one choice with the list and the grid over the same lines and
// selection, its columns (Name, Folder in host or DOS form, Size, Modified, Pixels read off
// the window's thread, Type), the sort by a header's click and again the other way, the list's
// own order coming back, and the columns kept in the settings.
// CTest label: threads
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QTest>

#include <string>
#include <vector>

#include "FinderWindows.h"
#include "PicturesHome.h"
#include "TestSupport.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "finder/ui/DetailsView.h"

using namespace Morvenic;
using finderwindows::Action;
using finderwindows::List;
using finderwindows::Part;
using testsupport::TScopedEnv;

namespace {

class DetailsWindow : public finderwindows::TFinderWindows {
protected:
    testsupport::TTempDir config;
    TScopedEnv configHome{"XDG_CONFIG_HOME", config.Path().c_str()};

    void SetUp() override {
        pictureshome::Make(disk.Path());
        testsupport::WriteFile(disk / "Pictures/PIXELS.BMP", pictureshome::Bmp(7, 5));
        StartAndSearch();
    }
    void StartAndSearch() {
        Start({testsupport::Drive('C', disk.Path(), "home")});
        finderwindows::Search();
    }
    static TDetailsView* Details() { return MainFrm->findChild<TDetailsView*>("DetailsView"); }
    // A column of the details, top to bottom, as shown.
    static std::vector<std::string> ColumnText(int column) {
        std::vector<std::string> out;
        QAbstractItemModel* m = Details()->model();
        for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, column).data().toString().toStdString());
        return out;
    }
    static int RowOf(const std::string& name) {
        const std::vector<std::string> names = ColumnText(TDetailsView::Name);
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }
};

}  // namespace

TEST_F(DetailsWindow, OneChoiceOfThreeViewsOverTheSameLinesAndSelection) {
    Action("ShowDetails1")->trigger();
    ASSERT_NE(Details(), nullptr);
    EXPECT_TRUE(Action("ShowDetails1")->isChecked());
    EXPECT_TRUE(Details()->isVisibleTo(MainFrm));
    EXPECT_FALSE(List().isVisibleTo(MainFrm));
    EXPECT_EQ(Details()->model(), List().model());
    EXPECT_EQ(Details()->selectionModel(), List().selectionModel());
    // The headers; the line's own column is the list's, hidden here.
    QAbstractItemModel* m = Details()->model();
    std::vector<std::string> headers;
    for (int c = 1; c < m->columnCount(); ++c) headers.push_back(m->headerData(c, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Folder", "Size", "Modified", "Pixels", "Type"}));
    EXPECT_TRUE(Details()->isColumnHidden(0));

    // A row's columns: the host folder, the size, the time.
    const int row = RowOf("Screen Shot 1.BMP");
    ASSERT_LT(row, m->rowCount());
    EXPECT_EQ(m->index(row, TDetailsView::Folder).data().toString().toStdString(), disk / "Pictures");
    EXPECT_EQ(m->index(row, TDetailsView::Size).data().toString(), QLocale().toString(12582912));
    // The pixels, read off the window's thread for the rows painted.
    const int bmp = RowOf("PIXELS.BMP");
    MainFrm->resize(1400, 900);
    MainFrm->show();
    Details()->scrollTo(m->index(bmp, TDetailsView::Name));
    Details()->grab();
    const std::vector<std::string> all = finderwindows::Lines();
    const int bmpIndex = static_cast<int>(std::find(all.begin(), all.end(), "C:\\Pictures\\PIXELS.BMP") - all.begin());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Details()->HeaderRead(bmpIndex); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m->index(bmp, TDetailsView::Pixels).data().toString().isEmpty(); }, 10000));
    EXPECT_EQ(m->index(bmp, TDetailsView::Pixels).data().toString(), QString("7 \u00d7 5"));
    EXPECT_EQ(m->index(bmp, TDetailsView::Type).data().toString(), "BMP");
    // DOS paths, from the header's menu.
    Details()->SetDosPaths(true);
    EXPECT_EQ(m->index(row, TDetailsView::Folder).data().toString(), "C:\\Pictures\\");

    // A line selected in the details is the list's selected line, and back.
    Details()->selectionModel()->select(m->index(row, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(List().SelCount(), 1);
    const std::vector<std::string> lines = finderwindows::Lines();
    const int index = static_cast<int>(std::find(lines.begin(), lines.end(), "C:\\Pictures\\Screen Shot 1.BMP") - lines.begin());
    EXPECT_TRUE(List().Selected(index));
    List().SetItemIndex(index);
    EXPECT_EQ(Details()->currentIndex().row(), row);

    // Show Thumbnails takes the details' place; the list comes back in its order after it.
    Action("ShowThumbnails1")->trigger();
    EXPECT_FALSE(Action("ShowDetails1")->isChecked());
    EXPECT_FALSE(Details()->isVisibleTo(MainFrm));
    Action("ShowThumbnails1")->trigger();
    EXPECT_TRUE(List().isVisibleTo(MainFrm));
    // Hidden meanwhile, the list let its layout go: shown again, it drags and lists as before.
    EXPECT_EQ(List().dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_EQ(List().defaultDropAction(), Qt::CopyAction);
    EXPECT_EQ(List().viewMode(), QListView::ListMode);
    EXPECT_EQ(List().flow(), QListView::TopToBottom);
    EXPECT_FALSE(List().isWrapping());
}

TEST_F(DetailsWindow, AHeadersClickSortsAgainTheOtherWayAndTheListKeepsItsOrder) {
    Action("ShowDetails1")->trigger();
    const std::vector<std::string> listOrder = finderwindows::Lines();
    QHeaderView* header = Details()->horizontalHeader();
    emit header->sectionClicked(TDetailsView::Size);
    std::vector<std::string> names = ColumnText(TDetailsView::Name);
    // The summary line first, then the largest... no: the smallest first.
    EXPECT_EQ(names.front(), listOrder.front());
    EXPECT_EQ(names[1], "LINKED.GIF");  // 1 byte
    EXPECT_EQ(names.back(), "Screen Shot 1.BMP");  // 12 MiB
    emit header->sectionClicked(TDetailsView::Size);
    names = ColumnText(TDetailsView::Name);
    EXPECT_EQ(names[1], "Screen Shot 1.BMP");
    EXPECT_EQ(names[2], "IMG_0001.JPG");  // 3 MiB
    EXPECT_EQ(header->sortIndicatorSection(), TDetailsView::Size);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    emit header->sectionClicked(TDetailsView::Modified);
    names = ColumnText(TDetailsView::Name);
    EXPECT_EQ(names[1], "IMG_0001.JPG");  // 400 days old

    // The list is the list: sorted by its DOS paths.
    Action("ShowDetails1")->trigger();
    std::vector<std::string> shown;
    for (int r = 0; r < List().model()->rowCount(); ++r) shown.push_back(List().Line(List().IndexOfRow(r)));
    EXPECT_EQ(shown, listOrder);

    // The columns, their widths, their order and the sort are kept for the next run.
    Action("ShowDetails1")->trigger();
    Details()->setColumnHidden(TDetailsView::Type, true);
    header->resizeSection(TDetailsView::Name, 333);
    header->moveSection(header->visualIndex(TDetailsView::Size), 1);
    Action("ShowDetails1")->trigger();  // hidden: written now
    EXPECT_EQ(ReadDetailsPlace().SortColumn, TDetailsView::Modified);
    // The next run: the windows made again, as at start.
    DestroyForms();
    CreateForms();
    finderwindows::Search();
    Action("ShowDetails1")->trigger();
    header = Details()->horizontalHeader();
    EXPECT_TRUE(Details()->isColumnHidden(TDetailsView::Type));
    EXPECT_FALSE(Details()->isColumnHidden(TDetailsView::Name));
    EXPECT_EQ(header->sectionSize(TDetailsView::Name), 333);
    EXPECT_EQ(header->visualIndex(TDetailsView::Size), 1);
    EXPECT_EQ(header->sortIndicatorSection(), TDetailsView::Modified);
    EXPECT_EQ(ColumnText(TDetailsView::Name)[1], "IMG_0001.JPG");
}

// A line joining the sorted details stands at the end until it is sorted in a moment later;
// lines leaving take nothing else out of the order.
TEST_F(DetailsWindow, LinesJoiningASortedListAreSortedInAndLinesLeavingKeepTheOrder) {
    Action("ShowDetails1")->trigger();
    Details()->SortBy(TDetailsView::Size, false);
    const std::vector<std::string> before = ColumnText(TDetailsView::Name);
    ASSERT_EQ(before[1], "LINKED.GIF");
    testsupport::WriteFile(disk / "Pictures/EMPTY.GIF", "");
    List().Add("C:\\Pictures\\EMPTY.GIF");
    EXPECT_EQ(ColumnText(TDetailsView::Name).back(), "EMPTY.GIF");
    EXPECT_TRUE(List().OrderWaits());
    ASSERT_TRUE(QTest::qWaitFor([] { return !List().OrderWaits(); }, 10000));
    std::vector<std::string> names = ColumnText(TDetailsView::Name);
    EXPECT_EQ(names[1], "EMPTY.GIF");  // 0 bytes
    names.erase(names.begin() + 1);
    EXPECT_EQ(names, before);
    // Lines joining in one merge, as a search shows them, between the settled ones: the same.
    testsupport::WriteFile(disk / "AAA.GIF", std::string(6000, 'x'));
    testsupport::WriteFile(disk / "web/ZZZ.GIF", std::string(2, 'x'));
    List().Items().BeginUpdate();
    List().Items().Add("C:\\web\\ZZZ.GIF");
    List().Items().Add("C:\\AAA.GIF");
    List().Items().ShowWaiting();
    List().Items().EndUpdate();
    names = ColumnText(TDetailsView::Name);
    ASSERT_EQ(names.size(), before.size() + 3);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"AAA.GIF", "ZZZ.GIF"}));
    ASSERT_TRUE(QTest::qWaitFor([] { return !List().OrderWaits(); }, 10000));
    names = ColumnText(TDetailsView::Name);
    EXPECT_EQ(names[1], "EMPTY.GIF");
    EXPECT_EQ(names[2], "LINKED.GIF");  // 1 byte
    EXPECT_EQ(names[3], "ZZZ.GIF");     // 2 bytes
    EXPECT_EQ(*(std::find(names.begin(), names.end(), "LOGO.GIF") + 1), "AAA.GIF");  // 5,000 and 6,000 bytes
    for (const std::string& n : {"AAA.GIF", "ZZZ.GIF"}) names.erase(std::find(names.begin(), names.end(), n));
    names.erase(names.begin() + 1);
    EXPECT_EQ(names, before);

    // The smallest and the largest go: the others keep their places.
    const std::vector<std::string> lines = finderwindows::Lines();
    std::vector<int> gone;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].ends_with("\\EMPTY.GIF") || lines[i].ends_with("\\Screen Shot 1.BMP") ||
            lines[i].ends_with("\\AAA.GIF") || lines[i].ends_with("\\ZZZ.GIF"))
            gone.push_back(i);
    ASSERT_EQ(gone.size(), 4u);
    List().Items().Remove(gone);
    names = ColumnText(TDetailsView::Name);
    std::vector<std::string> expected(before.begin(), before.end() - 1);
    EXPECT_EQ(names, expected);
}
