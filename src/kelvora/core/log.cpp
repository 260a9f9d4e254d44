/*
 * Keeps one spdlog logger per name, all writing into one shared distributing sink. Lines are
 * formatted by a pattern whose level column comes from level_name, padded to seven characters. get
 * creates a logger on first use under the registry mutex and returns that same object on later
 * calls. root hands out the shared sink so that sinks can be attached to it.
 */
#include "kelvora/core/log.h"

#include <map>
#include <mutex>

#include <spdlog/pattern_formatter.h>

namespace kelvora::log {
namespace {

// The level name left-aligned and padded with blanks to seven places ("INFO   "); a longer
// name ("CRITICAL") is written whole.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
        // "INFO" gets three blanks and "WARNING" none.
        for (std::size_t i = name.size(); i < 7; ++i)
            dest.push_back(' ');
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return spdlog::details::make_unique<LevelNameFlag>();
    }
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
};

Registry& registry() {
    // A function-local static is built on the first call, and that first initialisation is
    // thread-safe.
    static Registry r;
    return r;
}

}  // namespace

const char* level_name(spdlog::level::level_enum lvl) {
    switch (lvl) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return "INFO";
        case spdlog::level::warn:
            return "WARNING";
        case spdlog::level::err:
            return "ERROR";
        case spdlog::level::critical:
            return "CRITICAL";
        default:
            return "NOTSET";
    }
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> root() {
    return registry().sinks;
}

std::shared_ptr<spdlog::logger> get(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(name);
    if (it != r.loggers.end())
        return it->second;
    auto logger = std::make_shared<spdlog::logger>(name, r.sinks);
    // The logger passes every level and flushes after each message, so any filtering must happen
    // at the sinks.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    r.loggers.emplace(name, logger);
    return logger;
}

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<LevelNameFlag>('*');
    // "%*" is the level flag registered above, "%e" the milliseconds and "%n" the logger name.
    f->set_pattern("%Y-%m-%d %H:%M:%S,%e [%*] %n: %v");
    return f;
}

}  // namespace kelvora::log
