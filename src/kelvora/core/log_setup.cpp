/*
 * Builds the process's log output. log_dir picks LOCALAPPDATA, else the home folder, else the
 * working folder. _setup_logging empties the shared root sinks, then adds a rotating file sink at
 * DEBUG and, only when stdout is a terminal, a stdout sink at INFO, then logs the file's path.
 */
#include "kelvora/core/log_setup.h"

#include <cstdlib>
#include <cstring>

#include <spdlog/sinks/stdout_sinks.h>

#include "kelvora/core/log.h"
#include "kelvora/core/rotating_file_sink.h"
#include "kelvora/platform/debug_console.h"
#include "kelvora/platform/standard_streams.h"
#include "kelvora/platform/user_folders.h"

namespace kelvora::log {

namespace fs = std::filesystem;

fs::path log_dir() {
    // A set but empty LOCALAPPDATA is taken as it is (a folder relative to the working one).
    fs::path dir;
    if (auto base = platform::environment_path("LOCALAPPDATA")) {
        dir = std::move(*base);
    } else {
        dir = platform::home_folder();
        if (dir.empty())
            dir = fs::current_path();
    }
    return dir / "Kelvora" / "logs";
}

fs::path _setup_logging() {
    const char* console = std::getenv("KELVORA_DEBUG_CONSOLE");
    if (console && std::strcmp(console, "1") == 0)
        platform::open_debug_console();

    auto sinks = root();
    // Emptying first drops every sink added before, so a repeated call does not add a second file
    // sink.
    sinks->set_sinks({});

    const fs::path dir = log_dir();
    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    fs::create_directories(dir);
    const fs::path file = dir / "latest.log";

    auto file_sink = std::make_shared<RotatingFileSink>(file, kLogMaxBytes, kLogBackups);
    file_sink->set_level(spdlog::level::debug);
    file_sink->set_formatter(make_formatter());
    sinks->add_sink(file_sink);

    if (platform::stdout_is_terminal()) {
        auto term = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        term->set_level(spdlog::level::info);
        term->set_formatter(make_formatter());
        sinks->add_sink(term);
    }

    get("__main__")->info("Log file: {}", utf8_text(file));
    return file;
}

}  // namespace kelvora::log
