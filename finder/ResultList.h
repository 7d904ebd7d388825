#pragma once
// The result list: byte-string lines, kept in case-ignored order (digits before letters)
// once made sorted, with extended selection and a focused line. TResultList is the plain
// content (usable without a window); TListBox is the window's view over it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QListView>

namespace Morvenic {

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
    void SetSorted(bool sorted);
    bool Sorted() const;
    void BeginUpdate();
    void EndUpdate();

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

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace Morvenic
