// The result list: its order, its update mode, and the list control's selection and signals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "finder/ui/ListBox.h"
#include "platform/core/Error.h"

using namespace Morvenic;

namespace {
std::vector<std::string> Lines(const TResultList& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Line(i));
    return out;
}
const std::vector<std::string> kMixed = {
    "C:\\PICS\\b.GIF", "c:\\a.GIF", "C:\\PICS\\A.GIF", "12 Possible Image Files Found on C:\\ [] Drive.",
    "A:\\Z.GIF", "C:\\PICS.OLD\\X.GIF", "C:\\PICS\\B.GIF", "9 Possible",
};
// Case ignored, digits before letters; the summary (a digit) ahead of every path.
const std::vector<std::string> kSorted = {
    "12 Possible Image Files Found on C:\\ [] Drive.", "9 Possible", "A:\\Z.GIF", "c:\\a.GIF",
    "C:\\PICS.OLD\\X.GIF", "C:\\PICS\\A.GIF", "C:\\PICS\\B.GIF", "C:\\PICS\\b.GIF",
};
}  // namespace

TEST(ResultList, SortedInsertionAndUpdateGiveTheSameOrder) {
    TResultList one;
    one.SetSorted(true);
    for (const auto& l : kMixed) one.Add(l);
    EXPECT_EQ(Lines(one), kSorted);

    TResultList many;
    many.SetSorted(true);
    many.Add("C:\\PICS\\b.GIF");  // a settled line, merged with the update's lines
    many.BeginUpdate();
    for (size_t i = 1; i < kMixed.size(); ++i)
        EXPECT_EQ(many.Add(kMixed[i]), static_cast<int>(i));  // arrival index while updating
    many.EndUpdate();
    EXPECT_EQ(Lines(many), kSorted);

    // Lines put in order in runs while they come (as a search does) are merged at the end.
    for (size_t runLength : {1, 2, 3, 7}) {
        TResultList runs;
        runs.SetSorted(true);
        runs.Add("C:\\PICS\\b.GIF");
        runs.BeginUpdate();
        for (size_t i = 1; i < kMixed.size(); ++i) {
            runs.Add(kMixed[i]);
            if (i % runLength == 0) runs.SortWaiting();
        }
        runs.EndUpdate();
        EXPECT_EQ(Lines(runs), kSorted) << runLength;
    }

    // Lines shown while they come (as a search shows them): after each call the view's lines
    // are those that came so far, in order; the end has them all.
    for (size_t runLength : {1, 3, 7}) {
        TResultList shown;
        shown.SetSorted(true);
        shown.Add("C:\\PICS\\b.GIF");
        shown.BeginUpdate();
        std::vector<std::string> came{"C:\\PICS\\b.GIF"};
        for (size_t i = 1; i < kMixed.size(); ++i) {
            shown.Add(kMixed[i]);
            came.push_back(kMixed[i]);
            if (i % runLength == 0 || i + 1 == kMixed.size()) {
                shown.ShowWaiting();
                std::vector<std::string> want = came, got;
                std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
                    return CompareResultLines(a, b) < 0;
                });
                for (int r = 0; r < shown.SettledCount(); ++r) got.emplace_back(shown.SettledView(r));
                EXPECT_EQ(got, want) << runLength << " " << i;
            }
        }
        shown.EndUpdate();
        EXPECT_EQ(Lines(shown), kSorted) << runLength;
    }

    // Outside an update the index is the sorted place.
    EXPECT_EQ(many.Add("0 first"), 0);
    int last = many.Add("ZZ");
    EXPECT_EQ(last, many.Count() - 1);
}

TEST(ResultList, UnsortedUntilMadeSortedThenSortsWhatItHas) {
    TResultList l;
    EXPECT_FALSE(l.Sorted());
    for (const auto& s : kMixed) l.Add(s);
    EXPECT_EQ(Lines(l), kMixed);  // appended while unsorted
    l.SetSorted(true);
    EXPECT_EQ(Lines(l), kSorted);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_TRUE(l.Sorted());
    EXPECT_THROW(l.Line(0), platform::EPlatformError);
}

TEST(ResultList, LinesAreKeptByteForByte) {
    TResultList l;
    l.SetSorted(true);
    const std::vector<std::string> odd = {std::string("C:\\A\0B.GIF", 10), "C:\\CAF\xc9.GIF",
                                          "C:\\TWO\nLINES.GIF", std::string(5000, 'x')};
    for (const auto& s : odd) l.Add(s);
    std::vector<std::string> got = Lines(l), want = odd;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(ResultList, DisplayTextIsReadable) {
    struct Case {
        std::string line;
        QString shown;
    } cases[] = {
        {"C:\\PHOTO.GIF", "C:\\PHOTO.GIF"},
        {"C:\\\xc3\xa9t\xc3\xa9.GIF", QString::fromUtf8("C:\\\xc3\xa9t\xc3\xa9.GIF")},
        {"C:\\CAF\xc9.GIF", QString::fromUtf8("C:\\CAF\xc3\x89.GIF")},  // a Latin-1 byte
        {"C:\\A\nB.GIF\x7f", QString::fromUtf8("C:\\A\u240AB.GIF\u2421")},  // control bytes as their pictures
        {"C:\\\x81X", QString::fromUtf8("C:\\\xef\xbf\xbdX")},
        {"\xe2\x82", QString::fromUtf8("\xc3\xa2\xef\xbf\xbd")},  // a cut sequence
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayText(c.line), c.shown) << c.line;
}

TEST(ResultList, RefusesLinesBeyondItsCapacity) {
    TResultList l;
    l.SetCapacity(2);
    l.Add("a");
    l.Add("b");
    try {
        l.Add("c");
        FAIL() << "no error";
    } catch (const platform::EPlatformError& e) {
        EXPECT_STREQ(e.what(), "Unable to insert a line");
    }
    EXPECT_EQ(l.Count(), 2);
}

TEST(ResultList, RefusesTheLineThatWouldLeaveTooLittleMemoryAndKeepsTheOthers) {
    // The memory left shrinks as the list takes it: what a cgroup's limit does, where no
    // allocation ever fails. Room for the margin, the view's share and about 3 MB of lines.
    for (bool update : {false, true}) {
        TResultList l;
        l.SetSorted(true);
        const int64_t budget = TResultList::MemoryMarginBytes + (int64_t(3) << 20) + 200000 * 24;
        l.SetMemoryHeadroom([&l, budget] { return budget - static_cast<int64_t>(l.MemoryBytes()); });
        if (update) l.BeginUpdate();
        int added = 0;
        std::string refusal;
        const std::string tail(40, 'X');
        for (; added < 1000000; ++added) {
            try {
                l.Add("C:\\PICS\\" + std::to_string(999999 - added) + tail + ".GIF");
            } catch (const platform::EPlatformError& e) {
                refusal = e.what();
                break;
            }
        }
        EXPECT_EQ(refusal, "Unable to insert a line") << "update " << update;
        if (update) l.EndUpdate();
        // Stopped near the budget, with every line before the refusal listed, in order.
        EXPECT_GT(added, 10000);
        EXPECT_LE(static_cast<int64_t>(l.MemoryBytes()), budget);
        ASSERT_EQ(l.Count(), added);
        EXPECT_EQ(l.Line(0), "C:\\PICS\\" + std::to_string(1000000 - added) + tail + ".GIF");
        EXPECT_EQ(l.Line(added - 1), "C:\\PICS\\999999" + tail + ".GIF");
    }
}

TEST(ListBox, ViewFollowsTheListAndSelects) {
    TListBox box;
    box.resize(300, 200);
    box.show();
    box.SetSorted(true);
    box.Add("C:\\B.GIF");
    box.Add("C:\\A.GIF");
    ASSERT_EQ(box.model()->rowCount(), 2);
    EXPECT_EQ(box.model()->index(0, 0).data().toString(), "C:\\A.GIF");
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(box.SelCount(), 0);

    // Nothing reaches the view during an update; it all arrives at its end.
    box.BeginUpdate();
    EXPECT_FALSE(box.updatesEnabled());
    box.Add("2 Possible");
    box.Items().Add("C:\\C.GIF");
    EXPECT_EQ(box.model()->rowCount(), 2);
    EXPECT_EQ(box.Count(), 4);
    box.EndUpdate();
    EXPECT_TRUE(box.updatesEnabled());
    ASSERT_EQ(box.model()->rowCount(), 4);
    EXPECT_EQ(box.model()->index(0, 0).data().toString(), "2 Possible");

    box.SetItemIndex(2);
    EXPECT_EQ(box.ItemIndex(), 2);
    EXPECT_EQ(box.SelCount(), 1);
    box.SetSelected(3, true);
    box.SetSelected(0, true);
    EXPECT_EQ(box.SelCount(), 3);
    EXPECT_TRUE(box.Selected(3));
    EXPECT_FALSE(box.Selected(1));
    EXPECT_EQ(box.ItemIndex(), 2);  // selecting more does not move the focus

    // Shift-click extends from the focused line.
    QRect r1 = box.visualRect(box.model()->index(1, 0));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::NoModifier, r1.center());
    EXPECT_EQ(box.SelCount(), 1);
    QRect r3 = box.visualRect(box.model()->index(3, 0));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ShiftModifier, r3.center());
    EXPECT_EQ(box.SelCount(), 3);
    EXPECT_EQ(box.ItemIndex(), 3);
    EXPECT_EQ(r3.height(), 16);

    QSignalSpy dbl(&box, &TListBox::DblClick);
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, Qt::NoModifier, r1.center());
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(box.ItemIndex(), 1);

    box.Clear();
    EXPECT_EQ(box.model()->rowCount(), 0);
    EXPECT_EQ(box.SelCount(), 0);
    EXPECT_EQ(box.ItemIndex(), -1);
}

TEST(ListBox, LinesLeaveARunAtATimeOrAllAtOnceAndTheViewFollows) {
    TListBox box;
    box.resize(300, 200);
    box.show();
    box.SetSorted(true);
    const std::string longLine = "C:\\" + std::string(300, 'W') + ".GIF";
    box.BeginUpdate();
    for (int i = 0; i < 300; ++i) box.Add("C:\\" + std::to_string(1000 + i) + ".GIF");
    box.Add(longLine);
    box.EndUpdate();
    QCoreApplication::processEvents();
    ASSERT_EQ(box.Count(), 301);
    const int wide = box.horizontalScrollBar()->maximum();
    auto expected = [](std::vector<int> kept) {
        std::vector<std::string> out;
        for (int i : kept) out.push_back("C:\\" + std::to_string(1000 + i) + ".GIF");
        return out;
    };
    auto lines = [&box] {
        std::vector<std::string> out;
        for (int i = 0; i < box.Count(); ++i) out.push_back(box.Line(i));
        return out;
    };

    // A few runs (given in any order, one twice), the longest line among them: the view
    // narrows to what is left.
    QSignalSpy removed(box.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(box.model(), &QAbstractItemModel::modelReset);
    box.Items().Remove({300, 7, 5, 6, 6, 0});
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(reset.count(), 0);
    std::vector<int> kept;
    for (int i = 1; i < 300; ++i)
        if (i < 5 || i > 7) kept.push_back(i);
    EXPECT_EQ(lines(), expected(kept));
    EXPECT_EQ(box.model()->rowCount(), box.Count());
    QCoreApplication::processEvents();
    EXPECT_LT(box.horizontalScrollBar()->maximum(), wide);

    // Every other line: one pass and one reset.
    std::vector<int> odd, left;
    for (int r = 0; r < box.Count(); ++r) (r % 2 ? odd : left).push_back(r);
    std::vector<int> keptNow;
    for (int r : left) keptNow.push_back(kept[r]);
    box.Items().Remove(odd);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(lines(), expected(keptNow));
    EXPECT_EQ(box.model()->rowCount(), box.Count());

    // A row out of range takes nothing away; nor does anything go during an update.
    const int count = box.Count();
    EXPECT_THROW(box.Items().Remove({0, count}), platform::EPlatformError);
    box.BeginUpdate();
    EXPECT_THROW(box.Items().Remove({0}), platform::EPlatformError);
    box.EndUpdate();
    EXPECT_EQ(box.Count(), count);
}

TEST(ListBox, LongLinesCanBeScrolledTo) {
    // A long path among many short ones can be scrolled to its end, wherever it sorts: here
    // it sorts first and the short lines after it, and a line added later is longer still.
    TListBox box;
    box.resize(300, 200);
    box.show();
    box.SetSorted(true);
    const std::string longLine = "A:\\" + std::string(300, 'W') + ".GIF";
    box.BeginUpdate();
    box.Add(longLine);
    for (int i = 0; i < 20000; ++i) box.Add("C:\\A" + std::to_string(i) + ".GIF");
    box.EndUpdate();
    QCoreApplication::processEvents();
    ASSERT_EQ(box.Line(0), longLine);
    const int viewport = box.viewport()->width();
    auto needed = [&box, viewport](const std::string& line) {
        return box.fontMetrics().horizontalAdvance(QString::fromStdString(line)) - viewport;
    };
    EXPECT_GE(box.horizontalScrollBar()->maximum(), needed(longLine));

    const std::string longer = "B:\\" + std::string(400, 'M') + ".GIF";
    box.Add(longer);  // sorts second, between the long line and the short ones
    QCoreApplication::processEvents();
    EXPECT_EQ(box.Line(1), longer);
    EXPECT_GE(box.horizontalScrollBar()->maximum(), needed(longer));
}

// A search shows its lines as they come: lines joining above, below and among the selected
// ones move neither the line at the top of a scrolled view nor the selection nor the current
// line, and none of them is selected; a view at the start stays at the start.
TEST(ListBox, LinesJoiningKeepTheTopLineTheSelectionAndTheCurrentLine) {
    TListBox box;
    box.resize(300, 200);
    box.show();
    box.SetSorted(true);
    auto name = [](int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "C:\\L%04d.GIF", i);
        return std::string(buf);
    };
    box.BeginUpdate();
    for (int i = 0; i < 400; i += 4) box.Add(name(i));  // 0, 4, 8, ...
    box.EndUpdate();
    QCoreApplication::processEvents();
    const QModelIndex top0 = box.indexAt(QPoint(0, 0));
    ASSERT_TRUE(top0.isValid());
    EXPECT_EQ(top0.row(), 0);

    // At the start: the first lines shown are the list's first lines, whatever joins.
    TResultList& items = box.Items();
    items.BeginUpdate();
    items.Add("C:\\A.GIF");
    items.ShowWaiting();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.indexAt(QPoint(0, 0)).data().toString(), "C:\\A.GIF");

    // Scrolled to L0200 at the top, L0208 to L0216 selected, L0212 current.
    box.scrollTo(box.model()->index(51, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    ASSERT_EQ(box.indexAt(QPoint(0, 0)).data().toString().toStdString(), name(200));
    const int topY = box.visualRect(box.indexAt(QPoint(0, 0))).top();
    box.SetItemIndex(53);  // L0208
    box.SetSelected(54, true);
    box.SetSelected(55, true);
    box.SetItemIndex(54);
    box.SetSelected(53, true);
    box.SetSelected(55, true);
    ASSERT_EQ(box.Line(54), name(212));
    QSignalSpy current(&box, &TListBox::CurrentLineChanged);
    auto selected = [&box] {
        std::vector<std::string> out;
        for (int r = 0; r < box.model()->rowCount(); ++r)
            if (box.Selected(r)) out.push_back(box.Line(r));
        return out;
    };
    const std::vector<std::string> wasSelected = selected();
    ASSERT_EQ(wasSelected, (std::vector<std::string>{name(208), name(212), name(216)}));

    // Lines join before the top (many of them), among the selected ones and after them.
    for (int i = 1; i < 400; i += 2) items.Add(name(i));
    items.Add(name(210));
    items.Add("C:\\" + std::string(200, 'W') + ".GIF");  // longer than any: the view widens
    items.ShowWaiting();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.model()->rowCount(), 100 + 1 + 200 + 1 + 1);
    EXPECT_EQ(box.indexAt(QPoint(0, 0)).data().toString().toStdString(), name(200));
    EXPECT_EQ(box.visualRect(box.indexAt(QPoint(0, 0))).top(), topY);
    EXPECT_EQ(selected(), wasSelected);
    EXPECT_EQ(box.Line(box.ItemIndex()), name(212));
    EXPECT_EQ(current.count(), 0);
    EXPECT_GE(box.horizontalScrollBar()->maximum(),
              box.fontMetrics().horizontalAdvance(QString(200, 'W')) - box.viewport()->width());

    // The end has nothing more to merge: it keeps all of that too, and so does the summary
    // line added at the top.
    items.EndUpdate();
    box.Add("3 Possible");
    QCoreApplication::processEvents();
    EXPECT_EQ(box.indexAt(QPoint(0, 0)).data().toString().toStdString(), name(200));
    EXPECT_EQ(selected(), wasSelected);
    EXPECT_EQ(box.Line(box.ItemIndex()), name(212));
    EXPECT_EQ(current.count(), 0);
}
