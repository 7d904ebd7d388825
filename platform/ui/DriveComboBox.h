#pragma once
// The drive combo box: a drop-down list of the drives present, one item per drive, "c:" and,
// but for a removable (floppy) drive, the volume label in square brackets or, for a network
// drive, its network name; a small picture shows the drive's kind. The drive to search is
// SelectedDrive (lower case): the current drive at creation, then the first character of the
// item the user picks. Rebuilding the list (BuildList) does not change it.
//
// Threads: the window's thread only (a widget).
#include <QComboBox>
#include <QIcon>
#include <QString>

#include "platform/core/Drives.h"

namespace platform {

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);
    ~TDriveComboBox() override;

    // The chosen drive's letter, lower case ('c').
    char SelectedDrive() const { return selected_; }
    // Chooses a drive as a pick would (the item of that letter becomes current); false when
    // no such drive is listed.
    bool SetSelectedDrive(char letter);

    // The item text of a drive: "c: [MYDISK]", "a:", "n: \\SRV\PICS".
    static QString ItemText(const TDriveInfo& drive);
    // The 16 x 16 picture of a drive kind.
    static QIcon KindIcon(TDriveKind kind);

    // Tells DropDown, then drops the list down.
    void showPopup() override;
    // Rebuilds the list from the drives present now and shows the chosen drive's item again
    // (found by its letter); SelectedDrive does not change.
    void RebuildKeepingDrive();

signals:
    // The list is about to drop down (before it is shown).
    void DropDown();
    // The user picked an item: SelectedDrive is its letter.
    void DriveChanged(char letter);

protected:
    // Clears the items and adds one per drive present now (the table is scanned again).
    void BuildList();

private:
    void Picked(int index);
    char selected_ = 'c';
};

}  // namespace platform
