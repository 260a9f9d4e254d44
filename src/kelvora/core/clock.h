#pragma once
// The two clocks of the pipeline behind one small interface, so that throttles, debounces and
// pacing can be driven by tests without sleeping. Wall time stamps the frames; monotonic time
// paces, throttles and profiles. The two are never mixed.

#include <memory>

namespace kelvora::core {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since the epoch.
    virtual double wall() const = 0;
    // Seconds on a monotonic, high-resolution clock with an arbitrary origin.
    virtual double monotonic() const = 0;
    // Blocks the calling thread for `seconds` (nothing for zero or less).
    virtual void sleep(double seconds) const = 0;
};

// The process-wide real clock.
std::shared_ptr<const Clock> system_clock();

}  // namespace kelvora::core
