// The list control: a list view over a TResultList, one row per settled line.
#include "finder/ui/ListBox.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace Morvenic {

namespace {

class ResultModel : public QAbstractListModel, public ResultListListener {
public:
    explicit ResultModel(TResultList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {
        list_.SetListener(this);
    }
    ~ResultModel() override {
        if (list_.Listener() == this) list_.SetListener(nullptr);
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : list_.SettledCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        int row = index.row();
        if (row >= list_.SettledCount()) return {};
        return DisplayText(list_.SettledView(row));
    }

    void AboutToReset() override { beginResetModel(); }
    void Reset() override { endResetModel(); }
    void AboutToInsert(int row) override { beginInsertRows(QModelIndex(), row, row); }
    void Inserted() override { endInsertRows(); }

private:
    TResultList& list_;
};

// Every line is 16 pixels high.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(16);
        return s;
    }
};

}  // namespace

struct TListBox::Impl {
    TResultList list;
    ResultModel* model = nullptr;
    int updates = 0;
};

TListBox::TListBox(QWidget* parent) : QListView(parent), d_(std::make_unique<Impl>()) {
    d_->model = new ResultModel(d_->list, this);
    setModel(d_->model);
    setItemDelegate(new LineDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(true);  // a million rows are laid out without measuring each
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &TListBox::CurrentLineChanged);
    connect(d_->model, &QAbstractItemModel::modelReset, this, &TListBox::CurrentLineChanged);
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
    return selectionModel()->isRowSelected(index, QModelIndex());
}

void TListBox::SetSelected(int index, bool selected) {
    QModelIndex mi = d_->model->index(index, 0);
    if (!mi.isValid()) return;
    selectionModel()->select(mi, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TListBox::ItemIndex() const {
    QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

void TListBox::SetItemIndex(int index) {
    QModelIndex mi = d_->model->index(index, 0);
    if (!mi.isValid()) {
        selectionModel()->clearCurrentIndex();
        return;
    }
    // As a click does: the line becomes the focused one and the only one selected.
    selectionModel()->setCurrentIndex(mi, QItemSelectionModel::ClearAndSelect);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

}  // namespace Morvenic
