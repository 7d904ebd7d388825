#pragma once
// The copy progress window: the source and target path of the file in hand, a gauge with
// the part of it already written, and a Cancel button that only records the request.
#include <QDialog>

#include <memory>

#include "installer/core/CopyProgress.h"
#include "platform/ui/Gauge.h"

class QFrame;
class QLabel;
class QPushButton;

namespace Ui {
class CCopyBox;
}

namespace Brevanor {

class TCCopyBox : public QDialog {
    Q_OBJECT
public:
    explicit TCCopyBox(QWidget* parent = nullptr);
    ~TCCopyBox() override;

    QFrame* Panel1;
    platform::TGauge* Gauge;
    QLabel* SourceLabel;
    QLabel* TargetLabel;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* BitBtn1;

    bool CancelPressed = false;

    // Shows the window centred on the screen, not modal.
    void ShowCentred();

public slots:
    void BitBtn1Click();

protected:
    // Esc (and a close request from the window manager) presses Cancel; the window stays.
    void reject() override;

private:
    ::Ui::CCopyBox* ui;
};

// The progress window of the copy run in progress; nullptr when no run is in progress.
extern TCCopyBox* CCopyBox;

// The real progress window for the copy component, created hidden and owned by the run.
std::unique_ptr<TCopyProgress> CreateCopyBoxProgress();

}  // namespace Brevanor
