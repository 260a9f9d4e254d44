/*
 * Supplies the real Clock: wall time from the system clock and monotonic time from the steady
 * clock, both in double seconds, and sleep through the standard thread sleep.
 */
#include "kelvora/core/clock.h"

#include <chrono>
#include <thread>

namespace kelvora::core {
namespace {

class SystemClock final : public Clock {
  public:
    double wall() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monotonic() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) const override {
        if (seconds > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
    // One instance is built on the first call and shared by every caller.
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

}  // namespace kelvora::core
