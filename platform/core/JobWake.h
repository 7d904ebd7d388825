#pragma once
// Tells a window's thread, from any thread, that something waits for it: an eventfd that the
// window's event loop watches (QSocketNotifier). It carries nothing; what waits is taken
// under its own lock by the slot connected to Woken (a background job's inbox, the walk's
// end). Several wakes before the window's thread looks are one Woken.
//
// Why an eventfd rather than a queued signal: Qt guards its event queue with locks that
// ThreadSanitizer does not see, and a queued call is ordered after the worker's writes, for
// ThreadSanitizer as for the machine, by the eventfd write with which Qt wakes its loop; here
// that write is our own, and what it hands over is under a lock both threads take anyway.
//
// Threads: made, connected and destroyed on the window's thread; the function Waker returns
// may be called on any thread while the TJobWake lives (the jobs' component never calls its
// wake once its owner has begun to end, so an owner that ends its jobs first is safe).
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace platform {

class TJobWake : public QObject {
    Q_OBJECT
public:
    explicit TJobWake(QObject* parent = nullptr);
    ~TJobWake() override;

    // Wakes the window's thread; safe on any thread, never blocks.
    std::function<void()> Waker() const;

signals:
    // On the window's thread, once for one or more wakes.
    void Woken();

private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
