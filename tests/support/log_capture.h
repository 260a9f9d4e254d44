#pragma once
// Captures the records of every logger while it lives, as "LEVEL name: message" lines.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace kelvora::testing {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "INFO kelvora.core.tracker.Tracker: status=tracking"
    std::vector<std::string> lines() const;
    // Only the messages of one logger.
    std::vector<std::string> messages(const std::string& logger) const;
    bool contains(const std::string& line) const;
    void clear();

    class Sink;

  private:
    std::shared_ptr<Sink> _sink;
};

}  // namespace kelvora::testing
