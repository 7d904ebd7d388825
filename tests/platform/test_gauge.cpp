// The gauge: range, ignored values, its text, and painting at once.
#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QTest>

#include "platform/ui/Gauge.h"

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(Gauge, IgnoresEqualAndOutOfRangeValues) {
    platform::TGauge gauge;
    struct Step { int set; int expected; };
    const Step steps[] = {{50, 50}, {-1, 50}, {101, 50}, {50, 50}, {0, 0}, {100, 100}, {7, 7}};
    for (const Step& s : steps) {
        gauge.SetProgress(s.set);
        EXPECT_EQ(gauge.Progress(), s.expected) << "after " << s.set;
    }
    EXPECT_EQ(gauge.Text(), QString("7%"));
}

TEST(Gauge, RepaintsAtOnceOnlyWhenTheValueChanges) {
    // Inside a window and away from its corner, as in the progress window.
    QWidget window;
    window.resize(333, 120);
    platform::TGauge gauge(&window);
    gauge.setGeometry(24, 56, 285, 21);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // What the window shows of the gauge, against what the gauge paints for its value.
    auto shown = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(window.winId(), 24, 56, 285, 21).toImage();
    };
    auto painted = [&] { return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32); };

    // No event loop in between: each change must be on the screen at once, bar and text.
    for (int value : {50, 51, 100, 3, 0, 49}) {
        gauge.SetProgress(value);
        const QImage now = shown().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(now, painted()) << "at " << value;
    }
    gauge.SetProgress(50);
    const QImage half = shown();
    EXPECT_EQ(QColor(half.pixel(20, 10)), QColor(Qt::black));  // half the bar is black,
    EXPECT_EQ(QColor(half.pixel(270, 10)), QColor(Qt::white));  // the right end white

    PaintCounter counter;
    gauge.installEventFilter(&counter);
    gauge.SetProgress(50);
    gauge.SetProgress(200);
    gauge.SetProgress(-1);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(shown(), half);

    // A hidden gauge keeps the value and shows it once it is shown again.
    gauge.hide();
    gauge.SetProgress(80);
    gauge.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown().convertToFormat(QImage::Format_RGB32), painted());
    EXPECT_EQ(gauge.Text(), QString("80%"));
}
