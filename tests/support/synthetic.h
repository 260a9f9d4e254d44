#pragma once
// Synthetic camera frames for tracker, worker and window tests and for the benchmarks:
// a shaded green disc on a textured, non-green background, with optional camera noise,
// vertical motion blur, a skin-coloured blob, a dull-green rectangle, a brightness factor
// and occlusion; and a cluttered scene without a marker (make_cluttered_scene). Everything is
// deterministic (the noise comes from a seed).
//
//   SceneOptions o;                 // 1280x720, disc r=25 at the centre
//   o.centre = {400, 300};
//   cv::Mat frame = make_scene(o);  // 8-bit BGR, as a camera delivers it (not mirrored)
//
//   SineSequence seq;               // 600 frames, 60 fps, 1.5 Hz, amplitude 200 px
//   seq.scene.noise_sigma = 12;
//   for (int i = 0; i < seq.frames; ++i) tracker.step(seq.frame(i), t0 + seq.time(i));
//   // the tracker mirrors: compare with mirrored(seq.centre(i), seq.scene.size)

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kelvora::testing {

// Colours of the scene, BGR, at brightness 1.
inline const cv::Scalar kMarkerGreen{30, 200, 40};  // HSV about (58, 216, 200)
inline const cv::Scalar kSkin{120, 150, 200};       // inside the tracker's skin box
inline const cv::Scalar kDullGreen{70, 95, 75};     // green, but weakly saturated and dark

struct SceneOptions {
    cv::Size size{1280, 720};
    cv::Point2d centre{640.0, 360.0};      // disc centre, camera pixels (before mirroring)
    double radius = 25.0;                  // a pixel belongs to the disc when its centre is
                                           // within `radius` of `centre`
    bool occluded = false;                 // true: no disc at all
    double noise_sigma = 0.0;              // Gaussian noise per channel, 8-bit units
    int motion_blur = 0;                   // length of a vertical box blur in pixels (0: none)
    std::optional<cv::Point2d> skin_blob;  // centre of a 60x80 skin-coloured ellipse
    std::optional<cv::Rect> dull_green;    // a filled dull-green rectangle
    double brightness = 1.0;               // factor applied to the whole scene before noise
    unsigned seed = 1;                     // noise seed
};

// One frame. Drawing order: texture, dull-green rectangle, skin blob, disc, blur,
// brightness, noise.
cv::Mat make_scene(const SceneOptions& o);

// Where the tracker, which mirrors every frame, sees a camera point.
cv::Point2d mirrored(cv::Point2d camera_point, cv::Size size);

// The disc moving up and down: centre (W/2 + shift, H/2 + amplitude * sin(2 pi hz t)),
// t = i / fps. `scene` gives the style (size, radius, noise, blur, brightness); its centre,
// occlusion, blob and rectangle are set per frame.
struct SineSequence {
    int frames = 600;
    double fps = 60.0;
    double amplitude = 200.0;
    double hz = 1.5;
    SceneOptions scene;
    bool distractors = false;     // a skin blob moving beside the disc and a dull-green
                                  // rectangle beside its path
    int hide_from = -1;           // first frame without the disc (-1: never hidden)
    int hide_count = 0;           // frames without the disc
    double reappear_shift = 0.0;  // x offset of the path from the end of the hiding on

    double time(int i) const { return i / fps; }
    bool visible(int i) const { return !(i >= hide_from && i < hide_from + hide_count); }
    cv::Point2d centre(int i) const;  // camera pixels
    SceneOptions options(int i) const;
    cv::Mat frame(int i) const { return make_scene(options(i)); }
};

// The sequences the tracking-quality tests judge: clean, noisy and blurred, with distractors,
// dark, and with the disc hidden for 40 frames and back 150 px to the side.
struct NamedSequence {
    std::string name;
    SineSequence seq;
};
std::vector<NamedSequence> quality_sequences();
// Test parameters print as their name.
inline void PrintTo(const NamedSequence& s, std::ostream* os) {
    *os << s.name;
}

// A cluttered room without a marker: a large dull-green object with a ragged outline (a
// plant, a jacket) on the textured background. The object is noisy; its shape comes from
// `shape_seed` and stays put, `seed` gives the noise of one frame.
struct ClutterOptions {
    cv::Size size{1280, 720};
    cv::Point centre{660, 380};    // centre of the object, camera pixels
    cv::Size half_axes{300, 210};  // of the ellipse the outline wanders around
    double raggedness = 0.45;      // depth of the outline's bays, relative to the ellipse
    double noise_sigma = 10.0;
    unsigned shape_seed = 3;
    unsigned seed = 1;
};

cv::Mat make_cluttered_scene(const ClutterOptions& o);

}  // namespace kelvora::testing
