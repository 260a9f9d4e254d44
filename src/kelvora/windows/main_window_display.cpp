// Frame display: each processed frame becomes the picture in the video area, fitted to the
// label with its aspect ratio kept; the performance title while the display is on.
#include <algorithm>

#include <QPixmap>
#include <QResizeEvent>

#include "kelvora/core/value_text.h"
#include "kelvora/utils.h"
#include "kelvora/windows/guard.h"
#include "kelvora/windows/main_window.h"
#include "kelvora/windows/overlay_painter.h"

namespace kelvora::windows {

// Runs on the GUI thread for each result the worker sends; the metrics record is not used here.
// The converted image is kept so that a resize can rescale it without waiting for the next frame.
void MainWindow::_on_worker_result(const cv::Mat& rgb, const workers::MetricsRecord& /*metrics*/,
                                   double frame_ms) {
    guarded([&] {
        QImage qimg = _to_qimage(rgb);
        _qimg_last = qimg;
        _set_label_image(qimg);
        if (show_perf)
            _update_performance_display(frame_ms);
        else
            _clear_performance_display();
    });
}

QImage MainWindow::_to_qimage(const cv::Mat& rgb) {
    // Only 8-bit three-channel matrices are converted. Anything else yields a null QImage, which
    // is still stored and set on the label.
    if (rgb.empty() || rgb.type() != CV_8UC3)
        return {};
    // Passing the matrix's own row stride lets rows that carry padding at their ends be read
    // correctly.
    const QImage view(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step),
                      QImage::Format_RGB888);
    // A deep copy: the image must not refer to the matrix once it is released.
    return view.copy();
}

void MainWindow::_set_label_image(const QImage& qimg) {
    // The picture is fitted inside the label without distortion. For example, a 1280x720 frame in
    // a 640x640 label becomes 640x360.
    const QImage scaled =
        qimg.scaled(video_label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    video_label->setPixmap(QPixmap::fromImage(scaled));
}

QString MainWindow::performance_title(const QString& base, double frame_ms) {
    // The 0.001 ms floor keeps the division finite: a frame_ms of 0 or below gives 1,000,000 FPS.
    // A frame_ms of 16.7 gives 1000/16.7 ≈ 59.9, shown as "base — 59.9 FPS (16.7 ms)".
    const double rate = 1000.0 / std::max(0.001, frame_ms);
    return base + QString::fromUtf8(" \u2014 ") + QString::fromStdString(text::fixed(rate, 1)) +
           QStringLiteral(" FPS (") + QString::fromStdString(text::fixed(frame_ms, 1)) +
           QStringLiteral(" ms)");
}

void MainWindow::_update_performance_display(double frame_ms) {
    setWindowTitle(performance_title(base_title, frame_ms));
}

void MainWindow::_clear_performance_display() {
    // Comparing first avoids setting the title on every frame while the display is off.
    if (windowTitle() != base_title)
        setWindowTitle(base_title);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    // The base handler runs first. The stored frame is then rescaled to the new label size;
    // without this, the picture keeps its old size until the next frame arrives.
    QMainWindow::resizeEvent(e);
    guarded([&] {
        if (_qimg_last)
            _set_label_image(*_qimg_last);
    });
}

void MainWindow::_paint_overlay(QImage& qimg, double pos_norm, double pos_move, double speed_env,
                                double rate, int cycles_count, double frame_ms,
                                bool have_video) const {
    // Packs the separate arguments into named values and passes the window's font, whose family is
    // used when "Inter" is not installed.
    paint_overlay(qimg,
                  {.pos_norm = pos_norm,
                   .pos_move = pos_move,
                   .speed_env = speed_env,
                   .rate = rate,
                   .cycles_count = cycles_count,
                   .frame_ms = frame_ms,
                   .have_video = have_video},
                  font());
}

}  // namespace kelvora::windows
