#pragma once
// The smallest enclosing circle of a contour, the same circle OpenCV's minEnclosingCircle gives
// for the whole contour, at a cost that grows with the contour's hull instead of its length.

#include <vector>

#include <opencv2/core.hpp>

namespace kelvora::core {

struct EnclosingCircle {
    cv::Point2f centre;
    float radius = 0.0f;
};

// OpenCV's routine runs on the corners of the contour's convex hull, kept in contour order (the
// first occurrence of a corner the contour passes twice). The smallest circle around a set is
// the one around its hull corners; in contour order the routine meets the circle's support
// points in the same order as on the whole contour and computes the circle from the same points
// in the same order. On long ordered contours the routine itself is far from linear.
EnclosingCircle enclosing_circle(const std::vector<cv::Point>& contour);

}  // namespace kelvora::core
