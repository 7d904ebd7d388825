#pragma once
// The "Delete Log File" window.
#include <QDialog>

namespace Morvenic {

class TDelDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDelDialog(QWidget* parent = nullptr);
    ~TDelDialog() override;
};

}  // namespace Morvenic
