// Brevanor's main window. (Placeholder until built.)
#include "Uinstall.h"

namespace Brevanor {
TMainFrm* MainFrm = nullptr;
TMainFrm::TMainFrm(QWidget* parent) : QDialog(parent) {}
TMainFrm::~TMainFrm() = default;
}  // namespace Brevanor
