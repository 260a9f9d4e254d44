#include "kelvora/core/capture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "kelvora/core/log.h"
#include "support/fake_video_device.h"
#include "support/log_capture.h"
#include "support/os_thread.h"

namespace {

using kelvora::core::AsyncCapture;
using kelvora::testing::FakeCameras;
using kelvora::testing::FakeStep;
using kelvora::testing::LogCapture;
using kelvora::testing::solid_frame;
using Journal = std::vector<std::string>;

const std::string kLog = " kelvora.core.capture: AsyncCapture: ";
const Journal kProps = {"set width 1280", "set height 720", "set fps 60", "set buffersize 1",
                        "set fourcc MJPG"};

Journal operator+(Journal a, const Journal& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A one-shot signal between the test and the capture thread.
class Latch {
  public:
    // Notified under the lock: the waiter may destroy the latch as soon as it sees it open.
    void open() {
        std::lock_guard lock(_m);
        _open = true;
        _cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(_m);
        _cv.wait(lock, [this] { return _open; });
    }

  private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _open = false;
};

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class CaptureTest : public ::testing::Test {
  protected:
    std::shared_ptr<AsyncCapture> make(int index = 0, std::optional<int> backend = std::nullopt,
                                       cv::Size size = {1280, 720}, int fps = 60) {
        cap = std::make_shared<AsyncCapture>(index, size, fps, backend, nullptr, cams.factory(),
                                             cams.clock());
        return cap;
    }
    // A camera on index 0 that opens with the first back-end tried.
    std::shared_ptr<AsyncCapture> make_open() {
        cams.on_open(0, cv::CAP_MSMF, FakeCameras::Open::opens);
        return make();
    }
    // Starts the capture and waits for its thread; the script must end it. QThread::wait orders
    // the thread's end before what follows only through Qt's own primitives, which
    // ThreadSanitizer cannot see; the latch opened as the thread finishes is an order it sees,
    // so the test may then read what its steps wrote on the capture thread. The latch's slot
    // is connected only here: the capture deletes it, and only a test that waits for the latch
    // orders that deletion after the capture thread's last read of it.
    void run_to_end() {
        QObject::connect(
            cap.get(), &QThread::finished, cap.get(), [this] { ended.open(); },
            Qt::DirectConnection);
        cap->start();
        ASSERT_TRUE(cap->wait(QDeadlineTimer(60000))) << "capture thread did not end";
        ended.wait();
    }
    void stop_when_exhausted() {
        cams.when_exhausted([this] { cap->stop(); });
    }
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const auto& line : logs.lines()) {
            if (line.find("kelvora.core.capture:") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    void TearDown() override {
        if (cap) {
            cap->stop();
            cap->wait();
        }
    }

    LogCapture logs;
    FakeCameras cams;
    Latch ended;  // opened on the capture thread as it finishes
    std::shared_ptr<AsyncCapture> cap;
};

// ---------------------------------------------------------------------------
// opening

struct BackendCase {
    std::optional<int> requested;
    Journal opens;
};
void PrintTo(const BackendCase& c, std::ostream* os) {
    *os << (c.requested ? std::to_string(*c.requested) : std::string("none"));
}

class CaptureBackendOrder : public CaptureTest,
                            public ::testing::WithParamInterface<BackendCase> {};

TEST_P(CaptureBackendOrder, EachBackendOnceThenTheErrorLine) {
    make(7, GetParam().requested);
    run_to_end();

    Journal expected;
    for (const auto& open : GetParam().opens)
        expected = expected + Journal{open, "release", "sleep 20"};
    EXPECT_EQ(cams.journal(), expected);
    EXPECT_EQ(records(), (Journal{"ERROR" + kLog + "Failed to open camera index 7",
                                  "DEBUG" + kLog + "Thread loop finished."}));
    EXPECT_TRUE(cap->wait_stopped(0));
    EXPECT_FALSE(cap->read().has_value());
    EXPECT_EQ(cams.open_devices(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CaptureBackendOrder,
    ::testing::Values(BackendCase{cv::CAP_MSMF, {"open 7 MSMF", "open 7 DSHOW", "open 7 ANY"}},
                      BackendCase{std::nullopt, {"open 7 MSMF", "open 7 DSHOW", "open 7 ANY"}},
                      BackendCase{cv::CAP_DSHOW, {"open 7 DSHOW", "open 7 MSMF", "open 7 ANY"}},
                      BackendCase{0, {"open 7 ANY", "open 7 MSMF", "open 7 DSHOW"}}),
    [](const auto& info) {
        const auto b = info.param.requested;
        return !b ? std::string("none") : *b == cv::CAP_MSMF ? "MSMF" : *b == 0 ? "ANY" : "DSHOW";
    });

TEST_F(CaptureTest, AConstructionThatThrowsIsSkippedWithoutReleaseOrPause) {
    cams.on_open(3, cv::CAP_MSMF, FakeCameras::Open::raises);
    cams.on_open(3, 0, FakeCameras::Open::opens);
    make(3, cv::CAP_MSMF);
    stop_when_exhausted();
    run_to_end();

    EXPECT_EQ(cams.journal(),
              (Journal{"open 3 MSMF", "open 3 DSHOW", "release", "sleep 20", "open 3 ANY"} +
               kProps + Journal{"grab", "sleep 30", "release"}));
    EXPECT_EQ(
        records(),
        (Journal{"DEBUG" + kLog + "Thread started.", "DEBUG" + kLog + "stop() called.",
                 "INFO" + kLog + "Camera released.", "DEBUG" + kLog + "Thread loop finished."}));
}

TEST_F(CaptureTest, RequestsTheConfiguredSizeAndRate) {
    cams.on_open(0, cv::CAP_MSMF, FakeCameras::Open::opens);
    make(0, std::nullopt, {640, 480}, 30);
    stop_when_exhausted();
    run_to_end();

    EXPECT_EQ(cams.journal(),
              (Journal{"open 0 MSMF", "set width 640", "set height 480", "set fps 30",
                       "set buffersize 1", "set fourcc MJPG", "grab", "sleep 30", "release"}));
    EXPECT_EQ(cap->fps, 30.0);
}

TEST_F(CaptureTest, ASetterThatThrowsSkipsTheRestButTheCameraStreams) {
    make_open();
    cams.set_raises(cv::CAP_PROP_FRAME_WIDTH, "width not supported");
    const cv::Mat a = solid_frame(40);
    cams.script(0, {FakeStep::frame_of(a).on_grab([this] { cap->stop(); })});
    run_to_end();

    EXPECT_EQ(cams.journal(),
              (Journal{"open 0 MSMF", "set width 1280", "grab", "retrieve", "release"}));
    ASSERT_TRUE(cap->read().has_value());
    EXPECT_TRUE(same_pixels(*cap->read(), a));
}

TEST_F(CaptureTest, ARefusedPropertyStillLetsTheLaterOnesBeRequested) {
    make_open();
    cams.set_refuses(cv::CAP_PROP_BUFFERSIZE);
    stop_when_exhausted();
    run_to_end();

    EXPECT_EQ(cams.journal(),
              (Journal{"open 0 MSMF"} + kProps + Journal{"grab", "sleep 30", "release"}));
}

TEST_F(CaptureTest, AnErrorWhileOpeningEndsTheThreadWithItsCleanUp) {
    cams.on_open(0, cv::CAP_MSMF, FakeCameras::Open::check_raises);
    make();
    run_to_end();

    EXPECT_EQ(cams.journal(), (Journal{"open 0 MSMF"}));
    EXPECT_EQ(records(),
              (Journal{"ERROR" + kLog + "Capture thread ended by error: device state unknown",
                       "DEBUG" + kLog + "Thread loop finished."}));
    EXPECT_TRUE(cap->wait_stopped(0));
    EXPECT_EQ(cams.open_devices(), 0);
}

// ---------------------------------------------------------------------------
// the loop: one step after a good frame, then a step that reads and stops

struct StepCase {
    std::string name;
    FakeStep step;
    bool keeps_frame;  // the step leaves frame B in the slot
    Journal journal;   // what the step does
    Journal errors;    // records it writes
};
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureStep : public CaptureTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(CaptureStep, SlotPauseAndRecordsFollowTheOutcome) {
    make_open();
    const cv::Mat a = solid_frame(10), b = solid_frame(200);
    FakeStep step = GetParam().step;
    if (step.grab == FakeStep::Grab::ok && step.retrieve == FakeStep::Retrieve::frame) {
        step.frame = b;
    }
    std::optional<cv::Mat> before, after;
    cams.script(0, {FakeStep::frame_of(a), step.on_grab([&] { before = cap->read(); }),
                    FakeStep::grab_fails().on_grab([&] {
                        after = cap->read();
                        cap->stop();
                    })});
    run_to_end();

    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(same_pixels(*before, a));
    EXPECT_EQ(after.has_value(), GetParam().keeps_frame);
    if (after) {
        EXPECT_TRUE(same_pixels(*after, b));
    }
    EXPECT_EQ(cams.journal(), (Journal{"open 0 MSMF"} + kProps + Journal{"grab", "retrieve"} +
                               GetParam().journal + Journal{"grab", "sleep 30", "release"}));
    Journal expected = {"DEBUG" + kLog + "Thread started."};
    expected = expected + GetParam().errors +
               Journal{"DEBUG" + kLog + "stop() called.", "INFO" + kLog + "Camera released.",
                       "DEBUG" + kLog + "Thread loop finished."};
    EXPECT_EQ(records(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CaptureStep,
    ::testing::Values(
        StepCase{"good_frame", FakeStep::frame_of({}), true, {"grab", "retrieve"}, {}},
        StepCase{"grab_fails", FakeStep::grab_fails(), false, {"grab", "sleep 30"}, {}},
        StepCase{"retrieve_fails", FakeStep::retrieve_fails(), false, {"grab", "retrieve"}, {}},
        StepCase{"retrieve_empty", FakeStep::retrieve_empty(), false, {"grab", "retrieve"}, {}},
        StepCase{"grab_raises",
                 FakeStep::grab_raises("grab exploded"),
                 false,
                 {"grab", "sleep 50"},
                 {"ERROR" + kLog + "grab/retrieve error: grab exploded"}},
        StepCase{"retrieve_raises",
                 FakeStep::retrieve_raises("decode failed"),
                 false,
                 {"grab", "retrieve", "sleep 50"},
                 {"ERROR" + kLog + "grab/retrieve error: decode failed"}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// reading

TEST_F(CaptureTest, ReadGivesIndependentDeepCopiesAndKeepsTheLastFrameAfterTheEnd) {
    make_open();
    EXPECT_FALSE(cap->read().has_value());  // before start

    const cv::Mat a = solid_frame(30), c = solid_frame(90);
    std::optional<cv::Mat> r1, r2, r3;
    cams.script(0, {FakeStep::frame_of(a), FakeStep::frame_of(c).on_grab([&] {
                        r1 = cap->read();
                        r2 = cap->read();
                        if (r1)
                            r1->setTo(cv::Scalar::all(255));
                        r3 = cap->read();
                        cap->stop();
                    })});
    run_to_end();

    ASSERT_TRUE(r1 && r2 && r3);
    EXPECT_NE(r1->data, r2->data);
    EXPECT_TRUE(same_pixels(*r2, a));
    EXPECT_TRUE(same_pixels(*r3, a));  // changing one copy changed nothing else
    // After the thread has ended the last stored frame stays readable, copy after copy.
    auto end1 = cap->read();
    auto end2 = cap->read();
    ASSERT_TRUE(end1 && end2);
    EXPECT_TRUE(same_pixels(*end1, c));
    EXPECT_NE(end1->data, end2->data);
    // Every retrieve went into a fresh buffer: a stored frame is never written again.
    EXPECT_EQ(cams.reused_buffers(), 0);
}

// Small enough to stay on the heap: fresh mappings for every frame make the sanitizer runs slow.
const cv::Size kReaderFrame{160, 120};

TEST_F(CaptureTest, AReaderOnAnotherThreadNeverSeesAMixOfTwoFrames) {
    make_open();
    std::vector<FakeStep> steps;
    for (int i = 0; i < 300; ++i)
        steps.push_back(FakeStep::frame_of(solid_frame(i % 256, kReaderFrame)));
    steps.back() = steps.back().on_grab([this] { cap->stop(); });
    cams.script(0, std::move(steps));

    std::atomic<bool> done{false};
    int reads = 0, mixed = 0;
    std::thread reader([&] {
        while (!done.load()) {
            if (auto f = cap->read()) {
                ++reads;
                double lo = 0, hi = 0;
                cv::minMaxLoc(f->reshape(1), &lo, &hi);
                if (lo != hi || f->size() != kReaderFrame)
                    ++mixed;
            }
            // A breath between reads, or the capture thread starves waiting for the frame's lock.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    run_to_end();
    done.store(true);
    reader.join();
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

// ---------------------------------------------------------------------------
// stopping

TEST_F(CaptureTest, AStopBeforeTheThreadBodyBeginsEndsItBeforeAnyGrab) {
    make_open();
    cams.script(0, {FakeStep::frame_of(solid_frame(1))});
    cap->stop();
    cap->start();

    ASSERT_TRUE(cap->wait_stopped(20000));
    EXPECT_EQ(cams.journal(), (Journal{"open 0 MSMF"} + kProps + Journal{"release"}));
    EXPECT_EQ(
        records(),
        (Journal{"DEBUG" + kLog + "stop() called.", "DEBUG" + kLog + "Thread started.",
                 "INFO" + kLog + "Camera released.", "DEBUG" + kLog + "Thread loop finished."}));
    EXPECT_FALSE(cap->read().has_value());
}

TEST_F(CaptureTest, AStopDuringThePauseAfterAFailedGrabEndsTheLoopWithNoFurtherGrab) {
    make_open();
    cams.script(0, {FakeStep::grab_fails(), FakeStep::frame_of(solid_frame(5))});
    cams.when_sleeping([this](int ms) {
        if (ms == 30)
            cap->stop();
    });
    run_to_end();

    EXPECT_EQ(cams.journal(),
              (Journal{"open 0 MSMF"} + kProps + Journal{"grab", "sleep 30", "release"}));
}

TEST_F(CaptureTest, WaitStoppedOnACaptureNeverStartedIsTrue) {
    make_open();
    EXPECT_TRUE(cap->wait_stopped());
    EXPECT_TRUE(cams.journal().empty());
}

TEST_F(CaptureTest, WaitStoppedIsFalseWhileTheThreadRunsAndHasNotCleanedUp) {
    make_open();
    Latch in_grab, go_on;
    cams.script(0, {FakeStep::frame_of(solid_frame(1)).on_grab([&] {
                    in_grab.open();
                    go_on.wait();
                    cap->stop();
                })});
    cap->start();
    in_grab.wait();

    EXPECT_FALSE(cap->wait_stopped(20));
    go_on.open();
    EXPECT_TRUE(cap->wait_stopped(20000));
}

// Holds the capture thread inside its last record, after the camera was released.
class HoldingSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    Latch reached;
    Latch release_it;

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string_view(msg.payload.data(), msg.payload.size()) ==
            "AsyncCapture: Thread loop finished.") {
            reached.open();
            release_it.wait();
        }
    }
    void flush_() override {}
};

TEST_F(CaptureTest, WaitStoppedIsTrueOnceTheCleanUpIsDoneThoughTheThreadStillRuns) {
    make_open();
    auto sink = std::make_shared<HoldingSink>();
    kelvora::log::root()->add_sink(sink);
    stop_when_exhausted();
    cap->start();
    sink->reached.wait();

    const bool running = cap->isRunning();
    const bool stopped = cap->wait_stopped(20);
    sink->release_it.open();
    cap->wait();
    kelvora::log::root()->remove_sink(sink);
    EXPECT_TRUE(running);
    EXPECT_TRUE(stopped);
}

TEST_F(CaptureTest, AReleaseThatThrowsIsAWarningAndTheCleanUpGoesOn) {
    make_open();
    cams.release_raises("device busy");
    stop_when_exhausted();
    run_to_end();

    EXPECT_EQ(records(),
              (Journal{"DEBUG" + kLog + "Thread started.", "DEBUG" + kLog + "stop() called.",
                       "WARNING" + kLog + "Exception during release: device busy",
                       "DEBUG" + kLog + "Thread loop finished."}));
    EXPECT_TRUE(cap->wait_stopped(0));
}

TEST_F(CaptureTest, DroppingTheLastOwnerOfARunningCaptureStopsItAndFreesTheCamera) {
    make_open();
    Latch streaming;
    cams.script(0, {FakeStep::frame_of(solid_frame(1)).on_grab([&] { streaming.open(); })});
    cams.stream_forever(0, solid_frame(2), 1);
    cap->start();
    streaming.wait();

    cap.reset();  // must neither abort nor leave the device open
    EXPECT_EQ(cams.open_devices(), 0);
}

// ---------------------------------------------------------------------------
// the real OpenCV back-end (this machine has no camera)

// GStreamer's start-up, on the capture thread, looks up symbols that are not there; the C
// library keeps that thread's last loader error until the thread exits, and frees it after
// LeakSanitizer has stopped looking at the thread. So the test ends only once the thread has
// left the process, or the leak check at exit could find the error record.
TEST(CaptureOpenCv, AnIndexWithNoDeviceEndsWithTheErrorLine) {
    LogCapture logs;
    auto cap = std::make_shared<AsyncCapture>(9, cv::Size{1280, 720}, 60, cv::CAP_MSMF);
    std::atomic<long> thread_id{0};
    QObject::connect(
        cap.get(), &QThread::started, cap.get(),
        [&thread_id] { thread_id = kelvora::testing::os_thread_id(); }, Qt::DirectConnection);
    cap->start();
    EXPECT_TRUE(cap->wait_stopped(60000));
    EXPECT_TRUE(logs.contains("ERROR" + kLog + "Failed to open camera index 9"));
    EXPECT_FALSE(logs.contains("DEBUG" + kLog + "Thread started."));
    EXPECT_FALSE(cap->read().has_value());
    cap.reset();
    ASSERT_NE(thread_id.load(), 0);
    EXPECT_TRUE(kelvora::testing::os_thread_gone(thread_id.load(), std::chrono::seconds(60)));
}

}  // namespace
