#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kelvora/core/thread_pool.h"

using kelvora::core::ThreadPool;

namespace {

// Tasks that block until released, counting how many run at once.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    int started = 0;
    int peak = 0;
    bool open = false;

    void enter() {
        std::unique_lock lock(m);
        ++started;
        peak = std::max(peak, ++running);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --running;
    }
    void wait_started(int n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(ThreadPool, RefusesSizesBelowOne) {
    for (int size : {0, -2}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(ThreadPool{size}, std::invalid_argument);
        EXPECT_THROW(ThreadPool::checked_size(size), std::invalid_argument);
    }
    EXPECT_EQ(ThreadPool::checked_size(1), 1);
    EXPECT_EQ(ThreadPool(3).size(), 3);
}

TEST(ThreadPool, RunsAtMostSizeTasksAtOnce) {
    ThreadPool pool(2);
    Gate gate;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 5; ++i)
        done.push_back(pool.submit([&] { gate.enter(); }));
    gate.wait_started(2);
    {
        std::lock_guard lock(gate.m);
        EXPECT_EQ(gate.started, 2);  // both threads are held: nothing else could start
    }
    gate.release();
    for (auto& f : done)
        f.get();
    EXPECT_EQ(gate.peak, 2);
    EXPECT_EQ(gate.started, 5);
}

TEST(ThreadPool, SingleThreadRunsTasksInSubmissionOrder) {
    ThreadPool pool(1);
    std::vector<int> order;  // only the pool's one thread writes it
    std::vector<std::future<void>> done;
    for (int i = 0; i < 20; ++i)
        done.push_back(pool.submit([&order, i] { order.push_back(i); }));
    for (auto& f : done)
        f.get();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(ThreadPool, ResultsAndErrorsReachTheFuture) {
    ThreadPool pool(2);
    auto value = pool.submit([] { return 42; });
    auto error = pool.submit([]() -> int { throw std::runtime_error("bad mask"); });
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(error.get(), std::runtime_error);
}

TEST(ThreadPool, DroppedFutureDoesNotWaitAndTheTaskStillRuns) {
    std::atomic<int> finished{0};
    Gate gate;
    {
        ThreadPool pool(1);
        {
            // Dropping this future must not block: the task cannot finish before release().
            auto dropped = pool.submit([&] {
                gate.enter();
                ++finished;
            });
        }
        auto failing = pool.submit([]() -> int { throw std::runtime_error("dropped"); });
        failing = {};  // an error nobody waits for is discarded with its result
        gate.wait_started(1);
        gate.release();
    }  // the destructor lets queued tasks finish and joins
    EXPECT_EQ(finished.load(), 1);
}

// A thread that sees the result may free what it shared with the task (the tracker's images)
// with no further hand-off: the task let go of it before the result was ready, error or not.
TEST(ThreadPool, ATaskLetsGoOfWhatItTookBeforeItsResultIsReady) {
    // Made with the task's callable, destroyed with it: whether its result was still pending.
    struct Witness {
        const std::shared_future<int>* result;
        std::optional<bool>* pending;
        ~Witness() {
            *pending = result->wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
        }
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "error" : "value");
        ThreadPool pool(1);
        Gate gate;  // the task ends only once `result` is set
        std::shared_future<int> result;
        std::optional<bool> pending_at_release;
        auto witness = std::make_shared<Witness>(&result, &pending_at_release);
        result = pool.submit([&gate, fails, w = std::move(witness)] {
                         gate.enter();
                         if (fails)
                             throw std::runtime_error("task");
                         return 7;
                     })
                     .share();
        gate.release();
        result.wait();
        EXPECT_EQ(pending_at_release, true);
        if (fails)
            EXPECT_THROW(result.get(), std::runtime_error);
        else
            EXPECT_EQ(result.get(), 7);
    }
}

TEST(ThreadPool, DestructionFinishesQueuedTasks) {
    std::atomic<int> count{0};
    {
        ThreadPool pool(1);
        for (int i = 0; i < 50; ++i)
            (void)pool.submit([&] { ++count; });
    }
    EXPECT_EQ(count.load(), 50);
}

TEST(ThreadPool, ForEachChunkCoversEveryItemOnce) {
    for (int size : {1, 2, 4}) {
        ThreadPool pool(size);
        for (int n : {0, 1, 15, 16, 100, 721}) {
            SCOPED_TRACE(std::to_string(size) + " threads, n " + std::to_string(n));
            std::vector<std::atomic<int>> hits(static_cast<std::size_t>(n));
            std::atomic<int> calls{0};
            pool.for_each_chunk(n, 16, [&](int b, int e) {
                ++calls;
                EXPECT_GE(e - b, std::min(n, 16));  // never below the minimum chunk
                for (int i = b; i < e; ++i)
                    ++hits[static_cast<std::size_t>(i)];
            });
            for (const auto& h : hits)
                EXPECT_EQ(h.load(), 1);
            EXPECT_LE(calls.load(), std::max(1, n / 16));
        }
    }
}

TEST(ThreadPool, ForEachChunkRethrowsAfterEveryChunkIsDone) {
    ThreadPool pool(3);
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    const auto strip = [&](int b, int) {
        ++started;
        if (b == 0)
            throw std::runtime_error("strip");
        ++finished;
    };
    EXPECT_THROW(pool.for_each_chunk(400, 16, strip), std::runtime_error);
    EXPECT_GT(started.load(), 1);
    EXPECT_EQ(finished.load(), started.load() - 1);  // all others ran to their end first
}

TEST(ThreadPool, ForEachChunkFromATaskWhileEveryThreadIsBusy) {
    // The only thread runs the calling task: its chunks cannot wait for helpers.
    ThreadPool pool(1);
    auto f = pool.submit([&pool] {
        int sum = 0;
        pool.for_each_chunk(64, 16, [&sum](int b, int e) { sum += e - b; });
        return sum;
    });
    EXPECT_EQ(f.get(), 64);
}

TEST(ThreadPool, AThreadWaitingForATaskRunsItsChunks) {
    // One pool thread runs the task; its second chunk can only run on the waiting thread,
    // because the first one holds the pool thread until another thread has taken a chunk.
    ThreadPool pool(1);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::thread::id> ran_on;
    const auto main_id = std::this_thread::get_id();
    auto f = pool.submit([&] {
        pool.for_each_chunk(32, 16, [&](int, int) {
            std::unique_lock lock(m);
            ran_on.push_back(std::this_thread::get_id());
            cv.notify_all();
            // A hang guard only: without help from the waiting thread this never ends.
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return ran_on.size() == 2; });
        });
        return 7;
    });
    EXPECT_EQ(pool.get(f), 7);
    ASSERT_EQ(ran_on.size(), 2u);
    EXPECT_NE(ran_on[0], ran_on[1]);
    EXPECT_TRUE(ran_on[0] == main_id || ran_on[1] == main_id);
}

TEST(ThreadPool, GetReturnsResultsAndErrorsOfTasks) {
    ThreadPool pool(2);
    auto value = pool.submit([] { return 5; });
    auto error = pool.submit([]() -> int { throw std::runtime_error("task"); });
    EXPECT_EQ(pool.get(value), 5);
    EXPECT_THROW(pool.get(error), std::runtime_error);
}
