// The "Configure External Image Viewer" dialog. (Placeholder until built.)
#include "Uviewer.h"

namespace Morvenic {
TViewerDlg::TViewerDlg(QWidget* parent) : QDialog(parent) {}
TViewerDlg::~TViewerDlg() = default;
}  // namespace Morvenic
