#pragma once
// Placing and showing the programs' windows.
//
// Threads: the window's thread only (windows).
class QWidget;

namespace platform {

// Shows a modeless window as its command does: visible, restored when it was minimized,
// raised above the others and made the active window. A window already open only comes to
// the front (still restored: a minimized window would otherwise stay an icon).
void ShowInFront(QWidget* window);

// Moves a window so that its frame stands in the middle of its screen's free area (the
// primary screen when it has none yet).
void CentreOnScreen(QWidget* window);

}  // namespace platform
