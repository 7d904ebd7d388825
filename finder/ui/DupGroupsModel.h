#pragma once
// The duplicate finder's groups as a flat list over a TDupSelection (a heading row for each
// group, its files' rows after it), and the view that shows a heading across every column by
// the heading's own role. Nothing is set row by row: no span (each one lays the whole tree out
// again), no expansion (each expanded row is a persistent index, whose upkeep grows with
// their number), so that 100,000 groups are laid out once.
#include <QAbstractItemModel>
#include <QIcon>
#include <QTreeView>

#include <functional>
#include <vector>

#include "finder/core/DupSelection.h"

namespace Morvenic {

class TDupGroupsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int LineRole = Qt::UserRole;        // a file row's list line
    static constexpr int FileRole = Qt::UserRole + 1;    // its index in the outcome's files
    static constexpr int HeadingRole = Qt::UserRole + 2; // true on a group's heading row
    static constexpr int GroupRole = Qt::UserRole + 3;   // the group's index, on every row

    TDupGroupsModel(TDupSelection& selection, QObject* parent = nullptr);
    // Changes the selection's groups (a new run, files moved to the Trash) by `change`, which
    // runs while the view knows the model is being reset and asks nothing of it.
    void Reset(const std::function<void()>& change);
    // After the selection's checks changed as a whole (Select All But One).
    void ChecksChanged();
    // A file's thumbnail and pixel size, once decoded.
    void SetDetails(size_t file, const QIcon& icon, int width, int height);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The file a row shows; SIZE_MAX for a heading.
    size_t FileAt(const QModelIndex& index) const;

private:
    TDupSelection& selection_;
    std::vector<QIcon> icons_;      // by file index, once decoded
    std::vector<QString> sizes_;    // by file index: "640 x 480"
    struct Row {
        uint32_t Group;
        int32_t File;  // its place in the group; -1 for the heading
    };
    std::vector<Row> rows_;
    std::vector<int> rowOf_;  // by file index: its row, -1 when in no group
};

class TDupGroupsView : public QTreeView {
    Q_OBJECT
public:
    explicit TDupGroupsView(QWidget* parent = nullptr);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace Morvenic
