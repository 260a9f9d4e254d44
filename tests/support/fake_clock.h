#pragma once
// A clock that moves only when told to: sleep advances both clocks by the time slept.

#include <atomic>
#include <memory>

#include "kelvora/core/clock.h"

namespace kelvora::testing {

class FakeClock final : public core::Clock {
  public:
    explicit FakeClock(double wall0 = 1'700'000'000.0, double mono0 = 1000.0)
        : _wall(wall0), _mono(mono0) {}

    double wall() const override { return _wall.load(); }
    double monotonic() const override { return _mono.load(); }
    void sleep(double seconds) const override;

    void advance(double seconds);
    void set_wall(double t) { _wall.store(t); }
    double slept() const { return _slept.load(); }

  private:
    mutable std::atomic<double> _wall;
    mutable std::atomic<double> _mono;
    mutable std::atomic<double> _slept{0.0};
};

}  // namespace kelvora::testing
