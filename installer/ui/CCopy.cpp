#include "installer/ui/CCopy.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include "installer/core/CopyProgress.h"
#include "platform/ui/Application.h"
#include "platform/core/DisplayText.h"
#include "ui_CCopy.h"

namespace Brevanor {

TCCopyBox* CCopyBox = nullptr;

namespace {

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
      ui(new Ui::CCopyBox) {
    ui->setupUi(this);
    Panel1 = ui->Panel1;
    Gauge = ui->Gauge;
    SourceLabel = ui->SourceLabel;
    TargetLabel = ui->TargetLabel;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    BitBtn1 = ui->BitBtn1;

    setModal(false);
    setFixedSize(357, 152);

    QFont system(QStringLiteral("System"));
    system.setPixelSize(13);
    setFont(system);
    BitBtn1->setFont(system);
    // Where the form's font is missing, a face of the same widths before the default one.
    QFont sans(QStringLiteral("MS Sans Serif"));
    sans.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    sans.setPixelSize(11);
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(SourceLabel), static_cast<QWidget*>(TargetLabel),
                       static_cast<QWidget*>(Gauge)}) {
        w->setFont(sans);
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        w->setPalette(pal);
    }
    // The fixed texts take the width they need; the path labels keep their size, and a
    // long path is cut at the right edge.
    Label1->adjustSize();
    Label2->adjustSize();
    for (QLabel* l : {SourceLabel, TargetLabel}) {
        l->setFixedSize(249, 13);
        l->setWordWrap(false);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    BitBtn1->setIcon(CancelIcon());
    connect(BitBtn1, &QPushButton::clicked, this, &TCCopyBox::BitBtn1Click);
}

TCCopyBox::~TCCopyBox() { delete ui; }

void TCCopyBox::BitBtn1Click() { CancelPressed = true; }

void TCCopyBox::reject() { BitBtn1->click(); }

void TCCopyBox::ShowCentred() {
    auto centre = [this] {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    };
    centre();
    show();
    centre();  // the frame's size is known only once the window is shown
    // Shown as the active window, as a window that is shown is: Esc then presses Cancel
    // without a click into the window first.
    activateWindow();
}

namespace {

// The real window behind the copy component's progress interface.
class TCCopyBoxProgress : public TCopyProgress {
public:
    TCCopyBoxProgress() : box_(new TCCopyBox(nullptr)) { CCopyBox = box_; }
    ~TCCopyBoxProgress() override {
        if (CCopyBox == box_) CCopyBox = nullptr;
        delete box_;
    }

    void Show() override {
        box_->ShowCentred();
        // Painted directly, so the window is visible before the first file is touched.
        box_->repaint();
    }
    void SetSourceText(const std::string& text) override {
        box_->SourceLabel->setText(platform::DisplayText(text));
    }
    void SetTargetText(const std::string& text) override {
        box_->TargetLabel->setText(platform::DisplayText(text));
    }
    void SetGauge(int value) override { box_->Gauge->SetProgress(value); }
    bool CancelPressed() const override { return box_->CancelPressed; }
    void SetCancelPressed(bool pressed) override { box_->CancelPressed = pressed; }
    void ProcessMessages() override { platform::TApplication::ProcessMessages(); }

private:
    TCCopyBox* box_;
};

}  // namespace

std::unique_ptr<TCopyProgress> CreateCopyBoxProgress() {
    return std::make_unique<TCCopyBoxProgress>();
}

}  // namespace Brevanor
