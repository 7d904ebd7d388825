#include "platform/Gauge.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace platform {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    // Painted whole on every change; no background to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TGauge::BarWidth(int value) const { return std::max(0, width() - 2) * value / 100; }

QRect TGauge::TextRect() {
    if (textRect_.isNull()) {
        const QSize ts =
            fontMetrics().size(Qt::TextSingleLine, QStringLiteral("100%")) + QSize(4, 2);
        textRect_ = QRect(QPoint(0, 0), ts);
        textRect_.moveCenter(rect().center());
    }
    return textRect_;
}

void TGauge::SetProgress(int value) {
    if (value == progress_ || value < 0 || value > 100) return;
    // Only the part of the bar that changed and the text are painted again.
    const int from = 1 + BarWidth(std::min(progress_, value));
    const int to = 1 + BarWidth(std::max(progress_, value));
    progress_ = value;
    repaint(QRect(from, 1, to - from, height() - 2).united(TextRect()));
}

QString TGauge::Text() const { return QString::number(progress_) + QLatin1Char('%'); }

void TGauge::Forget() {
    images_.fill(QImage());
    textRect_ = QRect();
}

void TGauge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) Forget();
    QWidget::changeEvent(event);
}

void TGauge::resizeEvent(QResizeEvent* event) {
    Forget();
    QWidget::resizeEvent(event);
}

void TGauge::Draw(QPainter& p) const {
    // The border and the bar are one black fill; the white part goes over it.
    const QRect outer = rect();
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int filled = BarWidth(progress_);
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    const QRect rest(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
    p.fillRect(outer, Qt::black);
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

void TGauge::paintEvent(QPaintEvent*) {
    QImage& image = images_[static_cast<size_t>(progress_)];
    if (image.isNull() || image.size() != size()) {
        image = QImage(size(), QImage::Format_RGB32);
        QPainter ip(&image);
        Draw(ip);
    }
    QPainter p(this);
    p.drawImage(0, 0, image);
}

}  // namespace platform
