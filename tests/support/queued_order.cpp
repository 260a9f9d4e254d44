#include "support/queued_order.h"

#include <thread>

namespace kelvora::testing {

QueuedOrder::QueuedOrder(QObject& receiver) {
    receiver.installEventFilter(this);
}

// Every event of the receiver is such a call; even its type is read only once it is ordered.
bool QueuedOrder::eventFilter(QObject*, QEvent*) {
    ++_delivered;
    while (_posted.load(std::memory_order_acquire) < _delivered)
        std::this_thread::yield();
    return false;
}

ThreadEnd::ThreadEnd(QThread& thread) {
    QObject::connect(
        &thread, &QThread::finished, &thread,
        [this] {
            std::lock_guard lock(_mutex);
            _ended = true;
        },
        Qt::DirectConnection);
}

bool ThreadEnd::seen() const {
    std::lock_guard lock(_mutex);
    return _ended;
}

}  // namespace kelvora::testing
