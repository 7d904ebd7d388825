#pragma once
// A call handed from a worker thread to the thread of a QObject (the window's): queued, and
// dropped with the receiver.
//
// The hand-over is Qt's event queue. It is also made under a lock of the platform's, so that
// ThreadSanitizer sees it: Qt's own lock is a futex of Qt's that it cannot see. The worker
// holds the lock while it makes and posts the call; the receiver's thread takes it before it
// makes the call, and before it frees a call it never made (the receiver gone).
//
// Threads: PostToWindowThread is called from a worker thread.
#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace platform {

namespace detail {

inline std::recursive_mutex& PostHandOver() {
    static std::recursive_mutex mu;
    return mu;
}

// The call on its way. Its destructor runs before its members are freed.
template <class F>
struct PostedCall {
    F call;
    ~PostedCall() { const std::lock_guard<std::recursive_mutex> freeing(PostHandOver()); }
};

}  // namespace detail

template <class F>
void PostToWindowThread(QObject* receiver, F call) {
    // Recursive: the posting frees a copy of its own while it holds the lock.
    const std::lock_guard<std::recursive_mutex> posting(detail::PostHandOver());
    QMetaObject::invokeMethod(
        receiver,
        [posted = detail::PostedCall<F>{std::move(call)}]() {
            { const std::lock_guard<std::recursive_mutex> taking(detail::PostHandOver()); }
            posted.call();
        },
        Qt::QueuedConnection);
}

}  // namespace platform
