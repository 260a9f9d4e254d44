#include "kelvora/core/enclosing_circle.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace kelvora::core {

namespace {

bool before(const cv::Point& a, const cv::Point& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
}

EnclosingCircle plain(const std::vector<cv::Point>& points) {
    EnclosingCircle c;
    cv::minEnclosingCircle(points, c.centre, c.radius);
    return c;
}

}  // namespace

EnclosingCircle enclosing_circle(const std::vector<cv::Point>& contour) {
    if (contour.size() <= 3)
        return plain(contour);
    std::vector<cv::Point> corners;
    cv::convexHull(contour, corners);
    // Fewer than three corners (a straight contour) would send OpenCV down its one- and
    // two-point branches, which round differently from its general one.
    if (corners.size() < 3 || corners.size() == contour.size())
        return plain(contour);
    std::sort(corners.begin(), corners.end(), before);
    std::vector<bool> taken(corners.size(), false);
    std::vector<cv::Point> ordered;
    ordered.reserve(corners.size());
    for (const cv::Point& p : contour) {
        const auto it = std::lower_bound(corners.begin(), corners.end(), p, before);
        if (it == corners.end() || *it != p)
            continue;
        const auto k = static_cast<std::size_t>(it - corners.begin());
        if (!taken[k]) {
            taken[k] = true;
            ordered.push_back(p);
        }
    }
    return plain(ordered);
}

}  // namespace kelvora::core
