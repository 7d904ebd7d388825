#include "platform/Gauge.h"

#include <QBackingStore>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWindow>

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
    const QRect changed = QRect(from, 1, to - from, height() - 2).united(TextRect());
    if (!PaintNow(changed)) repaint(changed);
}

bool TGauge::PaintNow(const QRect& area) {
    // Straight into the window's backing store and onto the screen: no paint event, no walk
    // over the window's other widgets. Where the gauge is not plainly part of a shown,
    // exposed window (a native child, an effect, a paint in progress), the ordinary repaint.
    if (!isVisible() || !updatesEnabled() || graphicsEffect()) return false;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (!handle || !store || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface)
        return false;
    for (const QWidget* w = this; w != top; w = w->parentWidget())
        if (w->internalWinId() || w->graphicsEffect()) return false;
    QPaintDevice* device = store->paintDevice();
    if (!device || device->paintingActive()) return false;
    const QRegion visible = visibleRegion() & area;
    if (visible.isEmpty()) return true;
    const QPoint offset = mapTo(top, QPoint(0, 0));
    const QRegion target = visible.translated(offset);
    store->beginPaint(target);
    {
        QPainter p(store->paintDevice());
        if (target.rectCount() == 1) p.setClipRect(target.boundingRect());
        else p.setClipRegion(target);
        p.drawImage(offset, Picture());
    }
    store->endPaint();
    store->flush(target, handle);
    return true;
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

const QImage& TGauge::Picture() {
    QImage& image = images_[static_cast<size_t>(progress_)];
    if (image.isNull() || image.size() != size()) {
        image = QImage(size(), QImage::Format_RGB32);
        QPainter ip(&image);
        Draw(ip);
    }
    return image;
}

void TGauge::paintEvent(QPaintEvent*) {
    const QImage& image = Picture();
    QPainter p(this);
    p.drawImage(0, 0, image);
}

}  // namespace platform
