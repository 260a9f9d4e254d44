#include "kelvora/core/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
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

void ThreadPool::_push(std::function<void()> fn) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back({std::move(fn), false});
    }
    _wake.notify_one();
}

void ThreadPool::_task_finished() {
    // Under the lock, so that a waiter between its test and its wait cannot miss it.
    std::lock_guard lock(_mutex);
    if (_waiting > 0)
        _changed.notify_all();
}

std::function<void()> ThreadPool::_take_chunk_job(const std::function<bool()>& done) {
    std::unique_lock lock(_mutex);
    auto chunk = _queue.end();
    ++_waiting;
    _changed.wait(lock, [&] {
        chunk = std::find_if(_queue.begin(), _queue.end(), [](const Job& j) { return j.chunk; });
        return chunk != _queue.end() || done();
    });
    --_waiting;
    if (chunk == _queue.end())
        return {};
    std::function<void()> fn = std::move(chunk->fn);
    _queue.erase(chunk);
    return fn;
}

void ThreadPool::for_each_chunk(int n, int min_chunk, const std::function<void(int, int)>& fn) {
    // More chunks than threads: a thread that is descheduled in the middle of a chunk holds
    // back only a small part of the work.
    const int chunks = std::clamp(n / std::max(1, min_chunk), 1, 4 * (size() + 1));
    const int helpers = std::min(chunks - 1, size());
    if (chunks == 1) {
        if (n > 0)
            fn(0, n);
        return;
    }
    // Helpers may start after this call has returned: they then find no chunk left and never
    // touch `fn`, so only the counters live in the shared state.
    struct Work {
        const std::function<void(int, int)>* fn;
        int n;
        int chunks;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        int done = 0;
        std::exception_ptr error;
    };
    auto work = std::make_shared<Work>();
    work->fn = &fn;
    work->n = n;
    work->chunks = chunks;
    auto help = [work] {
        for (int i; (i = work->next.fetch_add(1)) < work->chunks;) {
            const auto begin = static_cast<int>(static_cast<long long>(work->n) * i / work->chunks);
            const auto end =
                static_cast<int>(static_cast<long long>(work->n) * (i + 1) / work->chunks);
            std::exception_ptr error;
            try {
                (*work->fn)(begin, end);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(work->mutex);
            if (error && !work->error)
                work->error = error;
            if (++work->done == work->chunks)
                work->finished.notify_all();
        }
    };
    {
        std::lock_guard lock(_mutex);
        for (int i = 0; i < helpers; ++i)
            _queue.push_back({help, true});
        if (_waiting > 0)
            _changed.notify_all();
    }
    for (int i = 0; i < helpers; ++i)
        _wake.notify_one();
    help();
    std::unique_lock lock(work->mutex);
    work->finished.wait(lock, [&] { return work->done == work->chunks; });
    if (work->error)
        std::rethrow_exception(work->error);
}

void ThreadPool::_run() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty())
                return;  // stopping, and nothing left to finish
            fn = std::move(_queue.front().fn);
            _queue.pop_front();
        }
        // Packaged tasks keep their own errors for the future; chunk helpers keep theirs for
        // the caller of for_each_chunk. Nothing else can throw here.
        fn();
    }
}

}  // namespace kelvora::core
