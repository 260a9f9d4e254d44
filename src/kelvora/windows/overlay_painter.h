#pragma once

class QFont;
class QImage;

namespace kelvora::windows {

// The measurements of one frame, as the window's overlay shows them. All required:
//   paint_overlay(img, {.pos_norm = p, .pos_move = m, .speed_env = s, .rate = r,
//                       .cycles_count = n, .frame_ms = ms, .have_video = v}, font());
struct OverlayValues {
    double pos_norm;  // accepted, not shown
    double pos_move;
    double speed_env;
    double rate;  // shown only with a video
    int cycles_count;
    double frame_ms;  // accepted, not shown
    bool have_video;
};

// Paints a translucent rounded table (speed, move, cycles, and rate with a video) into the
// top-left corner of `qimg`, in place. Uses the font "Inter" when it is installed, otherwise
// the family of `window_font`; a table larger than the image is cut off at its edges.
void paint_overlay(QImage& qimg, const OverlayValues& values, const QFont& window_font);

}  // namespace kelvora::windows
