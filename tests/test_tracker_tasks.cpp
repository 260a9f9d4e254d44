// Errors of the pool tasks a step may leave behind (the rescue mask, the rescan): logged on the
// tracker's logger at WARNING, once per distinct text, while the steps go on; an error of a
// task the step waits for still reaches the step's caller. And the step's share of such a
// task's callable: through it, a task that ends after its step frees the images after the
// step's reads, in an order ThreadSanitizer sees.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kelvora/core/tracker.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/synthetic.h"

using namespace kelvora::core;
using namespace kelvora::testing;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kLogger = "kelvora.core.tracker.Tracker";

// A camera frame whose mirrored image shows the disc at `seen` (none: no disc).
cv::Mat frame_with_disc(std::optional<cv::Point2d> seen) {
    SceneOptions o;
    o.occluded = !seen;
    if (seen)
        o.centre = mirrored(*seen, o.size);
    return make_scene(o);
}

// Throws `what` from the named task; counts the calls.
struct FailingTask {
    std::string task;
    std::string what;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    void operator()(const char* name) const {
        if (task != name)
            return;
        ++*calls;
        throw std::runtime_error(what);
    }
};

// Returns once a task of its own has started on each of the pool's threads: every task queued
// before has then ended, with all it took let go of.
void every_earlier_task_ended(ThreadPool& pool) {
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    std::vector<std::future<void>> held;
    for (int i = 0; i < pool.size(); ++i)
        held.push_back(pool.submit([&] {
            std::unique_lock lock(m);
            ++started;
            cv.notify_all();
            cv.wait(lock, [&] { return started == pool.size(); });
        }));
    for (auto& f : held)
        f.get();
}

class TrackerTasks : public ::testing::Test {
  protected:
    // OpenCV as the program runs it: its own threading off.
    static void SetUpTestSuite() { tracker_module_startup(); }

    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    LogCapture logs;
    std::optional<Tracker> t{std::in_place, cfg, axis, meter};
    double now = 1.7e9;

    TrackResult step(const cv::Mat& frame) { return t->step(frame, now += 1.0 / 60); }

    // A step on the search path with the disc in view: the colour mask finds it, so the step
    // leaves the rescue mask behind.
    void search_step(const cv::Mat& disc) {
        t->calibrated = false;
        step(disc);
        EXPECT_TRUE(t->visible);
    }

    // The tracker's WARNING lines, after every task has ended (the tracker is gone).
    Lines warnings_at_the_end() {
        t.reset();
        Lines out;
        for (const auto& l : logs.lines())
            if (l.rfind(std::string("WARNING ") + kLogger + ": ", 0) == 0)
                out.push_back(l.substr(l.find(": ") + 2));
        return out;
    }
};

}  // namespace

TEST_F(TrackerTasks, RescueMaskLeftBehindLogsEachErrorTextOnce) {
    const cv::Mat disc = frame_with_disc(cv::Point2d(640, 360));
    FailingTask fail{"Rescue mask", "mask broke"};
    t->_task_probe = fail;
    for (int i = 0; i < 6; ++i)
        search_step(disc);
    fail.what = "mask broke {again}";
    t->_task_probe = fail;
    search_step(disc);
    search_step(disc);
    EXPECT_EQ(warnings_at_the_end(), (Lines{"Rescue mask task error: mask broke",
                                            "Rescue mask task error: mask broke {again}"}));
    EXPECT_EQ(*fail.calls, 8);
}

TEST_F(TrackerTasks, RescanLeftBehindIsLogged) {
    const cv::Mat empty = frame_with_disc(std::nullopt);
    while (t->lost_frames < cfg.RELAX_STEPS)
        step(empty);
    FailingTask fail{"Rescan", "rescan broke"};
    t->_task_probe = fail;
    // Lost 3: the rescan starts, and the window finds the disc without it.
    step(frame_with_disc(cv::Point2d(640, 360)));
    EXPECT_TRUE(t->visible);
    EXPECT_EQ(warnings_at_the_end(), (Lines{"Rescan task error: rescan broke"}));
    EXPECT_EQ(*fail.calls, 1);
}

TEST_F(TrackerTasks, ErrorOfAWaitedTaskReachesTheCallerOnly) {
    const cv::Mat empty = frame_with_disc(std::nullopt);
    while (t->lost_frames < cfg.RELAX_STEPS)
        step(empty);
    t->_task_probe = FailingTask{"Rescan", "rescan broke"};
    // Nothing in the window: the step waits for the rescan and meets its error.
    EXPECT_THROW(step(empty), std::runtime_error);
    EXPECT_TRUE(warnings_at_the_end().empty());
}

TEST_F(TrackerTasks, RemembersABoundedNumberOfErrorTexts) {
    const cv::Mat disc = frame_with_disc(cv::Point2d(640, 360));
    // A text that changes on every call: the log gets the first 64, memory stays bounded.
    auto calls = std::make_shared<std::atomic<int>>(0);
    t->_task_probe = [calls](const char* name) {
        if (std::string(name) == "Rescue mask")
            throw std::runtime_error("failure " + std::to_string(++*calls));
    };
    for (int i = 0; i < 70; ++i)
        search_step(disc);
    const Lines lines = warnings_at_the_end();
    EXPECT_EQ(lines.size(), 64u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
    for (const auto& l : lines)
        EXPECT_EQ(l.rfind("Rescue mask task error: failure ", 0), 0u) << l;
    EXPECT_EQ(*calls, 70);
}

// The step's share of each task's callable (StepCall::task_inputs). The pool lets go of a
// callable as soon as it has run, so a task left behind that ends after its step holds the last
// references to the frame and the HSV image, and frees them. OpenCV counts references where
// ThreadSanitizer does not look: only the step's release of its share orders that free after
// the step's reads (its copy of the frame for the overlay), and TSan reports the free when the
// step keeps no share. So nothing else may order them: the step runs on a thread of its own that
// this thread meets only through relaxed flags until the task has ended.
// The pool's part has its own test (ThreadPool). With neither part this case stays ordered: the
// future's shared state then keeps the callable, and the step lets go of the future after its
// reads. The free that then stays unordered, on a pool thread between the end of a task the step
// waited for and the destruction of its job, comes where no test code runs.
TEST_F(TrackerTasks, TheStepsShareOrdersAFreeByATaskLeftBehind) {
    const ScopedEnv threads("KELVORA_THREADS", "2");
    const cv::Mat disc = frame_with_disc(cv::Point2d(640, 360));
    const cv::Mat empty = frame_with_disc(std::nullopt);
    const struct {
        const char* task;
        std::function<void()> before;  // on this thread
        std::function<void()> step_leaving_it;
    } cases[] = {
        {"Rescue mask", [] {}, [&] { search_step(disc); }},
        {"Rescan",
         [&] {
             while (t->lost_frames < cfg.RELAX_STEPS)
                 step(empty);
         },
         [&] {
             step(disc);  // lost 3: the rescan starts, and the window finds the disc without it
             EXPECT_TRUE(t->visible);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        t.emplace(cfg, axis, meter);
        c.before();
        std::atomic<bool> stepped{false};
        auto go = std::make_shared<std::atomic<bool>>(false);
        auto runs = std::make_shared<std::atomic<int>>(0);
        t->_task_probe = [go, runs, task = std::string(c.task)](const char* name) {
            if (task != name)
                return;
            ++*runs;
            while (!go->load(std::memory_order_relaxed))
                std::this_thread::yield();
        };
        std::thread stepper([&] {
            c.step_leaving_it();
            stepped.store(true, std::memory_order_relaxed);
        });
        while (!stepped.load(std::memory_order_relaxed))
            std::this_thread::yield();
        go->store(true, std::memory_order_relaxed);
        every_earlier_task_ended(t->pool);
        stepper.join();
        EXPECT_EQ(*runs, 1);
        EXPECT_TRUE(warnings_at_the_end().empty());
    }
}
