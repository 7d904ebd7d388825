#pragma once
// The result list: byte-string lines, kept in case-ignored order (digits before letters)
// once made sorted, with extended selection and a focused line. TResultList is the plain
// content (usable without a window); TListBox is the window's view over it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QListView>

#include "platform/DisplayText.h"

namespace Morvenic {

// The list's order: negative, zero or positive as a sorts before, with or after b.
int CompareResultLines(const std::string& a, const std::string& b);
// A line as the list shows it: UTF-8 as it is, other bytes readably (the line is kept as is).
using platform::DisplayText;

class TResultList {
public:
    TResultList();
    ~TResultList();

    void Clear();
    // Adds a line at its sorted place (or at the end while not sorted); returns its index.
    // While an update is open (BeginUpdate) the index is that of the line's arrival and the
    // order is settled at EndUpdate: this is how a million lines go in without quadratic cost.
    int Add(const std::string& line);
    int Count() const;
    std::string Line(int index) const;
    // The bytes of line `index` without a copy, valid until the list next changes.
    std::string_view LineView(int index) const;
    void SetSorted(bool sorted);
    bool Sorted() const;
    void BeginUpdate();
    void EndUpdate();
    // Bytes the list holds beyond its own object (text, lengths, order).
    size_t MemoryBytes() const;
    // The most lines the list takes (INT_MAX unless lowered); a line beyond it is refused
    // with "Unable to insert a line", as a full list control refuses it.
    void SetCapacity(int maxLines);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The list control: a view with its model over a TResultList.
class TListBox : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    TResultList& Items();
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

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace Morvenic
