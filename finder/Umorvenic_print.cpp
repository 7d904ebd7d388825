// Printing the result list. (Placeholder until built.)
#include "Umorvenic.h"

namespace Morvenic {
void TMainFrm::PrintBtnClick() {}
void TMainFrm::PrintLogFile1Click() {}
}  // namespace Morvenic
