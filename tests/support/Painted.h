#pragma once
// What a widget paints, for the tests of colours: a label's text colour as painted, and a dark
// theme's palette to paint under. For test programs with widgets only (header-only).
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include <cstdlib>

namespace testsupport {

// The colour of a label's text as painted: the pixel farthest from its background.
inline QColor TextColour(QLabel* label) {
    const QImage img = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor bg = label->palette().color(label->backgroundRole());
    QColor far = bg;
    int best = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            const int d = std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue());
            if (d > best) best = d, far = c;
        }
    return far;
}

inline bool NearColour(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

// A dark theme while it lives: light text on dark grey, a light blue for links.
class TDarkPalette {
public:
    TDarkPalette() : saved_(QApplication::palette()) {
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) dark_.setColor(role, QColor(45, 45, 45));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark_.setColor(role, QColor(230, 230, 230));
        dark_.setColor(QPalette::Link, QColor(110, 170, 255));
        QApplication::setPalette(dark_);
    }
    ~TDarkPalette() { QApplication::setPalette(saved_); }
    TDarkPalette(const TDarkPalette&) = delete;
    TDarkPalette& operator=(const TDarkPalette&) = delete;
    QColor Text() const { return dark_.color(QPalette::WindowText); }
    QColor Link() const { return dark_.color(QPalette::Link); }

private:
    QPalette saved_;
    QPalette dark_;
};

}  // namespace testsupport
