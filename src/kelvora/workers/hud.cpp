/*
 * Draws the status dot, the status word and the move bar onto a frame with OpenCV. Colours are
 * written in BGR and swapped by the colour lambda when the image is RGB.
 */
#include "kelvora/workers/hud.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kelvora::workers {

void draw_hud(cv::Mat& disp_frame, double pos_move, const std::string& status,
              std::optional<double> clamp, ChannelOrder order) {
    const auto colour = [order](double b, double g, double r) {
        return order == ChannelOrder::bgr ? cv::Scalar(b, g, r) : cv::Scalar(r, g, b);
    };
    const int H = disp_frame.rows;
    const int W = disp_frame.cols;

    const bool is_tracking = status == "tracking";
    const std::string txt = is_tracking ? "Tracking" : "Searching";
    constexpr int font = cv::FONT_HERSHEY_SIMPLEX;
    constexpr double scale = 0.7;
    constexpr int thickness = 2;
    int baseline = 0;
    const int th = cv::getTextSize(txt, font, scale, thickness, &baseline).height;
    // The text baseline is 16 px above the bottom edge, and the dot is centred on the text height
    // at x = 12.
    const cv::Point origin(32, H - 16);

    const cv::Scalar dot = is_tracking ? colour(0, 255, 0) : colour(0, 0, 255);
    cv::circle(disp_frame, {12, origin.y - th / 2}, 7, dot, cv::FILLED);
    cv::putText(disp_frame, txt, origin, font, scale, colour(255, 255, 255), thickness,
                cv::LINE_AA);

    // Worked example: with clamp 0.5 and pos_move 0.25, raw = 60, a 60-pixel bar upward from the
    // middle. A move at the clamp reaches 120 px, inside the 260-pixel guide line. Negative moves
    // extend downward.
    double c = clamp.value_or(0.0);
    if (c == 0.0)
        c = 1.0;
    // Truncated toward zero; a non-finite move value draws no fill beyond the centre row.
    const double raw = pos_move / c * 120.0;
    // Clamping before the cast keeps the value within int range.
    const int bar_len = std::isfinite(raw) ? static_cast<int>(std::clamp(raw, -1e6, 1e6)) : 0;

    const int cx_bar = W - 30;
    const int cy_mid = H / 2;
    cv::line(disp_frame, {cx_bar, cy_mid - 130}, {cx_bar, cy_mid + 130}, colour(80, 80, 80), 2);
    // Image y grows downward, so a positive bar_len draws above cy_mid.
    cv::rectangle(disp_frame, cv::Point(cx_bar - 6, cy_mid),
                  cv::Point(cx_bar + 6, cy_mid - bar_len), colour(0, 255, 255), cv::FILLED);
}

}  // namespace kelvora::workers
