#include "framework/dsp/VLMLookAheadGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    for (const auto exp : {VLMLookAheadGain::GainExp::library, VLMLookAheadGain::GainExp::inlined})
        for (const auto& tc : cases) {
            std::vector<double> g = tc.curve;
            VLMLookAheadGain::toGain(g.data(), unsigned(g.size()), exp);
            for (std::size_t i = 0; i < g.size(); ++i)
                EXPECT_NEAR(g[i], tc.gains[i], 1e-12) << tc.name << " " << i << " exp " << int(exp);
        }
}

}  // namespace

namespace {

// A stream cut into blocks of every size gives, value for value, the largest
// value and the sum of squares of the window that ends there (zeros before
// the stream), the same numbers for every cutting, and clear() starts over.
TEST(LookAheadGain, RunningWindowFollowsTheStreamWhateverTheBlocks) {
    std::vector<double> stream(300);
    std::uint32_t seed = 12345;
    for (double& v : stream) {
        seed = seed * 1664525u + 1013904223u;
        v = double(seed >> 8) / double(1u << 24) * 2.0;
    }
    stream[40] = 50;  // a burst that must leave the window again
    for (const unsigned window : {1u, 4u, 7u, 64u}) {
        std::vector<double> wantPeaks(stream.size()), wantSums(stream.size());
        for (std::size_t i = 0; i < stream.size(); ++i) {
            double peak = 0, sum = 0;
            for (std::size_t k = i + 1 >= window ? i + 1 - window : 0; k <= i; ++k) {
                peak = std::max(peak, stream[k]);
                sum += stream[k] * stream[k];
            }
            wantPeaks[i] = peak;
            wantSums[i] = sum;
        }
        std::vector<double> firstSums;
        VLMLookAheadGain::RunningWindow w(window);
        for (const unsigned block : {1u, 3u, 7u, 64u, 300u}) {
            w.clear();
            std::vector<double> peaks(stream.size()), sums(stream.size());
            for (std::size_t i = 0; i < stream.size(); i += block) {
                const unsigned m = unsigned(std::min<std::size_t>(block, stream.size() - i));
                w.process(stream.data() + i, m, peaks.data() + i, sums.data() + i);
            }
            for (std::size_t i = 0; i < stream.size(); ++i) {
                ASSERT_EQ(peaks[i], wantPeaks[i]) << "window " << window << " block " << block << " at " << i;
                ASSERT_NEAR(sums[i], wantSums[i], 1e-12 * (1 + wantSums[i]))
                    << "window " << window << " block " << block << " at " << i;
            }
            if (firstSums.empty())
                firstSums = sums;
            EXPECT_EQ(sums, firstSums) << "window " << window << " block " << block;
        }
        // Only the sums wanted, then only the peaks: the state moves on alike.
        w.clear();
        std::vector<double> sums(150), peaks(150);
        w.process(stream.data(), 150, nullptr, sums.data());
        w.process(stream.data() + 150, 150, peaks.data(), nullptr);
        EXPECT_TRUE(std::equal(sums.begin(), sums.end(), firstSums.begin())) << window;
        EXPECT_TRUE(std::equal(peaks.begin(), peaks.end(), wantPeaks.begin() + 150)) << window;
    }
}

// Targets from peaks found elsewhere are those of windowTargets.
TEST(LookAheadGain, PeakTargetsMatchWindowTargets) {
    const std::vector<double> detector = {0.1, 2.0, 0.5, 1.5, 0.99, 0.0, 3.0, 0.2};
    const unsigned window = 3, n = unsigned(detector.size()) - window + 1;
    const VLMLookAheadGain::Ceiling ceiling(-0.1);
    std::vector<double> peaks(n), targets(n), again(n);
    VLMLookAheadGain::windowTargets(detector.data(), window, ceiling, 0.75, peaks.data(), targets.data(), n);
    VLMLookAheadGain::peakTargets(peaks.data(), ceiling, 0.75, again.data(), n);
    EXPECT_EQ(again, targets);
    EXPECT_NEAR(targets[0], 0.75 * (-0.1 - 20 * std::log10(2.0)), 1e-12);
}

}  // namespace
