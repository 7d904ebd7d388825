// The list control: a list view over a TResultList, one row per settled line.
#include "finder/ui/ListBox.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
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
        beginResetModel();
        Columns = columns;
        endResetModel();
    }
    // The order of the rows: `less` over list indexes (a stable sort of the lines shown);
    // nullptr: the list's order.
    void SetOrder(std::function<bool(int a, int b)> less) {
        beginResetModel();
        less_ = std::move(less);
        Refilter();
        endResetModel();
    }
    void ColumnsChanged(int line) {
        const int row = RowOfLine(line);
        if (row >= 0 && Columns) emit dataChanged(index(row, 1), index(row, Columns->Count()));
    }

    // The lines shown: with a filter, the settled lines it takes, in list order; the model's
    // rows are those. Any change of the list while filtered is a reset of the model.
    void SetFilter(std::function<bool(int line)> shown) {
        beginResetModel();
        shown_ = std::move(shown);
        Refilter();
        endResetModel();
    }
    bool Filtered() const { return static_cast<bool>(shown_); }
    bool Mapped() const { return shown_ || less_; }
    int Rows() const { return Mapped() ? static_cast<int>(rows_.size()) : list_.SettledCount(); }
    int LineOfRow(int row) const {
        if (!Mapped()) return row;
        return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : -1;
    }
    int RowOfLine(int line) const {
        if (!Mapped()) return line;
        if (less_) return line >= 0 && line < static_cast<int>(rowOf_.size()) ? rowOf_[static_cast<size_t>(line)] : -1;
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), line);
        return at != rows_.end() && *at == line ? static_cast<int>(at - rows_.begin()) : -1;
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

    void AboutToReset() override { beginResetModel(); }
    void Reset() override {
        longestStale_ = false;
        longest_.clear();
        for (int i = 0, n = list_.SettledCount(); i < n; ++i) Track(list_.SettledView(i));
        Refilter();
        endResetModel();
    }
    void AboutToInsert(int row) override {
        inserting_ = row;
        if (Mapped()) return beginResetModel();
        beginInsertRows(QModelIndex(), row, row);
    }
    void Inserted() override {
        Track(list_.SettledView(inserting_));
        if (Mapped()) {
            Refilter();
            return endResetModel();
        }
        endInsertRows();
    }
    // Lines joining in many places at once are one change of layout, not an insertion each
    // (a search's merge brings thousands): the indexes that views and the selection hold
    // move to their lines' new rows.
    void AboutToMerge() override {
        if (Mapped()) return beginResetModel();
        emit layoutAboutToBeChanged();
    }
    void Merged(const std::vector<int>& at) override {
        for (size_t j = 0; j < at.size(); ++j) Track(list_.SettledView(at[j] + static_cast<int>(j)));
        if (Mapped()) {
            Refilter();
            return endResetModel();
        }
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from) {
            const auto before = std::upper_bound(at.begin(), at.end(), i.row()) - at.begin();
            to.push_back(index(i.row() + static_cast<int>(before), i.column()));
        }
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }
    void AboutToRemove(int first, int last) override {
        // A line among the longest going: they are looked for again when next asked.
        const size_t shortest = longest_.empty() ? 0 : longest_.back().size();
        for (int r = first; r <= last && !longestStale_; ++r)
            longestStale_ = list_.SettledView(r).size() >= shortest;
        if (Mapped()) return beginResetModel();
        beginRemoveRows(QModelIndex(), first, last);
    }
    void Removed() override {
        if (Mapped()) {
            Refilter();
            return endResetModel();
        }
        endRemoveRows();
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

    void Refilter() {
        rows_.clear();
        rowOf_.clear();
        if (!Mapped()) return;
        const int n = list_.SettledCount();
        for (int i = 0; i < n; ++i)
            if (!shown_ || shown_(i)) rows_.push_back(i);
        if (!less_) return;
        std::stable_sort(rows_.begin(), rows_.end(), std::cref(less_));
        rowOf_.assign(static_cast<size_t>(n), -1);
        for (size_t r = 0; r < rows_.size(); ++r) rowOf_[static_cast<size_t>(rows_[r])] = static_cast<int>(r);
    }

    TResultList& list_;
    std::function<bool(int line)> shown_;
    std::function<bool(int a, int b)> less_;
    std::vector<int> rows_;   // with a filter or an order: the shown lines, in the order shown
    std::vector<int> rowOf_;  // with an order: the row of each line, -1 when not shown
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
    int updates = 0;
    // The line at the top of a scrolled view while lines join above it, and where it was.
    QPersistentModelIndex top;
    int topRow = 0, topY = 0;
};

TListBox::TListBox(QWidget* parent) : QListView(parent), d_(std::make_unique<Impl>()) {
    d_->model = new ResultModel(d_->list, this);
    setModel(d_->model);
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
    connect(d_->model, &QAbstractItemModel::modelReset, this, &TListBox::CurrentLineChanged);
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

void TListBox::SetShownFilter(std::function<bool(int index)> shown) { d_->model->SetFilter(std::move(shown)); }
void TListBox::SetRowOrder(std::function<bool(int a, int b)> less) { d_->model->SetOrder(std::move(less)); }
void TListBox::SetColumns(TListColumns* columns) { d_->model->SetColumns(columns); }
void TListBox::ColumnsChanged(int index) { d_->model->ColumnsChanged(index); }
bool TListBox::Filtered() const { return d_->model->Filtered(); }
int TListBox::ShownCount() const { return d_->model->Rows(); }
int TListBox::IndexOfRow(int row) const { return d_->model->LineOfRow(row); }
int TListBox::RowOfIndex(int index) const { return d_->model->RowOfLine(index); }

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

}  // namespace Morvenic
