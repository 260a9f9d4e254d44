/*
 * Checks the tracker's setup path: integer parsing of environment text, the OpenCV thread setting
 * and worker-pool size built on it, the once-per-process module startup, and what a newly built
 * Tracker holds. ScopedEnv sets a variable for its own scope, so each block sees only the value it
 * installs. The construction tests pin the default config, the morphology kernels, the Kalman
 * filter matrices and the YCrCb skin box.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/scoped_env.h"

using namespace kelvora::core;

using kelvora::testing::ScopedEnv;

namespace {

// Holds the three objects a Tracker binds by reference, so they must outlive any tracker built
// from them.
struct Meters {
    AxisMeter axis;
    MoveMeter meter;
    TrackerConfig cfg;
};

}  // namespace

// Surrounding whitespace, a single sign and leading zeros are accepted. Empty text, fractions,
// trailing text, a lone sign or a space after the sign give nullopt, and so do values beyond the
// long long range (about 9.22e18).
TEST(TrackerEnv, IntegerTextIsParsedLikeAWrittenInteger) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"3", 3},
        {" 3 ", 3},
        {"\t+7\n", 7},
        {"-1", -1},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"2.5", std::nullopt},
        {"four", std::nullopt},
        {"3x", std::nullopt},
        {"+", std::nullopt},
        {"- 3", std::nullopt},
        {"0012", 12},
        {"99999999999999999999", std::nullopt},
        {"20000000000000000000", std::nullopt},  // would wrap if multiplied unchecked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_EQ(parse_env_int(c.text), c.value);
    }
}

// Unset or unparsable text gives 0, and so does 4294967296, which lies beyond int; -1 is kept as
// written.
TEST(TrackerEnv, OpenCvThreadCount) {
    EXPECT_EQ(opencv_threads_setting(nullptr), 0);
    EXPECT_EQ(opencv_threads_setting("3"), 3);
    EXPECT_EQ(opencv_threads_setting("  3  "), 3);
    EXPECT_EQ(opencv_threads_setting(""), 0);
    EXPECT_EQ(opencv_threads_setting("2.5"), 0);
    EXPECT_EQ(opencv_threads_setting("many"), 0);
    EXPECT_EQ(opencv_threads_setting("-1"), -1);  // passed to OpenCV unchanged
    EXPECT_EQ(opencv_threads_setting("4294967296"), 0);
}

// Unset or unparsable text falls back to the processor count held within 2..4: 16 gives 4, 1 gives
// 2 and 3 gives 3, while 0 processors give 4. Parsed text is used as it stands, even 0 or a
// negative number; the constructor rejects those.
TEST(TrackerEnv, PoolSizeFromEnvironmentAndProcessorCount) {
    struct Case {
        const char* text;
        unsigned processors;
        int size;
    };
    const Case cases[] = {
        {nullptr, 1, 2}, {nullptr, 2, 2}, {nullptr, 3, 3}, {nullptr, 16, 4},
        {nullptr, 0, 4}, {"8", 1, 8},     {"8", 64, 8},    {" 1 ", 16, 1},
        {"word", 3, 3},  {"", 16, 4},     {"0", 16, 0},    {"-2", 16, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(unset)") + " / " +
                     std::to_string(c.processors));
        EXPECT_EQ(tracker_pool_size(c.text, c.processors), c.size);
    }
}

// The first call turns OpenCV's optimized code back on and applies the thread count from
// KELVORA_OPENCV_THREADS. The later call with 2 leaves 3 in place.
TEST(TrackerEnv, ModuleStartupSetsOpenCvOnce) {
    {
        ScopedEnv env("KELVORA_OPENCV_THREADS", " 3 ");
        cv::setUseOptimized(false);
        tracker_module_startup();
        EXPECT_TRUE(cv::useOptimized());
        EXPECT_EQ(cv::getNumThreads(), 3);
    }
    ScopedEnv env("KELVORA_OPENCV_THREADS", "2");
    tracker_module_startup();  // once per process: a second call changes nothing
    EXPECT_EQ(cv::getNumThreads(), 3);
}

// A pool size below one from KELVORA_THREADS makes the constructor throw std::invalid_argument; 3
// gives a pool of three.
TEST(TrackerConstruction, ThreadCountBelowOneFailsTheConstruction) {
    Meters m;
    for (const char* text : {"0", "-2"}) {
        SCOPED_TRACE(text);
        ScopedEnv env("KELVORA_THREADS", text);
        EXPECT_THROW(Tracker(m.cfg, m.axis, m.meter), std::invalid_argument);
    }
    ScopedEnv env("KELVORA_THREADS", "3");
    Tracker t(m.cfg, m.axis, m.meter);
    EXPECT_EQ(t.pool.size(), 3);
}

// Other tests build their figures on these values; for example, 0.0002 of a 640x480 frame gives
// the 61.44 px area floor.
TEST(TrackerConstruction, ConfigDefaults) {
    const TrackerConfig c;
    EXPECT_EQ(c.GREEN_H_LO, 40);
    EXPECT_EQ(c.GREEN_H_HI, 85);
    EXPECT_EQ(c.GREEN_S_MIN, 50);
    EXPECT_EQ(c.GREEN_V_MIN, 40);
    EXPECT_EQ(c.GREEN_G_DOM, 10);
    EXPECT_EQ(c.MIN_AREA_FRAC, 0.0002);
    EXPECT_EQ(c.MAX_AREA_FRAC, 0.3);
    EXPECT_EQ(c.ABS_MIN_AREA_PX, 20);
    EXPECT_EQ(c.MIN_RADIUS_PX, 3);
    EXPECT_EQ(c.FALLBACK_MIN_PIXELS, 12);
    EXPECT_EQ(c.MAX_LOST, 30);
    EXPECT_EQ(c.RELAX_STEPS, 3);
    EXPECT_EQ(c.RELAX_S_DROP, 15);
    EXPECT_EQ(c.RELAX_V_DROP, 10);
    EXPECT_EQ(c.RELAX_GDOM_DROP, 5);
    EXPECT_EQ(c.ROI_GROW_PER_LOST, 0.35);
    EXPECT_EQ(c.GLOBAL_RESCAN_EVERY, 1);
    EXPECT_EQ(c.GLOBAL_DOWNSCALE, 0.5);
    EXPECT_TRUE(c.ADAPTIVE_UPDATE);
    EXPECT_EQ(c.ADAPT_ALPHA, 0.08);
    EXPECT_FALSE(c.SHOW_MASK_OVERLAY);
}

// A new tracker starts with fine status init but coarse status searching. It has no calibration,
// colour statistics or search window, an empty trail of capacity 32, last_radius 80 and no lost
// frames.
TEST(TrackerConstruction, FreshTrackerState) {
    Meters m;
    Tracker t(m.cfg, m.axis, m.meter);
    EXPECT_EQ(&t.cfg, &m.cfg);  // held by reference, not copied
    EXPECT_EQ(&t.axis, &m.axis);
    EXPECT_EQ(&t.meter, &m.meter);
    EXPECT_EQ(t.log->name(), "kelvora.core.tracker.Tracker");
    EXPECT_FALSE(t._verbose.load());
    EXPECT_EQ(t.status, "init");
    EXPECT_FALSE(t.visible);
    EXPECT_EQ(t._status_coarse, "searching");
    EXPECT_EQ(t._status_min_dwell, 0.5);
    EXPECT_EQ(t._status_last_change_t, 0.0);
    EXPECT_EQ(t._status_last_logged, 0.0);
    EXPECT_EQ(t._status_log_interval, 2.0);
    EXPECT_FALSE(t.calibrated);
    EXPECT_FALSE(t.hsv_mean);
    EXPECT_FALSE(t.hsv_std);
    EXPECT_FALSE(t.search_roi);
    EXPECT_TRUE(t.trail.empty());
    EXPECT_EQ(t.trail_max, 32);
    EXPECT_EQ(t.last_radius, 80);
    EXPECT_EQ(t.lost_frames, 0);
    EXPECT_FALSE(t.printed_reacq);
}

// The masks are compared element by element, so a zero count of differing entries means the
// kernels equal the elliptical patterns shown.
TEST(TrackerConstruction, KernelsAreOpenCvEllipses) {
    Meters m;
    Tracker t(m.cfg, m.axis, m.meter);
    const cv::Mat k5 = (cv::Mat_<uchar>(5, 5) << 0, 0, 1, 0, 0,  //
                        1, 1, 1, 1, 1,                           //
                        1, 1, 1, 1, 1,                           //
                        1, 1, 1, 1, 1,                           //
                        0, 0, 1, 0, 0);
    const cv::Mat k3 = (cv::Mat_<uchar>(3, 3) << 0, 1, 0,  //
                        1, 1, 1,                           //
                        0, 1, 0);
    ASSERT_EQ(t.KERNEL_5.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(t.KERNEL_5 != k5), 0);
    EXPECT_EQ(cv::countNonZero(t.KERNEL_3 != k3), 0);
}

// The state is (x, y, vx, vy). One transition adds dt times the velocity to the position and keeps
// the velocity, and the measurement reads x and y. dt is 1/30 rounded to float, 0.033333335f.
// Process noise is 0.05 for position and 0.1 for velocity, and measurement noise is 0.1. The error
// covariance starts as the identity and the state as zero.
TEST(TrackerConstruction, KalmanFilterIsConstantVelocityAtThirtyHertz) {
    Meters m;
    Tracker t(m.cfg, m.axis, m.meter);
    const auto& kf = t.kf;
    const float dt = static_cast<float>(1.0 / 30.0);
    ASSERT_EQ(kf.transitionMatrix.type(), CV_32F);
    ASSERT_EQ(kf.statePost.type(), CV_32F);
    EXPECT_EQ(dt, 0.033333335f);

    const cv::Mat state = (cv::Mat_<float>(4, 1) << 100, 50, 3, -6);
    const cv::Mat next = kf.transitionMatrix * state;
    EXPECT_EQ(next.at<float>(0), 100 + dt * 3);
    EXPECT_EQ(next.at<float>(1), 50 + dt * -6);
    EXPECT_EQ(next.at<float>(2), 3);
    EXPECT_EQ(next.at<float>(3), -6);
    const cv::Mat measured = kf.measurementMatrix * state;
    EXPECT_EQ(measured.at<float>(0), 100);
    EXPECT_EQ(measured.at<float>(1), 50);

    const float q[] = {0.05f, 0.05f, 0.1f, 0.1f};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(kf.processNoiseCov.at<float>(r, c), r == c ? q[r] : 0.0f);
            EXPECT_EQ(kf.errorCovPost.at<float>(r, c), r == c ? 1.0f : 0.0f);
        }
    EXPECT_EQ(kf.measurementNoiseCov.at<float>(0, 0), 0.1f);
    EXPECT_EQ(kf.measurementNoiseCov.at<float>(1, 1), 0.1f);
    EXPECT_EQ(kf.measurementNoiseCov.at<float>(0, 1), 0.0f);
    EXPECT_EQ(cv::countNonZero(kf.statePost), 0);
}

// The cases pin Cr to 133..173 and Cb to 77..127, both ends included, while Y spans 0..255. Cr
// values 132 and 174 and Cb values 76 and 128 fall outside.
TEST(TrackerConstruction, SkinBoxInYCrCbWithInclusiveBounds) {
    Meters m;
    Tracker t(m.cfg, m.axis, m.meter);
    struct Case {
        cv::Vec3b ycrcb;
        bool skin;
    };
    const Case cases[] = {
        {{10, 133, 127}, true},  {{10, 132, 100}, false}, {{10, 150, 128}, false},
        {{0, 173, 77}, true},    {{255, 133, 77}, true},  {{128, 174, 100}, false},
        {{128, 150, 76}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(cv::format("(%d, %d, %d)", c.ycrcb[0], c.ycrcb[1], c.ycrcb[2]));
        cv::Mat px(1, 1, CV_8UC3, cv::Scalar(c.ycrcb[0], c.ycrcb[1], c.ycrcb[2]));
        cv::Mat in;
        cv::inRange(px, t.SKIN_LOWER, t.SKIN_UPPER, in);
        EXPECT_EQ(in.at<uchar>(0) != 0, c.skin);
    }
}
