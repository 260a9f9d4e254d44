/*
 * Checks each frame in turn: empty, not two-dimensional, already BGR, grey or BGRA to convert, and
 * otherwise rejected. The first frame of each kind is logged through _first_of, which records
 * kinds in _seen, so a camera that keeps sending the same odd frames logs only once.
 */
#include "kelvora/workers/frame_intake.h"

#include <algorithm>
#include <string>

#include <opencv2/imgproc.hpp>

namespace kelvora::workers {
namespace {

// Kinds of frames that have no matrix type of their own.
constexpr int kEmpty = -1;
// OpenCV type codes are never negative, so these two keys cannot collide with them in _seen.
constexpr int kNotAnImage = -2;  // more than two dimensions

std::string size_text(const cv::Mat& m) {
    return std::to_string(m.cols) + "x" + std::to_string(m.rows);
}

}  // namespace

FrameIntake::FrameIntake(std::shared_ptr<spdlog::logger> log) : _log(std::move(log)) {}

std::optional<cv::Mat> FrameIntake::accept(cv::Mat frame) {
    if (frame.empty()) {
        if (_first_of(kEmpty))
            _log->warn("Camera delivered an empty frame; such frames are skipped.");
        return std::nullopt;
    }
    if (frame.dims != 2) {
        if (_first_of(kNotAnImage))
            _log->warn("Camera delivered a frame of {} dimensions; such frames are skipped.",
                       frame.dims);
        return std::nullopt;
    }
    const int type = frame.type();
    // Returned as is; the result shares the caller's pixel data.
    if (type == CV_8UC3)
        return frame;
    if (type == CV_8UC1 || type == CV_8UC4) {
        // The log is keyed by the type code, so grey and BGRA each log once, independently.
        if (_first_of(type))
            _log->warn("Camera delivers 8-bit {} frames ({}); converting them to BGR.",
                       type == CV_8UC1 ? "grey" : "BGRA", size_text(frame));
        cv::Mat bgr;
        cv::cvtColor(frame, bgr, type == CV_8UC1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
        return bgr;
    }
    if (_first_of(type))
        _log->warn(
            "Camera delivered a {} frame ({}), which the tracker cannot use; such frames "
            "are skipped.",
            cv::typeToString(type), size_text(frame));
    return std::nullopt;
}

// A linear search over the distinct kinds seen so far.
bool FrameIntake::_first_of(int kind) {
    if (std::find(_seen.begin(), _seen.end(), kind) != _seen.end())
        return false;
    _seen.push_back(kind);
    return true;
}

}  // namespace kelvora::workers
