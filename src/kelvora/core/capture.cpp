#include "kelvora/core/capture.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/videoio.hpp>

#include "kelvora/core/log.h"

namespace kelvora::core {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = kelvora::log::get("kelvora.core.capture");
    return log;
}

std::string error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

AsyncCapture::AsyncCapture(int index, cv::Size size, int fps, std::optional<int> backend,
                           QObject* parent, VideoDeviceFactory factory,
                           std::shared_ptr<const Clock> clock)
    : QThread(parent),
      device_index(index),
      size(size),
      fps(static_cast<double>(fps)),
      backend(backend),
      _factory(std::move(factory)),
      _clock(clock ? std::move(clock) : system_clock()) {}

AsyncCapture::~AsyncCapture() {
    // Never leave a running thread behind: Qt aborts the process when a running QThread dies.
    _stop_evt.store(true);
    if (QThread::currentThread() == this)
        return;
    wait();
    // Qt's wait synchronises through its own primitives; this load makes the end of the thread
    // body (the device gone, the stopped flag set) visible through a plain atomic as well.
    (void)_stopped_evt.load();
}

std::optional<cv::Mat> AsyncCapture::read() {
    std::lock_guard lock(_lock);
    if (!_last)
        return std::nullopt;
    return _last->clone();
}

void AsyncCapture::stop() {
    logger()->debug("AsyncCapture: stop() called.");
    _stop_evt.store(true);
}

bool AsyncCapture::wait_stopped(int timeout_ms) {
    if (wait(QDeadlineTimer(std::max(timeout_ms, 0))))
        return true;
    return _stopped_evt.load();
}

void AsyncCapture::_store(std::optional<cv::Mat> frame) {
    {
        std::lock_guard lock(_lock);
        std::swap(_last, frame);
    }
    // The replaced frame is freed here, outside the lock.
}

void AsyncCapture::run() {
    // The stop request is not cleared here: one made before the body began must still count.
    try {
        _open_camera();
        if (!cap || !cap->isOpened()) {
            logger()->error("AsyncCapture: Failed to open camera index {}", device_index);
        } else {
            logger()->debug("AsyncCapture: Thread started.");
            _loop();
        }
    } catch (...) {
        // Nothing may leave a thread body; say why the capture ends early.
        try {
            logger()->error("AsyncCapture: Capture thread ended by error: {}",
                            error_text(std::current_exception()));
        } catch (...) {
        }
    }
    _clean_up();
}

void AsyncCapture::_loop() {
    while (!_stop_evt.load()) {
        try {
            if (!cap->grab()) {
                _store(std::nullopt);
                _clock->sleep(0.030);
                continue;
            }
            cv::Mat frame;  // fresh each time: the previous buffer may still be read
            const bool ok = cap->retrieve(frame);
            if (ok && !frame.empty()) {
                _store(std::move(frame));
            } else {
                _store(std::nullopt);
            }
        } catch (...) {
            logger()->error("AsyncCapture: grab/retrieve error: {}",
                            error_text(std::current_exception()));
            _store(std::nullopt);
            _clock->sleep(0.050);
        }
    }
}

void AsyncCapture::_clean_up() {
    try {
        if (cap && cap->isOpened()) {
            cap->release();
            logger()->info("AsyncCapture: Camera released.");
        }
    } catch (...) {
        try {
            logger()->warn("AsyncCapture: Exception during release: {}",
                           error_text(std::current_exception()));
        } catch (...) {
        }
    }
    cap.reset();
    _stopped_evt.store(true);
    try {
        logger()->debug("AsyncCapture: Thread loop finished.");
    } catch (...) {
    }
}

void AsyncCapture::_open_camera() {
    std::vector<int> order;
    if (backend)
        order.push_back(*backend);
    order.insert(order.end(), {cv::CAP_MSMF, cv::CAP_DSHOW, 0});

    cap.reset();
    std::vector<int> tried;
    for (const int b : order) {
        if (std::find(tried.begin(), tried.end(), b) != tried.end())
            continue;
        tried.push_back(b);

        std::unique_ptr<VideoDevice> candidate;
        try {
            candidate = _factory(device_index, b);
        } catch (...) {
            continue;  // no device object: nothing to release, no pause
        }
        if (!candidate)
            continue;
        if (candidate->isOpened()) {
            cap = std::move(candidate);
            break;
        }
        try {
            candidate->release();
        } catch (...) {
        }
        _clock->sleep(0.020);
    }
    if (!cap || !cap->isOpened())
        return;

    // Requests only: a refused property changes nothing; an error skips the rest.
    try {
        cap->set(cv::CAP_PROP_FRAME_WIDTH, size.width);
        cap->set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
        cap->set(cv::CAP_PROP_FPS, fps);
        cap->set(cv::CAP_PROP_BUFFERSIZE, 1);
        cap->set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    } catch (...) {
    }
}

}  // namespace kelvora::core
