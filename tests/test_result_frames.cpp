#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kelvora/workers/result_frames.h"
#include "support/mapped_pages.h"

using namespace kelvora::workers;

// A buffer comes back for a new result only once every cv::Mat of the old one is gone, and
// only a few released buffers are kept.
TEST(ResultFrames, BuffersAreReusedOnlyAfterTheirLastImageIsGone) {
    const cv::Size size(64, 48);
    const std::size_t bytes = 64 * 48 * 3;
    const std::size_t held_before = result_frame_memory().bytes;
    const int live_before = live_result_frames();

    cv::Mat first = new_result_frame(size);
    ASSERT_EQ(first.size(), size);
    ASSERT_EQ(first.type(), CV_8UC3);
    const uchar* first_pixels = first.data;
    cv::Mat window_copy = first;  // the window still holds it
    first.release();
    EXPECT_EQ(live_result_frames(), live_before + 1);
    cv::Mat second = new_result_frame(size);
    EXPECT_NE(second.data, first_pixels);

    window_copy.release();  // handled: its buffer is free again
    EXPECT_EQ(live_result_frames(), live_before + 1);
    cv::Mat third = new_result_frame(size);
    EXPECT_EQ(third.data, first_pixels);

    // A burst of results, all handled: three buffers are kept, the rest go back to the OS.
    std::vector<cv::Mat> burst;
    for (int i = 0; i < 8; ++i)
        burst.push_back(new_result_frame(size));
    EXPECT_GE(result_frame_memory().peak_bytes, held_before + 10 * bytes);
    std::vector<const uchar*> buffers{second.data, third.data};
    for (const cv::Mat& m : burst)
        buffers.push_back(m.data);
    burst.clear();
    second.release();
    third.release();
    EXPECT_EQ(live_result_frames(), live_before);
    EXPECT_LE(result_frame_memory().bytes, std::max(held_before, 3 * bytes));
    const auto unmapped = std::count_if(buffers.begin(), buffers.end(), [&](const uchar* p) {
        return kelvora::testing::mapped_pages(p, bytes) == 0;
    });
    EXPECT_EQ(unmapped, 10 - 3);
}

TEST(ResultFrames, AnotherSizeGetsItsOwnBuffer) {
    cv::Mat small = new_result_frame({16, 16});
    const uchar* pixels = small.data;
    small.release();
    cv::Mat large = new_result_frame({640, 480});
    EXPECT_NE(large.data, pixels);
    EXPECT_EQ(large.total() * large.elemSize(), 640u * 480u * 3u);
    large.setTo(cv::Scalar::all(7));  // the whole buffer is writable
    EXPECT_EQ(large.at<cv::Vec3b>(479, 639), cv::Vec3b(7, 7, 7));
}
