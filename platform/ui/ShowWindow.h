#pragma once
// Placing and showing the programs' windows.
//
// Threads: the window's thread only (windows).
class QWidget;

namespace platform {

// Shows a modeless window as its command does: visible, restored when it was minimized,
// within its screen's free area, raised above the others and made the active window. A
// window already open only comes to the front (still restored: a minimized window would
// otherwise stay an icon).
void ShowInFront(QWidget* window);

// Moves a window so that its frame stands in the middle of its screen's free area (the
// primary screen when it has none yet), within that area.
void CentreOnScreen(QWidget* window);

// Keeps a window within its screen's free area (a large desktop scale leaves little): no
// larger than the area less the window's frame, where its minimum size allows, and its frame
// moved inside the area, its title bar first where the window is larger still. A maximized
// or full-screen window is the window system's to place.
void FitOnScreen(QWidget* window);

}  // namespace platform
