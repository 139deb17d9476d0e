#include "framework/dsp/VLMLookAheadGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(LookAheadGain, SmoothingCoefficientStaysBelowOneWhereTheSeriesWouldNot) {
    // The series of e^x is used while it gives [0, 1); below about -2.785 it
    // would reach 1 or more and the gain state would run away.
    for (double x = 0; x > -50; x -= 0.01) {
        const double a = VLMLookAheadGain::smoothingCoefficient(x);
        ASSERT_GE(a, 0.0) << x;
        ASSERT_LE(a, 1.0) << x;
        if (x < 0) {
            ASSERT_LT(a, 1.0) << x;
        }
    }
    EXPECT_EQ(VLMLookAheadGain::smoothingCoefficient(0.0), 1.0);
    EXPECT_DOUBLE_EQ(VLMLookAheadGain::smoothingCoefficient(-1.0),
                     ((((-1.0 + 4) * -1 + 12) * -1 + 24) * -1 + 24) / 24);
    EXPECT_DOUBLE_EQ(VLMLookAheadGain::smoothingCoefficient(-3.0), std::exp(-3.0));
    EXPECT_EQ(VLMLookAheadGain::smoothingCoefficient(-1e6), 0.0);
}

// A window of 4 over a detector with one burst: the peak holds while the
// burst is in the window, and the target is ratio times the excess over the
// ceiling (0 at or below it).
TEST(LookAheadGain, WindowTargetsFollowThePeakOfEachWindow) {
    const double ceilingDb = -0.1;
    const double loud = std::pow(10.0, 5.9 / 20);  // 6 dB over the ceiling
    const double ceiling = std::pow(10.0, ceilingDb / 20);
    //                                0    1    2     3     4     5    6    7    8    9   10
    const std::vector<double> detector = {0.1, 0.2, loud, 0.5, ceiling, 0.3, 0.1, 0.0, 0.0, 0.0, 0.0};
    const unsigned window = 4, n = unsigned(detector.size()) - window + 1;
    for (const double ratio : {1.0, 0.5}) {
        std::vector<double> peaks(n), targets(n);
        VLMLookAheadGain::windowTargets(detector.data(), window, VLMLookAheadGain::Ceiling(ceilingDb), ratio,
                                        peaks.data(), targets.data(), n);
        const double expected[] = {loud, loud, loud, ceiling, ceiling, 0.3, 0.1, 0.0};
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(peaks[i], expected[i]) << i;
            const double want = i < 3 ? -6.0 * ratio : 0.0;
            EXPECT_NEAR(targets[i], want, 1e-9) << "ratio " << ratio << " at " << i;
        }
    }
}

}  // namespace

namespace {

// 0 dB is a gain of exactly 1 whether the block rests or moves; -6.02 dB
// halves and +6.02 dB doubles.
TEST(LookAheadGain, ToGainTurnsDecibelsIntoGains) {
    const double halfDb = 20 * std::log10(0.5);
    const struct {
        const char* name;
        std::vector<double> curve, gains;
    } cases[] = {
        {"at rest", {0.0, -0.0, 0.0}, {1.0, 1.0, 1.0}},
        {"moving", {0.0, halfDb, -halfDb}, {1.0, 0.5, 2.0}},
    };
    for (const auto& tc : cases) {
        std::vector<double> g = tc.curve;
        VLMLookAheadGain::toGain(g.data(), unsigned(g.size()));
        for (std::size_t i = 0; i < g.size(); ++i)
            EXPECT_NEAR(g[i], tc.gains[i], 1e-12) << tc.name << " " << i;
    }
}

}  // namespace
