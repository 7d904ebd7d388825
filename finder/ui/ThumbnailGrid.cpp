// The grid of thumbnails over the list control's model and selection.
#include "finder/ui/ThumbnailGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QHelpEvent>
#include <QToolTip>
#include <QWheelEvent>

#include "finder/core/ListLine.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Thumbnailer.h"

namespace Morvenic {

namespace {

constexpr int CellMargin = 6;

}  // namespace

// Paints one cell: the thumbnail centred in its square (a frame while it is being made, or
// when there is none), the file's name under it, the selection and the focus as the list's.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit ThumbnailDelegate(TThumbnailGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return grid_->gridSize(); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const std::string line = grid_->LineAt(index.row());
        opt.text.clear();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget);

        const int px = grid_->ThumbnailPixels();
        const QRect cell = opt.rect;
        const QRect square(cell.x() + (cell.width() - px) / 2, cell.y() + CellMargin, px, px);
        const bool namesNoFile = grid_->NamesNoFile(line);
        const std::string otherDisk = grid_->OtherDiskText(line);
        const TThumbnailGrid::Kept* kept = namesNoFile || !otherDisk.empty() ? nullptr : grid_->Find(line);
        if (!otherDisk.empty()) {
            p->save();
            QFont small = p->font();
            small.setPointSizeF(small.pointSizeF() * 0.8);
            p->setFont(small);
            p->setPen(opt.palette.color(QPalette::Text));
            p->drawText(square.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(otherDisk));
            p->restore();
        } else if (kept && !kept->Picture.isNull()) {
            QSize s = kept->Picture.size();
            if (s.width() > px || s.height() > px) s.scale(px, px, Qt::KeepAspectRatio);
            const QRect at(square.x() + (px - s.width()) / 2, square.y() + (px - s.height()) / 2, s.width(), s.height());
            p->drawImage(at, kept->Picture);
            // A frame, so that a white picture on a white cell still shows where it is.
            p->save();
            p->setPen(QPen(opt.palette.color(QPalette::Mid), 1));
            p->drawRect(at.adjusted(-1, -1, 0, 0));
            p->restore();
        } else {
            const QRect frame = square.adjusted(px / 8, px / 8, -px / 8, -px / 8);
            p->save();
            p->setPen(QPen(opt.palette.color(QPalette::Mid), 1, kept ? Qt::SolidLine : Qt::DotLine));
            p->drawRect(frame);
            // A cell that will have no picture has a mark; its tooltip says why.
            if (namesNoFile || (kept && !kept->Sentence.isEmpty())) {
                const int m = std::max(12, px / 8);
                const QIcon mark = style->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, widget);
                mark.paint(p, QRect(frame.center().x() - m / 2, frame.center().y() - m / 2, m, m));
            }
            p->restore();
        }

        const QRect text(cell.x() + 2, square.bottom() + 4, cell.width() - 4, cell.bottom() - square.bottom() - 4);
        const QStringList name = TThumbnailGrid::CellName(opt.fontMetrics, DisplayText(DosFileName(line)), text.width());
        p->save();
        p->setPen(opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                    opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(text, Qt::AlignHCenter | Qt::AlignTop, name.join('\n'));
        p->restore();
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(opt);
            focus.rect = cell.adjusted(1, 1, -1, -1);
            focus.backgroundColor = opt.palette.color(QPalette::Highlight);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, widget);
        }
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), grid_->CellToolTip(grid_->LineAt(index.row())), view);
        return true;
    }

private:
    TThumbnailGrid* grid_;
};

TThumbnailGrid::TThumbnailGrid(TListBox* list, QWidget* parent)
    : QListView(parent), list_(list), maker_(new TThumbnailer(this)), kept_(KeptBytes, KeptEntries) {
    setObjectName("ThumbnailGrid");
    setModel(list->model());
    QItemSelectionModel* own = selectionModel();
    setSelectionModel(list->selectionModel());
    delete own;
    setItemDelegate(new ThumbnailDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);  // a hundred thousand cells are laid out without measuring each
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    Layout();
    connect(maker_, &TThumbnailer::Made, this, &TThumbnailGrid::Made);
    // A new list (a search, an opened log) shows its files as they are now.
    connect(model(), &QAbstractItemModel::modelReset, this, &TThumbnailGrid::Forget);
    connect(model(), &QAbstractItemModel::modelReset, this, &TThumbnailGrid::HideSummary);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &TThumbnailGrid::HideSummary);
    connect(model(), &QAbstractItemModel::layoutChanged, this, &TThumbnailGrid::HideSummary);
    // Other cells are on screen now: the grid is filled again only once a paint has seen them.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model(), changed, this, [this] { filled_ = false; });
    connect(model(), &QAbstractItemModel::layoutChanged, this, [this] { filled_ = false; });
    HideSummary();
}

TThumbnailGrid::~TThumbnailGrid() {
    delete maker_;
    maker_ = nullptr;
}

void TThumbnailGrid::Layout() {
    const int lineHeight = fontMetrics().height();
    setGridSize(QSize(pixels_ + 2 * CellMargin + 8, pixels_ + 2 * CellMargin + 2 * lineHeight + 4));
    verticalScrollBar()->setSingleStep(gridSize().height() / 4);
}

void TThumbnailGrid::SetThumbnailPixels(int pixels) {
    pixels = pixels > 128 ? 256 : 128;
    if (pixels == pixels_) return;
    const QModelIndex current = currentIndex();
    pixels_ = pixels;
    Forget();
    Layout();
    if (current.isValid()) scrollTo(current);
    viewport()->update();
}

QString TThumbnailGrid::CellToolTip(const std::string& line) const {
    const std::string none = NothingToPreview(line, LineWasCut && LineWasCut(line));
    if (!none.empty()) return QString::fromStdString(none);
    // The other disk's sentence, or the decode's.
    const QString why = Sentence(line);
    if (!why.isEmpty() && Thumbnail(line).isNull()) return why;
    return DisplayText(DosFileName(line));
}

QStringList TThumbnailGrid::CellName(const QFontMetrics& metrics, const QString& name, int width) {
    if (metrics.horizontalAdvance(name) <= width) return {name};
    // The first line as far as it goes, the rest on the second, elided at its start.
    int cut = 1;
    while (cut < name.size() && metrics.horizontalAdvance(name.left(cut + 1)) <= width) ++cut;
    return {name.left(cut), metrics.elidedText(name.mid(cut), Qt::ElideLeft, width)};
}

void TThumbnailGrid::HideSummary() {
    // The summary line names no file and has no cell: it sorts first, or comes last while the
    // list is being filled.
    const int rows = model()->rowCount();
    for (int row : {0, rows - 1})
        if (row >= 0 && row < rows && KindOfLine(LineAt(row), false) == TLineKind::Summary) setRowHidden(row, true);
}

std::string TThumbnailGrid::LineAt(int row) const {
    TResultList& items = list_->Items();
    const int line = list_->IndexOfRow(row);  // the row of the view, the line of the list
    return line >= 0 && line < items.SettledCount() ? std::string(items.SettledView(line)) : std::string();
}

bool TThumbnailGrid::NamesNoFile(const std::string& line) const {
    return !NothingToPreview(line, LineWasCut && LineWasCut(line)).empty();
}

const TThumbnailGrid::Kept* TThumbnailGrid::Find(const std::string& line) const {
    std::optional<Kept> hit = kept_.Find(line);
    if (!hit) {
        missing_.push_back(line);
        return nullptr;
    }
    found_ = std::move(*hit);
    return &found_;
}

QImage TThumbnailGrid::Thumbnail(const std::string& line) const {
    std::optional<Kept> hit = kept_.Find(line);
    return hit ? hit->Picture : QImage();
}

std::string TThumbnailGrid::OtherDiskText(const std::string& line) const {
    return OtherDisk && NothingToPreview(line, false).empty() ? OtherDisk(line) : std::string();
}

QString TThumbnailGrid::Sentence(const std::string& line) const {
    if (const std::string other = OtherDiskText(line); !other.empty()) return QString::fromStdString(other);
    std::optional<Kept> hit = kept_.Find(line);
    return hit ? hit->Sentence : QString();
}

void TThumbnailGrid::Made(const TThumbnailResult& result) {
    if (result.Flavour != Flavour()) return;
    const size_t cost = static_cast<size_t>(result.Picture.sizeInBytes()) + result.Line.size() * 2 +
                        static_cast<size_t>(result.Sentence.size()) * 2 + 128;
    kept_.Put(result.Line, Kept{result.Picture, result.Sentence}, cost);
    viewport()->update();
}

void TThumbnailGrid::Forget() {
    maker_->CancelAll();
    kept_.Clear();
    filled_ = false;
}

void TThumbnailGrid::paintEvent(QPaintEvent* event) {
    missing_.clear();
    QListView::paintEvent(event);
    // A paint of the whole screen says which cells are on it: what waits for others is
    // dropped. A partial paint only adds.
    const bool whole = event->rect().contains(viewport()->rect());
    if (!missing_.empty() || whole) maker_->Want(missing_, Flavour(), whole);
    if (whole) filled_ = missing_.empty();
}

void TThumbnailGrid::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // The whole screen is painted anew, so that its paint tells which cells left it.
    viewport()->update();
}

void TThumbnailGrid::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl and the wheel: the larger or the smaller thumbnails.
        const int steps = event->angleDelta().y();
        if (steps != 0) SetThumbnailPixels(steps > 0 ? 256 : 128);
        event->accept();
        return;
    }
    QListView::wheelEvent(event);
}

void TThumbnailGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

void TThumbnailGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    filled_ = false;
}

void TThumbnailGrid::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    maker_->Want({}, Flavour(), true);
}

}  // namespace Morvenic
