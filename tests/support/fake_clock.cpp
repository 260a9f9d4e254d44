/*
 * Moves the fake clock's atomic totals: sleep adds to wall, monotonic and slept time, advance only
 * to the two clocks, each through a compare-exchange retry loop.
 */
#include "support/fake_clock.h"

namespace kelvora::testing {

namespace {
void add(std::atomic<double>& a, double d) {
    double cur = a.load();
    while (!a.compare_exchange_weak(cur, cur + d)) {
    }
}
}  // namespace

void FakeClock::sleep(double seconds) const {
    if (seconds <= 0.0)
        return;
    add(_wall, seconds);
    add(_mono, seconds);
    add(_slept, seconds);
}

void FakeClock::advance(double seconds) {
    add(_wall, seconds);
    add(_mono, seconds);
}

}  // namespace kelvora::testing
