#pragma once
// Waits of the window tests for what the window system answers, with the event loop running:
// each ends as soon as its condition holds, gives up only after XWaitMs, and a failure names
// what was waited for and what was seen at the end. Under X (the xcb platform) a window's
// activation is what the window manager says (_NET_ACTIVE_WINDOW), asked of the X server by
// a connection of the test's own; elsewhere what the toolkit says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>

#include "Sessions.h"

namespace testsupport {

// True when the windows are on an X server.
inline bool UnderX() { return QGuiApplication::platformName() == "xcb"; }

// Waits until `holds`; a failure names `what` and what `seen` says then.
inline ::testing::AssertionResult WaitUntil(const std::function<bool()>& holds, const std::string& what,
                                            const std::function<std::string()>& seen) {
    QElapsedTimer waited;
    waited.start();
    if (QTest::qWaitFor(holds, XWaitMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << waited.elapsed() / 1000.0 << " s for " << what << "; saw "
                                         << seen();
}

// A widget for a failure's message: its object name (or class) and title.
inline std::string Named(const QWidget* w) {
    if (!w) return "none";
    const QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    return (name + " \"" + w->windowTitle() + "\"").toStdString();
}

// What the window manager and the toolkit each take for the active window.
inline std::string ActiveWindows(const TXDisplay& x) {
    std::string out = "the toolkit's active window " + Named(QApplication::activeWindow());
    if (UnderX()) out += ", _NET_ACTIVE_WINDOW " + x.Describe(x.ActiveWindow());
    return out;
}

// Until the window manager names `window` (a top-level widget) as the active window and the
// toolkit has taken it so too.
inline ::testing::AssertionResult WaitActive(QWidget* window, const TXDisplay& x) {
    return WaitUntil(
        [&] {
            return QApplication::activeWindow() == window &&
                   (!UnderX() || x.ActiveWindow() == uint32_t(window->winId()));
        },
        Named(window) + " to be the active window", [&] { return ActiveWindows(x); });
}

// Makes a shown top-level widget the active window as a user's click would: once it is
// mapped and the manager shows it (asking before then asks for nothing), then asked again a
// second after each ask until the manager and the toolkit both name it.
inline ::testing::AssertionResult ActivateWindow(QWidget* window) {
    if (!UnderX()) {
        window->activateWindow();
        return WaitUntil([&] { return QApplication::activeWindow() == window; }, Named(window) + " to be the active window",
                         [] { return "the active window " + Named(QApplication::activeWindow()); });
    }
    const TXDisplay x;
    if (!x.Connected()) return ::testing::AssertionFailure() << "no connection to the X server";
    const auto id = uint32_t(window->winId());
    const auto mapped = WaitUntil(
        [&] { return window->windowHandle()->isExposed() && x.Viewable(id); },
        Named(window) + " to be mapped and exposed", [&] {
            return std::string("visible ") + (window->isVisible() ? "yes" : "no") + ", exposed " +
                   (window->windowHandle()->isExposed() ? "yes" : "no") + ", viewable on the server " +
                   (x.Viewable(id) ? "yes" : "no");
        });
    if (!mapped) return mapped;
    QElapsedTimer asked;
    window->activateWindow();
    asked.start();
    return WaitUntil(
        [&] {
            if (QApplication::activeWindow() == window && x.ActiveWindow() == id) return true;
            if (asked.elapsed() >= 1000) {
                window->activateWindow();
                asked.restart();
            }
            return false;
        },
        Named(window) + " to be the active window", [&] { return ActiveWindows(x); });
}

}  // namespace testsupport
