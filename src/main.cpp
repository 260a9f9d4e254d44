// The entry: load-time settings, logging, then the application.
#include <cstdio>
#include <exception>
#include <string>

#include "kelvora/app.h"
#include "kelvora/core/log.h"
#include "kelvora/core/log_setup.h"
#include "kelvora/core/tracker.h"
#include "kelvora/platform/standard_streams.h"

namespace {

// Standard error, and the log once it exists: a windowed program on Windows has no standard
// error to show.
void report_start_failure(const std::string& what, bool logging) {
    const std::string text = "Kelvora failed to start: " + what;
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!logging)
        return;
    try {
        kelvora::log::get("__main__")->critical("{}", text);
    } catch (...) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard output (a pipe whose reader has gone) must not end the process.
    kelvora::platform::ignore_broken_pipe();
    bool logging = false;
    try {
        // Load-time settings, before anything of Qt is used and before logging: the scene
        // graph's back-end, then OpenCV's threading. The data-file paths (paths.h) are already
        // computed, during static initialisation.
        kelvora::app::apply_load_time_settings();
        kelvora::core::tracker_module_startup();

        kelvora::log::_setup_logging();
        logging = true;
        return kelvora::app::main(argc, argv);
    } catch (const std::exception& e) {
        report_start_failure(e.what(), logging);
    } catch (...) {
        report_start_failure("unknown error", logging);
    }
    return 1;
}
