#pragma once
// A horizontal gauge: a black bar filling from the left on white, a single border, and the
// value as centred text ("42%"). The range is 0 to 100.
#include <QStaticText>
#include <QWidget>

#include <array>

namespace platform {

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
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
    std::array<QStaticText, 101> texts_;
};

}  // namespace platform
