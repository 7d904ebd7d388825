#include "platform/Gauge.h"

#include <QPainter>
#include <QPaintEvent>

namespace platform {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    // Painted whole on every change; no background to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int value) {
    if (value == progress_ || value < 0 || value > 100) return;
    progress_ = value;
    repaint();
}

QString TGauge::Text() const { return QString::number(progress_) + QLatin1Char('%'); }

void TGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(outer.adjusted(0, 0, -1, -1));

    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int filled = inner.width() * progress_ / 100;
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    const QRect rest(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
    p.fillRect(bar, Qt::black);
    p.fillRect(rest, Qt::white);

    // The text is black over the white part and white over the bar, so it stays readable
    // wherever the bar ends.
    const QString text = Text();
    p.setFont(font());
    p.setClipRect(rest);
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace platform
