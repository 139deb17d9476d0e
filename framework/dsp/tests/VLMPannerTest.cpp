/*
 * Checks a stereo panner by feeding it buffers of ones, so that an output sample is the gain
 * itself. One test compares gains reached by a jump with fixed values for two laws; the other
 * follows a ramp block by block and then shows that a resting panner reads its stored gains.
 */
#include "framework/dsp/VLMPanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double fs = 48000;

// Set up as the mid/side product uses it.
void configure(VLMPanner<double>& p, unsigned law) {
    p.init(512, fs);
    p.law = law;
    p.makeUpOn = true;
    // Exponent and make-up gain belong together: 0.70711 to the power 0.99658 is about 0.70795,
    // and 1.41254 times that gives the centre gain of 1 expected of law 2.
    p.exponent = 0.9965784284662088;
    p.makeUpGain = 1.4125375446227544;
    p.position->setRampTime(150);
    p.position->jumpNext = true;
}

// Gains the panner applies to a buffer of ones.
std::pair<double, double> applied(VLMPanner<double>& p, unsigned n = 64) {
    VLMAudioBuffer<double> b(2);
    b.alloc(n);
    std::fill_n(b.block, 2 * n, 1.0);
    p.process(&b, n);
    return {b.channels[0][n - 1], b.channels[1][n - 1]};
}

}  // namespace

TEST(VLMPanner, GainsOfBothLaws) {
    struct Case {
        unsigned law;
        double x, left, right;
    };
    const Case cases[] = {
        {2, 0, 1, 1},
        {2, -1, 1.4125375446227544, 0},
        {2, 1, 0, 1.4125375446227544},
        {0, 0.5, 0.25, 1},
        {0, -1, 1, 0},
        {0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        VLMPanner<double> p;
        configure(p, c.law);
        p.position->setDestWithMinPerc(c.x, 0.25);  // taken at once
        const auto [l, r] = applied(p);
        EXPECT_NEAR(l, c.left, 1e-12) << "law " << c.law << " x " << c.x;
        EXPECT_NEAR(r, c.right, 1e-12) << "law " << c.law << " x " << c.x;
    }
}

TEST(VLMPanner, MovesSmoothlyThenReusesTheRestingGains) {
    VLMPanner<double> p;
    configure(p, 2);
    p.position->setDestWithMinPerc(0, 0.25);
    // This block uses up the jump set in configure, so the next destination is approached by a
    // ramp.
    applied(p);
    EXPECT_TRUE(p.gainsValid);
    p.position->setDestWithMinPerc(-1, 0.25);
    double lastLeft = 1;
    int blocks = 0;
    while (p.position->ramping) {
        const auto [l, r] = applied(p, 480);
        EXPECT_EQ(p.gainsValid, !p.position->ramping);
        EXPECT_GE(l, lastLeft - 1e-12);  // the left gain only rises
        lastLeft = l;
        ++blocks;
    }
    // 150 ms at 48 kHz are 7200 frames, hence 15 blocks of 480.
    EXPECT_EQ(blocks, 16);  // 150 ms plus the block at rest
    const auto [l, r] = applied(p);
    EXPECT_TRUE(p.gainsValid);
    EXPECT_NEAR(l, 1.4125375446227544, 1e-12);
    EXPECT_EQ(r, 0);
    // Later blocks reuse the stored gains.
    p.leftGain = 0.5;
    // Gains computed afresh from the position would give about 1.4125 on the left.
    EXPECT_EQ(applied(p).first, 0.5);
}
