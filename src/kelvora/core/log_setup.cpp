#include "kelvora/core/log_setup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <spdlog/sinks/stdout_sinks.h>

#include "kelvora/core/log.h"
#include "kelvora/core/rotating_file_sink.h"
#include "kelvora/platform/debug_console.h"

namespace kelvora::log {

namespace fs = std::filesystem;

namespace {

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return fs::current_path();
}

}  // namespace

fs::path log_dir() {
    const char* base = std::getenv("LOCALAPPDATA");
    fs::path dir = base ? fs::path(base) : home_dir();
    return dir / "Kelvora" / "logs";
}

fs::path _setup_logging() {
    const char* console = std::getenv("KELVORA_DEBUG_CONSOLE");
    if (console && std::strcmp(console, "1") == 0)
        platform::open_debug_console();

    auto sinks = root();
    sinks->set_sinks({});

    const fs::path dir = log_dir();
    fs::create_directories(dir);
    const fs::path file = dir / "latest.log";

    auto file_sink = std::make_shared<RotatingFileSink>(file, kLogMaxBytes, kLogBackups);
    file_sink->set_level(spdlog::level::debug);
    file_sink->set_formatter(make_formatter());
    sinks->add_sink(file_sink);

    if (::isatty(STDOUT_FILENO)) {
        auto term = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        term->set_level(spdlog::level::info);
        term->set_formatter(make_formatter());
        sinks->add_sink(term);
    }

    get("__main__")->info("Log file: {}", file.string());
    return file;
}

}  // namespace kelvora::log
