// The window's reactions: the panel's operations (gain, zero, cycle reset, camera view,
// performance display, play, seek), the frame display and title, and the camera switch.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QLocale>
#include <QPixmap>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <opencv2/core.hpp>

#include "kelvora/appui/bridge.h"
#include "kelvora/utils.h"
#include "kelvora/windows/main_window.h"
#include "kelvora/workers/tracker_worker.h"
#include "support/log_capture.h"
#include "support/window_rig.h"

using kelvora::testing::CaptureCall;
using kelvora::testing::in_order;
using kelvora::testing::LogCapture;
using kelvora::testing::of_loggers;
using kelvora::testing::WindowRig;
using kelvora::windows::MainWindow;
using Cam = WindowRig::Cam;

namespace {

constexpr int kWaitMs = 15000;  // a bound for things that happen, not a speed requirement
// Logger names that of_loggers uses to keep only the lines of the window, the tracking worker, the
// tracker or the capture, so the assertions below ignore output from any other logger.
const std::string kWin = "kelvora.windows.main_window";
const std::string kWorker = "kelvora.workers.tracker_worker";
const std::string kTracker = "kelvora.core.tracker.Tracker";
const std::string kCapture = "kelvora.core.capture";

// Builds a three-channel 8-bit image filled with uniform random values; cv::Mat takes rows first,
// so rgb_frame(64, 36) is 64 pixels wide and 36 high.
cv::Mat rgb_frame(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    return m;
}

}  // namespace

TEST(MainWindowActions, GainFromThePanelInHundredthsWithinZeroToFive) {
    // The adapter alone, including what a value that is not a number becomes.
    struct {
        double g;
        int hundredths;
    } adapter[] = {{0.29, 28},
                   {2.3, 229},
                   {5.7, 500},
                   {-0.2, 0},
                   {0.0, 0},
                   {5.0, 500},
                   {std::nan(""), 500},
                   {std::numeric_limits<double>::infinity(), 500},
                   {-std::numeric_limits<double>::infinity(), 0}};
    // Each case expects the gain cut down to whole hundredths, then clamped to [0, 500]. 0.29 is
    // stored just below itself, so 0.29 * 100 is just under 29 and gives 28; 2.3 gives 229 the
    // same way. 5.7 clamps to 500 and -0.2 to 0, and NaN is expected at the top, 500, like
    // +infinity.
    for (const auto& c : adapter)
        EXPECT_EQ(MainWindow::gain_hundredths(c.g), c.hundredths) << c.g;

    // One camera position whose device gives no frames, so only the slots under test change the
    // window's meters.
    WindowRig rig({{0, Cam::no_camera}});
    auto w = rig.make();
    // Through the panel's slot: the axis meter's live gain.
    struct {
        double g;
        double gain;
    } panel[] = {{0.29, 0.28}, {2.3, 2.29}, {5.7, 5.0}, {-0.2, 0.0}, {std::nan(""), 5.0}};
    // setGain passes through the same adapter, so each expected gain is the hundredths above
    // divided by 100: 0.29 becomes 0.28 and NaN becomes 5.0.
    for (const auto& c : panel) {
        w->qml_bridge->setGain(c.g);
        EXPECT_EQ(w->axis->cfg.gain, c.gain) << c.g;
    }
    // The handler holds its own range too.
    struct {
        int v;
        double gain;
    } handler[] = {{0, 0.0}, {123, 1.23}, {500, 5.0}, {600, 5.0}, {-5, 0.0}};
    // _on_gain takes hundredths directly and still clamps them to [0, 500]: 600 gives 5.0 and -5
    // gives 0.0.
    for (const auto& c : handler) {
        w->_on_gain(c.v);
        EXPECT_EQ(w->axis->cfg.gain, c.gain) << c.v;
    }
}

TEST(MainWindowActions, ZeroCycleResetCameraViewPlayAndSeek) {
    LogCapture logs;
    WindowRig rig({{0, Cam::no_camera}});  // no frames: the worker leaves the meters alone
    auto w = rig.make();
    logs.clear();

    // Nonzero motion state gives zero something to clear. t_prev and prev_filt are optionals, and
    // zero is expected to empty them rather than set them to 0.
    w->axis->pos = 0.7;
    w->axis->vel = 0.2;
    w->axis->t_prev = 12.0;
    w->axis->prev_filt = 100.0;
    w->qml_bridge->zero();
    EXPECT_EQ(w->axis->pos, 0.0);
    EXPECT_EQ(w->axis->vel, 0.0);
    EXPECT_FALSE(w->axis->t_prev.has_value());
    EXPECT_FALSE(w->axis->prev_filt.has_value());

    // A counted, mid-stroke cycle meter: resetCycles is expected to bring the count back to 0 and
    // the state to idle.
    w->cycle->count = 4;
    w->cycle->_state = "up";
    w->qml_bridge->resetCycles();
    EXPECT_EQ(w->cycle->count, 0);
    EXPECT_EQ(w->cycle->_state, "idle");

    // The toggle sets both the window's flag and the worker's atomic. Each change logs an INFO
    // line from the window followed by a DEBUG line from the worker, with booleans printed as True
    // and False.
    w->qml_bridge->toggleCamera(true);
    EXPECT_TRUE(w->show_camera);
    EXPECT_TRUE(w->worker->show_camera.load());
    w->qml_bridge->toggleCamera(false);
    EXPECT_FALSE(w->worker->show_camera.load());
    EXPECT_EQ(of_loggers(logs.lines(), {kWin, kWorker}),
              (std::vector<std::string>{"INFO " + kWin + ": Show Camera toggled -> True",
                                        "DEBUG " + kWorker + ": show_camera -> True",
                                        "INFO " + kWin + ": Show Camera toggled -> False",
                                        "DEBUG " + kWorker + ": show_camera -> False"}));

    // togglePlay writes straight through to the worker's video play flag.
    w->qml_bridge->togglePlay(true);
    EXPECT_TRUE(w->worker->video.video_play.load());
    w->qml_bridge->togglePlay(false);
    EXPECT_FALSE(w->worker->video.video_play.load());
    w->qml_bridge->seek(5.0);  // no video open: nothing happens
}

TEST(MainWindowActions, PerformanceDisplayRunsBeforeTheWorkerAndDrivesTheTitle) {
    LogCapture logs;
    WindowRig rig({{0, Cam::no_camera}});
    auto w = rig.make();
    logs.clear();

    // The window logs the overlay change first, then the worker logs its flag.
    w->qml_bridge->setShowPerf(true);
    EXPECT_TRUE(w->show_perf);
    EXPECT_TRUE(w->worker->show_perf.load());
    EXPECT_EQ(of_loggers(logs.lines(), {kWin, kWorker}),
              (std::vector<std::string>{"INFO " + kWin + ": Perf overlay ON",
                                        "DEBUG " + kWorker + ": show_perf -> True"}));

    // With the overlay on, a frame that took 4.0 ms titles the window with 1000 / 4.0 = 250.0 FPS
    // and the time, each to one decimal.
    w->_on_worker_result(rgb_frame(64, 36), {}, 4.0);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Kelvora \u2014 250.0 FPS (4.0 ms)"));

    logs.clear();
    // A status message is put up so the test can see that turning the overlay off clears it.
    w->status->showMessage("x");
    w->qml_bridge->setShowPerf(false);
    EXPECT_EQ(w->windowTitle(), "Kelvora");  // before any new frame
    EXPECT_TRUE(w->status->currentMessage().isEmpty());
    EXPECT_EQ(of_loggers(logs.lines(), {kWin, kWorker}),
              (std::vector<std::string>{"INFO " + kWin + ": Perf overlay OFF",
                                        "DEBUG " + kWorker + ": show_perf -> False"}));
    // Once the overlay is off, a later frame no longer adds numbers to the title.
    w->_on_worker_result(rgb_frame(64, 36), {}, 4.0);
    EXPECT_EQ(w->windowTitle(), "Kelvora");
}

TEST(MainWindowDisplay, TitleNumbersAreFixedAndLocaleIndependent) {
    // Saves Qt's default locale, then switches both Qt and the C library to German, where the
    // decimal separator is a comma. comma_locale only labels failures, because the de_DE locale
    // may not be installed.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    const bool comma_locale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    struct {
        double ms;
        const char* title;
    } cases[] = {{4.0, "Kelvora \u2014 250.0 FPS (4.0 ms)"},
                 {0.0, "Kelvora \u2014 1000000.0 FPS (0.0 ms)"},
                 {-3.0, "Kelvora \u2014 1000000.0 FPS (-3.0 ms)"},
                 {16.66, "Kelvora \u2014 60.0 FPS (16.7 ms)"},
                 {5.0, "Kelvora \u2014 200.0 FPS (5.0 ms)"}};
    // The expected titles always use a point and one decimal. 16.66 ms gives 1000 / 16.66 ≈ 60.02,
    // shown as 60.0, and the time rounds to 16.7. Both 0.0 and -3.0 ms give 1000000.0 FPS, which
    // is 1000 / 0.001, while the time is shown as passed.
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::performance_title("Kelvora", c.ms), QString::fromUtf8(c.title))
            << c.ms << (comma_locale ? " (de_DE)" : "");
    // Sets the C locale to "C" and Qt's default back to the saved one, so later tests do not run
    // in German.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(before);
}

TEST(MainWindowDisplay, FramesAreCopiedAndFittedKeepingTheirAspect) {
    cv::Mat rgb = rgb_frame(1280, 720);
    // The Mat is read as RGB as it stands: pixel (row 10, column 20) becomes pixelColor(x 20, y
    // 10), with the channels in the same order.
    const QImage img = MainWindow::_to_qimage(rgb);
    ASSERT_EQ(img.size(), QSize(1280, 720));
    EXPECT_EQ(img.format(), QImage::Format_RGB888);
    const cv::Vec3b px = rgb.at<cv::Vec3b>(10, 20);
    EXPECT_EQ(img.pixelColor(20, 10), QColor(px[0], px[1], px[2]));  // R, G, B in that order
    rgb.setTo(cv::Scalar::all(7));                                   // the image owns its pixels
    EXPECT_EQ(img.pixelColor(20, 10), QColor(px[0], px[1], px[2]));

    WindowRig rig({{0, Cam::no_camera}});
    auto w = rig.make();
    struct {
        QSize label, shown;
    } fits[] = {{{1000, 700}, {1000, 562}}, {{1200, 600}, {1066, 600}}, {{640, 360}, {640, 360}}};
    // The pixmap fits inside the label and keeps the 16:9 aspect. A 1000x700 label is bound by
    // width, so the height is 1000 * 720 / 1280 = 562.5, shown as 562. A 1200x600 label is bound
    // by height, so the width is 600 * 1280 / 720 ≈ 1066.7, shown as 1066. A 640x360 label fits
    // exactly.
    for (const auto& f : fits) {
        w->video_label->resize(f.label);
        w->_set_label_image(img);
        EXPECT_EQ(w->video_label->pixmap().size(), f.shown) << f.label.width();
    }

    // A resize before any frame draws nothing; after one, the last frame is fitted again from
    // its full-size image, not from the smaller picture shown before.
    WindowRig rig2({{0, Cam::no_camera}});
    auto fresh = rig2.make();
    // A fresh window gets a resize event before any frame; with nothing to refit, the label's
    // pixmap must stay null.
    QResizeEvent resize(QSize(1400, 900), QSize(1000, 800));
    QApplication::sendEvent(fresh.get(), &resize);
    EXPECT_TRUE(fresh->video_label->pixmap().isNull());
    fresh->video_label->resize(900, 400);
    // A 320x180 frame in a 900x400 label is bound by height: 320 * 400 / 180 ≈ 711.1, so 711 wide.
    // _qimg_last keeps the full 320x180 image.
    fresh->_on_worker_result(rgb_frame(320, 180), {}, 10.0);
    EXPECT_EQ(fresh->_qimg_last->size(), QSize(320, 180));
    EXPECT_EQ(fresh->video_label->pixmap().size(), QSize(711, 400));
    fresh->video_label->resize(800, 600);
    // The expected pixmap is the full-size last image scaled smoothly to 800x600. Rescaling the
    // 711x400 picture already shown would not match it pixel for pixel.
    QApplication::sendEvent(fresh.get(), &resize);
    const QImage expected =
        fresh->_qimg_last->scaled(800, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(fresh->video_label->pixmap().toImage().convertToFormat(expected.format()), expected);
}

TEST(MainWindowCameraSwitch, HandsOverAndRestartsTheMarkerSearch) {
    LogCapture logs;
    WindowRig rig({{0, Cam::no_camera}, {1, Cam::no_camera}});
    auto w = rig.make();
    // Keeps the first capture. With no camera its thread ends, and the wait makes sure the switch
    // replaces a capture that has finished.
    const auto first = w->grab;
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isFinished(); }, kWaitMs));
    logs.clear();

    w->qml_bridge->selectCamera(1);

    const auto lines = logs.lines();
    // Expected sequence: UI position 1 mapped to device 1 with its listed name, the old capture
    // stopped before the new one starts, the worker given the new source, and the tracker set to
    // searching with reason camera-switch.
    EXPECT_EQ(of_loggers(lines, {kWin, kWorker, kTracker}),
              (std::vector<std::string>{
                  "INFO " + kWin + ": Camera change requested: UI:1 -> DEV:1 (Camera 1  [#1])",
                  "DEBUG " + kWin + ": Stopping previous AsyncCapture...",
                  "INFO " + kWin + ": Starting new AsyncCapture on device #1",
                  "INFO " + kWorker + ": Setting new capture source.",
                  "INFO " + kTracker + ": status=searching reason=camera-switch",
              }));
    // in_order also checks that the capture's own stop() line falls between the window's stop and
    // start lines; of_loggers above leaves the capture's logger out.
    EXPECT_TRUE(in_order(lines, {"DEBUG " + kWin + ": Stopping previous AsyncCapture...",
                                 "DEBUG " + kCapture + ": AsyncCapture: stop() called.",
                                 "INFO " + kWin + ": Starting new AsyncCapture on device #1"}));
    EXPECT_NE(w->grab, first);
    EXPECT_EQ(w->worker->current_grab(), w->grab);
    EXPECT_EQ(w->_current_dev_idx, 1);
    EXPECT_FALSE(w->_cam_switching);
    // The tracker restarts its search from scratch: not calibrated, no search region, and
    // lost_frames one past MAX_LOST.
    const auto snap = w->tracker->snapshot();
    EXPECT_EQ(snap.status, "searching");
    EXPECT_FALSE(snap.calibrated);
    EXPECT_FALSE(snap.search_roi.has_value());
    EXPECT_EQ(snap.lost_frames, w->tracker->cfg.MAX_LOST + 1);

    // The same camera again is ignored; back to device 0 is a real switch with no status
    // line, the tracker being "searching" already.
    logs.clear();
    w->select_camera_by_ui_index(1);
    EXPECT_EQ(of_loggers(logs.lines(), {kWin}),
              (std::vector<std::string>{"INFO " + kWin + ": Same camera selected; ignoring."}));
    logs.clear();
    w->select_camera_by_ui_index(0);
    EXPECT_TRUE(of_loggers(logs.lines(), {kTracker}).empty());
    // rig.calls records each factory call. The start-up open passes cv::CAP_MSMF as the backend
    // and both switches pass none; all three ask for 1280x720 at 60 fps.
    EXPECT_EQ(rig.calls, (std::vector<CaptureCall>{{0, {1280, 720}, 60, cv::CAP_MSMF},
                                                   {1, {1280, 720}, 60, std::nullopt},
                                                   {0, {1280, 720}, 60, std::nullopt}}));
}

TEST(MainWindowCameraSwitch, PositionsOutsideTheListAreLoggedAndChangeNothing) {
    LogCapture logs;
    WindowRig rig({{0, Cam::no_camera}, {1, Cam::no_camera}});
    auto w = rig.make();
    const auto grab = w->grab;
    logs.clear();
    // -1, 2 and 7 all lie outside a two-entry list. The bridge logs each one as an ERROR, and the
    // grab and the count of factory calls stay as they were.
    for (int idx : {-1, 2, 7})
        w->qml_bridge->selectCamera(idx);
    EXPECT_EQ(
        of_loggers(logs.lines(), {kWin, kWorker, kTracker}),
        (std::vector<std::string>{"ERROR " + kWin +
                                      ": Failed to select camera with index '-1': list index out "
                                      "of range",
                                  "ERROR " + kWin +
                                      ": Failed to select camera with index '2': list index out "
                                      "of range",
                                  "ERROR " + kWin +
                                      ": Failed to select camera with index '7': list index out "
                                      "of range"}));
    EXPECT_EQ(w->grab, grab);
    EXPECT_EQ(rig.calls.size(), 1u);
    // Called directly, the window's method lets std::out_of_range through; only the bridge path
    // turns it into the logged error.
    EXPECT_THROW(w->select_camera_by_ui_index(2), std::out_of_range);
}

TEST(MainWindowCameraSwitch, RunningCamerasHandOverFrames) {
    WindowRig rig({{0, Cam::moving_disc}, {1, Cam::moving_disc}});
    auto w = rig.make();
    w->qml_bridge->toggleCamera(true);  // the label shows the camera image
    // Compares a pixel near the corner of the last frame shown with the colour device_stamp_rgb
    // gives that device, which tells which camera the picture came from.
    const auto shows_device = [&](int index) {
        if (!w->_qimg_last)
            return false;
        const QColor c = w->_qimg_last->pixelColor(4, 4);
        const cv::Vec3b rgb = kelvora::testing::device_stamp_rgb(index);
        return c == QColor(rgb[0], rgb[1], rgb[2]);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_device(0); }, kWaitMs));
    // A weak pointer, so the test does not keep the old capture alive itself.
    const std::weak_ptr<kelvora::core::AsyncCapture> old = w->grab;

    w->qml_bridge->selectCamera(1);

    // The old capture ended within its wait and is released (at once, or as soon as a worker
    // read under way lets go of it); frames come from device 1.
    if (const auto still = old.lock()) {
        EXPECT_FALSE(still->isRunning());
    }
    EXPECT_EQ(w->worker->current_grab(), w->grab);
    // _retired holds replaced captures the window still keeps. Once it is empty, the weak pointer
    // must have expired.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_retired.empty(); }, kWaitMs));
    EXPECT_TRUE(old.expired());
    // After device 1 appears, device 0's grab count must not have grown, so the old camera is no
    // longer read.
    const int grabs0 = rig.grabs(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_device(1); }, kWaitMs));
    EXPECT_EQ(rig.grabs(0), grabs0);
}

TEST(MainWindowCameraSwitch, ACaptureThatWillNotStopIsKeptUntilItsThreadEnds) {
    LogCapture logs;
    WindowRig rig({{0, Cam::stuck}, {1, Cam::no_camera}});
    auto w = rig.make();
    // Waits until device 0 has grabbed at least once, so its thread is running and stuck when the
    // switch comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.grabs(0) > 0; }, kWaitMs));
    const std::weak_ptr<kelvora::core::AsyncCapture> old = w->grab;

    w->select_camera_by_ui_index(1);

    EXPECT_TRUE(
        in_order(of_loggers(logs.lines(), {kWin}),
                 {"WARNING " + kWin + ": Timed out waiting for capture thread. Sleeping 150ms.",
                  "INFO " + kWin + ": Starting new AsyncCapture on device #1"}));
    // Replaced but still running: the window keeps it alive.
    ASSERT_FALSE(old.expired());
    EXPECT_TRUE(old.lock()->isRunning());
    EXPECT_EQ(w->_retired.size(), 1u);
    EXPECT_TRUE(w->threads_running());

    // Lets the stuck thread end; the window then drops its retired capture.
    rig.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_retired.empty(); }, kWaitMs));
    EXPECT_TRUE(old.expired());
}

TEST(MainWindowCameraSwitch, AnErrorStartingTheNewCaptureIsLoggedAndTheLoopGoesOn) {
    LogCapture logs;
    WindowRig rig({{0, Cam::no_camera}, {1, Cam::no_camera}});
    auto real = rig.factory();
    // Wraps the rig's factory. The first call, at start-up, builds a real capture, and each later
    // call throws, which the switch must survive.
    int made = 0;
    auto w = std::make_unique<kelvora::windows::MainWindow>(
        0, rig.enumerator(), [&](int index, cv::Size size, int fps, std::optional<int> backend) {
            if (++made > 1)
                throw std::runtime_error("device busy");
            return real(index, size, fps, backend);
        });
    const auto old = w->grab;
    logs.clear();
    w->qml_bridge->selectCamera(1);  // must not throw into Qt
    EXPECT_TRUE(logs.contains("ERROR " + kWin + ": Handler error: device busy"));
    // the window keeps the stopped old capture, as the switch failed before the hand-over
    EXPECT_EQ(w->grab, old);
    // and a later choice runs again: the switch flag was cleared
    logs.clear();
    w->qml_bridge->selectCamera(1);
    EXPECT_TRUE(logs.contains("ERROR " + kWin + ": Handler error: device busy"));
}
