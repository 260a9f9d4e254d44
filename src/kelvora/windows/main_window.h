#pragma once
// The program's only window and the owner of every long-lived component: the meters, the
// tracker, the current camera capture, the QML panel and its bridge, the UDP client and the
// processing worker with its thread. The constructor builds and wires them in a fixed order
// and returns with the worker running; closing the window stops them in order.
//
// Member functions live in files by concern: main_window.cpp (construction),
// main_window_wiring.cpp (connections, start of services), main_window_handlers.cpp (panel
// sizing, user actions), main_window_camera.cpp (camera switch), main_window_display.cpp
// (frames, title, overlay painter), main_window_shutdown.cpp (close, destruction).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <QImage>
#include <QMainWindow>
#include <QQuickWidget>
#include <QString>
#include <opencv2/core/mat.hpp>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/capture.h"
#include "kelvora/core/motion_cycle.h"
#include "kelvora/core/motion_meter.h"
#include "kelvora/core/tracker.h"
#include "kelvora/core/vam.h"
#include "kelvora/workers/metrics_record.h"

class QHBoxLayout;
class QStatusBar;
class QThread;

namespace kelvora {
class AspectLabel;
namespace appui {
class QmlBridge;
}
namespace workers {
class TrackerWorker;
}
}  // namespace kelvora

namespace kelvora::windows {

// The camera list: device indexes and display labels, in the same order.
using CameraList = std::pair<std::vector<int>, std::vector<std::string>>;
using CameraEnumerator = std::function<CameraList()>;
// A new, not yet started capture of device `index`.
using CaptureFactory = std::function<std::shared_ptr<core::AsyncCapture>(
    int index, cv::Size size, int fps, std::optional<int> backend)>;

// The real ones: probe the devices; an OpenCV capture.
CameraList default_camera_enumerator();
std::shared_ptr<core::AsyncCapture> default_capture_factory(int index, cv::Size size, int fps,
                                                            std::optional<int> backend);

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // `cam_index` is the requested camera device index. The last two arguments are test seams.
    // Errors that the construction does not handle (VAM_PORT not an integer, a refused pool
    // size) leave the constructor; a capture already started is then stopped by its owner.
    explicit MainWindow(int cam_index = 0,
                        CameraEnumerator enumerate_cameras = default_camera_enumerator,
                        CaptureFactory make_capture = default_capture_factory);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Replaces the running capture by one on the camera at list position `ui_idx`. Throws
    // std::out_of_range("list index out of range") for a position outside the list, before
    // anything changes.
    void select_camera_by_ui_index(int ui_idx);

    // Whether the worker thread or a capture thread (current or replaced) still runs.
    bool threads_running() const;

    // Paints the measurements table onto `qimg` (not called by the frame display).
    void _paint_overlay(QImage& qimg, double pos_norm, double pos_move, double speed_env,
                        double rate, int cycles_count, double frame_ms, bool have_video) const;

  signals:
    void sigSetPlaying(bool on);
    void sigSetShowCamera(bool on);
    void sigRateMin(double v);
    void sigRateMax(double v);
    void sigSpeedHi(double v);
    void sigSeek(double secs);

  public slots:
    void _on_qml_status_changed(QQuickWidget::Status status);
    void _on_worker_result(const cv::Mat& rgb, const kelvora::workers::MetricsRecord& metrics,
                           double frame_ms);

  public:
    // The panel column's width when the panel gives none.
    static constexpr int kFallbackPanelWidth = 380;

    // ---- construction steps, in order ----
    void _init_state_and_logic();
    void _init_camera();
    void _init_ui();
    void _init_qml();
    // The panel column when the panel could not be loaded: `message` in the theme's colours.
    void _show_panel_error(const QString& message);
    void _init_backend_clients();
    void _init_worker();
    void _connect_signals();
    void _start_services();

    // ---- panel sizing and user actions ----
    void _unlock_panel_width();
    // The gain adapter: the panel's gain, held within 0..5, in whole hundredths (0..500).
    static int gain_hundredths(double g);
    void _on_gain(int v_int);
    void _on_zero();
    void _on_cyc_reset();
    void _on_toggle_camera(bool on);
    void _on_show_perf_changed(bool on);
    void _on_select_camera(int idx);

    // ---- frame display and title ----
    static QImage _to_qimage(const cv::Mat& rgb);
    void _set_label_image(const QImage& qimg);
    void _update_performance_display(double frame_ms);
    void _clear_performance_display();
    static QString performance_title(const QString& base, double frame_ms);

    // ---- shutdown ----
    void _shutdown();

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  public:
    // ---- fields, in the order the construction sets them ----
    QString base_title = QStringLiteral("Kelvora");
    QStatusBar* status = nullptr;
    std::optional<QImage> _qimg_last;
    int _initial_cam_index;
    bool show_perf = false;
    bool show_camera = false;
    // The records are the window's: the meters and the tracker keep references to them.
    std::unique_ptr<core::MoveConfig> _meter_cfg;
    std::unique_ptr<core::MoveMeter> meter;
    std::unique_ptr<core::AxisConfig> _axis_cfg;
    std::unique_ptr<core::AxisMeter> axis;
    std::unique_ptr<core::TrackerConfig> _tracker_cfg;
    std::unique_ptr<core::Tracker> tracker;
    std::unique_ptr<core::CycleConfig> _cycle_cfg;
    std::unique_ptr<core::CycleMeter> cycle;
    // The worker's rate limits and speed ceiling, sent to it when the services start.
    double rate_min = 0.25;
    double rate_max = 1.5;
    double speed_hi = 15.0;
    std::vector<int> cam_indices;
    std::vector<std::string> cam_labels;
    int initial_ui_index = 0;
    std::shared_ptr<core::AsyncCapture> grab;
    int _current_dev_idx = 0;
    AspectLabel* video_label = nullptr;
    QWidget* central = nullptr;
    QHBoxLayout* lay = nullptr;
    QQuickWidget* qml_panel = nullptr;
    appui::QmlBridge* qml_bridge = nullptr;
    std::unique_ptr<core::VamClient> vam;
    std::unique_ptr<workers::TrackerWorker> worker;
    QThread* worker_thread = nullptr;
    bool _cam_switching = false;
    // Replaced captures whose thread may still run or that a worker read may still use; each
    // is dropped on the GUI thread once it has finished and the window is its only owner.
    std::vector<std::shared_ptr<core::AsyncCapture>> _retired;

  private:
    void _retire_capture(std::shared_ptr<core::AsyncCapture> old);
    void _drop_retired(const core::AsyncCapture* key);

    const CameraEnumerator _enumerate_cameras;
    const CaptureFactory _make_capture;
    const std::shared_ptr<spdlog::logger> _log;
};

}  // namespace kelvora::windows
