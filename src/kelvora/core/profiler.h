#pragma once
// A per-frame stage profiler with a periodic one-line report. Not thread-safe: its owner
// serialises every use.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvora/core/clock.h"

namespace kelvora::core {

class Prof {
  public:
    // Throws std::invalid_argument when report_every is below 1.
    explicit Prof(int report_every = 60, std::shared_ptr<const Clock> clock = system_clock());

    void reset();
    void mark(const std::string& name);
    // Closes the current frame; every report_every-th frame since the last reset returns the
    // report line.
    std::optional<std::string> close_frame();

    double t0 = 0.0;
    std::vector<std::pair<std::string, double>> marks;
    std::vector<std::pair<std::string, double>> acc;  // in order of first appearance
    int frames = 0;
    int report_every;

  private:
    std::shared_ptr<const Clock> _clock;
};

}  // namespace kelvora::core
