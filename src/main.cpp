// The entry: load-time settings, logging, then the application.
#include <cstdio>
#include <exception>

#include "kelvora/app.h"
#include "kelvora/core/log_setup.h"
#include "kelvora/core/tracker.h"
#include "kelvora/paths.h"

int main(int argc, char** argv) {
    try {
        // Load-time settings, in order, before anything of Qt is used and before logging:
        // the scene graph's back-end, the data-file paths (computed during static
        // initialisation; read here so that the order is plain), OpenCV's threading.
        kelvora::app::apply_load_time_settings();
        static_cast<void>(kelvora::BASE_PATH);
        kelvora::core::tracker_module_startup();

        kelvora::log::_setup_logging();
        return kelvora::app::main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Kelvora failed to start: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Kelvora failed to start: unknown error\n");
    }
    return 1;
}
