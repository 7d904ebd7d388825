/*
 * Refreshing the drives keeps no state here; it just runs BuildList.
 */
#include "Drvcombo.h"

namespace Morvenic {

void TDrvComboBox::RefreshDrives() { BuildList(); }

}  // namespace Morvenic
