#pragma once
// Brevanor's main window (installer state, INSTALL.INF, the installation run).
#include <QDialog>

namespace Brevanor {

class TMainFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;
};

extern TMainFrm* MainFrm;

}  // namespace Brevanor
