// The gauge: range, ignored values, its text, and painting at once.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QTest>

#include "platform/Gauge.h"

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
    platform::TGauge gauge;
    gauge.resize(285, 21);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    PaintCounter counter;
    gauge.installEventFilter(&counter);

    gauge.SetProgress(50);  // no event loop in between: the paint must come synchronously
    EXPECT_EQ(counter.paints, 1);
    gauge.SetProgress(50);
    gauge.SetProgress(200);
    EXPECT_EQ(counter.paints, 1);

    // Half the bar is black, the right end white.
    const QImage img = gauge.grab().toImage();
    EXPECT_EQ(QColor(img.pixel(20, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(270, 10)), QColor(Qt::white));
}
