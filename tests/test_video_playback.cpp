/*
 * Tests VideoPlayback, which opens a clip through cv::VideoCapture, keeps the current frame, seeks
 * by seconds and advances by elapsed wall time scaled by a rate. Real-file tests use a generated
 * 300-frame MJPG clip whose frames encode their index in their colour. The other tests inject
 * FakeCapture through a factory, to report frame rates and counts no file has and to make reads
 * fail. A FakeClock supplies wall time, and LogCapture checks the tracker_worker lines each path
 * writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include <unistd.h>

#include <opencv2/videoio.hpp>

#include "kelvora/workers/video_playback.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

using kelvora::testing::FakeClock;
using kelvora::testing::LogCapture;
using kelvora::workers::VideoPlayback;

namespace {

constexpr const char* kLog = "kelvora.workers.tracker_worker";
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Frame i of a test video is a flat colour that encodes i, robust to JPEG rounding.
cv::Mat numbered_frame(int i, cv::Size size = {64, 48}) {
    // Blue steps by 5 with i modulo 50 and green by 40 with i over 50, so frame_number can round
    // each channel mean back to its step. Frame 283, for example, is blue 165 and green 200, which
    // reads back as 33 + 50 * 5.
    return cv::Mat(size, CV_8UC3, cv::Scalar((i % 50) * 5, (i / 50) * 40, 128));
}
int frame_number(const cv::Mat& f) {
    const cv::Scalar m = cv::mean(f);
    return static_cast<int>(std::lround(m[0] / 5.0) + 50 * std::lround(m[1] / 40.0));
}

// A 300-frame, 30 fps MJPG file written once for all tests and removed at exit.
struct TestVideo {
    // The process id keeps concurrent test processes from writing to the same file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("kelvora_test_video_" + std::to_string(::getpid()) + ".avi"))
                           .string();
    TestVideo() {
        cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, {64, 48});
        for (int i = 0; i < 300; ++i)
            w.write(numbered_frame(i));
    }
    ~TestVideo() { std::filesystem::remove(path); }
};
const std::string& test_video() {
    // A function-local static writes the clip on first use only and deletes it at program exit.
    static const TestVideo video;
    return video.path;
}

// A reader for what no real file produces: any frame rate and count, reads that fail.
class FakeCapture : public cv::VideoCapture {
  public:
    std::map<int, double> props{{cv::CAP_PROP_FPS, 30.0},
                                {cv::CAP_PROP_FRAME_COUNT, 300.0},
                                {cv::CAP_PROP_POS_FRAMES, 0.0},
                                {cv::CAP_PROP_POS_MSEC, 0.0}};
    int frames = 300;      // readable frames; reads past them fail
    bool readable = true;  // false: every read fails
    int reads = 0, releases = 0;

    bool isOpened() const override { return true; }
    void release() override { ++releases; }
    // Properties that were never set read as 0.0.
    double get(int id) const override { return props.count(id) ? props.at(id) : 0.0; }
    bool set(int id, double v) override {
        props[id] = v;
        return true;
    }
    // Every call counts as a read, failed ones included, so tests can bound the reads one advance
    // makes. Positions past 299 repeat the 300-frame pattern, so a huge frame count still yields
    // numbered frames.
    bool read(cv::OutputArray out) override {
        ++reads;
        const int pos = static_cast<int>(props[cv::CAP_PROP_POS_FRAMES]);
        if (!readable || pos >= frames)
            return false;
        numbered_frame(pos % 300).copyTo(out);
        props[cv::CAP_PROP_POS_FRAMES] = pos + 1;
        return true;
    }
};

struct VideoTest : ::testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeCapture> fake = std::make_shared<FakeCapture>();
    LogCapture logs;

    VideoPlayback real() { return VideoPlayback(clock); }
    // The factory reads the fixture's fake only when a video is opened, so a test may replace fake
    // before openVideo and the player gets the new one.
    std::unique_ptr<VideoPlayback> with_fake() {
        return std::make_unique<VideoPlayback>(
            clock,
            [this](const std::string&) -> std::shared_ptr<cv::VideoCapture> { return fake; });
    }
    int shown(const VideoPlayback& v) { return frame_number(*v.video_frame); }
};

}  // namespace

TEST_F(VideoTest, OpenShowsTheFirstFrameAndStartsPlaying) {
    VideoPlayback v(clock);
    v.openVideo(test_video());
    EXPECT_EQ(logs.lines(), std::vector<std::string>{std::string("INFO ") + kLog +
                                                     ": Opening video file: " + test_video()});
    ASSERT_TRUE(v.video_cap);
    EXPECT_EQ(v.video_path, test_video());
    // Open reads and shows the first frame, yet leaves the capture at position 0, so the first
    // advance reads frame 0 again.
    EXPECT_EQ(v.video_fps, 30.0);
    EXPECT_EQ(v.video_dt, 1.0 / 30.0);
    EXPECT_EQ(v.video_accum, 0.0);
    ASSERT_TRUE(v.video_frame);
    EXPECT_EQ(shown(v), 0);
    EXPECT_EQ(v.video_cap->get(cv::CAP_PROP_POS_FRAMES), 0.0);
    EXPECT_TRUE(v.video_play);
    EXPECT_EQ(v._last_video_t, clock->wall());
    EXPECT_EQ(v.video_cap->get(cv::CAP_PROP_FRAME_COUNT), 300.0);
}

TEST_F(VideoTest, FileThatCannotBeOpened) {
    VideoPlayback v(clock);
    v.openVideo(test_video());
    v.openVideo("/no/such/file.avi");
    EXPECT_EQ(logs.messages(kLog),
              (std::vector<std::string>{
                  "Opening video file: " + test_video(), "Opening video file: /no/such/file.avi",
                  "Failed to open video: Could not open video file: /no/such/file.avi"}));
    // A failed open also drops the capture and the frame of the clip opened before it.
    EXPECT_FALSE(v.video_cap);
    EXPECT_FALSE(v.video_frame);
}

TEST_F(VideoTest, EmptyPathDropsTheVideoAndKeepsThePlayFlag) {
    auto v = with_fake();
    v->openVideo("clip.avi");
    v->setPlaying(false);
    logs.clear();
    v->openVideo("");
    // A single release shows that the old capture was closed, and the lone log line shows that an
    // empty path is not treated as a failed open.
    EXPECT_EQ(fake->releases, 1);
    EXPECT_FALSE(v->video_path);
    EXPECT_FALSE(v->video_cap);
    EXPECT_FALSE(v->video_frame);
    EXPECT_FALSE(v->video_play);
    EXPECT_EQ(logs.lines(),
              std::vector<std::string>{std::string("INFO ") + kLog + ": Opening video file: "});
}

TEST_F(VideoTest, InvalidFrameRateFallsBackTo30) {
    const struct {
        double fps;
        const char* shown;
    } cases[] = {{0.0, "0.0"}, {kNan, "nan"}, {kInf, "inf"}, {-1.0, "-1.0"}, {0.001, "0.001"}};
    // 0.001 is rejected although it is positive, so the valid range has a lower bound above zero;
    // each bad rate is logged in show's form before the fallback.
    for (const auto& c : cases) {
        fake = std::make_shared<FakeCapture>();
        fake->props[cv::CAP_PROP_FPS] = c.fps;
        auto v = with_fake();
        logs.clear();
        v->openVideo("clip.avi");
        EXPECT_EQ(logs.messages(kLog),
                  (std::vector<std::string>{
                      "Opening video file: clip.avi",
                      std::string("Invalid FPS (") + c.shown + "), defaulting to 30.0"}))
            << c.shown;
        EXPECT_EQ(v->video_fps, 30.0);
        EXPECT_EQ(v->video_dt, 1.0 / 30.0);
    }
}

TEST_F(VideoTest, UnreadableFirstFrame) {
    fake->readable = false;
    auto v = with_fake();
    v->openVideo("clip.avi");
    // After a failed first read the capture is released and no frame is kept, just as with a file
    // that cannot be opened.
    EXPECT_TRUE(
        logs.contains(std::string("ERROR ") + kLog + ": Could not read first frame of video."));
    EXPECT_EQ(fake->releases, 1);
    EXPECT_FALSE(v->video_cap);
    EXPECT_FALSE(v->video_frame);
}

TEST_F(VideoTest, SeekByFramesWrapsAroundTheEnds) {
    VideoPlayback v(clock);
    v.openVideo(test_video());
    // From position 10, minus one second at 30 fps is -30 frames, giving -20, which wraps by the
    // 300-frame count to 280. Reading that frame leaves the capture at 281, where the next seek
    // starts. The seek also clears the accumulated time and restarts the advance clock.
    v.video_cap->set(cv::CAP_PROP_POS_FRAMES, 10);
    v.video_accum = 0.02;
    clock->advance(5.0);
    logs.clear();
    v.seek(-1.0);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{std::string("DEBUG ") + kLog +
                                                     ": Seeking by frame: -30 frames to 280"});
    EXPECT_EQ(shown(v), 280);
    EXPECT_EQ(v.video_accum, 0.0);
    EXPECT_EQ(v._last_video_t, clock->wall());

    v.seek(1.0);  // from 281: 311 wraps to 11
    EXPECT_EQ(logs.messages(kLog).back(), "Seeking by frame: 30 frames to 11");
    EXPECT_EQ(shown(v), 11);
}

TEST_F(VideoTest, SeekRoundsHalfFramesToEven) {
    const struct {
        double fps, secs;
        const char* line;
    } cases[] = {{5.0, 0.5, "Seeking by frame: 2 frames to 102"},
                 {7.0, 0.5, "Seeking by frame: 4 frames to 104"},
                 {5.0, -0.5, "Seeking by frame: -2 frames to 98"}};
    // The offset is fps times seconds, rounded half to even: 2.5 becomes 2, 3.5 becomes 4 and -2.5
    // becomes -2, each added to position 100.
    for (const auto& c : cases) {
        fake = std::make_shared<FakeCapture>();
        fake->props[cv::CAP_PROP_FPS] = c.fps;
        auto v = with_fake();
        v->openVideo("clip.avi");
        fake->props[cv::CAP_PROP_POS_FRAMES] = 100;
        logs.clear();
        v->seek(c.secs);
        EXPECT_EQ(logs.messages(kLog), std::vector<std::string>{c.line}) << c.fps;
    }
}

TEST_F(VideoTest, SeekByTimeWithoutAFrameCount) {
    // A frame count that is zero, negative or not finite makes seek work in milliseconds. From 800
    // ms, minus 2000 ms gives -1200, which is clamped to 0.
    for (double count : {0.0, -1.0, kNan, kInf}) {
        fake = std::make_shared<FakeCapture>();
        fake->props[cv::CAP_PROP_FRAME_COUNT] = count;
        auto v = with_fake();
        v->openVideo("clip.avi");
        fake->props[cv::CAP_PROP_POS_MSEC] = 800.0;
        logs.clear();
        v->seek(-2.0);
        EXPECT_EQ(logs.messages(kLog),
                  std::vector<std::string>{"Seeking by msec: -2000.0 ms to 0.0"})
            << count;
        EXPECT_EQ(fake->props[cv::CAP_PROP_POS_MSEC], 0.0);
    }
    // A rate of 0.1 or less also seeks by time, and a time past the end reads nothing.
    fake = std::make_shared<FakeCapture>();
    fake->props[cv::CAP_PROP_FPS] = 0.05;
    auto v = with_fake();
    v->openVideo("clip.avi");
    // The forward seek lands at 2500.0 ms; with no frames readable, the read fails and the frame
    // already shown is kept.
    fake->frames = 0;
    v->seek(2.5);
    EXPECT_EQ(logs.messages(kLog).back(), "Seeking by msec: 2500.0 ms to 2500.0");
    ASSERT_TRUE(v->video_frame);
    EXPECT_EQ(shown(*v), 0);  // kept
}

TEST_F(VideoTest, SeekWithoutAVideoDoesNothing) {
    VideoPlayback v(clock);
    v.seek(3.0);
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_FALSE(v.video_frame);
}

TEST_F(VideoTest, SeekWhilePausedStoresTheFrameForLater) {
    VideoPlayback v(clock);
    v.openVideo(test_video());
    v.setPlaying(false);
    // Two seconds from position 0 at 30 fps is frame 60. While paused, playing_frame hands out
    // nothing, and it gives the sought frame once play resumes.
    v.seek(2.0);
    EXPECT_EQ(shown(v), 60);
    EXPECT_FALSE(v.playing_frame());
    v.setPlaying(true);
    ASSERT_TRUE(v.playing_frame());
    EXPECT_EQ(frame_number(*v.playing_frame()), 60);
}

TEST_F(VideoTest, AdvanceReadsRateTimesElapsedTime) {
    VideoPlayback v(clock);
    v.openVideo(test_video());
    const double t = v._last_video_t;
    // 0.15 s of video is four whole periods of 1/30 s. Because the first advance rereads frame 0,
    // frames 0 to 3 are read and 3 ends up on show.
    v._update_video_frame(1.5, t + 0.1);  // 0.15 s of video: 4 frames, about 0.0167 s left
    EXPECT_EQ(shown(v), 3);
    EXPECT_NEAR(v.video_accum, 0.15 - 4.0 / 30.0, 1e-6);

    v._update_video_frame(-2.0, t + 0.5);  // a negative rate counts as 0
    EXPECT_NEAR(v.video_accum, 0.15 - 4.0 / 30.0, 1e-6);
    EXPECT_EQ(v._last_video_t, t + 0.5);

    v.setPlaying(false);
    v._update_video_frame(1.0, t + 9.0);  // paused: nothing changes, the clock included
    EXPECT_EQ(v._last_video_t, t + 0.5);
    EXPECT_EQ(shown(v), 3);
}

TEST_F(VideoTest, AdvanceLoopsFromTheLastFrameToTheFirst) {
    VideoPlayback v(clock);
    v.openVideo(test_video());
    v.video_cap->set(cv::CAP_PROP_POS_FRAMES, 298);
    const double t = v._last_video_t;
    // 2.5 periods read frames 298 and 299 and leave half a period over. One more period makes 1.5,
    // so there is one read; it fails at the end and restarts at frame 0 without a log line.
    v._update_video_frame(1.0, t + 2.5 / 30.0);
    EXPECT_EQ(shown(v), 299);
    v._update_video_frame(1.0, t + 3.5 / 30.0);
    EXPECT_EQ(shown(v), 0);
    EXPECT_TRUE(logs.messages(kLog).size() == 1u);  // the open line only
}

TEST_F(VideoTest, ClockStepBackwardsHoldsTheVideoUntilMadeUp) {
    VideoPlayback v(clock);
    v.openVideo(test_video());
    const double t = v._last_video_t;
    // A clock that steps back a second makes video_accum negative. Half a second later it is still
    // -0.5 and nothing is read; only at t + 0.05 does it reach 0.05, one and a half periods,
    // enough for one read.
    v._update_video_frame(1.0, t - 1.0);
    EXPECT_NEAR(v.video_accum, -1.0, 1e-6);
    v._update_video_frame(1.0, t - 0.5);
    EXPECT_EQ(shown(v), 0);
    v._update_video_frame(1.0, t + 0.05);
    EXPECT_EQ(shown(v), 0);  // first frame read again by the first real advance
}

TEST_F(VideoTest, OneAdvanceReadsAtMostEightFrames) {
    // A ten-minute pause, then a frame rate so large that one pass would be millions of frames.
    VideoPlayback v(clock);
    v.openVideo(test_video());
    // Ten minutes at 30 fps would be 18000 frames. The advance stops after kMaxFramesPerAdvance
    // reads, ending one frame below the limit, and drops the surplus time so that video_accum
    // stays under one period.
    v._update_video_frame(1.0, v._last_video_t + 600.0);
    EXPECT_EQ(shown(v), VideoPlayback::kMaxFramesPerAdvance - 1);
    EXPECT_LT(v.video_accum, v.video_dt);
    EXPECT_GE(v.video_accum, 0.0);

    // At 1e9 fps and a rate of 1.5, a 60th of a second is 25 million periods; the fake's read
    // count shows the cap holds here too.
    fake->props[cv::CAP_PROP_FPS] = 1e9;
    fake->frames = std::numeric_limits<int>::max();
    auto f = with_fake();
    f->openVideo("clip.avi");
    EXPECT_EQ(f->video_dt, 1e-9);
    const int before = fake->reads;
    f->_update_video_frame(1.5, f->_last_video_t + 1.0 / 60.0);
    EXPECT_EQ(fake->reads - before, VideoPlayback::kMaxFramesPerAdvance);
    EXPECT_LT(f->video_accum, f->video_dt);
}

TEST_F(VideoTest, FileThatStopsYieldingFramesKeepsItsLastFrame) {
    auto v = with_fake();
    v->openVideo("clip.avi");
    // Once reads fail, each advance logs one failure and consumes no time, so video_accum keeps
    // 0.1 and then 0.2 s while the last good frame stays on show.
    fake->readable = false;
    const double t = v->_last_video_t;
    logs.clear();
    v->_update_video_frame(1.0, t + 0.1);
    v->_update_video_frame(1.0, t + 0.2);
    EXPECT_EQ(logs.messages(kLog),
              (std::vector<std::string>{"Failed to read video frame on loop.",
                                        "Failed to read video frame on loop."}));
    EXPECT_NEAR(v->video_accum, 0.2, 1e-6);  // grows while the failure lasts
    EXPECT_EQ(shown(*v), 0);
}
