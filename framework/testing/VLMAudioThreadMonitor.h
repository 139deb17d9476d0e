#pragma once
// The audio-thread monitor for tests: the counter of VLMAudioThreadCounter.h
// (library vlm_monitor, no GoogleTest) with a GoogleTest assertion.

#include <gtest/gtest.h>

#include "framework/testing/VLMAudioThreadCounter.h"

namespace vlm::testing {

class AudioThreadMonitor : public AudioThreadCounter {
public:
    // Success when nothing was counted; the failure names the counts.
    ::testing::AssertionResult clean() const {
        const AudioThreadCounts c = counts();
        if (isClean())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "audio thread made " << c.allocations << " allocation(s), "
                                             << c.frees << " free(s) and took " << c.locks << " lock(s)";
    }
};

}  // namespace vlm::testing
