// The window's reactions to the QML panel: sizing the panel column once it has loaded, and
// gain, zero, cycle reset, camera view, performance display and camera choice. All run on the
// GUI thread; the shared meters take their own locks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <QQuickItem>
#include <QStatusBar>
#include <QTimer>
#include <QVariant>

#include "kelvora/core/value_text.h"
#include "kelvora/windows/guard.h"
#include "kelvora/windows/main_window.h"

namespace kelvora::windows {
namespace {

constexpr int kUnlockedMaxWidth = 16777215;  // QWIDGETSIZE_MAX
constexpr double kGainMin = 0.0;
constexpr double kGainMax = 5.0;
constexpr double kGainUnit = 100.0;

// The panel's own width, cut toward zero; 0 when it gives none that fits an int.
int panel_implicit_width(const QQuickItem* root) {
    if (!root)
        return 0;
    const QVariant v = root->property("implicitWidth");
    if (!v.isValid())
        return 0;
    bool ok = false;
    const double w = v.toDouble(&ok);
    if (!ok || w == 0.0 || !std::isfinite(w))
        return 0;
    const double cut = std::trunc(w);
    if (cut < std::numeric_limits<int>::min() || cut > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(cut);
}

}  // namespace

void MainWindow::_on_qml_status_changed(QQuickWidget::Status status) {
    guarded([&] {
        if (status != QQuickWidget::Ready)
            return;
        _log->debug("QML panel is ready, locking to implicit min width and sizing window.");
        int min_w = 0;
        try {
            min_w = panel_implicit_width(qml_panel->rootObject());
        } catch (...) {
            min_w = 0;
        }
        if (min_w <= 0)
            min_w = kFallbackPanelWidth;
        qml_panel->setMinimumWidth(min_w);
        qml_panel->setMaximumWidth(min_w);
        adjustSize();
        QTimer::singleShot(0, this, [this] { guarded([&] { _unlock_panel_width(); }); });
    });
}

void MainWindow::_unlock_panel_width() {
    qml_panel->setMaximumWidth(kUnlockedMaxWidth);
    qml_panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void MainWindow::_on_gain(int v_int) {
    guarded([&] {
        const double g = static_cast<double>(v_int) / kGainUnit;
        axis->set_gain(std::max(kGainMin, std::min(kGainMax, g)));
    });
}

void MainWindow::_on_zero() {
    guarded([&] { axis->zero(); });
}

void MainWindow::_on_cyc_reset() {
    guarded([&] { cycle->reset(); });
}

void MainWindow::_on_toggle_camera(bool on) {
    guarded([&] {
        _log->info("Show Camera toggled -> {}", text::show(on));
        show_camera = on;
        emit sigSetShowCamera(show_camera);
    });
}

void MainWindow::_on_show_perf_changed(bool on) {
    guarded([&] {
        show_perf = on;
        if (on) {
            _log->info("Perf overlay ON");
        } else {
            _log->info("Perf overlay OFF");
            _clear_performance_display();
            status->clearMessage();
        }
    });
}

void MainWindow::_on_select_camera(int idx) {
    guarded([&] {
        try {
            select_camera_by_ui_index(idx);
        } catch (const std::out_of_range& e) {
            _log->error("Failed to select camera with index '{}': {}", idx, e.what());
        }
    });
}

}  // namespace kelvora::windows
