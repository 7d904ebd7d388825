#include "finder/ui/DupGroupsModel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPainter>

#include "finder/core/PreviewSource.h"
#include "finder/core/SimilarGroups.h"
#include "platform/core/DisplayText.h"

namespace Morvenic {

namespace {

// A file row's internal id is its group's row + 1; a heading's is 0.
constexpr quintptr kHeading = 0;

}  // namespace

TDupGroupsModel::TDupGroupsModel(TDupSelection& selection, QObject* parent)
    : QAbstractItemModel(parent), selection_(selection) {}

void TDupGroupsModel::Reset() {
    beginResetModel();
    icons_.resize(selection_.Outcome().Files.size());
    sizes_.resize(selection_.Outcome().Files.size());
    place_.assign(selection_.Outcome().Files.size(), {-1, -1});
    const auto& groups = selection_.Outcome().Groups;
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t k = 0; k < groups[g].Files.size(); ++k) place_[groups[g].Files[k]] = {int(g), int(k)};
    endResetModel();
}

void TDupGroupsModel::ChecksChanged() {
    const int groups = rowCount();
    for (int g = 0; g < groups; ++g) {
        const QModelIndex head = index(g, 0);
        const int n = rowCount(head);
        if (n > 0) emit dataChanged(index(0, 0, head), index(n - 1, 0, head), {Qt::CheckStateRole});
    }
}

void TDupGroupsModel::SetDetails(size_t file, const QIcon& icon, int width, int height) {
    if (file >= icons_.size()) return;
    icons_[file] = icon;
    sizes_[file] = QString("%1 x %2").arg(width).arg(height);
    selection_.SetPixels(file, int64_t(width) * height);
    const auto [g, k] = place_[file];
    if (g < 0) return;
    const QModelIndex head = index(g, 0);
    emit dataChanged(index(k, 0, head), index(k, 3, head));
}

QModelIndex TDupGroupsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= 4) return {};
    const auto& groups = selection_.Outcome().Groups;
    if (!parent.isValid()) return size_t(row) < groups.size() ? createIndex(row, column, kHeading) : QModelIndex();
    if (parent.internalId() != kHeading || size_t(parent.row()) >= groups.size()) return {};
    if (size_t(row) >= groups[size_t(parent.row())].Files.size()) return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex TDupGroupsModel::parent(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kHeading) return {};
    return createIndex(int(index.internalId() - 1), 0, kHeading);
}

int TDupGroupsModel::rowCount(const QModelIndex& parent) const {
    const auto& groups = selection_.Outcome().Groups;
    if (!parent.isValid()) return int(groups.size());
    if (parent.internalId() != kHeading || parent.column() != 0 || size_t(parent.row()) >= groups.size()) return 0;
    return int(groups[size_t(parent.row())].Files.size());
}

int TDupGroupsModel::columnCount(const QModelIndex&) const { return 4; }

size_t TDupGroupsModel::FileAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kHeading) return SIZE_MAX;
    const auto& groups = selection_.Outcome().Groups;
    const size_t g = size_t(index.internalId() - 1);
    if (g >= groups.size() || size_t(index.row()) >= groups[g].Files.size()) return SIZE_MAX;
    return groups[g].Files[size_t(index.row())];
}

QVariant TDupGroupsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TDupOutcome& o = selection_.Outcome();
    if (index.internalId() == kHeading) {
        if (role == HeadingRole) return true;
        if (index.column() != 0 || size_t(index.row()) >= o.Groups.size()) return {};
        const TDupGroup& g = o.Groups[size_t(index.row())];
        if (role == Qt::DisplayRole)
            return QString::fromStdString(GroupHeading(o, g) + ", " + FileSizeText(int64_t(g.WastedBytes)) + " to gain");
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    const size_t i = FileAt(index);
    if (i == SIZE_MAX) return {};
    const TDupFile& f = o.Files[i];
    switch (role) {
    case LineRole: return QString::fromStdString(f.Line);
    case FileRole: return qulonglong(i);
    case HeadingRole: return false;
    case Qt::CheckStateRole:
        return index.column() == 0 ? QVariant(selection_.Checked(i) ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::DecorationRole: return index.column() == 0 && i < icons_.size() ? QVariant(icons_[i]) : QVariant();
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: {
            QString name = platform::DisplayText(f.Line);
            for (const std::string& link : f.Links) name += "\n  also linked as " + platform::DisplayText(link);
            return name;
        }
        case 1: return QString::fromStdString(FileSizeText(f.Size));
        case 2: return QDateTime::fromMSecsSinceEpoch(f.MTimeNs / 1000000).toString("yyyy-MM-dd hh:mm");
        case 3: {
            // The pixel size, and how a similar picture is turned from its group's reference.
            QString text = i < sizes_.size() ? sizes_[i] : QString();
            const TDupGroup& g = o.Groups[size_t(index.internalId() - 1)];
            if (size_t(index.row()) < g.Orientations.size() && g.Orientations[size_t(index.row())] != 0) {
                const QString turned =
                    QString::fromStdString(OrientationText(TOrientation(g.Orientations[size_t(index.row())])));
                text = text.isEmpty() ? turned : text + ", " + turned;
            }
            return text;
        }
        }
        return {};
    }
    return {};
}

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
    if (index.internalId() != kHeading && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TDupGroupsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* names[] = {"File", "Size", "Date", "Pixels"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 4) return {};
    return QString(names[section]);
}

TDupGroupsView::TDupGroupsView(QWidget* parent) : QTreeView(parent) {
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
    const int indent = rootIsDecorated() ? indentation() : 0;
    const QRect branches(option.rect.left() - header()->offset(), option.rect.top(), indent, option.rect.height());
    if (indent > 0) drawBranches(painter, branches, index);
    opt.rect = QRect(branches.right() + 1, option.rect.top(), viewport()->width() - branches.right() - 1,
                     option.rect.height());
    if (selectionModel() && selectionModel()->isSelected(index)) opt.state |= QStyle::State_Selected;
    if (index == currentIndex() && hasFocus()) opt.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(painter, opt, index);
}

}  // namespace Morvenic
