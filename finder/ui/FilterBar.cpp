// The filter bar over the list's shown lines.
#include "finder/ui/FilterBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <climits>
#include <ctime>

#include "finder/core/ListLine.h"
#include "finder/ui/ListBox.h"

namespace Morvenic {

namespace {

// A line that starts with a digit may be a summary line; a path starts with its drive.
bool IsSummary(std::string_view line) {
    // The digit test comes first because it is cheap: a path fails it at once, and no string is
    // built for `KindOfLine`.
    return !line.empty() && line[0] >= '0' && line[0] <= '9' && KindOfLine(std::string(line), false) == TLineKind::Summary;
}

}  // namespace

TFilterBar::TFilterBar(TListBox* list, QWidget* parent) : QWidget(parent), list_(list) {
    setObjectName("FilterBar");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("FilterEdit");
    edit_->setPlaceholderText("Filter by name: words in any order, * and ?");
    edit_->setClearButtonEnabled(true);
    modified_ = new QComboBox(this);
    modified_->setObjectName("ModifiedCombo");
    modified_->addItems({"Any time", "Today", "Last 7 days", "Last 30 days", "This year", "Between..."});
    from_ = new QDateEdit(QDate::currentDate().addDays(-30), this);
    from_->setObjectName("ModifiedFromEdit");
    to_ = new QDateEdit(QDate::currentDate(), this);
    to_->setObjectName("ModifiedToEdit");
    for (QDateEdit* d : {from_, to_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
        d->hide();
    }
    size_ = new QComboBox(this);
    size_->setObjectName("SizeCombo");
    size_->addItems({"Any size", "Over 100 KB", "Over 1 MB", "Over 10 MB", "Range..."});
    minBytes_ = new QLineEdit(this);
    minBytes_->setObjectName("SizeMinEdit");
    minBytes_->setPlaceholderText("from (100k)");
    maxBytes_ = new QLineEdit(this);
    maxBytes_->setObjectName("SizeMaxEdit");
    maxBytes_->setPlaceholderText("to (10M)");
    for (QLineEdit* e : {minBytes_, maxBytes_}) {
        e->setMaximumWidth(90);
        e->hide();
    }
    auto* modifiedLabel = new QLabel("&Modified:", this);
    modifiedLabel->setBuddy(modified_);
    auto* sizeLabel = new QLabel("Si&ze:", this);
    sizeLabel->setBuddy(size_);
    layout->addWidget(edit_, 1);
    layout->addWidget(modifiedLabel);
    layout->addWidget(modified_);
    layout->addWidget(from_);
    layout->addWidget(to_);
    layout->addWidget(sizeLabel);
    layout->addWidget(size_);
    layout->addWidget(minBytes_);
    layout->addWidget(maxBytes_);
    for (QWidget* w : Fields()) w->installEventFilter(this);

    // Connected after the choices and dates have their starting values, so building the bar does
    // not run `Apply` on the list.
    connect(edit_, &QLineEdit::textChanged, this, &TFilterBar::Apply);
    connect(modified_, &QComboBox::currentIndexChanged, this, &TFilterBar::ChoicesChanged);
    connect(size_, &QComboBox::currentIndexChanged, this, &TFilterBar::ChoicesChanged);
    connect(from_, &QDateEdit::dateChanged, this, &TFilterBar::ChoicesChanged);
    connect(to_, &QDateEdit::dateChanged, this, &TFilterBar::ChoicesChanged);
    connect(minBytes_, &QLineEdit::textChanged, this, &TFilterBar::ChoicesChanged);
    connect(maxBytes_, &QLineEdit::textChanged, this, &TFilterBar::ChoicesChanged);
    // What was read of the files goes with the lines: when the list is next emptied.
    connect(list_->model(), &QAbstractItemModel::modelReset, this, [this] {
        if (list_->Count() == 0) {
            // `clear` alone would keep the capacity; `shrink_to_fit` asks for the memory back. A
            // reset that leaves lines in the list does not drop the facts here.
            known_.clear();
            known_.shrink_to_fit();
            files_ = shownFiles_ = 0;
        }
    });
    hide();
}

void TFilterBar::Open() {
    show();
    edit_->setFocus();
    edit_->selectAll();
}

// The fields' signals are blocked so that clearing them does not filter the list once per field.
// What `ChoicesChanged` would have done is therefore done by hand: the range fields are hidden and
// `facts_` is emptied, then one `Apply` lifts the filter. The two dates keep their values for the
// next "Between...".
void TFilterBar::Close() {
    for (QWidget* w : Fields()) w->blockSignals(true);
    edit_->clear();
    modified_->setCurrentIndex(0);
    size_->setCurrentIndex(0);
    minBytes_->clear();
    maxBytes_->clear();
    from_->hide();
    to_->hide();
    minBytes_->hide();
    maxBytes_->hide();
    for (QWidget* w : Fields()) w->blockSignals(false);
    facts_ = TFactsFilter();
    // Asked before `hide`, which takes the focus away from a field of the bar.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    Apply();
    if (hadFocus) list_->setFocus();
}

// Both the Escape filter and the blocking in `Close` go through this list, so a new input field
// belongs here too.
std::array<QWidget*, 7> TFilterBar::Fields() const {
    return {edit_, modified_, size_, from_, to_, minBytes_, maxBytes_};
}

bool TFilterBar::Active() const { return list_->Filtered(); }

QString TFilterBar::ShownText() const {
    const QLocale locale;
    return QString("%1 of %2 shown").arg(locale.toString(shownFiles_), locale.toString(files_));
}

void TFilterBar::ChoicesChanged() {
    const time_t now = time(nullptr);
    const int m = modified_->currentIndex();
    from_->setVisible(m == 5);
    to_->setVisible(m == 5);
    if (m == 5) {
        // Local midnights: with the same day in both fields, the range runs from that day's start
        // to the next day's start, one whole day.
        facts_.ModifiedFrom = from_->date().startOfDay().toSecsSinceEpoch();
        facts_.ModifiedBefore = to_->date().addDays(1).startOfDay().toSecsSinceEpoch();  // the last day included
    } else {
        // The combo's index is cast to the enum, so the order of its entries must stay in step
        // with `TModifiedChoice`; the size combo depends on `TSizeChoice` in the same way.
        SetModifiedChoice(facts_, static_cast<TModifiedChoice>(m), now);
    }
    const int s = size_->currentIndex();
    minBytes_->setVisible(s == 4);
    maxBytes_->setVisible(s == 4);
    if (s == 4) {
        // Emptied first, so a text that does not parse leaves its side open instead of keeping the
        // bound typed before.
        facts_.MinBytes.reset();
        facts_.MaxBytes.reset();
        // "100k", "10M": the size forms of the command line without their sign.
        if (auto b = ParseSizeBound("+" + minBytes_->text().trimmed().toStdString())) facts_.MinBytes = b->Bytes;
        if (auto b = ParseSizeBound("+" + maxBytes_->text().trimmed().toStdString())) facts_.MaxBytes = b->Bytes;
    } else {
        SetSizeChoice(facts_, static_cast<TSizeChoice>(s));
    }
    Apply();
}

// Facts are looked up once per settled line and kept by index. `Bytes` at UINT64_MAX marks a line
// not asked yet; `Modified` at INT64_MIN marks one asked without result, which is not asked again.
TFileFacts TFilterBar::Facts(int index, const std::string& line) {
    const size_t n = static_cast<size_t>(list_->Items().SettledCount());
    // Another number of settled lines discards all the facts, since they are tied to positions.
    if (known_.size() != n) known_.assign(n, Packed{UINT64_MAX, 0});
    Packed& p = known_[static_cast<size_t>(index)];
    if (p.Bytes == UINT64_MAX) {
        const TFileFacts f = lineFiles_.Facts(line);
        // A real size of UINT64_MAX is stored one lower, or it would read as not asked yet.
        p = f.Known ? Packed{f.Bytes == UINT64_MAX ? UINT64_MAX - 1 : f.Bytes, f.Modified} : Packed{0, INT64_MIN};
    }
    return p.Modified == INT64_MIN ? TFileFacts{} : TFileFacts{true, p.Bytes, p.Modified};
}

// The name is tested before the facts, so files are looked up just for lines whose name matches,
// and not at all under a name filter alone. Summary lines stay shown and enter neither count.
bool TFilterBar::Shows(int index, bool countFiles) {
    const std::string_view line = list_->Items().SettledView(index);
    if (IsSummary(line)) return true;
    if (countFiles) ++files_;
    if (!name_.Matches(LineFileName(line))) return false;
    if (!facts_.Empty() && !facts_.Matches(Facts(index, std::string(line)))) return false;
    ++shownFiles_;
    return true;
}

// `narrows` compares with the filter in force, so it is worked out before `name_` and
// `appliedFacts_` are overwritten; those are set before `SetShownFilter`, because the predicates
// read the members.
void TFilterBar::Apply() {
    TNameFilter name(isVisible() ? edit_->text().toStdString() : std::string());
    // A word grown or added, the choices as they were: only the lines shown are asked.
    const bool narrows = list_->Filtered() && facts_ == appliedFacts_ && name.Narrows(name_);
    name_ = std::move(name);
    appliedFacts_ = facts_;
    if (name_.Empty() && facts_.Empty()) {
        if (list_->Filtered()) list_->SetShownFilter(nullptr);
    } else {
        // Counted as the model asks, once for each line, whenever the list shows anew; a
        // narrowing pass counts the files shown alone.
        auto every = [this](int index) {
            // The list keeps this predicate for later passes, so each full pass restarts the
            // counts at its first line.
            if (index == 0) files_ = shownFiles_ = 0;
            return Shows(index, true);
        };
        if (narrows) {
            // `files_` stays: with 30 of 200 files shown and 12 of them passing the longer word,
            // the text becomes "12 of 200 shown".
            shownFiles_ = 0;
            list_->SetShownFilter(every, [this](int index) { return Shows(index, false); });
        } else {
            // Also covers a list without lines, where index 0 is never asked.
            files_ = shownFiles_ = 0;
            list_->SetShownFilter(every);
        }
    }
    emit Changed();
}

bool TFilterBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape in a field closes the whole bar, and returning true keeps the key from the field
        // itself.
        Close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace Morvenic
