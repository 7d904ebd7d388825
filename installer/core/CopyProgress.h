#pragma once
// What the copy component needs of its progress window: labels, gauge, the cancel request
// and the event pump. The real window (TCCopyBox) is the default; tests put a scripted one
// in its place.
//
// The component sets the labels for every file and the gauge after every block; the window
// shows those values at the screen's pace (at most about 60 pictures a second), and shows
// the last ones at once when asked to (before every question, and before it goes).
#include <functional>
#include <memory>
#include <string>

namespace Brevanor {

class TCopyProgress {
public:
    virtual ~TCopyProgress() = default;
    // Shows the window, not modal, and returns once it is on the screen and painted.
    virtual void Show() = 0;
    virtual void SetSourceText(const std::string& text) = 0;
    virtual void SetTargetText(const std::string& text) = 0;
    // 0..100; values outside the range or equal to the current one are ignored.
    virtual void SetGauge(int value) = 0;
    virtual bool CancelPressed() const = 0;
    virtual void SetCancelPressed(bool pressed) = 0;
    // Lets the window system deliver the pending messages.
    virtual void ProcessMessages() = 0;
    // Paints the last labels and gauge value set, at once.
    virtual void PaintNow() = 0;
};

// Makes the progress window of one run (the real window is made by the installer's window).
using TCopyProgressFactory = std::function<std::unique_ptr<TCopyProgress>()>;

}  // namespace Brevanor
