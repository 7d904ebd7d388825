/*
 * Lays the groups of a duplicate search out as one flat table and paints it, with the selection
 * object holding the groups and the checks. Reset rebuilds the rows from the selection's outcome;
 * data then goes from row to group to file, and a tick in column 0 is passed back to the
 * selection. Thumbnails and pixel sizes arrive later by file index and find their row through a
 * reverse table. Rows hold only indexes into the outcome, so its groups must be changed inside
 * Reset and nowhere else.
 */
#include "finder/ui/DupGroupsModel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPainter>

#include "finder/core/PreviewSource.h"
#include "finder/core/SimilarGroups.h"
#include "platform/core/DisplayText.h"

namespace Morvenic {

TDupGroupsModel::TDupGroupsModel(TDupSelection& selection, QObject* parent)
    : QAbstractItemModel(parent), selection_(selection) {}

void TDupGroupsModel::Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    const TDupOutcome& o = selection_.Outcome();
    icons_.resize(o.Files.size());
    sizes_.resize(o.Files.size());
    rowOf_.assign(o.Files.size(), -1);
    rows_.clear();
    for (size_t g = 0; g < o.Groups.size(); ++g) {
        // Groups of 2 and 3 files give headings at rows 0 and 3 and files at 1, 2 and 4 to 6.
        // rowOf_ takes the size before the push, which is the row about to be added.
        rows_.push_back({uint32_t(g), -1});
        for (size_t k = 0; k < o.Groups[g].Files.size(); ++k) {
            rowOf_[o.Groups[g].Files[k]] = int(rows_.size());
            rows_.push_back({uint32_t(g), int32_t(k)});
        }
    }
    endResetModel();
}

void TDupGroupsModel::ChecksChanged() {
    // With no rows index(0, 0) is invalid, so nothing is sent.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0), {Qt::CheckStateRole});
}

// A file index past the end is ignored, and a file in no group keeps its details without a signal.
// The width is widened before multiplying, so the product is made in 64 bits.
void TDupGroupsModel::SetDetails(size_t file, const QIcon& icon, int width, int height) {
    if (file >= icons_.size()) return;
    icons_[file] = icon;
    sizes_[file] = QString("%1 x %2").arg(width).arg(height);
    selection_.SetPixels(file, int64_t(width) * height);
    if (const int row = rowOf_[file]; row >= 0) emit dataChanged(index(row, 0), index(row, 3));
}

QModelIndex TDupGroupsModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || size_t(row) >= rows_.size() || column < 0 || column >= 4) return {};
    return createIndex(row, column);
}

QModelIndex TDupGroupsModel::parent(const QModelIndex&) const { return {}; }

int TDupGroupsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TDupGroupsModel::columnCount(const QModelIndex&) const { return 4; }

// A row keeps the file's place in its group; the group's Files turns that into the index in the
// outcome's files, the one icons_, sizes_ and the checks use.
size_t TDupGroupsModel::FileAt(const QModelIndex& index) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return SIZE_MAX;
    const Row& r = rows_[size_t(index.row())];
    if (r.File < 0) return SIZE_MAX;
    return selection_.Outcome().Groups[r.Group].Files[size_t(r.File)];
}

QVariant TDupGroupsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
    const TDupOutcome& o = selection_.Outcome();
    const Row& row = rows_[size_t(index.row())];
    const TDupGroup& g = o.Groups[row.Group];
    // Answered before headings and files part, so both kinds of row tell their group in each
    // column.
    if (role == GroupRole) return qulonglong(row.Group);
    if (row.File < 0) {
        if (role == HeadingRole) return true;
        if (index.column() != 0) return {};
        if (role == Qt::DisplayRole)
            return QString::fromStdString(GroupHeading(o, g) + ", " + FileSizeText(int64_t(g.WastedBytes)) + " to gain");
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    const size_t i = g.Files[size_t(row.File)];
    const TDupFile& f = o.Files[i];
    switch (role) {
    case LineRole: return QString::fromStdString(f.Line);
    case FileRole: return qulonglong(i);
    case HeadingRole: return false;
    case Qt::CheckStateRole:
        return index.column() == 0 ? QVariant(selection_.Checked(i) ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::DecorationRole: return index.column() == 0 ? QVariant(icons_[i]) : QVariant();
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: {
            // Set in under the heading, as a tree's child is.
            QString name = "    " + platform::DisplayText(f.Line);
            // Each link adds a line to the cell, so a file with two links shows three lines.
            for (const std::string& link : f.Links) name += "\n      also linked as " + platform::DisplayText(link);
            return name;
        }
        case 1: return QString::fromStdString(FileSizeText(f.Size));
        case 2: return QDateTime::fromMSecsSinceEpoch(f.MTimeNs / 1000000).toString("yyyy-MM-dd hh:mm");
        case 3: {
            // The pixel size, and how a similar picture is turned from its group's reference.
            QString text = sizes_[i];
            // Orientations runs beside the group's Files but may be shorter; a missing or zero
            // entry adds no text. Before the picture is decoded the turn stands alone, without a
            // comma.
            if (size_t(row.File) < g.Orientations.size() && g.Orientations[size_t(row.File)] != 0) {
                const QString turned = QString::fromStdString(OrientationText(TOrientation(g.Orientations[size_t(row.File)])));
                text = text.isEmpty() ? turned : text + ", " + turned;
            }
            return text;
        }
        }
        return {};
    }
    return {};
}

// Takes only a check in column 0 of a file row; a heading has no file and is refused. Any value
// but Checked unticks.
bool TDupGroupsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const size_t i = FileAt(index);
    if (role != Qt::CheckStateRole || i == SIZE_MAX || index.column() != 0) return false;
    selection_.SetChecked(i, value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TDupGroupsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Headings can be selected but get no check box, in step with what setData accepts.
    if (FileAt(index) != SIZE_MAX && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TDupGroupsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* names[] = {"File", "Size", "Date", "Pixels"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 4) return {};
    return QString(names[section]);
}

TDupGroupsView::TDupGroupsView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIconSize(QSize(48, 48));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
}

// A heading's text runs across every column: its row is drawn as one cell the width of the
// view, after its branch mark.
void TDupGroupsView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!index.data(TDupGroupsModel::HeadingRole).toBool()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    // The header's offset moves the cell with sideways scrolling: scrolled by 30 pixels, the
    // heading starts 30 further left.
    opt.rect = QRect(option.rect.left() - header()->offset(), option.rect.top(), viewport()->width(), option.rect.height());
    // The base drawRow is passed by for headings, so the selected and focus states it would give
    // the delegate are set here by hand.
    if (selectionModel() && selectionModel()->isSelected(index)) opt.state |= QStyle::State_Selected;
    if (index == currentIndex() && hasFocus()) opt.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(painter, opt, index);
}

}  // namespace Morvenic
