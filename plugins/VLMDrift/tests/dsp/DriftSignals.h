#pragma once

// Test signals of the Drift tests, channel-major.
#include "framework/testing/VLMBlockRunner.h"

#include <random>

namespace drift_test {

// Independent uniform noise in every channel, reproducible from `seed`.
inline vlm::testing::Signal<float> noise(unsigned channels, size_t frames, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    vlm::testing::Signal<float> s(channels, std::vector<float>(frames));
    for (auto& ch : s)
        for (auto& x : ch)
            x = dist(gen);
    return s;
}

}  // namespace drift_test
