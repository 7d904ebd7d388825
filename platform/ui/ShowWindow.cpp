/*
 * Brings a given window to the front or centres it on its screen; a null window is ignored in both
 * cases.
 */
#include "platform/ui/ShowWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

void ShowInFront(QWidget* window) {
    if (!window) return;
    // Only the minimized bit is cleared, so a window that was also maximized comes back maximized.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void CentreOnScreen(QWidget* window) {
    if (!window) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace platform
