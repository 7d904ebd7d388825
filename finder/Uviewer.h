#pragma once
// The "Configure External Image Viewer" dialog.
#include <QDialog>

namespace Morvenic {

class TViewerDlg : public QDialog {
    Q_OBJECT
public:
    explicit TViewerDlg(QWidget* parent = nullptr);
    ~TViewerDlg() override;
};

}  // namespace Morvenic
