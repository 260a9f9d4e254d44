#include "kelvora/core/enclosing_circle.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace kelvora::core {

namespace {

// Below this length OpenCV's routine costs less than finding the hull first.
constexpr std::size_t kPlainBelow = 32;

bool before(const cv::Point& a, const cv::Point& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
}

// The contour, in its order, without the points strictly inside the polygon of its extreme
// points in eight directions: none of those is a hull corner, and on a long contour most
// points are among them, so the hull of the rest costs little more than this one pass.
std::vector<cv::Point> outer_points(const std::vector<cv::Point>& contour) {
    std::array<int, 8> best;
    best.fill(INT_MIN);
    std::array<cv::Point, 8> extreme{};
    for (const cv::Point& p : contour) {
        // Directions 0, 45, ..., 315 degrees: the extremes follow each other counter-clockwise.
        const std::array<int, 8> v{p.x,  p.x + p.y,  p.y,  p.y - p.x,
                                   -p.x, -p.x - p.y, -p.y, p.x - p.y};
        for (std::size_t d = 0; d < v.size(); ++d) {
            if (v[d] > best[d]) {
                best[d] = v[d];
                extreme[d] = p;
            }
        }
    }
    std::vector<cv::Point> polygon;
    for (const cv::Point& p : extreme)
        if (polygon.empty() || (p != polygon.back() && p != polygon.front()))
            polygon.push_back(p);
    if (polygon.size() < 3)
        return contour;

    // Edge p -> q: a point r lies strictly on its inner side when a*r.x + b*r.y > c.
    struct HalfPlane {
        std::int64_t a, b, c;
    };
    std::vector<HalfPlane> edges;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const cv::Point& p = polygon[i];
        const cv::Point& q = polygon[(i + 1) % polygon.size()];
        const std::int64_t a = -(static_cast<std::int64_t>(q.y) - p.y);
        const std::int64_t b = static_cast<std::int64_t>(q.x) - p.x;
        edges.push_back({a, b, a * p.x + b * p.y});
    }
    std::vector<cv::Point> kept;
    for (const cv::Point& r : contour) {
        const bool inside = std::all_of(edges.begin(), edges.end(), [&](const HalfPlane& e) {
            return e.a * r.x + e.b * r.y > e.c;
        });
        if (!inside)
            kept.push_back(r);
    }
    return kept;
}

EnclosingCircle plain(const std::vector<cv::Point>& points) {
    EnclosingCircle c;
    cv::minEnclosingCircle(points, c.centre, c.radius);
    return c;
}

}  // namespace

EnclosingCircle enclosing_circle(const std::vector<cv::Point>& contour) {
    if (contour.size() < kPlainBelow)
        return plain(contour);
    const std::vector<cv::Point> outer = outer_points(contour);
    std::vector<cv::Point> corners;
    cv::convexHull(outer, corners);
    // Fewer than three corners (a straight contour) would send OpenCV down its one- and
    // two-point branches, which round differently from its general one.
    if (corners.size() < 3 || corners.size() == contour.size())
        return plain(contour);
    std::sort(corners.begin(), corners.end(), before);
    std::vector<bool> taken(corners.size(), false);
    std::vector<cv::Point> ordered;
    ordered.reserve(corners.size());
    // Every visit of a corner is in `outer`, so a second one shows up in this same pass.
    for (const cv::Point& p : outer) {
        const auto it = std::lower_bound(corners.begin(), corners.end(), p, before);
        if (it == corners.end() || *it != p)
            continue;
        const auto k = static_cast<std::size_t>(it - corners.begin());
        // A corner passed twice (a one-pixel line, ring or spur): OpenCV's float test can meet
        // the second visit of a support point and move its circle, which no list of distinct
        // corners reproduces.
        if (taken[k])
            return plain(contour);
        taken[k] = true;
        ordered.push_back(p);
    }
    return plain(ordered);
}

}  // namespace kelvora::core
