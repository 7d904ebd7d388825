#include "platform/ui/ShowWindow.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

QScreen* ScreenOf(const QWidget* window) {
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// The window's size bounded by the area less its frame (not below its minimum size); the
// frame's rectangle at `topLeft` for that size.
QRect FittedFrame(QWidget* window, const QRect& area, const QPoint& topLeft) {
    const QSize extra = window->frameGeometry().size() - window->size();
    const QSize most = (area.size() - extra).expandedTo(window->minimumSize());
    const QSize size = window->size().boundedTo(most);
    if (size != window->size()) window->resize(size);
    return QRect(topLeft, size + extra);
}

// `frame` moved into `area` as far as it fits, its top left kept inside where it is larger:
// the title bar stays within reach.
QRect MovedInto(const QRect& frame, const QRect& area) {
    QRect r = frame;
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width())));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height())));
    return r;
}

}  // namespace

void ShowInFront(QWidget* window) {
    if (!window) return;
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    const bool first = !window->isVisible();
    // Its size before it is shown; its place after, so that a dialog first shown still
    // stands over its owner.
    if (first && ScreenOf(window))
        FittedFrame(window, ScreenOf(window)->availableGeometry(), window->frameGeometry().topLeft());
    window->show();
    // The frame's size is known only once the window is shown.
    if (first) FitOnScreen(window);
    window->raise();
    window->activateWindow();
}

void CentreOnScreen(QWidget* window) {
    if (!window) return;
    QScreen* screen = ScreenOf(window);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame = FittedFrame(window, area, window->frameGeometry().topLeft());
    frame.moveCenter(area.center());
    window->move(MovedInto(frame, area).topLeft());
}

void FitOnScreen(QWidget* window) {
    if (!window || window->isMaximized() || window->isFullScreen()) return;
    QScreen* screen = ScreenOf(window);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = FittedFrame(window, area, window->frameGeometry().topLeft());
    const QPoint at = MovedInto(frame, area).topLeft();
    if (at != frame.topLeft()) window->move(at);
}

}  // namespace platform
