// Tracking quality on synthetic sine motion: a 25-px disc, amplitude 200 px, 1.5 Hz, 60 fps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kelvora/core/tracker.h"
#include "support/stats.h"
#include "support/synthetic.h"

using namespace kelvora::core;
using namespace kelvora::testing;

using kelvora::testing::correlation;
using kelvora::testing::percentile;

namespace {

// Per-sequence results of run(). first_lock and reacquired_after stay -1 when the tracker never
// locks, or when the sequence has no hidden span or the disc is never found again.
struct Quality {
    int first_lock = -1;
    int visible_after_lock = 0;
    int detected_after_lock = 0;
    int detected_while_hidden = 0;
    double median_err = 0.0;
    double p95_err = 0.0;
    double pos_correlation = 0.0;  // pos_norm against the disc's height (-y)
    int upward_moves = 0;          // 6-frame spans in which the disc rose by 30 px or more
    int upward_not_rising = 0;     // ... without pos_norm rising
    int reacquired_after = -1;     // frames from the reappearance to the first detection
};

// Feeds every frame through a tracker with default config and fresh meters, then reduces the
// detections to the figures in Quality and prints them. Timestamps are the sequence time shifted
// by a fixed 1.7e9 s.
Quality run(const SineSequence& seq) {
    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    Tracker t(cfg, axis, meter);
    Quality q;
    std::vector<double> errors, pos, height;
    // Holds pos_norm only for frames counted as detections after lock; the six-frame scan below
    // skips the empty entries.
    std::vector<std::optional<double>> pos_at(static_cast<std::size_t>(seq.frames));
    // The first frame after the hidden span, e.g. hide_from 100 and hide_count 20 give 120; -1
    // turns the reacquisition measure off.
    const int reappear = seq.hide_count > 0 ? seq.hide_from + seq.hide_count : -1;
    for (int i = 0; i < seq.frames; ++i) {
        const TrackResult r = t.step(seq.frame(i), 1.7e9 + seq.time(i));
        const bool visible = seq.visible(i);
        if (t.visible && q.first_lock < 0)
            q.first_lock = i;
        // Any visible report while the disc is hidden counts here, including frames before the
        // first lock.
        if (!visible && t.visible)
            ++q.detected_while_hidden;
        if (i >= reappear && reappear >= 0 && t.visible && q.reacquired_after < 0)
            q.reacquired_after = i - reappear;
        // Accuracy figures cover only frames at or after the first lock in which the disc is
        // shown.
        if (q.first_lock < 0 || !visible)
            continue;
        ++q.visible_after_lock;
        if (!t.visible)
            continue;
        ++q.detected_after_lock;
        // The error is measured against the mirrored centre, which is the frame in which the
        // trail's position is compared.
        const cv::Point2d truth = mirrored(seq.centre(i), seq.scene.size);
        const cv::Point found = t.trail.front();
        errors.push_back(std::hypot(found.x - truth.x, found.y - truth.y));
        pos.push_back(r.pos_norm);
        // Image y grows downward, so -y makes a rising disc raise the height series that pos_norm
        // is correlated with.
        height.push_back(-truth.y);
        pos_at[static_cast<std::size_t>(i)] = r.pos_norm;
    }
    for (int i = 6; i < seq.frames; ++i) {
        const auto now = pos_at[static_cast<std::size_t>(i)];
        const auto before = pos_at[static_cast<std::size_t>(i - 6)];
        // An upward move needs both ends detected and the true centre at least 30 px higher after
        // six frames: y 300 at i-6 and 268 at i counts, while 272 does not.
        if (!now || !before || seq.centre(i).y > seq.centre(i - 6).y - 30)
            continue;
        ++q.upward_moves;
        // Equal values count as not rising.
        if (!(*now > *before))
            ++q.upward_not_rising;
    }
    // Percentiles and correlation use only the detected frames; pos and height stay aligned
    // because they are pushed together.
    q.median_err = percentile(errors, 0.5);
    q.p95_err = percentile(errors, 0.95);
    q.pos_correlation = correlation(pos, height);
    std::printf(
        "first lock %d, detected %d/%d, hidden hits %d, median %.3f, p95 %.3f, corr %.4f, "
        "reacquired after %d, upward %d (not rising %d)\n",
        q.first_lock, q.detected_after_lock, q.visible_after_lock, q.detected_while_hidden,
        q.median_err, q.p95_err, q.pos_correlation, q.reacquired_after, q.upward_moves,
        q.upward_not_rising);
    return q;
}

class TrackingQuality : public ::testing::TestWithParam<NamedSequence> {
  protected:
    // OpenCV as the program runs it: its own threading off.
    static void SetUpTestSuite() { tracker_module_startup(); }
};

}  // namespace

TEST_P(TrackingQuality, FollowsTheDisc) {
    const SineSequence& seq = GetParam().seq;
    const Quality q = run(seq);
    ASSERT_GE(q.first_lock, 0);
    EXPECT_GE(q.detected_after_lock, 0.99 * q.visible_after_lock);
    EXPECT_LE(q.median_err, 1.5);
    EXPECT_LE(q.p95_err, 3.0);
    EXPECT_EQ(q.detected_while_hidden, 0);
    // The axis meter's smoothing lags a little behind the 1.5 Hz motion.
    EXPECT_GT(q.pos_correlation, 0.9);
    EXPECT_GT(q.upward_moves, 100);
    EXPECT_EQ(q.upward_not_rising, 0);
    if (seq.hide_count > 0) {
        EXPECT_GE(q.reacquired_after, 0);
        EXPECT_LE(q.reacquired_after, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(SineMotion, TrackingQuality, ::testing::ValuesIn(quality_sequences()),
                         [](const auto& info) { return info.param.name; });
