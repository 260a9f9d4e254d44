/*
 * Renders deterministic test frames with OpenCV. make_scene layers a cached background texture,
 * optional distractors, a shaded disc, blur, brightness and cached noise in that order.
 * SineSequence turns a frame index into per-frame scene options, and quality_sequences names five
 * variants of it. make_cluttered_scene paints a ragged dull-green object whose outline comes from
 * three smooth random fields. The texture and noise caches are function-local statics, each
 * guarded by its own mutex, so frames can be built from several threads.
 */
#include "support/synthetic.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace kelvora::testing {

namespace {

// A smooth brown-grey texture with no green-dominant pixel, made once per size.
cv::Mat texture(cv::Size size) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, cv::Mat> cache;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty Mat for a new size, which the branch below fills once; later
    // calls find it already built.
    auto& t = cache[{size.width, size.height}];
    if (t.empty()) {
        cv::RNG rng(12345);
        // A coarse grid of random colours about 24 px apart, upscaled with cubic interpolation,
        // gives smooth blotches; the extra 2 rows and columns keep the grid at least 2x2 for small
        // sizes.
        cv::Mat coarse(size.height / 24 + 2, size.width / 24 + 2, CV_32FC3);
        rng.fill(coarse, cv::RNG::UNIFORM, cv::Scalar(60, 70, 90), cv::Scalar(130, 120, 170));
        cv::Mat smooth;
        cv::resize(coarse, smooth, size, 0, 0, cv::INTER_CUBIC);
        cv::Mat fine(size, CV_32FC3);
        rng.fill(fine, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(6));
        smooth += fine;
        smooth.convertTo(t, CV_8UC3);
        // Green never above red or blue: the background alone holds no marker pixel.
        for (int y = 0; y < t.rows; ++y) {
            auto* p = t.ptr<cv::Vec3b>(y);
            for (int x = 0; x < t.cols; ++x)
                p[x][1] = std::min(p[x][1], std::max(p[x][0], p[x][2]));
        }
    }
    // Returns a copy so callers can draw on the frame without changing the cached texture.
    return t.clone();
}

// Gaussian noise fields, drawn once per (size, sigma, seed modulo 16): generating fresh
// noise for every frame would dominate the run time of long sequences.
cv::Mat noise_field(cv::Size size, double sigma, unsigned seed) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, double, unsigned>, cv::Mat> cache;
    std::lock_guard lock(mutex);
    // Keying on seed % 16 allows only 16 distinct fields per size and sigma, so seeds 1 and 17 get
    // identical noise.
    auto& n = cache[{size.width, size.height, sigma, seed % 16}];
    if (n.empty()) {
        n.create(size, CV_16SC3);
        cv::RNG rng(seed % 16 + 1);
        rng.fill(n, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(sigma));
    }
    return n;
}

void add_noise(cv::Mat& img, double sigma, unsigned seed) {
    if (sigma <= 0)
        return;
    const cv::Mat noise = noise_field(img.size(), sigma, seed);
    cv::Mat wide;
    // Widening to signed 16 bits lets negative noise go below 0 without wrapping; the conversion
    // back to 8 bits saturates to 0..255.
    img.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(img, CV_8UC3);
}

// A smooth random field of unit spread whose features are about `scale` pixels wide.
cv::Mat smooth_field(cv::Size size, int scale, cv::RNG& rng) {
    cv::Mat coarse(size.height / scale + 3, size.width / scale + 3, CV_32FC1);
    rng.fill(coarse, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(1));
    cv::Mat fine;
    cv::resize(coarse, fine, coarse.size() * scale, 0, 0, cv::INTER_CUBIC);
    // Cropping from (scale, scale) skips the first coarse cell, where the cubic interpolation
    // meets the image edge.
    return fine(cv::Rect(cv::Point(scale, scale), size)).clone();
}

void draw_disc(cv::Mat& img, cv::Point2d c, double r) {
    // The loop box is the disc's bounding square clipped to the image, so a disc partly off-frame
    // draws only its visible pixels, and one wholly off-frame draws none.
    const int x0 = std::max(0, static_cast<int>(std::floor(c.x - r)));
    const int x1 = std::min(img.cols - 1, static_cast<int>(std::ceil(c.x + r)));
    const int y0 = std::max(0, static_cast<int>(std::floor(c.y - r)));
    const int y1 = std::min(img.rows - 1, static_cast<int>(std::ceil(c.y + r)));
    for (int y = y0; y <= y1; ++y) {
        auto* p = img.ptr<cv::Vec3b>(y);
        for (int x = x0; x <= x1; ++x) {
            const double d2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
            if (d2 > r * r)
                continue;
            // Lit from the front: brightest in the middle, darker to the rim.
            const double shade = 1.15 - 0.3 * d2 / (r * r);
            for (int ch = 0; ch < 3; ++ch)
                p[x][ch] = cv::saturate_cast<uchar>(kMarkerGreen[ch] * shade);
        }
    }
}

}  // namespace

cv::Mat make_scene(const SceneOptions& o) {
    cv::Mat img = texture(o.size);
    if (o.dull_green)
        cv::rectangle(img, *o.dull_green, kDullGreen, cv::FILLED);
    if (o.skin_blob) {
        const cv::Point c(cvRound(o.skin_blob->x), cvRound(o.skin_blob->y));
        cv::ellipse(img, c, cv::Size(30, 40), 0, 0, 360, kSkin, cv::FILLED);
        cv::ellipse(img, c, cv::Size(18, 25), 0, 0, 360, kSkin * 1.08, cv::FILLED);
    }
    if (!o.occluded)
        draw_disc(img, o.centre, o.radius);
    // cv::Size(1, n) is 1 wide and n tall, so the blur smears vertically only; a length of 0 or 1
    // skips it.
    if (o.motion_blur > 1)
        cv::blur(img, img, cv::Size(1, o.motion_blur));
    if (o.brightness != 1.0)
        img.convertTo(img, -1, o.brightness);
    add_noise(img, o.noise_sigma, o.seed);
    return img;
}

cv::Point2d mirrored(cv::Point2d p, cv::Size size) {
    // Flips x about the last column: x 0 maps to width - 1, so in a 1280-wide frame x 400 becomes
    // 879.
    return {size.width - 1 - p.x, p.y};
}

cv::Point2d SineSequence::centre(int i) const {
    const double w = 2.0 * std::numbers::pi * hz;
    double x = scene.size.width / 2.0;
    // The shift applies only from the first frame after the hiding ends, and only when some frames
    // are hidden.
    if (hide_count > 0 && i >= hide_from + hide_count)
        x += reappear_shift;
    // At 60 fps and 1.5 Hz, frame 10 has t = 1/6 s and sin(pi/2) = 1, so y = 360 + 200 = 560.
    return {x, scene.size.height / 2.0 + amplitude * std::sin(w * time(i))};
}

SceneOptions SineSequence::options(int i) const {
    SceneOptions o = scene;
    o.centre = centre(i);
    o.occluded = !visible(i);
    o.seed = scene.seed + static_cast<unsigned>(i);
    if (distractors) {
        // The blob follows the disc 110 px to the right and 30 px down, while the rectangle stays
        // fixed, spanning 260 to 120 px left of the frame's centre.
        o.skin_blob = cv::Point2d(o.centre.x + 110, o.centre.y + 30);
        o.dull_green = cv::Rect(scene.size.width / 2 - 260, scene.size.height / 2 - 60, 140, 120);
    }
    return o;
}

std::vector<NamedSequence> quality_sequences() {
    // Element 0 keeps every default, which makes it the clean sequence.
    std::vector<NamedSequence> out(5);
    out[0].name = "clean";
    out[1].name = "noise12_blur";
    out[1].seq.scene.noise_sigma = 12;
    out[1].seq.scene.motion_blur = 9;
    out[2].name = "distractors";
    out[2].seq.distractors = true;
    out[3].name = "dark";
    out[3].seq.scene.brightness = 0.35;
    out[4].name = "occlusion";
    out[4].seq.hide_from = 250;
    out[4].seq.hide_count = 40;
    out[4].seq.reappear_shift = 150;
    return out;
}

cv::Mat make_cluttered_scene(const ClutterOptions& o) {
    cv::Mat img = texture(o.size);
    // The RNG is seeded by shape_seed alone and the three fields are drawn in a fixed order, so
    // the outline is the same for every noise seed.
    cv::RNG rng(o.shape_seed);
    // The outline wanders in wide bays and narrow fingers around the ellipse.
    const cv::Mat wide = smooth_field(o.size, 40, rng);
    const cv::Mat narrow = smooth_field(o.size, 9, rng);
    const cv::Mat leaves = smooth_field(o.size, 5, rng);
    cv::Mat object = cv::Mat::zeros(o.size, CV_8UC1);
    for (int y = 0; y < img.rows; ++y) {
        auto* p = img.ptr<cv::Vec3b>(y);
        auto* in = object.ptr<uchar>(y);
        const float* w = wide.ptr<float>(y);
        const float* n = narrow.ptr<float>(y);
        const float* l = leaves.ptr<float>(y);
        for (int x = 0; x < img.cols; ++x) {
            const double ex = (x - o.centre.x) / static_cast<double>(o.half_axes.width);
            const double ey = (y - o.centre.y) / static_cast<double>(o.half_axes.height);
            // A pixel is inside when its normalised elliptic radius is below 1 plus the wobble;
            // with raggedness 0.45, one standard deviation of the weighted fields moves the
            // outline by about 0.39 of the half axes.
            if (std::hypot(ex, ey) >= 1.0 + o.raggedness * (0.7 * w[x] + 0.5 * n[x]))
                continue;
            // Leaves in light and shade: the hue and the saturation stay those of dull green.
            in[x] = 255;
            // Clamping the shade to 0.75..1.25 keeps dull green's 95 green between about 71 and
            // 119.
            const double shade = std::clamp(1.0 + 0.12 * l[x], 0.75, 1.25);
            for (int ch = 0; ch < 3; ++ch)
                p[x][ch] = cv::saturate_cast<uchar>(kDullGreen[ch] * shade);
        }
    }
    // The object is noisy (fine leaves, a dim room); the background stays as it is.
    cv::Mat noisy = img.clone();
    add_noise(noisy, o.noise_sigma, o.seed);
    noisy.copyTo(img, object);
    return img;
}

}  // namespace kelvora::testing
