#pragma once
// A small screen at twice the scale for the window tests: each test that needs one runs
// again in a child on an offscreen screen of 1600 x 1000 pixels with QT_SCALE_FACTOR=2,
// which gives the windows 800 x 500 logical pixels, and checks there that a window stands
// within the screen's free area with every button it shows inside it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Sessions.h"
#include "TestSupport.h"

namespace testsupport {

constexpr char kSmallScreenMarker[] = "TEST_ON_A_SMALL_SCREEN";

// True in the child on the small screen.
inline bool OnSmallScreen() { return std::getenv(kSmallScreenMarker) != nullptr; }

// Runs the gtest `test` of this program again on the small screen.
inline void RunOnSmallScreen(const std::string& test) {
    TTempDir config;
    WriteFile(config / "screens.json",
              R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96}]})");
    RunAgain(test, kSmallScreenMarker,
             {"QT_QPA_PLATFORM=offscreen:configfile=" + config / "screens.json", "QT_SCALE_FACTOR=2"});
}

inline std::string Text(const QRect& r) {
    std::ostringstream out;
    out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
    return out.str();
}

// The window's frame within its screen's free area, and each button it shows within the
// window, where a click can reach it.
inline ::testing::AssertionResult FitsTheScreen(const QWidget* window) {
    if (!window || !window->isVisible()) return ::testing::AssertionFailure() << "no window shown";
    const QString name = window->objectName().isEmpty() ? window->metaObject()->className() : window->objectName();
    const QRect area = window->screen()->availableGeometry();
    if (!area.contains(window->frameGeometry()))
        return ::testing::AssertionFailure() << name.toStdString() << " at " << Text(window->frameGeometry())
                                             << " beyond the screen's free area " << Text(area);
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->window() != window || !b->isVisibleTo(window)) continue;
        const QRect at(b->mapTo(window, QPoint(0, 0)), b->size());
        if (!window->rect().contains(at))
            return ::testing::AssertionFailure() << name.toStdString() << "'s button " << b->objectName().toStdString()
                                                 << " \"" << b->text().toStdString() << "\" at " << Text(at)
                                                 << " beyond the window's " << Text(window->rect());
    }
    return ::testing::AssertionSuccess();
}

// Runs `open` (which may show a modal dialog and wait in it) and checks the modal dialog it
// shows while it is up, then closes it; a failure when none comes.
inline ::testing::AssertionResult ModalFitsTheScreen(const std::function<void()>& open) {
    auto result = std::make_shared<::testing::AssertionResult>(::testing::AssertionFailure() << "no dialog came");
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [result, &look] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        look.stop();
        *result = FitsTheScreen(box);
        box->close();
    });
    look.start();
    open();
    (void)QTest::qWaitFor([&] { return !look.isActive(); }, XWaitMs);
    return *result;
}

}  // namespace testsupport
