#pragma once
#include <gtest/gtest.h>

#include "platform/kit/RunLoop.h"

// Tests on the virtual clock, with whatever earlier tests left on the shared
// run loop run out first.
struct VirtualClockTest : ::testing::Test {
    void SetUp() override {
        vlm::kit::Clock::shared().setMode(vlm::kit::Clock::Mode::Virtual);
        vlm::kit::RunLoop::main().runFor(1000);
    }
    static void advance(double seconds) { vlm::kit::RunLoop::main().runFor(seconds); }
};
