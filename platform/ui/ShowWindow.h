#pragma once
// Showing a modeless window as its command does: visible, restored when it was minimized,
// raised above the others and made the active window. A window already open only comes to
// the front (still restored: a minimized window would otherwise stay an icon).
class QWidget;

namespace platform {

void ShowInFront(QWidget* window);

}  // namespace platform
