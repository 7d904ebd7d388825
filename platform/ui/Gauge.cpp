#include "platform/ui/Gauge.h"

#include <QBackingStore>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace platform {

// The pictures per value of gauges of one size and font. Kept beyond the gauge: a progress
// window is made anew for every copy, and its gauge needs the same pictures again.
struct GaugePictures {
    QSize Size;
    QString FontKey;
    std::array<QImage, 101> Images;
    std::array<QImage, 101> Texts;  // the text's part of each, on its own: fewer lines to read
};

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
    const QRect strip(from, 1, to - from, height() - 2);
    const QRect text = TextRect();
    if (!PaintNow(strip, text)) repaint(strip.isEmpty() ? text : strip.united(text));
}

namespace {

// A piece of the gauge to copy: `rect` in widget coordinates, its pixels in `image`, whose
// top-left pixel is the widget's point `at`.
struct Piece {
    const QImage& image;
    QPoint at;
    QRect rect;
};

// Copies the pieces' pixels (the widget at `offset` in the device) into a backing store that
// is a plain 32-bit image; false for any other device.
bool CopyPixels(QPaintDevice* device, std::initializer_list<Piece> pieces, QPoint offset) {
    auto* image = dynamic_cast<QImage*>(device);
    if (!image || image->devicePixelRatio() != 1.0) return false;
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;  // the pictures' pixels are opaque, so they mean the same in these three
    for (const Piece& piece : pieces)
        if (piece.image.format() != QImage::Format_RGB32) return false;
    uchar* bits = image->bits();
    const qsizetype line = image->bytesPerLine();
    const QRect within = image->rect().translated(-offset);
    for (const Piece& piece : pieces) {
        const QRect r = piece.rect & within & piece.image.rect().translated(piece.at);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(bits + (y + offset.y()) * line + (r.left() + offset.x()) * 4,
                        piece.image.constScanLine(y - piece.at.y()) + (r.left() - piece.at.x()) * 4,
                        static_cast<size_t>(r.width()) * 4);
    }
    return true;
}

}  // namespace

bool TGauge::PaintNow(const QRect& strip, const QRect& text) {
    // Straight into the window's backing store and onto the screen: no paint event, no walk
    // over the window's other widgets. A gauge that is not plainly in full view in a shown,
    // exposed, opaque window (covered or cut off, a native child, an effect, a paint in
    // progress) takes the ordinary repaint.
    if (!isVisible() || !updatesEnabled() || graphicsEffect()) return false;
    QWidget* top = window();
    if (top->testAttribute(Qt::WA_TranslucentBackground)) return false;
    QWindow* handle = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (!handle || !store || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface)
        return false;
    for (const QWidget* w = this; w != top; w = w->parentWidget())
        if (w->internalWinId() || w->graphicsEffect()) return false;
    QPaintDevice* device = store->paintDevice();
    if (!device || device->paintingActive()) return false;
    const QRegion visible = visibleRegion();
    if (visible.rectCount() != 1 || visible.boundingRect() != rect()) return false;

    const QPoint offset = mapTo(top, QPoint(0, 0));
    const QRegion area((strip.isEmpty() ? text : strip.united(text)).translated(offset));
    const QImage& picture = Picture();
    const QImage& textPicture = pictures_->Texts[static_cast<size_t>(progress_)];
    store->beginPaint(area);
    if (!CopyPixels(store->paintDevice(),
                    {{picture, QPoint(0, 0), strip}, {textPicture, text.topLeft(), text}}, offset)) {
        QPainter p(store->paintDevice());
        p.setClipRegion(area);
        p.drawImage(offset, picture);
    }
    store->endPaint();
    store->flush(area, handle);
    return true;
}

QString TGauge::Text() const { return QString::number(progress_) + QLatin1Char('%'); }

namespace {

std::shared_ptr<GaugePictures> PicturesFor(const QSize& size, const QFont& font) {
    static std::vector<std::shared_ptr<GaugePictures>> kept;  // the latest last
    const QString key = font.key();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if ((*it)->Size == size && (*it)->FontKey == key) {
            std::shared_ptr<GaugePictures> found = *it;
            kept.erase(it);
            kept.push_back(found);
            return found;
        }
    }
    if (kept.size() >= 4) kept.erase(kept.begin());
    kept.push_back(std::make_shared<GaugePictures>());
    kept.back()->Size = size;
    kept.back()->FontKey = key;
    return kept.back();
}

}  // namespace

void TGauge::Forget() {
    pictures_.reset();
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
    if (!pictures_ || pictures_->Size != size()) pictures_ = PicturesFor(size(), font());
    QImage& image = pictures_->Images[static_cast<size_t>(progress_)];
    if (image.isNull()) {
        image = QImage(size(), QImage::Format_RGB32);
        QPainter ip(&image);
        Draw(ip);
        ip.end();
        pictures_->Texts[static_cast<size_t>(progress_)] = image.copy(TextRect());
    }
    return image;
}

void TGauge::paintEvent(QPaintEvent*) {
    const QImage& image = Picture();
    QPainter p(this);
    p.drawImage(0, 0, image);
}

}  // namespace platform
