/*
 * Lets callers outside the class trigger the combo box's protected list building.
 */
#include "finder/ui/Drvcombo.h"

namespace Morvenic {

void TDrvComboBox::RefreshDrives() { BuildList(); }

}  // namespace Morvenic
