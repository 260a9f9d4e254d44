// The main window built on scripted cameras: construction order and start values, the initial
// camera choice, panel sizing, the running pipeline (frames, telemetry, datagrams) and the
// shutdown.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QVariantMap>
#include <opencv2/videoio.hpp>

#include "kelvora/appui/bridge.h"
#include "kelvora/utils.h"
#include "kelvora/windows/main_window.h"
#include "kelvora/workers/tracker_worker.h"
#include "support/log_capture.h"
#include "support/udp_receiver.h"
#include "support/window_rig.h"

using kelvora::testing::CaptureCall;
using kelvora::testing::in_order;
using kelvora::testing::LogCapture;
using kelvora::testing::of_loggers;
using kelvora::testing::WindowRig;
using kelvora::windows::CameraList;
using kelvora::windows::MainWindow;
using Cam = WindowRig::Cam;

namespace {

constexpr int kWaitMs = 15000;  // a bound for things that happen, not a speed requirement
// Name of the window's logger, used to pick its lines out of the capture.
const std::string kWin = "kelvora.windows.main_window";

// Reads a property the window set on the QML root context.
QVariant context(MainWindow& w, const char* name) {
    return w.qml_panel->rootContext()->contextProperty(QString::fromLatin1(name));
}

// Looks up the camera combo box in the QML tree by its object name.
QObject* cam_combo(MainWindow& w) {
    return w.qml_panel->rootObject()->findChild<QObject*>(QStringLiteral("camCombo"));
}

}  // namespace

// Every construction step logs a line, so comparing the whole list checks the order of the steps.
TEST(MainWindowConstruction, BuildsInOrderWithTheStartValues) {
    LogCapture logs;
    // Two devices whose capture has no camera behind it; construction must not depend on frames
    // arriving.
    WindowRig rig({{0, Cam::no_camera}, {1, Cam::no_camera}});
    auto w = rig.make();

    EXPECT_EQ(of_loggers(logs.lines(), {kWin}),
              (std::vector<std::string>{
                  "DEBUG " + kWin + ": Initializing state and logic...",
                  "DEBUG " + kWin + ": Initializing camera devices...",
                  "INFO " + kWin + ": Starting initial capture on device index 0",
                  "DEBUG " + kWin + ": Initializing UI...",
                  "DEBUG " + kWin + ": Initializing QML...",
                  "INFO " + kWin +
                      ": Setting QML CameraList -> ['Camera 0  [#0]', 'Camera 1  [#1]'] "
                      "(initial: 0)",
                  "DEBUG " + kWin + ": Initializing backend clients...",
                  "DEBUG " + kWin + ": Initializing worker thread...",
                  "DEBUG " + kWin + ": Connecting signals...",
                  "DEBUG " + kWin +
                      ": QML panel is ready, locking to implicit min width and sizing window.",
                  "DEBUG " + kWin + ": Starting services...",
              }));

    EXPECT_EQ(w->windowTitle(), "Kelvora");
    EXPECT_TRUE(w->status->currentMessage().isEmpty());
    EXPECT_FALSE(w->_qimg_last.has_value());
    EXPECT_FALSE(w->show_perf);
    EXPECT_FALSE(w->show_camera);
    EXPECT_FALSE(w->_cam_switching);
    EXPECT_EQ(w->axis->cfg.axis, "y");
    EXPECT_EQ(w->axis->cfg.coord_ema, 0.5);
    EXPECT_EQ(w->axis->cfg.deadzone_px, 0.5);
    EXPECT_EQ(w->axis->cfg.norm_pixels, 400);
    EXPECT_EQ(w->axis->cfg.clamp, 1.5);
    EXPECT_EQ(w->axis->cfg.gain, 5.0);
    EXPECT_FALSE(w->axis->cfg.invert);
    // Equal addresses show the tracker holds the window's own axis and meter objects.
    EXPECT_EQ(&w->tracker->axis, w->axis.get());
    EXPECT_EQ(&w->tracker->meter, w->meter.get());
    EXPECT_EQ(w->tracker->snapshot().status, "init");
    // The rate limits and speed_hi held by the window are also in the worker's motion settings,
    // read atomically.
    EXPECT_EQ((std::vector<double>{w->rate_min, w->rate_max, w->speed_hi}),
              (std::vector<double>{0.25, 1.5, 15.0}));
    EXPECT_EQ(w->worker->motion.rate_min.load(), 0.25);
    EXPECT_EQ(w->worker->motion.rate_max.load(), 1.5);
    EXPECT_EQ(w->worker->motion.speed_hi.load(), 15.0);

    // The first capture: the chosen device at 1280x720, 60 fps, Media Foundation first.
    EXPECT_EQ(rig.calls, (std::vector<CaptureCall>{{0, {1280, 720}, 60, cv::CAP_MSMF}}));
    EXPECT_EQ(w->_current_dev_idx, 0);

    // Widgets: the video area left of the panel, the worker on its own running thread.
    EXPECT_EQ(w->centralWidget(), w->central);
    EXPECT_EQ(w->video_label->aspect, 16.0 / 9.0);
    EXPECT_EQ(w->video_label->maximumSize(), QSize(1280, 720));
    EXPECT_EQ(w->video_label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(w->qml_panel->resizeMode(), QQuickWidget::SizeRootObjectToView);
    EXPECT_EQ(w->qml_panel->parent(), w->central);  // laid out
    EXPECT_EQ(w->worker->thread(), w->worker_thread);
    // The worker has no parent; Qt cannot move an object that has a parent to another thread.
    EXPECT_EQ(w->worker->parent(), nullptr);
    EXPECT_TRUE(w->worker_thread->isRunning());
    // The worker reads frames from the same grabber object the window owns.
    EXPECT_EQ(w->worker->current_grab(), w->grab);
}

// `requested` goes to make(); `started` is the device opened first; `ui_index` is the combo
// position shown; `labels` is the list shown; `lines` holds the window's warnings and errors.
struct CameraChoiceCase {
    const char* name;
    int requested;
    std::vector<int> found;  // empty with `raises`: the enumeration fails
    bool raises;
    int started;
    int ui_index;
    std::vector<std::string> labels;
    std::vector<std::string> lines;  // warnings and errors of the window
};

// Gives gtest the case name when it prints a failing parameter.
void PrintTo(const CameraChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowCameraChoice : public ::testing::TestWithParam<CameraChoiceCase> {};

TEST_P(MainWindowCameraChoice, StartsTheRightDevice) {
    const CameraChoiceCase& c = GetParam();
    LogCapture logs;
    WindowRig rig({{0, Cam::no_camera}, {1, Cam::no_camera}, {2, Cam::no_camera}});
    // Throws when `raises` is set; otherwise it returns matching lists of indices and "Camera i
    // [#i]" labels, in the order found.
    kelvora::windows::CameraEnumerator enumerate = [&c]() -> CameraList {
        if (c.raises)
            throw std::runtime_error("device enumeration failed");
        CameraList list;
        for (int i : c.found) {
            list.first.push_back(i);
            list.second.push_back("Camera " + std::to_string(i) + "  [#" + std::to_string(i) + "]");
        }
        return list;
    };
    auto w = rig.make(c.requested, enumerate);

    std::vector<std::string> problems;
    // rfind(prefix, 0) == 0 is a prefix test: only WARNING and ERROR lines are kept.
    for (const std::string& line : of_loggers(logs.lines(), {kWin}))
        if (line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0)
            problems.push_back(line);
    EXPECT_EQ(problems, c.lines);
    // The first capture call opened the chosen device, and the window records the same index.
    EXPECT_EQ(rig.calls.at(0).index, c.started);
    EXPECT_EQ(w->_current_dev_idx, c.started);
    EXPECT_EQ(w->initial_ui_index, c.ui_index);
    EXPECT_EQ(w->cam_labels, c.labels);
    // The index and labels given to QML are checked both as context properties and on the combo
    // itself.
    EXPECT_EQ(context(*w, "CameraIndex"), QVariant(c.ui_index));
    QStringList labels;
    for (const auto& l : c.labels)
        labels << QString::fromStdString(l);
    EXPECT_EQ(context(*w, "CameraList").toStringList(), labels);
    ASSERT_NE(cam_combo(*w), nullptr);
    EXPECT_EQ(cam_combo(*w)->property("currentIndex").toInt(), c.ui_index);
    EXPECT_EQ(cam_combo(*w)->property("model").toStringList(), labels);
}

// requested_absent: index 0 is not among {1, 2}, so UI position 0 is used, which opens device 1.
// enumeration_raises and empty_list both end with the single label "Camera 0" and device 0, each
// logging its error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowCameraChoice,
    ::testing::Values(CameraChoiceCase{"requested_absent",
                                       0,
                                       {1, 2},
                                       false,
                                       1,
                                       0,
                                       {"Camera 1  [#1]", "Camera 2  [#2]"},
                                       {"WARNING " + kWin +
                                        ": Requested camera index 0 not found, defaulting "
                                        "to 0."}},
                      CameraChoiceCase{"requested_present",
                                       2,
                                       {0, 1, 2},
                                       false,
                                       2,
                                       2,
                                       {"Camera 0  [#0]", "Camera 1  [#1]", "Camera 2  [#2]"},
                                       {}},
                      CameraChoiceCase{"enumeration_raises",
                                       1,
                                       {},
                                       true,
                                       0,
                                       0,
                                       {"Camera 0"},
                                       {"ERROR " + kWin +
                                        ": CameraManager init skipped: device enumeration "
                                        "failed"}},
                      CameraChoiceCase{"empty_list",
                                       0,
                                       {},
                                       false,
                                       0,
                                       0,
                                       {"Camera 0"},
                                       {"WARNING " + kWin +
                                            ": Requested camera index 0 not found, defaulting "
                                            "to 0.",
                                        "ERROR " + kWin +
                                            ": CameraManager init skipped: list index out of "
                                            "range"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel's implicit width of 380 is locked as both minimum and maximum right after
// construction. One event-loop turn later the maximum goes back to 16777215, Qt's widget size
// limit.
TEST(MainWindowPanel, ColumnLockedToThePanelWidthThenUnlocked) {
    WindowRig rig({{0, Cam::no_camera}});
    auto w = rig.make();
    QQuickWidget* panel = w->qml_panel;
    // Right after construction the column is exactly as wide as the panel asks (380).
    EXPECT_EQ(panel->minimumWidth(), 380);
    EXPECT_EQ(panel->maximumWidth(), 380);
    EXPECT_EQ(panel->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // One turn of the event loop later it may grow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->maximumWidth() == 16777215; }, kWaitMs));
    EXPECT_EQ(panel->minimumWidth(), 380);
    EXPECT_EQ(panel->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(panel->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    struct WidthCase {
        QVariant implicit_width;
        int expected;
    };
    // Widths are truncated, so 379.9 becomes 379. Zero, negative and NaN widths fall back to 380.
    for (const WidthCase& c : {WidthCase{360.0, 360}, WidthCase{379.9, 379}, WidthCase{0.0, 380},
                               WidthCase{-20.0, 380}, WidthCase{std::nan(""), 380}}) {
        panel->rootObject()->setProperty("implicitWidth", c.implicit_width);
        // Calling the Ready handler directly applies the lock again with the new implicit width.
        w->_on_qml_status_changed(QQuickWidget::Ready);
        EXPECT_EQ(panel->minimumWidth(), c.expected) << c.implicit_width.toDouble();
        EXPECT_EQ(panel->maximumWidth(), c.expected) << c.implicit_width.toDouble();
    }

    // Any other status leaves the column alone and logs nothing.
    LogCapture logs;
    // A marker value: no other status may change it.
    panel->setMinimumWidth(300);
    for (auto s : {QQuickWidget::Null, QQuickWidget::Loading, QQuickWidget::Error})
        w->_on_qml_status_changed(s);
    EXPECT_EQ(panel->minimumWidth(), 300);
    EXPECT_TRUE(logs.lines().empty());
}

// With a moving disc, frames reach the label, telemetry reaches the QML bridge and datagrams reach
// a UDP receiver.
TEST(MainWindowPipeline, FramesTelemetryAndDatagramsFlowFromAMovingDisc) {
    WindowRig rig({{0, Cam::moving_disc}});
    auto w = rig.make();
    QSignalSpy telemetry(w->qml_bridge, &kelvora::appui::QmlBridge::telemetry);

    // Frames reach the video label, fitted into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_qimg_last.has_value(); }, kWaitMs));
    // The last image is 640x360, a 16:9 size.
    EXPECT_EQ(w->_qimg_last->size(), QSize(640, 360));
    const QPixmap shown = w->video_label->pixmap();
    ASSERT_FALSE(shown.isNull());
    // Fitted with its aspect kept, so the pixmap fills the label in at least one dimension.
    EXPECT_TRUE(shown.width() == w->video_label->width() ||
                shown.height() == w->video_label->height());

    // The panel's telemetry follows the tracker onto the disc.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Scans every telemetry emission so far for one in which the tracker has locked onto a
            // visible disc.
            for (const QList<QVariant>& args : telemetry) {
                const QVariantMap m = args.at(0).toMap();
                if (m.value("status").toString() == "tracking" && m.value("visible").toBool())
                    return true;
            }
            return false;
        },
        kWaitMs));
    const QVariantMap m = telemetry.first().at(0).toMap();
    // The keys come back sorted, so this fixes the exact set of telemetry fields.
    EXPECT_EQ(m.keys(), (QStringList{"cycle_text", "cycles", "lost", "move", "pos", "rate", "speed",
                                     "status", "visible"}));

    // One datagram per pass reaches the receiver: four floats, the rate within its limits,
    // and the position moves with the disc.
    std::vector<float> positions;
    for (int i = 0; i < 60; ++i) {
        const auto d = rig.receiver.receive(5.0);
        ASSERT_TRUE(d.has_value());
        // 16 bytes are four 32-bit floats; f[0] is the position checked below and f[3] the rate.
        ASSERT_EQ(d->size(), 16u);
        const auto f = kelvora::testing::decode_floats(*d);
        EXPECT_GE(f[3], 0.25f);
        EXPECT_LE(f[3], 1.5f);
        positions.push_back(f[0]);
    }
    const auto [lo, hi] = std::minmax_element(positions.begin(), positions.end());
    // Across 60 datagrams the position must span more than 0.05, showing it follows the disc.
    EXPECT_GT(*hi - *lo, 0.05f);
}

TEST(MainWindowShutdown, CloseStopsEverythingInOrder) {
    LogCapture logs;
    WindowRig rig({{0, Cam::moving_disc}});
    auto w = rig.make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_qimg_last.has_value(); }, kWaitMs));
    // Clears the capture so only lines written during shutdown are checked.
    logs.clear();

    w->close();

    const std::string worker = "kelvora.workers.tracker_worker";
    const std::string capture = "kelvora.core.capture";
    const auto lines = of_loggers(logs.lines(), {kWin, worker, capture});
    // The worker stops before the grabber, and the grabber before the VAM client.
    EXPECT_TRUE(in_order(lines,
                         {
                             "INFO " + kWin + ": Shutting down application...",
                             "DEBUG " + kWin + ": Stopping worker thread...",
                             "INFO " + worker + ": Stop signal received.",
                             "INFO " + worker + ": Worker loop finished.",
                             "DEBUG " + kWin + ": Stopping camera grabber...",
                             "DEBUG " + capture + ": AsyncCapture: stop() called.",
                             "INFO " + capture + ": AsyncCapture: Camera released.",
                             "DEBUG " + capture + ": AsyncCapture: Thread loop finished.",
                             "DEBUG " + kWin + ": Closing VAM client...",
                         }))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(w->threads_running());
    EXPECT_FALSE(w->isVisible());

    // Nothing is sent after the close.
    rig.receiver.drain();
    // After draining what was already queued, nothing more arrives within the short wait.
    EXPECT_FALSE(rig.receiver.receive(0.2).has_value());

    // The worker's own `finished` quits its (already ended) thread once more: no effect.
    QCoreApplication::processEvents();
    w.reset();
}

TEST(MainWindowShutdown, WorkerEndedEarlierStillShutsDownTheRest) {
    LogCapture logs;
    WindowRig rig({{0, Cam::no_camera}});
    auto w = rig.make();
    // The worker is stopped before the close, so the close meets a thread that has already ended.
    w->worker->stop();
    // The loop's `finished` quits the thread through the GUI thread's queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->worker_thread->isFinished(); }, kWaitMs));
    logs.clear();
    // The grabber and VAM steps still run even though the worker step has nothing left to stop.
    w->close();
    EXPECT_TRUE(in_order(of_loggers(logs.lines(), {kWin}),
                         {"DEBUG " + kWin + ": Stopping camera grabber...",
                          "DEBUG " + kWin + ": Closing VAM client..."}));
    EXPECT_FALSE(w->threads_running());
}

TEST(MainWindowStart, BadSettingsEndTheConstructionWithoutLeavingThreads) {
    // A port that is not an integer: the capture already runs and is stopped by its owner.
    {
        WindowRig rig({{0, Cam::moving_disc}});
        // "abc" makes construction throw invalid_argument after the one capture call has started.
        qputenv("VAM_PORT", "abc");
        EXPECT_THROW(rig.make(), std::invalid_argument);
        EXPECT_EQ(rig.calls.size(), 1u);
    }
    // A pool size below 1: nothing has been started yet.
    {
        WindowRig rig({{0, Cam::moving_disc}});
        qputenv("KELVORA_THREADS", "0");
        // A thread count of 0 throws before any capture call, so rig.calls stays empty.
        EXPECT_THROW(rig.make(), std::invalid_argument);
        // Unset here so the value does not reach later tests.
        qunsetenv("KELVORA_THREADS");
        EXPECT_TRUE(rig.calls.empty());
    }
}

TEST(MainWindowShutdown, ACaptureStillRunningAfterItsWaitIsLeftAloneAndReported) {
    LogCapture logs;
    WindowRig rig({{0, Cam::stuck}});
    auto w = rig.make();
    // Waits until the stuck capture has grabbed at least once, so it is inside its loop when the
    // close begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.grabs(0) > 0; }, kWaitMs));

    w->close();

    // The capture's wait ran out: no message, the UDP step still runs, and the window tells
    // the application that a thread is still running (it then ends the process at once).
    EXPECT_TRUE(in_order(of_loggers(logs.lines(), {kWin}),
                         {"DEBUG " + kWin + ": Stopping camera grabber...",
                          "DEBUG " + kWin + ": Closing VAM client..."}));
    // The grabber's thread outlived its wait, and threads_running reports it to the caller.
    EXPECT_TRUE(w->grab->isRunning());
    EXPECT_TRUE(w->threads_running());
    // No logger wrote an ERROR line during the shutdown, as the comment above says.
    for (const std::string& line : logs.lines())
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;

    // Once released, the stuck capture ends, its wait succeeds and no thread is left running.
    rig.release();
    EXPECT_TRUE(w->grab->wait(kWaitMs));
    EXPECT_FALSE(w->threads_running());
}
