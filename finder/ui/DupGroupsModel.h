#pragma once
// The duplicate finder's groups as a two-level model over a TDupSelection (a heading row per
// group, a row per file below it), and the view that shows a heading across every column by
// the heading's own role: no span is set row by row, so that the view of 100,000 groups is
// laid out once.
#include <QAbstractItemModel>
#include <QIcon>
#include <QTreeView>

#include <vector>

#include "finder/core/DupSelection.h"

namespace Morvenic {

class TDupGroupsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int LineRole = Qt::UserRole;        // a file row's list line
    static constexpr int FileRole = Qt::UserRole + 1;    // its index in the outcome's files
    static constexpr int HeadingRole = Qt::UserRole + 2; // true on a group's heading row

    TDupGroupsModel(TDupSelection& selection, QObject* parent = nullptr);
    // After the selection's groups changed (a new run, files moved to the Trash).
    void Reset();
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
    std::vector<std::pair<int, int>> place_;  // by file index: its group's row and its row there
};

class TDupGroupsView : public QTreeView {
    Q_OBJECT
public:
    explicit TDupGroupsView(QWidget* parent = nullptr);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace Morvenic
