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

ThreadEnd::ThreadEnd(QThread& thread) : _thread(thread) {
    QObject::connect(
        &thread, &QThread::finished, &thread,
        [this] {
            std::unique_lock lock(_mutex);
            _quit_returned.wait(lock, [this] { return _quit; });
            _ended = true;
        },
        Qt::DirectConnection);
}

void ThreadEnd::quit() {
    _thread.quit();
    std::lock_guard lock(_mutex);
    _quit = true;
    _quit_returned.notify_all();
}

bool ThreadEnd::seen() const {
    std::lock_guard lock(_mutex);
    return _ended;
}

}  // namespace kelvora::testing
