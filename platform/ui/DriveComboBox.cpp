/*
 * Fills a combo box from the drive table and keeps the chosen letter in selected_, apart from the
 * box's current index. The first character of an item's text is its key: ItemText puts the
 * lower-case letter there, and the searches and Picked read it back. A user's pick and
 * SetSelectedDrive both end in Picked, which stores the letter and emits DriveChanged; a rebuild
 * goes round it and stays silent.
 */
#include "platform/ui/DriveComboBox.h"
#include "platform/core/DisplayText.h"
#include "platform/core/CaseAZ.h"

#include <QPainter>
#include <QPixmap>

#include "platform/core/DosPath.h"

namespace platform {

namespace {

QString Text(const std::string& s) { return platform::DisplayText(s); }

// Small drive pictures drawn here, in the 16 colours of the old palette.
QPixmap DrawKind(TDriveKind kind) {
    QPixmap pm(16, 16);
    // A new pixmap's contents are undefined, so it is cleared before the parts are drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor black(0, 0, 0), grey(128, 128, 128), silver(192, 192, 192), white(255, 255, 255),
        green(0, 255, 0), navy(0, 0, 128), yellow(255, 255, 0), teal(0, 128, 128), red(255, 0, 0);
    p.setPen(black);
    switch (kind) {
        case TDriveKind::Removable:  // a diskette: dark body, metal shutter, label
            p.setBrush(navy);
            // With this one-pixel pen drawRect covers one pixel more each way than its size, here
            // 12 by 14, while fillRect covers exactly the size given.
            p.drawRect(2, 1, 11, 13);
            p.fillRect(5, 2, 6, 4, silver);
            p.fillRect(7, 3, 2, 2, black);
            p.fillRect(4, 8, 8, 6, white);
            break;
        case TDriveKind::Fixed:  // a disk case with its busy light
            p.setBrush(silver);
            p.drawRect(1, 5, 13, 6);
            p.fillRect(2, 9, 11, 1, grey);
            p.fillRect(11, 7, 2, 1, green);
            break;
        case TDriveKind::Network:  // a drive case on a cable
            p.setBrush(silver);
            p.drawRect(1, 2, 13, 6);
            p.fillRect(11, 4, 2, 1, green);
            p.drawLine(7, 9, 7, 12);
            p.drawLine(2, 13, 13, 13);
            p.fillRect(6, 12, 3, 3, teal);
            break;
        case TDriveKind::CdRom:  // a silver disc with its hole
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(silver);
            p.drawEllipse(1, 1, 13, 13);
            p.setPen(white);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock:
            // this glint runs from 30 to 90 degrees.
            p.drawArc(3, 3, 9, 9, 30 * 16, 60 * 16);
            p.setPen(black);
            p.setBrush(white);
            p.drawEllipse(6, 6, 3, 3);
            break;
        case TDriveKind::RamDisk:  // a memory module with its chips
            p.setBrush(teal);
            p.drawRect(0, 4, 15, 7);
            // Three chips, at x = 2, 6 and 10, then seven contacts at the odd x from 1 to 13.
            for (int x = 2; x < 14; x += 4) p.fillRect(x, 6, 3, 3, black);
            for (int x = 1; x < 15; x += 2) p.fillRect(x, 12, 1, 2, yellow);
            p.fillRect(13, 5, 1, 1, red);
            break;
    }
    return pm;
}

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    setIconSize(QSize(16, 16));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    selected_ = LowCaseAZ(CurrentDrive());
    // A current drive that is no letter falls back to c, whether or not the list has a c.
    if (selected_ < 'a' || selected_ > 'z') selected_ = 'c';
    BuildList();
    for (int i = 0; i < count(); ++i)
        if (LowCaseAZ(itemText(i).at(0).toLatin1()) == selected_) setCurrentIndex(i);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so selecting the item
    // above announces nothing.
    connect(this, &QComboBox::activated, this, &TDriveComboBox::Picked);
}

TDriveComboBox::~TDriveComboBox() = default;

QString TDriveComboBox::ItemText(const TDriveInfo& drive) {
    QString t = QString(QChar::fromLatin1(LowCaseAZ(drive.Letter))) + ":";
    switch (drive.Kind) {
        case TDriveKind::Removable: break;
        case TDriveKind::Network:
            // A network drive without a name shows its host folder instead.
            t += " " + Text(drive.NetworkName.empty() ? drive.HostRoot : drive.NetworkName);
            break;
        default: t += " [" + Text(drive.Label) + "]"; break;
    }
    return t;
}

QIcon TDriveComboBox::KindIcon(TDriveKind kind) { return QIcon(DrawKind(kind)); }

void TDriveComboBox::BuildList() {
    TDriveTable::RescanCurrent();
    // Holding the shared pointer keeps this table alive for the whole loop, even if another scan
    // replaces the current one.
    const std::shared_ptr<const TDriveTable> table = TDriveTable::Current();
    clear();
    for (const TDriveInfo& d : table->Drives()) {
        if (!ListedInSelector(d)) continue;
        addItem(KindIcon(d.Kind), ItemText(d));
        // Users need to know which host folder a letter stands for.
        setItemData(count() - 1, Text(d.HostRoot), Qt::ToolTipRole);
    }
}

bool TDriveComboBox::SetSelectedDrive(char letter) {
    letter = LowCaseAZ(letter);
    for (int i = 0; i < count(); ++i) {
        if (LowCaseAZ(itemText(i).at(0).toLatin1()) == letter) {
            setCurrentIndex(i);
            // setCurrentIndex does not raise activated, so Picked is called directly; DriveChanged
            // goes out even when the letter was already chosen.
            Picked(i);
            return true;
        }
    }
    return false;
}

void TDriveComboBox::Picked(int index) {
    QString t = itemText(index);
    if (t.isEmpty()) return;
    selected_ = t.at(0).toLatin1();
    emit DriveChanged(selected_);
}

void TDriveComboBox::RebuildKeepingDrive() {
    // If the chosen drive is gone, no item matches: selected_ keeps its letter while the box shows
    // the first item, which Qt makes current when it is added to an empty list.
    BuildList();
    for (int i = 0; i < count(); ++i)
        if (LowCaseAZ(itemText(i).at(0).toLatin1()) == selected_) setCurrentIndex(i);
}

void TDriveComboBox::showPopup() {
    // Emitted first so that a directly connected slot can rebuild the list before it is shown.
    emit DropDown();
    QComboBox::showPopup();
}

}  // namespace platform
