// Construction of the main window: state and logic objects, the initial camera, the widgets,
// the QML panel, the UDP client and the worker with its thread.
#include "kelvora/windows/main_window.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QHBoxLayout>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QStatusBar>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <opencv2/videoio.hpp>

#include "kelvora/appui/bridge.h"
#include "kelvora/appui/theme.h"
#include "kelvora/core/camera_utils.h"
#include "kelvora/core/log.h"
#include "kelvora/core/value_text.h"
#include "kelvora/paths.h"
#include "kelvora/utils.h"
#include "kelvora/windows/panel_error_view.h"
#include "kelvora/workers/tracker_worker.h"

namespace kelvora::windows {
namespace {

// Keeps the order of the labels, so positions in the QML list match positions in cam_indices.
QStringList to_qstrings(const std::vector<std::string>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& s : items)
        out.push_back(QString::fromStdString(s));
    return out;
}

}  // namespace

CameraList default_camera_enumerator() {
    return core::get_camera_devices();
}

// Only constructs the capture; _init_camera starts it.
std::shared_ptr<core::AsyncCapture> default_capture_factory(int index, cv::Size size, int fps,
                                                            std::optional<int> backend) {
    return std::make_shared<core::AsyncCapture>(index, size, fps, backend);
}

// The steps run in this order because each one uses what the earlier ones made. The worker needs
// the tracker, the meters, the capture and the VAM client. _init_qml needs qml_panel from _init_ui
// and the labels from _init_camera.
MainWindow::MainWindow(int cam_index, CameraEnumerator enumerate_cameras,
                       CaptureFactory make_capture)
    : QMainWindow(nullptr),
      _initial_cam_index(cam_index),
      _enumerate_cameras(std::move(enumerate_cameras)),
      _make_capture(std::move(make_capture)),
      _log(log::get("kelvora.windows.main_window")) {
    setWindowTitle(base_title);
    status = statusBar();

    _init_state_and_logic();
    _init_camera();
    _init_ui();
    _init_qml();
    _init_backend_clients();
    _init_worker();
    _connect_signals();
    _start_services();
}

void MainWindow::_init_state_and_logic() {
    _log->debug("Initializing state and logic...");
    // Each config is held on the heap by the window because its meter keeps a reference to it.
    // Each is declared before its meter, so it is destroyed after it.
    _meter_cfg = std::make_unique<core::MoveConfig>(core::MoveConfig{.ema_alpha = 0.3,
                                                                     .start_thresh_px_s = 0.9,
                                                                     .stop_thresh_px_s = 0.55,
                                                                     .min_frames = 2,
                                                                     .min_mag_px = 0.15});
    meter = std::make_unique<core::MoveMeter>(*_meter_cfg);

    // Built whole: assigning "y" to the fresh string draws GCC 12's false -Wrestrict at -O3.
    _axis_cfg = std::make_unique<core::AxisConfig>(core::AxisConfig{.axis = "y",
                                                                    .coord_ema = 0.5,
                                                                    .deadzone_px = 0.5,
                                                                    .norm_mode = "frame",
                                                                    .norm_pixels = 400,
                                                                    .clamp = 1.5,
                                                                    .gain = 5.0});
    axis = std::make_unique<core::AxisMeter>(*_axis_cfg);

    _tracker_cfg = std::make_unique<core::TrackerConfig>();
    // The tracker takes axis and meter by reference, so both must already exist.
    tracker = std::make_unique<core::Tracker>(*_tracker_cfg, *axis, *meter);

    _cycle_cfg = std::make_unique<core::CycleConfig>();
    cycle = std::make_unique<core::CycleMeter>(*_cycle_cfg);
}

void MainWindow::_init_camera() {
    _log->debug("Initializing camera devices...");
    int dev_idx = 0;
    std::optional<std::string> failure;
    try {
        // An enumerator that throws, or an empty list, ends in the one-camera fallback below.
        auto [indices, labels] = _enumerate_cameras();
        cam_indices = std::move(indices);
        cam_labels = std::move(labels);
        // Example: for indices {0, 2, 4}, a request for device 2 gives list position 1. A request
        // for 3 is not found, so position 0 and device 0 are used.
        const auto it = std::find(cam_indices.begin(), cam_indices.end(), _initial_cam_index);
        if (it != cam_indices.end()) {
            initial_ui_index = static_cast<int>(it - cam_indices.begin());
        } else {
            _log->warn("Requested camera index {} not found, defaulting to 0.", _initial_cam_index);
            initial_ui_index = 0;
        }
        // An empty list is first warned about as "not found" and then sent into the fallback.
        if (cam_indices.empty())
            throw std::out_of_range("list index out of range");
        dev_idx = cam_indices[static_cast<std::size_t>(initial_ui_index)];
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    // The fallback assumes device 0 and lists it as "Camera 0", so the panel always has at least
    // one entry.
    if (failure) {
        _log->error("CameraManager init skipped: {}", *failure);
        cam_indices = {0};
        cam_labels = {"Camera 0"};
        initial_ui_index = 0;
        dev_idx = 0;
    }

    _log->info("Starting initial capture on device index {}", dev_idx);
    // An exception from the factory or from start leaves the constructor.
    grab = _make_capture(dev_idx, cv::Size(1280, 720), 60, cv::CAP_MSMF);
    grab->start();
    // Records the device actually opened, which may differ from the requested cam_index.
    _current_dev_idx = dev_idx;
}

void MainWindow::_init_ui() {
    _log->debug("Initializing UI...");
    // The label is made without a parent; the layout reparents it to central, and setCentralWidget
    // hands central to the window.
    video_label = new AspectLabel(16.0 / 9.0, 640);
    video_label->setAlignment(Qt::AlignCenter);
    video_label->setStyleSheet(QStringLiteral("background:#000;"));
    // The maximum caps the video at 1280x720, while stretch factor 1 gives it any spare width up
    // to that.
    video_label->setMaximumSize(1280, 720);

    central = new QWidget();
    lay = new QHBoxLayout(central);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->setSpacing(8);
    lay->addWidget(video_label, 1);

    qml_panel = new QQuickWidget(this);
    qml_panel->setResizeMode(QQuickWidget::SizeRootObjectToView);
    // A fixed horizontal policy keeps the panel at its own width, and the video takes the rest.
    qml_panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    lay->addWidget(qml_panel, 0);

    setCentralWidget(central);
}

void MainWindow::_init_qml() {
    _log->debug("Initializing QML...");
    qml_bridge = new appui::QmlBridge(this);
    QQmlContext* ctx = qml_panel->rootContext();
    // Context properties are set before setSource, so the QML finds them when it is first
    // evaluated.
    ctx->setContextProperty(QStringLiteral("Backend"), qml_bridge);
    // QVariant on purpose: a plain bool or int would pick the QObject* overload.
    ctx->setContextProperty(QStringLiteral("ShowPerfInitial"), QVariant(show_perf));

    _log->info("Setting QML CameraList -> {} (initial: {})", text::show(cam_labels),
               initial_ui_index);
    const QStringList labels = to_qstrings(cam_labels);
    ctx->setContextProperty(QStringLiteral("CameraList"), QVariant(labels));
    ctx->setContextProperty(QStringLiteral("CameraIndex"), QVariant(initial_ui_index));

    qml_panel->setSource(QUrl::fromLocalFile(QML_PANEL_PATH));

    // rootObject is null when the panel failed to load.
    QQuickItem* root = qml_panel->rootObject();
    if (!root) {
        // Without this the window would come up without controls and nothing in the log.
        QStringList reasons;
        for (const QQmlError& err : qml_panel->errors())
            reasons.push_back(err.toString());
        // When Qt reports no errors, the panel's path is logged and shown instead.
        if (reasons.isEmpty())
            reasons.push_back(QML_PANEL_PATH);
        for (const QString& reason : reasons)
            _log->error("QML panel could not be loaded: {}", reason.toStdString());
        // The panel shows only the first line of the first reason; the log keeps every reason in
        // full.
        _show_panel_error(QStringLiteral("QML panel could not be loaded: ") +
                          reasons.front().section(QLatin1Char('\n'), 0, 0));
        // Construction goes on without the panel; only the combo setup is skipped.
        return;
    }

    QObject* combo = root->findChild<QObject*>(QStringLiteral("camCombo"));
    if (combo) {
        // The combo box also gets the labels and the index directly, on top of the context
        // properties.
        combo->setProperty("model", QVariant(labels));
        combo->setProperty("currentIndex", QVariant(initial_ui_index));
    } else {
        _log->warn("Could not find 'camCombo' in QML root to set model.");
    }
}

void MainWindow::_show_panel_error(const QString& message) {
    // The view without a panel would show an empty white area; the column keeps the width a
    // panel would have had, so the message can be read.
    qml_panel->setClearColor(QColor::fromRgb(appui::kThemeBackground));
    // The view gives no width of its own without a panel, so kFallbackPanelWidth keeps the column
    // readable.
    qml_panel->setMinimumWidth(kFallbackPanelWidth);
    // The layout is attached to qml_panel, so the error view fills the panel's area.
    auto* fill = new QVBoxLayout(qml_panel);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(new PanelErrorView(message, qml_panel));
}

void MainWindow::_init_backend_clients() {
    _log->debug("Initializing backend clients...");
    vam = std::make_unique<core::VamClient>();
}

void MainWindow::_init_worker() {
    _log->debug("Initializing worker thread...");
    // The worker shares the capture and holds references to the tracker, the meters and the VAM
    // client, so the window must keep all of them alive while the worker runs.
    worker = std::make_unique<workers::TrackerWorker>(grab, *tracker, *axis, *cycle, *vam);
    // The thread is a child of the window and is not started here.
    worker_thread = new QThread(this);
    // From here on, queued calls to the worker run on worker_thread once that thread starts.
    worker->moveToThread(worker_thread);
}

}  // namespace kelvora::windows
