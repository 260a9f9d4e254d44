#pragma once
// The heads-up display drawn on every shown frame: a status dot and word in the bottom-left
// corner and a vertical bar for the move value near the right edge.

#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

namespace kelvora::workers {

// Draws in place on `disp_frame` (8-bit BGR). `status` is the tracker's status word,
// `clamp` the axis clamp (none or 0 scale the bar as 1.0).
void draw_hud(cv::Mat& disp_frame, double pos_move, const std::string& status,
              std::optional<double> clamp);

}  // namespace kelvora::workers
