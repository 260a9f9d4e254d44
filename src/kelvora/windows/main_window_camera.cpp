// The camera switch: stop the running capture, wait a bounded time, start a capture on the
// chosen device, hand it to the worker and send the tracker back to searching. Runs on the
// GUI thread and blocks it meanwhile.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QThread>
#include <QTimer>

#include "kelvora/windows/main_window.h"
#include "kelvora/workers/tracker_worker.h"

namespace kelvora::windows {
namespace {

constexpr int kStopWaitMs = 2000;
constexpr unsigned long kExtraPauseMs = 150;
// How soon a finished capture that is still in use elsewhere is looked at again.
constexpr int kRetiredRetryMs = 20;

// Clears the switch flag however the switch ends.
class SwitchFlag {
  public:
    explicit SwitchFlag(bool& flag) : _flag(flag) { _flag = true; }
    ~SwitchFlag() { _flag = false; }
    SwitchFlag(const SwitchFlag&) = delete;
    SwitchFlag& operator=(const SwitchFlag&) = delete;

  private:
    bool& _flag;
};

}  // namespace

void MainWindow::select_camera_by_ui_index(int ui_idx) {
    const std::size_t n = std::min(cam_indices.size(), cam_labels.size());
    if (ui_idx < 0 || static_cast<std::size_t>(ui_idx) >= n)
        throw std::out_of_range("list index out of range");
    const int dev_idx = cam_indices[static_cast<std::size_t>(ui_idx)];
    const std::string& label = cam_labels[static_cast<std::size_t>(ui_idx)];

    if (_cam_switching) {
        _log->debug("Camera switch already in progress; ignoring new request.");
        return;
    }
    if (dev_idx == _current_dev_idx) {
        _log->info("Same camera selected; ignoring.");
        return;
    }

    const SwitchFlag switching(_cam_switching);
    _log->info("Camera change requested: UI:{} -> DEV:{} ({})", ui_idx, dev_idx, label);

    std::shared_ptr<core::AsyncCapture> old = grab;
    try {
        _log->debug("Stopping previous AsyncCapture...");
        old->stop();
        if (!old->wait_stopped(kStopWaitMs)) {
            _log->warn("Timed out waiting for capture thread. Sleeping 150ms.");
            QThread::msleep(kExtraPauseMs);
        }
    } catch (const std::exception& e) {
        _log->warn("Error stopping previous camera: {}", e.what());
    } catch (...) {
        _log->warn("Error stopping previous camera: unknown error");
    }

    _log->info("Starting new AsyncCapture on device #{}", dev_idx);
    std::shared_ptr<core::AsyncCapture> fresh =
        _make_capture(dev_idx, cv::Size(1280, 720), 60, std::nullopt);
    fresh->start();
    grab = fresh;
    _current_dev_idx = dev_idx;
    // The worker gets the new capture before the old one is retired: from then on it takes no
    // new reference to the old one (a read under way: see _drop_retired).
    worker->setGrab(grab);
    _retire_capture(std::move(old));

    try {
        tracker->reset_for_camera_switch();
    } catch (...) {
        // The switch completes without the reset.
    }
}

void MainWindow::_retire_capture(std::shared_ptr<core::AsyncCapture> old) {
    if (!old)
        return;
    const core::AsyncCapture* key = old.get();
    connect(old.get(), &QThread::finished, this, [this, key] { _drop_retired(key); });
    _retired.push_back(std::move(old));
    // It may have finished before the connection existed.
    _drop_retired(key);
}

// Lifetime of a replaced capture: it is destroyed on the GUI thread, and only once its thread
// has finished and the window holds its last reference. A worker read that began before the
// hand-over still holds the old capture until that read returns; dropping it from under such
// a read would leave its destruction to the worker thread. Once the window is the only owner
// nothing can take a new reference (the worker reads the new capture), so the count is exact.
void MainWindow::_drop_retired(const core::AsyncCapture* key) {
    const auto it = std::find_if(_retired.begin(), _retired.end(),
                                 [key](const auto& c) { return c.get() == key; });
    if (it == _retired.end() || (*it)->isRunning())
        return;  // gone already, or its `finished` comes back here
    if (it->use_count() > 1) {
        QTimer::singleShot(kRetiredRetryMs, this, [this, key] { _drop_retired(key); });
        return;
    }
    _retired.erase(it);
}

bool MainWindow::threads_running() const {
    if (worker_thread && worker_thread->isRunning())
        return true;
    if (grab && grab->isRunning())
        return true;
    return std::any_of(_retired.begin(), _retired.end(),
                       [](const auto& c) { return c->isRunning(); });
}

}  // namespace kelvora::windows
