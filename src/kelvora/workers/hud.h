#pragma once
// The heads-up display drawn on every shown frame: a status dot and word in the bottom-left
// corner and a vertical bar for the move value near the right edge.

#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

namespace kelvora::workers {

// The channel order of the image the HUD is drawn on. Every element is drawn channel by
// channel alike, so drawing on the RGB image gives the pixels that converting the image drawn
// in BGR order gives.
enum class ChannelOrder { bgr, rgb };

// Draws in place on `disp_frame` (8-bit, three channels in `order`). `status` is the tracker's
// status word, `clamp` the axis clamp (none or 0 scale the bar as 1.0).
void draw_hud(cv::Mat& disp_frame, double pos_move, const std::string& status,
              std::optional<double> clamp, ChannelOrder order = ChannelOrder::bgr);

}  // namespace kelvora::workers
