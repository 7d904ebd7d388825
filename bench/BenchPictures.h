#pragma once
// The synthetic photograph the picture benchmarks decode: a gradient, soft shapes over it and
// grain, so that its JPEG is as large as a camera's of its size.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

namespace bench {

struct TPhotoLook {
    QColor First, Middle, Last;  // the gradient, corner to corner
    int Shapes = 300;            // soft ellipses over it
    int Grain = 20;              // the noise's span, in levels of each colour
    quint32 Seed = 7;
};

inline QImage Photo(int w, int h, const TPhotoLook& look) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, look.First);
    g.setColorAt(0.5, look.Middle);
    g.setColorAt(1, look.Last);
    p.fillRect(img.rect(), g);
    QRandomGenerator rng(look.Seed);
    for (int i = 0; i < look.Shapes; ++i) {
        p.setBrush(QColor::fromHsv(rng.bounded(360), 120, 200, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(rng.bounded(w), rng.bounded(h), rng.bounded(w / 4) + 20, rng.bounded(h / 4) + 20);
    }
    p.end();
    const int half = look.Grain / 2;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = static_cast<int>(rng.bounded(static_cast<quint32>(look.Grain))) - half;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return img;
}

}  // namespace bench
