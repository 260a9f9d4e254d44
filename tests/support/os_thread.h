#pragma once
// A thread as the operating system sees it. Qt's threads are detached: QThread::wait reports
// the end of the thread's body, before the C library's last clean-up of that thread.

#include <chrono>

namespace kelvora::testing {

// The calling thread's id in the operating system.
long os_thread_id();

// True once thread `id` has left this process; false if it is still there after `timeout`.
bool os_thread_gone(long id, std::chrono::milliseconds timeout);

}  // namespace kelvora::testing
