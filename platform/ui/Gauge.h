#pragma once
// A horizontal gauge: a black bar filling from the left on white, a single border, and the
// value as centred text ("42%"). The range is 0 to 100.
//
// Threads: the window's thread only (a widget).
#include <QImage>
#include <QWidget>

#include <memory>

class QPainter;

namespace platform {

struct GaugePictures;

class TGauge : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    int Progress() const { return progress_; }
    // A value equal to the current one or outside 0..100 is ignored; any other value is
    // stored and the gauge repaints at once, without waiting for the event loop.
    void SetProgress(int value);
    // The text the gauge shows: the value followed by "%".
    QString Text() const;

    QSize sizeHint() const override { return {285, 21}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int BarWidth(int value) const;  // pixels of the bar at a value, inside the border
    QRect TextRect();               // where the text can be, whatever the value
    void Draw(QPainter& p) const;   // the whole gauge at its current value
    void Forget();                  // drops what depends on size and font
    const QImage& Picture();        // the whole gauge at its current value
    // Shows the changed strip of the bar and the text at once; false: not done.
    bool PaintNow(const QRect& strip, const QRect& text);

    int progress_ = 0;
    // The gauge's picture per value, drawn once: during a copy it is set after every
    // block and repaints whenever the whole-number value changes.
    std::shared_ptr<GaugePictures> pictures_;
    QRect textRect_;
};

}  // namespace platform
