#pragma once
// The list control: extended selection and a focused line over the result list.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QListView>

#include "finder/core/ResultList.h"

class QMimeData;

namespace Morvenic {

// The rows selected in a view over the list's model, top to bottom.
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

signals:
    void DblClick();
    // The current line changed: another line took the focus mark (keyboard, mouse or
    // SetItemIndex), or the list was cleared or settled anew and has none.
    void CurrentLineChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void HoldTop();
    void KeepTop();

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace Morvenic
