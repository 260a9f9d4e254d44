#pragma once
// Qt hands a queued call over under its own futex-based mutex, which ThreadSanitizer cannot
// see, so what Qt allocated and copied for the call on the sending thread would look unordered
// against its use and its deletion on the receiving thread. The sending thread counts each call
// right after Qt has posted it (a direct slot connected after the queued one); before the
// receiver takes its n-th call, the filter waits until that count has reached n. TSan sees
// that order.

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kelvora::testing {

class QueuedOrder : public QObject {
  public:
    // `receiver` must take nothing but the calls counted here.
    explicit QueuedOrder(QObject& receiver);

    // Counts the calls of `signal` that are queued to the receiver: connect it after them.
    template <class Sender, class Signal>
    void count(Sender* sender, Signal signal) {
        QObject::connect(
            sender, signal, sender, [this] { _posted.fetch_add(1, std::memory_order_release); },
            Qt::DirectConnection);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::atomic<int> _posted{0};
    int _delivered = 0;
};

// Set on `thread` as it ends. QThread::wait orders the thread's end only through Qt's own
// primitives; this receiver of the thread's finished signal, run on that thread, is an order
// TSan sees. Make it after every other receiver of that signal.
//
// Quit the thread through `quit` only. Qt wakes the thread's event loop by writing GLib's
// wake-up descriptor, which the thread closes as it ends; ordered only by Qt's mutex, TSan would
// take the two for a race. So the thread's end waits here until `quit` has returned.
class ThreadEnd {
  public:
    explicit ThreadEnd(QThread& thread);
    // QThread::quit, from any thread other than `thread`.
    void quit();
    bool seen() const;

  private:
    QThread& _thread;
    mutable std::mutex _mutex;
    std::condition_variable _quit_returned;
    bool _quit = false;
    bool _ended = false;
};

}  // namespace kelvora::testing
