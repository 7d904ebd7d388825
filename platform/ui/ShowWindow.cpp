#include "platform/ui/ShowWindow.h"

#include <QWidget>

namespace platform {

void ShowInFront(QWidget* window) {
    if (!window) return;
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace platform
