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

void TGauge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) texts_.fill(QStaticText());
    QWidget::changeEvent(event);
}

QString TGauge::Text() const { return QString::number(progress_) + QLatin1Char('%'); }

void TGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    // The border and the bar are one black fill; the white part goes over it.
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int filled = inner.width() * progress_ / 100;
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    const QRect rest(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
    p.fillRect(outer, Qt::black);
    p.fillRect(rest, Qt::white);

    // The text is black over the white part and white over the bar, so it stays readable
    // wherever the bar ends. Its layout is kept per value: the gauge repaints often.
    QStaticText& text = texts_[progress_];
    if (text.text().isEmpty()) {
        text.setText(Text());
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), font());
    }
    const QSizeF ts = text.size();
    const QPointF at(inner.left() + (inner.width() - ts.width()) / 2.0,
                     inner.top() + (inner.height() - ts.height()) / 2.0);
    p.setFont(font());
    p.setClipRect(rest);
    p.setPen(Qt::black);
    p.drawStaticText(at, text);
    if (filled > 0) {
        p.setClipRect(bar);
        p.setPen(Qt::white);
        p.drawStaticText(at, text);
    }
}

}  // namespace platform
