// The window's connections between the panel's bridge, the window, the worker, its thread and
// the panel view, and the start of the worker. Order matters: receivers of one signal run in
// the order they were connected (the window's performance handler before the worker's).
#include <QThread>
#include <QVariant>

#include "kelvora/appui/bridge.h"
#include "kelvora/windows/guard.h"
#include "kelvora/windows/main_window.h"
#include "kelvora/workers/tracker_worker.h"

namespace kelvora::windows {

using appui::QmlBridge;
using workers::MetricsRecord;
using workers::TrackerWorker;

int MainWindow::gain_hundredths(double g) {
    // Written as comparisons so that a value that is not a number ends at 5.0.
    const double upper = g < 5.0 ? g : 5.0;
    const double held = upper > 0.0 ? upper : 0.0;
    return static_cast<int>(held * 100.0);
}

void MainWindow::_connect_signals() {
    _log->debug("Connecting signals...");
    qRegisterMetaType<cv::Mat>();
    qRegisterMetaType<MetricsRecord>();
    TrackerWorker* w = worker.get();

    // 1-8: the panel's operations, handled by the window on the GUI thread.
    connect(qml_bridge, &QmlBridge::sigSetGain, this,
            [this](double g) { _on_gain(gain_hundredths(g)); });
    connect(qml_bridge, &QmlBridge::sigTogglePerf, this, &MainWindow::_on_show_perf_changed);
    connect(qml_bridge, &QmlBridge::sigToggleCamera, this, &MainWindow::_on_toggle_camera);
    connect(qml_bridge, &QmlBridge::sigZero, this, &MainWindow::_on_zero);
    connect(qml_bridge, &QmlBridge::sigResetCycles, this, &MainWindow::_on_cyc_reset);
    connect(qml_bridge, &QmlBridge::sigSelectCamera, this, &MainWindow::_on_select_camera);
    connect(qml_bridge, &QmlBridge::sigSeek, this,
            [this](double secs) { guarded([&] { emit sigSeek(secs); }); });
    connect(qml_bridge, &QmlBridge::sigTogglePlay, this,
            [this](bool on) { guarded([&] { emit sigSetPlaying(on); }); });

    // 9: the worker's own reaction to the performance switch, after the window's.
    connect(
        qml_bridge, &QmlBridge::sigTogglePerf, w,
        [w](bool on) { guarded([&] { w->setShowPerf(on); }); }, Qt::DirectConnection);

    // 10-12: results, queued into the GUI thread.
    connect(w, &TrackerWorker::result, this, &MainWindow::_on_worker_result);
    connect(w, &TrackerWorker::finished, worker_thread, &QThread::quit);
    connect(w, &TrackerWorker::telemetry, qml_bridge,
            [bridge = qml_bridge](const MetricsRecord& m) {
                guarded([&] { emit bridge->telemetry(QVariant(m.to_variant_map())); });
            });

    // 13-18: settings reach the worker by direct calls on the GUI thread (its loop never
    // returns to its thread's event loop, so a queued call would wait until the end).
    connect(this, &MainWindow::sigSetShowCamera, w, &TrackerWorker::setShowCamera,
            Qt::DirectConnection);
    connect(this, &MainWindow::sigSetPlaying, w, &TrackerWorker::setPlaying, Qt::DirectConnection);
    connect(this, &MainWindow::sigRateMin, w, &TrackerWorker::setRateMin, Qt::DirectConnection);
    connect(this, &MainWindow::sigRateMax, w, &TrackerWorker::setRateMax, Qt::DirectConnection);
    connect(this, &MainWindow::sigSpeedHi, w, &TrackerWorker::setSpeedHi, Qt::DirectConnection);
    connect(this, &MainWindow::sigSeek, w, &TrackerWorker::seek, Qt::DirectConnection);

    // 19: the loop runs on the worker thread.
    connect(worker_thread, &QThread::started, w, &TrackerWorker::loop);

    // 20: later status changes of the panel view.
    connect(qml_panel, &QQuickWidget::statusChanged, this, &MainWindow::_on_qml_status_changed);

    // A panel read from a local file has reported its final status while it loaded.
    _on_qml_status_changed(qml_panel->status());
}

void MainWindow::_start_services() {
    _log->debug("Starting services...");
    worker_thread->start();
    emit sigRateMin(rate_min);
    emit sigRateMax(rate_max);
    emit sigSpeedHi(speed_hi);
}

}  // namespace kelvora::windows
