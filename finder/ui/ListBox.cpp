// The list control: a list view over a TResultList, one row per settled line.
#include "finder/ui/ListBox.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <functional>
#include <string_view>
#include <vector>

namespace Morvenic {

namespace {

class ResultModel : public QAbstractListModel, public TResultListListener {
public:
    explicit ResultModel(TResultList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {
        list_.SetListener(this);
    }

    // What a drag from any view over the list carries (nothing: no drag).
    std::function<QMimeData*(const std::vector<int>& rows)> DragData;
    ~ResultModel() override {
        if (list_.Listener() == this) list_.SetListener(nullptr);
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : Rows();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : 1 + (Columns ? Columns->Count() : 0);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const int line = LineOfRow(index.row());
        if (line < 0 || line >= list_.SettledCount()) return {};
        if (index.column() > 0) return Columns ? Columns->Data(line, index.column(), role) : QVariant();
        if (role != Qt::DisplayRole) return {};
        return DisplayText(list_.SettledView(line));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && section > 0 && Columns) return Columns->Header(section, role);
        return QAbstractListModel::headerData(section, o, role);
    }
    // The columns beyond the line that a view of them shows (the details); nullptr: none.
    TListColumns* Columns = nullptr;
    void SetColumns(TListColumns* columns) {
        Remodel([&] { Columns = columns; });
    }
    // The order of the rows: the comparison `makeLess` makes, over list indexes (a stable
    // sort of every line, kept as a permutation); nullptr: the list's order.
    void SetOrder(std::function<std::function<bool(int a, int b)>()> makeLess) {
        Remodel([&] {
            makeLess_ = std::move(makeLess);
            stale_ = false;
            if (makeLess_) {
                Sort();
            } else {
                order_.clear();
                order_.shrink_to_fit();
            }
            Refilter();
        });
    }
    // Sorts anew the lines that joined since the last sort (they stand at the end meanwhile).
    void SortJoined() {
        if (!stale_ || !makeLess_) return;
        Remodel([this] {
            Sort();
            Refilter();
        });
    }
    bool Stale() const { return stale_; }
    // What the last sort took: a sort of joined lines waits some multiple of it.
    std::chrono::steady_clock::duration SortCost() const { return sortCost_; }
    // Told when lines joined an ordered list at its end, to be sorted in (SortJoined).
    std::function<void()> OrderStale;
    // The selection kept across the changes shown as a reset (set once by the control).
    QItemSelectionModel* Selection = nullptr;
    // A current line is held across the reset under way: the control tells of the current
    // line once, after Restore, not at the reset in between.
    bool HoldsCurrent() const { return heldCurrent_ >= 0; }
    // Told when Restore found the current line no longer shown.
    std::function<void()> CurrentGone;

    void ColumnsChanged(int line) {
        const int row = RowOfLine(line);
        if (row >= 0 && Columns) emit dataChanged(index(row, 1), index(row, Columns->Count()));
    }

    // The lines shown: with a filter, the settled lines it takes, in the order of the rows;
    // the model's rows are those. Any change of the list while filtered or ordered is a reset
    // of the model, across which the selected lines (and the current one) stay selected
    // where they are still shown. `narrowing`: the new filter takes no line the last one left
    // out, so only the lines shown are asked (of it; the later passes ask `shown`).
    void SetFilter(std::function<bool(int line)> shown, std::function<bool(int line)> narrowing) {
        Remodel([&] {
            const bool narrows = narrowing && shown_ && shown;
            shown_ = std::move(shown);
            Refilter(narrows ? &narrowing : nullptr);
        });
    }
    bool Filtered() const { return static_cast<bool>(shown_); }
    bool Ordered() const { return static_cast<bool>(makeLess_); }
    bool Mapped() const { return shown_ || makeLess_; }
    int Rows() const {
        if (shown_) return static_cast<int>(rows_.size());
        return makeLess_ ? static_cast<int>(order_.size()) : list_.SettledCount();
    }
    int LineOfRow(int row) const {
        if (!Mapped()) return row;
        const std::vector<uint32_t>& rows = shown_ ? rows_ : order_;
        return row >= 0 && row < static_cast<int>(rows.size()) ? static_cast<int>(rows[static_cast<size_t>(row)]) : -1;
    }
    int RowOfLine(int line) const {
        if (!Mapped()) return line;
        if (line < 0 || line >= list_.SettledCount()) return -1;
        if (makeLess_) {
            // Made when first asked after a change (the selection, a command), not kept with
            // the order.
            if (rowOf_.empty()) {
                const std::vector<uint32_t>& rows = shown_ ? rows_ : order_;
                rowOf_.assign(static_cast<size_t>(list_.SettledCount()), -1);
                for (size_t r = 0; r < rows.size(); ++r) rowOf_[rows[r]] = static_cast<int32_t>(r);
            }
            return rowOf_[static_cast<size_t>(line)];
        }
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), static_cast<uint32_t>(line));
        return at != rows_.end() && *at == static_cast<uint32_t>(line) ? static_cast<int>(at - rows_.begin()) : -1;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractListModel::flags(index);
        return index.isValid() ? f | Qt::ItemIsDragEnabled : f;
    }
    // Files leave by a copy (or a link), never by a move: a move would let the drop target
    // take the file away, and the view would then drop the lines.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::LinkAction; }
    QStringList mimeTypes() const override { return {"text/uri-list", "text/plain"}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (!DragData) return nullptr;
        std::vector<int> rows;
        rows.reserve(static_cast<size_t>(indexes.size()));
        for (const QModelIndex& i : indexes)
            if (i.isValid() && LineOfRow(i.row()) >= 0) rows.push_back(LineOfRow(i.row()));
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return DragData(rows);
    }

    void AboutToReset() override {
        // Another list (or one changed all over): nothing of the selection is kept.
        held_.clear();
        heldCurrent_ = -1;
        beginResetModel();
    }
    void Reset() override {
        longestStale_ = false;
        longest_.clear();
        for (int i = 0, n = list_.SettledCount(); i < n; ++i) Track(list_.SettledView(i));
        if (makeLess_) Sort();
        Refilter();
        endResetModel();
    }
    void AboutToInsert(int row) override {
        inserting_ = row;
        if (!Mapped()) return beginInsertRows(QModelIndex(), row, row);
        Hold();
        beginResetModel();
    }
    void Inserted() override {
        Track(list_.SettledView(inserting_));
        if (!Mapped()) return endInsertRows();
        auto moved = [this](int line) { return line >= inserting_ ? line + 1 : line; };
        Shift(moved);
        if (makeLess_) Joined({inserting_});
        Refilter();
        endResetModel();
        Restore();
    }
    // Lines joining in many places at once are one change of layout, not an insertion each
    // (a search's merge brings thousands): the indexes that views and the selection hold
    // move to their lines' new rows.
    void AboutToMerge() override {
        if (!Mapped()) return emit layoutAboutToBeChanged();
        Hold();
        beginResetModel();
    }
    void Merged(const std::vector<int>& at) override {
        for (size_t j = 0; j < at.size(); ++j) Track(list_.SettledView(at[j] + static_cast<int>(j)));
        // The settled line at r before is at r + (how many of `at` are <= r) now.
        auto moved = [&at](int line) {
            return line + static_cast<int>(std::upper_bound(at.begin(), at.end(), line) - at.begin());
        };
        if (Mapped()) {
            Shift(moved);
            if (makeLess_) {
                std::vector<int> joined(at.size());
                for (size_t j = 0; j < at.size(); ++j) joined[j] = at[j] + static_cast<int>(j);
                Joined(joined);
            }
            Refilter();
            endResetModel();
            return Restore();
        }
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from) to.push_back(index(moved(i.row()), i.column()));
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }
    void AboutToRemove(int first, int last) override {
        // A line among the longest going: they are looked for again when next asked.
        const size_t shortest = longest_.empty() ? 0 : longest_.back().size();
        for (int r = first; r <= last && !longestStale_; ++r)
            longestStale_ = list_.SettledView(r).size() >= shortest;
        removing_ = {first, last};
        if (!Mapped()) return beginRemoveRows(QModelIndex(), first, last);
        Hold();
        beginResetModel();
    }
    void Removed() override {
        if (!Mapped()) return endRemoveRows();
        const auto [first, last] = removing_;
        const int gone = last - first + 1;
        auto moved = [=](int line) { return line < first ? line : line > last ? line - gone : -1; };
        Shift(moved);
        Refilter();
        endResetModel();
        Restore();
    }

    // The longest lines by bytes, longest first: one of them is the widest on screen.
    const std::vector<std::string>& Longest() const {
        if (longestStale_) {
            longestStale_ = false;
            longest_.clear();
            for (int i = 0, n = list_.SettledCount(); i < n; ++i) Track(list_.SettledView(i));
        }
        return longest_;
    }

private:
    static constexpr size_t kLongest = 8;
    void Track(std::string_view line) const {
        if (longest_.size() == kLongest && line.size() <= longest_.back().size()) return;
        auto at = std::upper_bound(longest_.begin(), longest_.end(), line.size(),
                                   [](size_t n, const std::string& s) { return n > s.size(); });
        longest_.insert(at, std::string(line));
        if (longest_.size() > kLongest) longest_.pop_back();
    }

    // Every settled line in the order the comparison makes (the lines that are no files
    // first, as it says; ties in list order); the comparison and its keys go at the end.
    void Sort() {
        const auto start = std::chrono::steady_clock::now();
        order_.resize(static_cast<size_t>(list_.SettledCount()));
        std::iota(order_.begin(), order_.end(), 0u);
        {
            const std::function<bool(int, int)> less = makeLess_();
            std::stable_sort(order_.begin(), order_.end(),
                             [&less](uint32_t a, uint32_t b) { return less(static_cast<int>(a), static_cast<int>(b)); });
        }
        order_.shrink_to_fit();
        stale_ = false;
        sortCost_ = std::chrono::steady_clock::now() - start;
    }
    // Lines that joined an ordered list (their new indexes, ascending) stand at its end until
    // the next sort, which the control asks for soon.
    void Joined(const std::vector<int>& lines) {
        for (const int line : lines) order_.push_back(static_cast<uint32_t>(line));
        if (lines.empty()) return;
        stale_ = true;
        if (OrderStale) OrderStale();
    }

    void Refilter(const std::function<bool(int)>* narrowing = nullptr) {
        rowOf_.clear();
        rowOf_.shrink_to_fit();
        if (!shown_) {
            rows_.clear();
            rows_.shrink_to_fit();
            return;
        }
        // The lines' bytes are asked for some lines ahead: they lie anywhere in the list's
        // blocks, and a pass waits mostly for them.
        constexpr size_t kAhead = 16;
        if (narrowing) {
            size_t out = 0;
            for (size_t r = 0; r < rows_.size(); ++r) {
                if (r + kAhead < rows_.size()) list_.Prefetch(static_cast<int>(rows_[r + kAhead]));
                if ((*narrowing)(static_cast<int>(rows_[r]))) rows_[out++] = rows_[r];
            }
            rows_.resize(out);
            return;
        }
        rows_.clear();
        const int n = list_.SettledCount();
        if (!makeLess_) {
            for (int i = 0; i < n; ++i) {
                list_.Prefetch(i + static_cast<int>(kAhead));
                if (shown_(i)) rows_.push_back(static_cast<uint32_t>(i));
            }
            return;
        }
        // The filter is asked in list order (it counts as it goes); the rows take the order's.
        std::vector<bool> takes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            list_.Prefetch(i + static_cast<int>(kAhead));
            takes[static_cast<size_t>(i)] = shown_(i);
        }
        for (const uint32_t line : order_)
            if (takes[line]) rows_.push_back(line);
    }

    // A change shown as a reset, the selection and the current line kept where still shown.
    template <class Change>
    void Remodel(const Change& change) {
        Hold();
        beginResetModel();
        change();
        endResetModel();
        Restore();
    }
    // The selected lines and the current one, before a change shown as a reset; `Shift`
    // moves them with the list's lines, `Restore` selects them again where they are shown.
    void Hold() {
        held_.clear();
        heldCurrent_ = -1;
        if (!Selection) return;
        for (const QItemSelectionRange& r : Selection->selection())
            for (int row = r.top(); row <= r.bottom(); ++row)
                if (const int line = LineOfRow(row); line >= 0) held_.push_back(line);
        std::sort(held_.begin(), held_.end());
        held_.erase(std::unique(held_.begin(), held_.end()), held_.end());
        const QModelIndex current = Selection->currentIndex();
        if (current.isValid()) heldCurrent_ = LineOfRow(current.row());
    }
    // The order's lines move too (-1: a line gone).
    template <class Moved>
    void Shift(const Moved& moved) {
        size_t out = 0;
        for (const int line : held_)
            if (const int m = moved(line); m >= 0) held_[out++] = m;
        held_.resize(out);
        if (heldCurrent_ >= 0) heldCurrent_ = moved(heldCurrent_);
        out = 0;
        for (const uint32_t line : order_)
            if (const int m = moved(static_cast<int>(line)); m >= 0) order_[out++] = static_cast<uint32_t>(m);
        order_.resize(out);
    }
    void Restore() {
        if (!Selection || (held_.empty() && heldCurrent_ < 0)) return;
        const bool hadCurrent = heldCurrent_ >= 0;
        // One pass over the rows, the held lines looked up in it: no map of every line's row.
        std::vector<int> rows;
        int current = -1;
        if (!Mapped()) {
            rows = held_;
            current = heldCurrent_;
        } else {
            const std::vector<uint32_t>& shown = shown_ ? rows_ : order_;
            for (size_t r = 0; r < shown.size(); ++r) {
                const int line = static_cast<int>(shown[r]);
                if (line == heldCurrent_) current = static_cast<int>(r);
                if (std::binary_search(held_.begin(), held_.end(), line)) rows.push_back(static_cast<int>(r));
            }
        }
        QItemSelection selection;
        const int lastColumn = columnCount(QModelIndex()) - 1;
        for (size_t i = 0; i < rows.size();) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
            selection.append(QItemSelectionRange(index(rows[i], 0), index(rows[j], lastColumn)));
            i = j + 1;
        }
        held_.clear();
        heldCurrent_ = -1;
        if (current >= 0) Selection->setCurrentIndex(index(current, 0), QItemSelectionModel::NoUpdate);
        else if (hadCurrent && CurrentGone) CurrentGone();
        if (!selection.isEmpty()) Selection->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    TResultList& list_;
    std::function<bool(int line)> shown_;
    std::function<std::function<bool(int a, int b)>()> makeLess_;
    std::vector<uint32_t> order_;  // with an order: every settled line, in the order of the rows
    std::vector<uint32_t> rows_;   // with a filter: the lines shown, in the order of the rows
    mutable std::vector<int32_t> rowOf_;  // with an order: the row of each line (-1: not shown), once asked
    bool stale_ = false;                  // lines joined the order's end since its sort
    std::chrono::steady_clock::duration sortCost_{};
    std::vector<int> held_;  // Hold's selected lines, ascending
    int heldCurrent_ = -1;
    std::pair<int, int> removing_{0, 0};
    mutable std::vector<std::string> longest_;
    mutable bool longestStale_ = false;
    int inserting_ = 0;
};

// Every line is 16 pixels high. All lines are given the width of the widest, so that the
// view, which measures one line for all of them (a million are not measured one by one),
// scrolls sideways as far as the longest line needs.
class LineDelegate : public QStyledItemDelegate {
public:
    LineDelegate(const ResultModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        for (const std::string& line : model_->Longest()) {
            opt.text = DisplayText(line);
            s.setWidth(std::max(s.width(), style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget).width()));
        }
        s.setHeight(16);
        return s;
    }

private:
    const ResultModel* model_;
};

}  // namespace

struct TListBox::Impl {
    TResultList list;
    ResultModel* model = nullptr;
    // Lines that joined the details' order are sorted in after a pause of at least four
    // times the last sort (a search's lines join every tenth of a second).
    QTimer* sortJoined = nullptr;
    int updates = 0;
    // The line at the top of a scrolled view while lines join above it, and where it was.
    QPersistentModelIndex top;
    int topRow = 0, topY = 0;
};

TListBox::TListBox(QWidget* parent) : QListView(parent), d_(std::make_unique<Impl>()) {
    d_->model = new ResultModel(d_->list, this);
    setModel(d_->model);
    d_->model->Selection = selectionModel();
    d_->sortJoined = new QTimer(this);
    d_->sortJoined->setSingleShot(true);
    connect(d_->sortJoined, &QTimer::timeout, this, [this] { d_->model->SortJoined(); });
    d_->model->OrderStale = [this] {
        if (d_->sortJoined->isActive()) return;
        const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(d_->model->SortCost());
        d_->sortJoined->start(std::max<std::chrono::milliseconds>(std::chrono::milliseconds(300), 4 * cost));
    };
    setItemDelegate(new LineDelegate(d_->model, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(true);  // a million rows are laid out without measuring each
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    // Files are dragged out of the list, nothing is dropped into it.
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &TListBox::CurrentLineChanged);
    // A reset that keeps the current line tells of it once, when it is selected again.
    connect(d_->model, &QAbstractItemModel::modelReset, this, [this] {
        if (!d_->model->HoldsCurrent()) emit CurrentLineChanged();
    });
    d_->model->CurrentGone = [this] { emit CurrentLineChanged(); };
    // Lines joining above the top of a scrolled view push nothing down: the view moves with
    // its top line. A view at the start stays there and shows the list's first lines.
    connect(d_->model, &QAbstractItemModel::layoutAboutToBeChanged, this, &TListBox::HoldTop);
    connect(d_->model, &QAbstractItemModel::layoutChanged, this, &TListBox::KeepTop);
    connect(d_->model, &QAbstractItemModel::rowsAboutToBeInserted, this, &TListBox::HoldTop);
    connect(d_->model, &QAbstractItemModel::rowsInserted, this, &TListBox::KeepTop);
}

void TListBox::HoldTop() {
    d_->top = QPersistentModelIndex();
    if (verticalScrollBar()->value() == 0) return;
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid()) return;
    d_->top = top;
    d_->topRow = top.row();
    d_->topY = visualRect(top).top();
}

void TListBox::KeepTop() {
    if (!d_->top.isValid()) return;
    const QModelIndex top = d_->top;
    d_->top = QPersistentModelIndex();
    const int moved = top.row() - d_->topRow;
    if (moved == 0) return;
    // The layout the change asked for, now, so that the scroll bar has its new range.
    executeDelayedItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        bar->setValue(bar->value() + moved);
    else
        bar->setValue(bar->value() + visualRect(top).top() - d_->topY);
}

TListBox::~TListBox() {
    // No one hears of a current line while the list is taken down.
    blockSignals(true);
    // The model goes before the list it watches.
    setModel(nullptr);
    delete d_->model;
    d_->model = nullptr;
}

TResultList& TListBox::Items() { return d_->list; }

void TListBox::SetDragData(std::function<QMimeData*(const std::vector<int>& rows)> data) {
    d_->model->DragData = std::move(data);
}

std::vector<int> SelectedRows(const QAbstractItemView& view) {
    std::vector<int> rows;
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection) return rows;
    // The list's lines, whatever the view shows of them.
    const auto* model = dynamic_cast<const ResultModel*>(view.model());
    // Over the selection's ranges, not its indexes: cheap for a million selected lines.
    for (const QItemSelectionRange& r : selection->selection())
        for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(model ? model->LineOfRow(row) : row);
    rows.erase(std::remove(rows.begin(), rows.end(), -1), rows.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
void TListBox::Clear() { d_->list.Clear(); }
int TListBox::Add(const std::string& line) { return d_->list.Add(line); }
int TListBox::Count() const { return d_->list.Count(); }
std::string TListBox::Line(int index) const { return d_->list.Line(index); }
void TListBox::SetSorted(bool sorted) { d_->list.SetSorted(sorted); }
bool TListBox::Sorted() const { return d_->list.Sorted(); }

void TListBox::BeginUpdate() {
    if (d_->updates++ == 0) setUpdatesEnabled(false);
    d_->list.BeginUpdate();
}

void TListBox::EndUpdate() {
    if (d_->updates == 0) return;
    d_->list.EndUpdate();
    if (--d_->updates == 0) setUpdatesEnabled(true);
}

int TListBox::SelCount() const {
    // Counted over the selection's ranges, not its rows: cheap for a million selected lines.
    int n = 0;
    for (const QItemSelectionRange& r : selectionModel()->selection()) n += r.height();
    return n;
}

bool TListBox::Selected(int index) const {
    const int row = d_->model->RowOfLine(index);
    return row >= 0 && selectionModel()->isRowSelected(row, QModelIndex());
}

void TListBox::SetSelected(int index, bool selected) {
    QModelIndex mi = d_->model->index(d_->model->RowOfLine(index), 0);
    if (!mi.isValid()) return;
    selectionModel()->select(mi, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
}

int TListBox::ItemIndex() const {
    QModelIndex cur = currentIndex();
    return cur.isValid() ? d_->model->LineOfRow(cur.row()) : -1;
}

void TListBox::SetItemIndex(int index) {
    QModelIndex mi = d_->model->index(d_->model->RowOfLine(index), 0);
    if (!mi.isValid()) {
        selectionModel()->clearCurrentIndex();
        return;
    }
    // As a click does: the line becomes the focused one and the only one selected.
    selectionModel()->setCurrentIndex(mi, QItemSelectionModel::ClearAndSelect);
}

void TListBox::SetShownFilter(std::function<bool(int index)> shown, std::function<bool(int index)> narrowing) {
    d_->model->SetFilter(std::move(shown), std::move(narrowing));
}
void TListBox::SetRowOrder(std::function<std::function<bool(int a, int b)>()> makeLess) {
    if (!makeLess && !d_->model->Ordered()) return;  // the list's order already: no reset
    d_->sortJoined->stop();
    d_->model->SetOrder(std::move(makeLess));
}
bool TListBox::OrderWaits() const { return d_->model->Stale(); }
void TListBox::SetColumns(TListColumns* columns) { d_->model->SetColumns(columns); }
void TListBox::ColumnsChanged(int index) { d_->model->ColumnsChanged(index); }
bool TListBox::Filtered() const { return d_->model->Filtered(); }
int TListBox::ShownCount() const { return d_->model->Rows(); }
int TListBox::IndexOfRow(int row) const { return d_->model->LineOfRow(row); }
int TListBox::RowOfIndex(int index) const { return d_->model->RowOfLine(index); }

void TListBox::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    // Behind the grid or the details the list keeps no layout of its lines (some 14 bytes a
    // line, held as long as the view lives): a change of view mode lets it go, and showing
    // the list lays it out again. The mode's change takes the drags off: they come back.
    if (event->spontaneous()) return;
    setViewMode(QListView::IconMode);
    setViewMode(QListView::ListMode);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

}  // namespace Morvenic
