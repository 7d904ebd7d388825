// Saving and opening search logs, and the Delete Log File window. (Placeholder until built.)
#include "Umorvenic.h"

namespace Morvenic {
void TMainFrm::SaveBtnClick() {}
void TMainFrm::SaveSearchResultsClick() {}
void TMainFrm::OpenBtnClick() {}
void TMainFrm::OpenSearchLogFile1Click() {}
void TMainFrm::BinLogbtnClick() {}
void TMainFrm::DeleteLogFile1Click() {}
}  // namespace Morvenic
