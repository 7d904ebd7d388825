// View, erase and the viewer set-up of the main window. (Placeholder until built.)
#include "Umorvenic.h"

namespace Morvenic {
void TMainFrm::ViewBtnClick() {}
void TMainFrm::ViewImageFileClick() {}
void TMainFrm::ListBoxDblClick() {}
void TMainFrm::EraseBtnClick() {}
void TMainFrm::EraseImageFileClick() {}
void TMainFrm::ConfigureExternalViewer1Click() {}
}  // namespace Morvenic
