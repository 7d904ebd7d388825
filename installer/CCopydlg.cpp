// The copy component. (Placeholder until built.)
#include "CCopydlg.h"

namespace Brevanor {
TCCopyBoxDlg::TCCopyBoxDlg(QObject* owner) : QObject(owner) {}
TCCopyBoxDlg::~TCCopyBoxDlg() = default;
void TCCopyBoxDlg::Execute() {}
}  // namespace Brevanor
