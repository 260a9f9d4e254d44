// The entry: load-time settings, logging, then the program.
#include <cstdio>
#include <exception>

#include "kelvora/core/log.h"
#include "kelvora/core/log_setup.h"

int main(int /*argc*/, char** /*argv*/) {
    try {
        kelvora::log::_setup_logging();
        // The window arrives with the application shell; until then the entry stops here.
        std::puts("Kelvora: logging is set up; the window is not built yet.");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
