#pragma once
// The drive selector of the main window: the platform's drive combo box with its
// list-building step made public as RefreshDrives.
#include "platform/ui/DriveComboBox.h"

namespace Morvenic {

class TDrvComboBox : public platform::TDriveComboBox {
    Q_OBJECT
public:
    using platform::TDriveComboBox::TDriveComboBox;
    // Rebuilds the list from the drives present now; SelectedDrive stays as it is.
    void RefreshDrives();
};

}  // namespace Morvenic
