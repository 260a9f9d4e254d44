#pragma once
// Named loggers that all write to one shared set of sinks (the "root").
// Every logger passes every level; the sinks hold the thresholds.

#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace kelvora::log {

// The logger named `name` ("kelvora.core.capture", "__main__", ...), created on first use.
std::shared_ptr<spdlog::logger> get(const std::string& name);

// The sinks shared by every logger; `_setup_logging` replaces them, tests add their own.
std::shared_ptr<spdlog::sinks::dist_sink_mt> root();

// The record formatter: "YYYY-MM-DD HH:MM:SS,mmm [LEVEL  ] name: message".
std::unique_ptr<spdlog::formatter> make_formatter();

// The level name a record shows: DEBUG, INFO, WARNING, ERROR (CRITICAL, TRACE otherwise).
const char* level_name(spdlog::level::level_enum lvl);

}  // namespace kelvora::log
