/*
 * Keeps a copy of every record that reaches the root logger's sinks, in a list guarded by the
 * sink's own mutex, while a LogCapture lives. The records come back as "LEVEL name: message" lines
 * or as the messages of one logger.
 */
#include "support/log_capture.h"

#include <algorithm>

#include "kelvora/core/log.h"

namespace kelvora::testing {

struct Record {
    std::string level, logger, message;
};

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Copies under the sink's mutex, so readers never see a record half added.
    std::vector<Record> snapshot() {
        std::lock_guard lock(mutex_);
        return records;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records.clear();
    }

  protected:
    // base_sink calls this with mutex_ already held. It keeps the raw payload rather than
    // formatted text, so the lines carry no time stamp.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records.push_back({log::level_name(msg.level),
                           std::string(msg.logger_name.data(), msg.logger_name.size()),
                           std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

  private:
    std::vector<Record> records;
};

// Adding in the constructor and removing in the destructor limits the capture to this object's
// lifetime.
LogCapture::LogCapture() : _sink(std::make_shared<Sink>()) {
    log::root()->add_sink(_sink);
}

LogCapture::~LogCapture() {
    log::root()->remove_sink(_sink);
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    for (const auto& r : _sink->snapshot())
        out.push_back(r.level + " " + r.logger + ": " + r.message);
    return out;
}

std::vector<std::string> LogCapture::messages(const std::string& logger) const {
    std::vector<std::string> out;
    for (const auto& r : _sink->snapshot())
        if (r.logger == logger)
            out.push_back(r.message);
    return out;
}

// Matches one whole line exactly, not a part of one.
bool LogCapture::contains(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

void LogCapture::clear() {
    _sink->clear();
}

}  // namespace kelvora::testing
