// The "Delete Log File" window. (Placeholder until built.)
#include "Udelete.h"

namespace Morvenic {
TDelDialog::TDelDialog(QWidget* parent) : QDialog(parent) {}
TDelDialog::~TDelDialog() = default;
}  // namespace Morvenic
