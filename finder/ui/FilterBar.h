#pragma once
// The filter above the list, the grid and the details (Ctrl+F): a field whose words keep
// shown only the lines whose file names hold them (any order, any case, "*" and "?"), and
// beside it the Modified and Size choices. Esc clears it and hides it. It sets the list
// control's shown lines, so every view over the list's model shows the same lines and every
// command acts on the shown, selected ones; the list itself keeps every line.
// Window thread only.
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "finder/core/ListFilter.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTimer;

namespace Morvenic {

class TListBox;

class TFilterBar : public QWidget {
    Q_OBJECT
public:
    TFilterBar(TListBox* list, QWidget* parent);

    // Shows the bar and puts the focus in its field.
    void Open();
    // Clears every choice, shows every line and hides the bar.
    void Close();
    // True while the bar filters (shown, with a word or a choice).
    bool Active() const;
    // "12 of 3,400 shown": the files shown of those listed (the summary line is neither).
    QString ShownText() const;
    // Applies the field and the choices now (the field applies itself as it is typed in).
    void Apply();

signals:
    // The lines shown changed.
    void Changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChoicesChanged();
    // Whether line `index` is shown, counting the files shown (and asked, with countFiles).
    bool Shows(int index, bool countFiles);
    TFileFacts Facts(int index, const std::string& line);
    // The field and the choices beside it.
    std::array<QWidget*, 7> Fields() const;

    TListBox* list_;
    QLineEdit* edit_ = nullptr;
    QComboBox* modified_ = nullptr;
    QComboBox* size_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QLineEdit* minBytes_ = nullptr;
    QLineEdit* maxBytes_ = nullptr;
    TNameFilter name_;
    TFactsFilter facts_;
    TFactsFilter appliedFacts_;  // the choices the lines shown were filtered by
    // What was read of the listed files for the Modified and Size choices, by list index
    // (16 bytes a line; Bytes UINT64_MAX: not read yet, Modified INT64_MIN: unknown); made
    // anew whenever the list's count changes.
    struct Packed {
        uint64_t Bytes;
        int64_t Modified;
    };
    std::vector<Packed> known_;
    TLineFiles lineFiles_;
    int files_ = 0, shownFiles_ = 0;
};

}  // namespace Morvenic
