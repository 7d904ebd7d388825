#pragma once
// The list control: extended selection and a focused line over the result list.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QListView>
#include <QVariant>

#include "finder/core/ResultList.h"

class QMimeData;

namespace Morvenic {

// Columns beyond the line (column 0, which the list and the grid show) for a view that shows
// them (the details): their count, headers and data by list index (column from 1).
struct TListColumns {
    virtual ~TListColumns() = default;
    virtual int Count() const = 0;
    virtual QVariant Header(int column, int role) const = 0;
    virtual QVariant Data(int index, int column, int role) const = 0;
};

// The list's lines selected in a view over the list's model (their list indexes), top to
// bottom.
std::vector<int> SelectedRows(const QAbstractItemView& view);

// The list control: a view with its model over a TResultList.
class TListBox : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    TResultList& Items();
    // What a drag of the given rows carries, for every view over the list's model; a null
    // result starts no drag.
    void SetDragData(std::function<QMimeData*(const std::vector<int>& rows)> data);
    void Clear();
    int Add(const std::string& line);
    int Count() const;
    std::string Line(int index) const;
    void SetSorted(bool sorted);
    bool Sorted() const;
    // Suspends redrawing and sorting while many lines are added.
    void BeginUpdate();
    void EndUpdate();

    int SelCount() const;
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    // The focused line (the one with the focus rectangle), -1 when none.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Shows only the lines `shown` takes (by list index); nullptr shows every line. The rows of
    // the model, and of every view over it, are then the lines shown, in list order; the
    // functions above keep speaking of the list's own indexes (Count and Line of every line,
    // Selected and ItemIndex of shown ones), as SelectedRows does. `narrowing`, where given,
    // tells that the new filter takes none of the lines the last one left out: only the lines
    // shown are asked, of it. While a filter or an order is set, the selected lines (and the
    // current one) stay selected across every change of the lines shown, where they are
    // still shown.
    void SetShownFilter(std::function<bool(int index)> shown, std::function<bool(int index)> narrowing = nullptr);
    bool Filtered() const;
    int ShownCount() const;
    // The rows in an order (the details sorted by a column): `makeLess` makes the comparison
    // of two list indexes, with whatever keys it needs for the list as it is then; it is
    // asked now, and again when lines have joined, which stand at the end meanwhile (a search
    // adds them every tenth of a second: they are sorted in after a pause). The order is kept
    // as a permutation of the lines; the comparison and its keys go once it is made. nullptr:
    // the list's own order.
    void SetRowOrder(std::function<std::function<bool(int a, int b)>()> makeLess);
    // True while lines that joined wait at the end of the order to be sorted in.
    bool OrderWaits() const;
    // The columns the model offers beyond the line; nullptr: none. ColumnsChanged tells the
    // views that a line's columns have new data.
    void SetColumns(TListColumns* columns);
    void ColumnsChanged(int index);
    // The list index of a model row (-1 for none), and the row of a list index (-1 when it is
    // not shown).
    int IndexOfRow(int row) const;
    int RowOfIndex(int index) const;

signals:
    void DblClick();
    // The current line changed: another line took the focus mark (keyboard, mouse or
    // SetItemIndex), or the list was cleared or settled anew and has none.
    void CurrentLineChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void HoldTop();
    void KeepTop();

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace Morvenic
