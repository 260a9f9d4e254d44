#pragma once
// The smallest enclosing circle of a contour, the same circle OpenCV's minEnclosingCircle gives
// for the whole contour, at a cost that grows with the contour's hull instead of its length
// (except on contours that pass a hull corner twice, below).

#include <vector>

#include <opencv2/core.hpp>

namespace kelvora::core {

struct EnclosingCircle {
    cv::Point2f centre;
    float radius = 0.0f;
};

// OpenCV's routine runs on the corners of the contour's convex hull, kept in contour order. The
// smallest circle around a set is the one around its hull corners; in contour order the routine
// meets the circle's support points in the same order as on the whole contour and computes the
// circle from the same points in the same order. On long ordered contours the routine itself is
// far from linear.
//
// A contour that passes a hull corner more than once (one-pixel lines, rings, spurs) goes to
// OpenCV's routine whole: there its float test can meet the second visit of a support point and
// move the circle by a few ulps, which no list of distinct corners reproduces. Short contours
// and straight ones (fewer than three corners) go whole too.
EnclosingCircle enclosing_circle(const std::vector<cv::Point>& contour);

}  // namespace kelvora::core
