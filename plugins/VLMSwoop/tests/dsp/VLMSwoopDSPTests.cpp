// Swoopline's DSP: look-ahead and latency, the dry path, the ceiling, the
// gain computer and its runaway, blocks of any size, the filter order, more
// than two channels.
#include "plugins/VLMSwoop/src/VLMSwoopDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "framework/testing/VLMProductTestKit.h"

namespace {

using P = VLMSwoopDescription;
using vlm::testing::Signal;

constexpr float kCeiling = float(VLMSwoopDSP::kClipLevel);  // 0.99884939193725586

Signal<float> sine(unsigned channels, double rate, double seconds, double hz, double amplitude,
                   double startAt = 0) {
    Signal<float> s(channels, std::vector<float>(std::size_t(seconds * rate)));
    const std::size_t start = std::size_t(startAt * rate);
    for (auto& ch : s)
        for (std::size_t i = start; i < ch.size(); ++i)
            ch[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i - start) / rate));
    return s;
}

Signal<float> noise(unsigned channels, double rate, double seconds, double amplitude, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    Signal<float> s(channels, std::vector<float>(std::size_t(seconds * rate)));
    for (auto& ch : s)
        for (auto& x : ch)
            x = float(amplitude) * u(rng);
    return s;
}

float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

bool allFinite(const Signal<float>& s) {
    for (const auto& ch : s)
        for (float x : ch)
            if (!std::isfinite(x))
                return false;
    return true;
}

}  // namespace

TEST(VLMSwoopDSP, LookAheadAndLatencyFollowTheRunningRate) {
    struct Case {
        double rate;
        unsigned L;
    };
    for (const Case c : {Case{44100, 128}, Case{48000, 128}, Case{48001, 256}, Case{96000, 256},
                         Case{88200, 256}, Case{96001, 512}, Case{192000, 512}}) {
        vlm::testing::DSPRunner<VLMSwoopDSP> r(c.rate, 256, 2, 2);
        EXPECT_EQ(r.dsp.lookAhead(), c.L) << c.rate;
        EXPECT_EQ(r.dsp.getLatencyInSamps(), 2 * c.L) << c.rate;
    }
    // The engine reports 2L at the host rate.
    vlm::testing::ProductRunner<VLMSwoopDSP> r(44100);
    r.run(noise(2, 44100, 0.1, 0.1));
    EXPECT_EQ(r.latency(), 256u);
}

// Master Mix 0: order 0, peak 0 dB, limiters, saturation and clips dry and
// the output gain 0 dB, so the input comes out 2L late.
TEST(VLMSwoopDSP, MasterMixZeroIsTheInputDelayed) {
    for (const double rate : {44100.0, 96000.0}) {
        vlm::testing::DSPRunner<VLMSwoopDSP> r(rate, 512, 2, 2);
        r.set(P::kMasterMix, 0);
        r.set(P::kLimSatThreshold, -20);  // no drive at Master Mix 0
        const auto in = noise(2, rate, 0.2, 0.9);
        auto out = r.run(in, 512);
        // postProcess is the engine's; the bare instance's output gain is 0 dB.
        const unsigned delay = r.dsp.getLatencyInSamps();
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t i = delay; i < in[c].size(); ++i)
                ASSERT_NEAR(out[c][i], in[c][i - delay], 1e-6f) << rate << " channel " << c << " frame " << i;
    }
}

TEST(VLMSwoopDSP, NoSampleExceedsTheCeiling) {
    for (const bool hq : {false, true}) {
        vlm::testing::ProductRunner<VLMSwoopDSP> r(44100);
        r.setHQ(hq);
        r.set(P::kFilterResonance, 18);
        r.set(P::kLimSatThreshold, -36);
        auto in = noise(2, 44100, 0.5, 4.0);
        for (std::size_t i = 0; i < in[0].size() / 4; ++i)
            in[0][i] = in[1][i] = 0;  // a step after silence
        const auto out = r.run(in, 512);
        ASSERT_TRUE(allFinite(out));
        EXPECT_LE(std::max(peak(out[0]), peak(out[1])), kCeiling) << "HQ " << hq;
    }
}

// Filter Off, Color 0, Threshold -12: a full-scale sine driven by 12 dB is
// held at -0.1 dBFS.
TEST(VLMSwoopDSP, ASteadySineSettlesAtTheLimiterCeiling) {
    vlm::testing::ProductRunner<VLMSwoopDSP> r(48000);
    r.set(P::kFilterType, 3);
    r.set(P::kLimSatColor, 0);
    r.set(P::kLimSatThreshold, -12);
    const auto out = r.run(sine(2, 48000, 3.0, 440, 1.0));
    const float db = 20 * std::log10(peak(out[0], out[0].size() - 48000));
    EXPECT_NEAR(db, -0.1f, 0.15f);
}

// A -31 dB target jump at 44.1 kHz, L = 128: the attack time constant falls
// far below one sample, where the fourth-order series of e^x would exceed 1
// and the state would run away.
TEST(VLMSwoopDSP, TheGainComputerStaysBoundedOnLargeJumps) {
    vlm::testing::DSPRunner<VLMSwoopDSP> r(44100, 512, 1, 1);
    const unsigned L = r.dsp.lookAhead();
    const unsigned n = 256;
    // Silence, then every window holds the step.
    std::vector<double> peaks(n, std::pow(10.0, 30.9 / 20));  // target -31 dB
    peaks[0] = 0;
    double state = 0;
    std::vector<double> gr(n);
    r.dsp.limiterCalcGr(0.4 * L / 44100 * 1000, 500, peaks.data(), state, gr.data(), nullptr, n);
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(gr[i])) << i;
        ASSERT_GE(gr[i], -31.0 - 1e-9) << i;  // never past the target
    }
    EXPECT_NEAR(state, -31.0, 0.05);
}

// The same jump through the whole chain: no side-chain filter to soften the
// onset, a 0 dBFS step after silence driven by 36 dB.
TEST(VLMSwoopDSP, AFullScaleStepAtTheLowestThresholdStaysFinite) {
    vlm::testing::ProductRunner<VLMSwoopDSP> r(44100, 1, 1);
    r.set(P::kFilterType, 3);
    r.set(P::kLimSatThreshold, -36);
    Signal<float> in(1, std::vector<float>(44100, 0.0f));
    std::fill(in[0].begin() + 11025, in[0].end(), 1.0f);
    const auto out = r.run(in, 128);
    ASSERT_TRUE(allFinite(out));
    EXPECT_LE(peak(out[0]), kCeiling);
}

// The limiters' look-ahead windows go on from block to block: a render in
// blocks of 1, 7 and 64 frames is the render in blocks of 512 to the bit, at
// the shortest and the longest look-ahead, linked or not, while both
// limiters reduce, and for short bursts between quiet stretches, where the
// detectors pass from blocks that cannot reduce anything to ones that do
// and back (a burst on one channel only, the other quiet throughout).
TEST(VLMSwoopDSP, OutputDoesNotDependOnTheBlockSize) {
    for (const double rate : {44100.0, 192000.0}) {
        for (const float link : {0.0f, 1.0f}) {
            for (const bool bursts : {false, true}) {
                auto render = [&](unsigned block) {
                    vlm::testing::DSPRunner<VLMSwoopDSP> r(rate, 512, 2, 2);
                    r.set(P::kLimSatThreshold, bursts ? -6 : -18);
                    r.set(P::kLimSatStereoLink, link);
                    Signal<float> in = noise(2, rate, 0.25, 0.3);
                    const Signal<float> tone = sine(2, rate, 0.25, 220, 0.8, 0.1);
                    for (unsigned c = 0; c < 2; ++c) {
                        for (std::size_t i = 0; i < in[c].size(); ++i) {
                            in[c][i] = (c == 0 ? 1.0f : 0.5f) * in[c][i] + tone[c][i];
                            // Bursts of 2 to 13 ms every 37 ms, on channel 0 alone
                            // after the first one.
                            const double t = double(i) / rate, phase = std::fmod(t, 0.037);
                            const bool on = phase < 0.002 + 0.011 * t / 0.25 && (c == 0 || t < 0.037);
                            if (bursts && !on)
                                in[c][i] *= 0.01f;
                        }
                    }
                    return r.run(in, block);
                };
                const auto reference = render(512);
                for (const unsigned block : {1u, 7u, 64u}) {
                    const auto out = render(block);
                    for (unsigned c = 0; c < 2; ++c)
                        for (std::size_t i = 0; i < out[c].size(); ++i)
                            ASSERT_EQ(out[c][i], reference[c][i])
                                << "rate " << rate << " link " << link << " bursts " << bursts << " block "
                                << block << " channel " << c << " sample " << i;
                }
            }
        }
    }
}

TEST(VLMSwoopDSP, FilterOrderFollowsSlopeAndMix) {
    struct Case {
        double slope, mix, order;
    };
    for (const Case c : {Case{96, 1, 16}, Case{6, 1, 1}, Case{18, 1, 3},
                         Case{18, 0.5, (std::sqrt(10.0) - 1) / 3}, Case{96, 0, 0}})
        EXPECT_NEAR(VLMSwoopDSP::filterOrder(c.slope, c.mix), c.order, 1e-12) << c.slope << " " << c.mix;
}

// The gain-reduction states hold two channels: a third input is left out and
// its output stays silent instead of running past them.
TEST(VLMSwoopDSP, MoreThanTwoChannelsProcessTheFirstTwo) {
    vlm::testing::DSPRunner<VLMSwoopDSP> r(48000, 256, 3, 3);
    EXPECT_EQ(r.dsp.processedChannels(), 2u);
    r.set(P::kLimSatThreshold, -24);
    r.set(P::kLimSatStereoLink, 1);
    const auto out = r.run(noise(3, 48000, 0.2, 1.0), 256);
    ASSERT_TRUE(allFinite(out));
    EXPECT_GT(peak(out[0]), 0.1f);
    EXPECT_GT(peak(out[1]), 0.1f);
    EXPECT_EQ(peak(out[2]), 0.0f);
}
