#pragma once
// A tracker on the default configuration and meters, with OpenCV run as the program runs it
// (its own threading off), for tests of the tracker's parts.

#include <gtest/gtest.h>

#include "kelvora/core/tracker.h"

namespace kelvora::testing {

class TrackerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { core::tracker_module_startup(); }

    core::TrackerConfig cfg;
    core::AxisMeter axis;
    core::MoveMeter meter;
    core::Tracker t{cfg, axis, meter};
};

}  // namespace kelvora::testing
