// Shutdown: the worker and its thread, then the capture, then the UDP client, each step
// guarded on its own. A thread that outlives its wait is left alone here; the application
// ends the process without destroying what it uses (see kelvora::app::main).
#include <exception>
#include <string>

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QThread>

#include "kelvora/windows/main_window.h"
#include "kelvora/workers/tracker_worker.h"

namespace kelvora::windows {
namespace {

constexpr int kWorkerWaitMs = 2000;
constexpr int kCaptureWaitMs = 1000;

template <typename F>
void shutdown_step(spdlog::logger& log, const char* prefix, F&& step) noexcept {
    try {
        try {
            step();
        } catch (const std::exception& e) {
            log.error("{}{}", prefix, e.what());
        } catch (...) {
            log.error("{}unknown error", prefix);
        }
    } catch (...) {
        // The log itself failed; the next step still runs.
    }
}

}  // namespace

void MainWindow::_shutdown() {
    _log->info("Shutting down application...");

    _log->debug("Stopping worker thread...");
    shutdown_step(*_log, "Error stopping worker thread: ", [&] {
        worker->stop();
        worker_thread->quit();
        worker_thread->wait(QDeadlineTimer(kWorkerWaitMs));
    });

    _log->debug("Stopping camera grabber...");
    shutdown_step(*_log, "Error stopping camera grabber: ", [&] {
        grab->stop();
        grab->wait(QDeadlineTimer(kCaptureWaitMs));
    });

    _log->debug("Closing VAM client...");
    shutdown_step(*_log, "Error closing VAM client: ", [&] { vam->close(); });
}

void MainWindow::closeEvent(QCloseEvent* e) {
    try {
        _shutdown();
    } catch (...) {
        // Every step is guarded; only the opening log lines could get here.
    }
    QMainWindow::closeEvent(e);
}

MainWindow::~MainWindow() {
    // Normally the worker thread ended at the close. If not (the window was never closed, or
    // the wait ran out), nothing the worker uses may go before it ends: stop it and wait.
    try {
        if (worker_thread && worker_thread->isRunning()) {
            if (worker)
                worker->stop();
            worker_thread->quit();
            worker_thread->wait();
        }
    } catch (...) {
    }
    // The captures' own destructors stop their threads and wait for them.
}

}  // namespace kelvora::windows
