#include "platform/core/JobWake.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/Error.h"

namespace platform {

TJobWake::TJobWake(QObject* parent) : QObject(parent) {
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) RaiseIoError(errno);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // The count is read back to zero, so the loop stops seeing the eventfd readable.
        uint64_t count = 0;
        while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        emit Woken();
    });
}

TJobWake::~TJobWake() {
    // The event loop stops watching the eventfd before it is closed.
    delete notifier_;
    close(fd_);
}

std::function<void()> TJobWake::Waker() const {
    return [fd = fd_] {
        const uint64_t one = 1;
        while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    };
}

}  // namespace platform
