#pragma once
// The copy progress window: the source and target path of the file in hand, a gauge with
// the part of it already written, and a Cancel button that only records the request.
#include <QDialog>

#include <memory>

#include "installer/core/CopyProgress.h"

namespace Ui {
class CCopyBox;
}

namespace Brevanor {

class TCCopyBox : public QDialog {
    Q_OBJECT
public:
    // The form's controls are reached by their names (Panel1, Gauge, SourceLabel,
    // TargetLabel, Label1, Label2, BitBtn1).
    explicit TCCopyBox(QWidget* parent = nullptr);
    ~TCCopyBox() override;

    bool CancelPressed = false;

    // Shows the window centred on the screen, not modal.
    void ShowCentred();
    // Shows it and returns once the window system has it on the screen, painted (or after
    // two seconds without that).
    void ShowPainted();
    // The paths of the file in hand and the gauge, painted at once.
    void ShowPaths(const QString& source, const QString& target);
    void ShowGauge(int value);

public slots:
    void BitBtn1Click();

protected:
    // Esc (and a close request from the window manager) presses Cancel; the window stays.
    void reject() override;

private:
    std::unique_ptr<::Ui::CCopyBox> ui_;
};

// The real progress window for the copy component, created hidden and owned by the run. It
// repaints at most about 60 times a second (and lets the window system's messages through
// at that pace, also while a large file is copied); the last values are painted before
// every question and before it goes.
std::unique_ptr<TCopyProgress> CreateCopyBoxProgress();

}  // namespace Brevanor
