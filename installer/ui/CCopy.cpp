#include "installer/ui/CCopy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <chrono>

#include "installer/core/CopyProgress.h"
#include "platform/core/DisplayText.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gauge.h"
#include "ui_CCopy.h"
#include "platform/ui/ShowWindow.h"
#include "installer/ui/TestHooks.h"

namespace Brevanor {

namespace {

// The progress window of the copy run in progress (for tests: testhooks::ShownCopyBox).
TCCopyBox* CCopyBox = nullptr;

// The cross of the Cancel button as a filled outline, so the disabled form can draw the
// same shape as a grey outline only.
QPainterPath CrossPath() {
    QPainterPath bar;
    bar.addRect(-1.6, -6.0, 3.2, 12.0);
    QTransform t1;
    t1.translate(8, 8).rotate(45);
    QTransform t2;
    t2.translate(8, 8).rotate(-45);
    return t1.map(bar).united(t2.map(bar));
}

QIcon CancelIcon() {
    QPixmap normal(16, 16);
    normal.fill(Qt::transparent);
    {
        QPainter p(&normal);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(CrossPath(), QColor(0xC0, 0, 0));
    }
    QPixmap disabled(16, 16);
    disabled.fill(Qt::transparent);
    {
        QPainter p(&disabled);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.0));
        p.drawPath(CrossPath());
    }
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}

}  // namespace

TCCopyBox::TCCopyBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<::Ui::CCopyBox>()) {
    ui_->setupUi(this);
    setModal(false);
    setFixedSize(357, 152);

    QFont system(QStringLiteral("System"));
    system.setPixelSize(13);
    setFont(system);
    ui_->BitBtn1->setFont(system);
    // Where the form's font is missing, a face of the same widths before the default one.
    QFont sans(QStringLiteral("MS Sans Serif"));
    sans.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    sans.setPixelSize(11);
    for (QWidget* w : {static_cast<QWidget*>(ui_->Label1), static_cast<QWidget*>(ui_->Label2),
                       static_cast<QWidget*>(ui_->SourceLabel), static_cast<QWidget*>(ui_->TargetLabel),
                       static_cast<QWidget*>(ui_->Gauge)}) {
        w->setFont(sans);  // in the palette's text colour (black in a light theme)
    }
    // The fixed texts take the width they need; the path labels keep their size, and a
    // long path is cut at the right edge.
    ui_->Label1->adjustSize();
    ui_->Label2->adjustSize();
    for (QLabel* l : {ui_->SourceLabel, ui_->TargetLabel}) {
        l->setFixedSize(249, 13);
        l->setWordWrap(false);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    ui_->BitBtn1->setIcon(CancelIcon());
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TCCopyBox::BitBtn1Click);
}

TCCopyBox::~TCCopyBox() = default;

void TCCopyBox::BitBtn1Click() { CancelPressed = true; }

void TCCopyBox::reject() { ui_->BitBtn1->click(); }

void TCCopyBox::ShowCentred() {
    platform::CentreOnScreen(this);
    show();
    platform::CentreOnScreen(this);  // the frame's size is known only once the window is shown
    // Shown as the active window, as a window that is shown is: Esc then presses Cancel
    // without a click into the window first.
    activateWindow();
}

void TCCopyBox::ShowPainted() {
    ShowCentred();
    // Under a window manager the window is on the screen only once the manager has mapped
    // it: what is painted before that is lost, and a large first file would leave it black
    // until its end. So the copy waits for the window system to show it; input stays queued.
    QWindow* handle = windowHandle();
    QElapsedTimer waited;
    waited.start();
    QTimer wake;  // the wait below ends at the latest with each tick
    wake.start(10);
    while (handle && !handle->isExposed() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void TCCopyBox::ShowPaths(const QString& source, const QString& target) {
    ui_->SourceLabel->setText(source);
    ui_->TargetLabel->setText(target);
    if (!isVisible()) return;
    ui_->SourceLabel->repaint();
    ui_->TargetLabel->repaint();
}

void TCCopyBox::ShowGauge(int value) { ui_->Gauge->SetProgress(value); }

namespace {

using Clock = std::chrono::steady_clock;

// The screen's pace: one picture (and one look at the window system's messages) a frame.
constexpr Clock::duration kFrame = std::chrono::microseconds(16667);

// The real window behind the copy component's progress interface. The component sets the
// labels for every file and the gauge after every block; the window keeps the values and
// shows the latest at most once a frame.
class CopyBoxProgress : public TCopyProgress {
public:
    CopyBoxProgress() : box_(std::make_unique<TCCopyBox>(nullptr)) { CCopyBox = box_.get(); }
    ~CopyBoxProgress() override {
        if (CCopyBox == box_.get()) CCopyBox = nullptr;
    }

    void Show() override {
        box_->ShowPainted();
        lastPaint_ = lastPump_ = Clock::now();
        pumpNow_ = true;
    }
    void SetSourceText(const std::string& text) override {
        source_ = text;
        labelsChanged_ = true;
        Tick();
    }
    void SetTargetText(const std::string& text) override {
        target_ = text;
        labelsChanged_ = true;
        Tick();
    }
    void SetGauge(int value) override {
        if (value == gauge_ || value < 0 || value > 100) return;
        gauge_ = value;
        Tick();
    }
    bool CancelPressed() const override { return box_->CancelPressed; }
    void SetCancelPressed(bool pressed) override { box_->CancelPressed = pressed; }
    void ProcessMessages() override {
        if (pumpNow_ || Clock::now() - lastPump_ >= kFrame) Pump();
    }
    void PaintNow() override {
        Paint();
        // What came in while the question was up is looked at the next time the copy lets
        // messages through.
        pumpNow_ = true;
    }

private:
    // A frame gone by since the last picture: the latest values are shown, and the window
    // system's messages (an expose, a press of Cancel) are taken in.
    void Tick() {
        if (Clock::now() - lastPaint_ < kFrame) return;
        Paint();
        Pump();
    }
    void Paint() {
        if (labelsChanged_) {
            box_->ShowPaths(platform::DisplayText(source_), platform::DisplayText(target_));
            labelsChanged_ = false;
        }
        box_->ShowGauge(gauge_);
        lastPaint_ = Clock::now();
    }
    void Pump() {
        platform::TApplication::ProcessMessages();
        lastPump_ = Clock::now();
        pumpNow_ = false;
    }

    std::unique_ptr<TCCopyBox> box_;
    std::string source_;
    std::string target_;
    bool labelsChanged_ = false;
    int gauge_ = 0;
    Clock::time_point lastPaint_{};
    Clock::time_point lastPump_{};
    bool pumpNow_ = false;
};

}  // namespace

std::unique_ptr<TCopyProgress> CreateCopyBoxProgress() {
    return std::make_unique<CopyBoxProgress>();
}

namespace testhooks {
TCCopyBox* ShownCopyBox() { return CCopyBox; }
}  // namespace testhooks

}  // namespace Brevanor
