#include "kelvora/core/thread_pool.h"

#include <stdexcept>
#include <string>

namespace kelvora::core {

int ThreadPool::checked_size(int size) {
    if (size < 1)
        throw std::invalid_argument("thread pool size must be at least 1, got " +
                                    std::to_string(size));
    return size;
}

ThreadPool::ThreadPool(int size) {
    checked_size(size);
    _threads.reserve(static_cast<std::size_t>(size));
    try {
        for (int i = 0; i < size; ++i)
            _threads.emplace_back([this] { _run(); });
    } catch (...) {
        // The destructor will not run for a half-built pool: stop what already started.
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        for (auto& t : _threads)
            t.join();
        throw;
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (auto& t : _threads)
        t.join();
}

void ThreadPool::_push(std::function<void()> job) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(job));
    }
    _wake.notify_one();
}

void ThreadPool::_run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty())
                return;  // stopping, and nothing left to finish
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        // A packaged task keeps its own error for the future; nothing else can throw here.
        job();
    }
}

}  // namespace kelvora::core
