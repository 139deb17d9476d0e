// Behaviour of the Sumdiff DSP driven directly, block by block, as the engine
// drives it.
#include "plugins/VLMSumdiff/src/VLMSumdiffDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "framework/dsp/VLMTiltEQ.h"
#include "framework/testing/VLMProductTestKit.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMSumdiffDSP>;
using Signal = vlm::testing::Signal<float>;
using P = VLMSumdiffDSP::Pid;

constexpr double kRate = 48000;
constexpr unsigned kMaxFrames = 512;

Signal noise(std::size_t frames, unsigned seed = 7) {
    return vlm::testing::uniformNoise(2, frames, 0.9f, seed);
}

// --- settings in force from the first sample --------------------------------

using RoutingCase = vlm::testing::StereoFrameMap;

class SumdiffRouting : public testing::TestWithParam<RoutingCase> {};

TEST_P(SumdiffRouting, SettingsApplyFromTheFirstSampleAtEveryBlockSize) {
    vlm::testing::expectStereoFrameMap<VLMSumdiffDSP>(GetParam(), noise(3000), kRate, kMaxFrames);
}

std::pair<double, double> ms(double l, double r) { return {(l + r) / 2, (l - r) / 2}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, SumdiffRouting,
    testing::Values(RoutingCase{"defaults pass through",
                                {},
                                [](double l, double r) {
                                    return std::pair{l, r};
                                },
                                1e-6},
                    RoutingCase{"L/R to M/S", {{P::kOutputMode, 1}}, ms, 1e-6},
                    RoutingCase{"M/S to L/R decodes without halving",
                                {{P::kInputMode, 1}},
                                [](double m, double s) {
                                    return std::pair{m + s, m - s};
                                },
                                2e-6},
                    RoutingCase{"flip swaps left and right",
                                {{P::kFlipLR, 1}},
                                [](double l, double r) {
                                    return std::pair{r, l};
                                },
                                1e-6},
                    RoutingCase{"side muted leaves the mid on both",
                                {{P::kSideMute, 1}},
                                [](double l, double r) {
                                    return std::pair{(l + r) / 2, (l + r) / 2};
                                },
                                1e-6},
                    RoutingCase{"mid muted leaves the side pair",
                                {{P::kMidMute, 1}},
                                [](double l, double r) {
                                    return std::pair{(l - r) / 2, -(l - r) / 2};
                                },
                                1e-6},
                    RoutingCase{"mid gain -96 mutes completely",
                                {{P::kOutputMode, 1}, {P::kMidGain, -96}},
                                [](double l, double r) {
                                    return std::pair{0.0, (l - r) / 2};
                                },
                                1e-6},
                    RoutingCase{"both solos mute both",
                                {{P::kMidSolo, 1}, {P::kSideSolo, 1}},
                                [](double, double) {
                                    return std::pair{0.0, 0.0};
                                },
                                0},
                    RoutingCase{"side solo puts the side on both outputs in phase",
                                {{P::kSideSolo, 1}},
                                [](double l, double r) {
                                    return std::pair{(l - r) / 2, (l - r) / 2};
                                },
                                1e-6},
                    RoutingCase{"mono below at 24 kHz leaves no side",
                                {{P::kMonoBelowFreq, 24000}, {P::kOutputMode, 1}},
                                [](double l, double r) {
                                    return std::pair{(l + r) / 2, 0.0};
                                },
                                1e-6},
                    RoutingCase{"mono below off with listen is silent",
                                {{P::kMonoBelowListen, 1}},
                                [](double, double) {
                                    return std::pair{0.0, 0.0};
                                },
                                0},
                    RoutingCase{"mid pan right",
                                {{P::kMidPan, 100}, {P::kOutputMode, 1}},
                                [](double l, double r) {
                                    const auto [m, s] = ms(l, r);
                                    return std::pair{0.7062688 * m, s - 0.7062688 * m};
                                },
                                2e-6},
                    RoutingCase{"width 200 in Width mode: side +6 dB",
                                {{P::kStereoWidth, 200}, {P::kOutputMode, 1}},
                                [](double l, double r) {
                                    return std::pair{(l + r) / 2, (l - r) / 2 * 1.9952623};
                                },
                                2e-6},
                    RoutingCase{"width 200 in M/S Blend: mid gone, side as it is",
                                {{P::kStereoWidth, 200}, {P::kStereoWidthMode, 5}, {P::kOutputMode, 1}},
                                [](double l, double r) {
                                    return std::pair{0.0, (l - r) / 2};
                                },
                                1e-6},
                    RoutingCase{"shufflers at 100 % pass through",
                                {{P::kStereoWidthMode, 3}},
                                [](double l, double r) {
                                    return std::pair{l, r};
                                },
                                1e-6}),
    [](const testing::TestParamInfo<RoutingCase>& info) { return "case" + std::to_string(info.index); });

TEST(SumdiffDSP, DefaultsPassThroughWithoutLatency) {
    const Signal in = noise(4096, 3);
    Runner runner(kRate, kMaxFrames, 2, 2);
    const Signal out = runner.run(in, 256);
    for (int c : {0, 1})
        for (std::size_t i = 0; i < in[0].size(); ++i)
            ASSERT_NEAR(out[c][i], in[c][i], 1e-6) << c << " " << i;
    EXPECT_EQ(runner.dsp.getLatencyInSamps(), 0u);
}

TEST(SumdiffDSP, FirLengthFollowsTheRate) {
    const std::pair<double, unsigned> cases[] = {{44100, 1024}, {48000, 1024}, {48001, 2048}, {88200, 2048},
                                                 {96000, 2048}, {96001, 4096}, {192000, 4096}};
    for (auto [rate, length] : cases) {
        EXPECT_EQ(VLMSumdiffDSP::firLengthForRate(rate), length) << rate;
        Runner runner(rate, 64, 2, 2);
        EXPECT_EQ(runner.dsp.firLength(), length) << rate;
        EXPECT_EQ(runner.dsp.tiltEQ(0).length(), length) << rate;
    }
}

TEST(SumdiffDSP, CoercionOfEveryKind) {
    VLMSumdiffDSP dsp;
    struct Case {
        int pid;
        float value, coerced;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {P::kStereoWidthMode, 7, 5},
        {P::kStereoWidthMode, 2.7f, 2},
        {P::kStereoWidthMode, nan, 0},
        {P::kMonoBelowFreq, 2, 4},
        {P::kMonoBelowFreq, 30000, 24000},
        {P::kMidTiltRangeLink, 1, 10},
        {P::kMidTiltRangeLink, 0, 10},
        {P::kMidTiltRangeLinkRatio, 0, 10},
        {40, 3, 0},
        {P::kMidGain, 0.25f, 0.3f},
        {P::kMidGain, -0.25f, -0.3f},
        {P::kMidGain, nan, -96},
        {P::kMidGain, 12.04f, 12},
        {P::kMidTiltRangeLow, 250.05f, 250.1f},
        {P::kMidSolo, 0.3f, 1},
        {P::kMidSolo, -2, 1},
        {P::kMidSolo, nan, 1},
        {P::kInputMode, 0.9f, 0},
        {P::kMidPan, -100.4f, -100},
        {P::kMidTiltLoudnessMode, 3.9f, 3},
        // The lists read a value as an unsigned index: -1 or below ends at the top.
        {P::kStereoWidthMode, -1, 5},
        {P::kInputMode, -2.5f, 1},
        {P::kSideTiltLoudnessMode, -0.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dsp.coerceParameterValue(c.pid, c.value), c.coerced) << c.pid << " " << c.value;
    // A value that rounds to zero is never a negative zero.
    EXPECT_FALSE(std::signbit(dsp.coerceParameterValue(P::kMidGain, -0.04f)));
}

TEST(SumdiffDSP, OutputModeFadesOutSwitchesInSilenceAndFadesIn) {
    // 48 kHz: 100 ms = 4800 samples out, then 4800 samples in.
    const float l = 0.5f, r = 0.25f;
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.run(vlm::testing::constantStereo(4800, l, r), 480);
    runner.set(P::kOutputMode, 1);
    const Signal out = runner.run(vlm::testing::constantStereo(14400, l, r), 480);
    EXPECT_NEAR(out[0][0], l, 1e-3);
    EXPECT_NEAR(out[0][2400], l / 2, 0.02);  // halfway out
    EXPECT_NEAR(out[0][4799], 0.0, 1e-4);
    EXPECT_LT(std::fabs(out[0][4800]), 1e-3);    // the switch, in silence
    EXPECT_NEAR(out[0][7200], 0.375 / 2, 0.02);  // halfway in, now the mid
    EXPECT_NEAR(out[1][7200], 0.125 / 2, 0.02);
    for (std::size_t i = 9600; i < out[0].size(); ++i) {
        ASSERT_NEAR(out[0][i], 0.375, 1e-6) << i;
        ASSERT_NEAR(out[1][i], 0.125, 1e-6) << i;
    }
    EXPECT_TRUE(runner.dsp.msOutput());
}

TEST(SumdiffDSP, FlipRampsThroughASilentSideOver300Ms) {
    // Pure side in: L = 0.5, R = -0.5.
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.set(P::kOutputMode, 1);
    runner.run(vlm::testing::constantStereo(4800, 0.5f, -0.5f), 480);
    runner.set(P::kFlipLR, 1);
    const Signal out = runner.run(vlm::testing::constantStereo(19200, 0.5f, -0.5f), 480);
    EXPECT_NEAR(out[1][0], 0.5, 1e-3);
    EXPECT_NEAR(out[1][7200], 0.0, 1e-3);  // 150 ms: halfway
    EXPECT_NEAR(out[1][14400], -0.5, 1e-6);
}

// After its glide a changed setting sounds as it would have from the start:
// the stages that run otherwise at rest than while they move (pan, encode,
// decode, solo, mono below) take up where the move left them.
struct GlideCase {
    const char* name;
    P pid;
    float from, to;
    double tolerance;  // the filters' histories differ by a transient long decayed
};

TEST(SumdiffDSP, AGlideEndsAsTheSettingWouldHaveRunFromTheStart) {
    const std::size_t before = 24000, after = 72000;
    const Signal in = noise(before + after, 11);
    Signal head(2), tail(2);
    for (int c : {0, 1}) {
        head[c].assign(in[c].begin(), in[c].begin() + before);
        tail[c].assign(in[c].begin() + before, in[c].end());
    }
    for (const GlideCase& k :
         {GlideCase{"mid pan", P::kMidPan, 0, 100, 0}, GlideCase{"side pan", P::kSidePan, -60, 40, 0},
          GlideCase{"input mode to L/R", P::kInputMode, 1, 0, 0},
          GlideCase{"output mode to L/R", P::kOutputMode, 1, 0, 0},
          GlideCase{"side solo off", P::kSideSolo, 1, 0, 0},
          GlideCase{"mono below on", P::kMonoBelowFreq, 4, 200, 1e-6}}) {
        Runner steady(kRate, kMaxFrames, 2, 2), glided(kRate, kMaxFrames, 2, 2);
        steady.set(k.pid, k.to);
        const Signal expected = steady.run(in, 480);
        glided.set(k.pid, k.from);
        glided.run(head, 480);
        glided.set(k.pid, k.to);
        const Signal out = glided.run(tail, 480);
        // The last half second, long after every move of 300 ms at most.
        for (int c : {0, 1})
            for (std::size_t i = after - 24000; i < after; ++i)
                ASSERT_NEAR(out[c][i], expected[c][before + i], k.tolerance)
                    << k.name << " " << c << " " << i;
    }
}

TEST(SumdiffDSP, MonoBelowHighPassesTheSideByStrength) {
    // A low side (40 Hz) under a 1 kHz mono below: gone at full strength,
    // about half at 50 %; the mid is untouched without makeup.
    const std::size_t n = 48000;
    Signal in(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const float s = 0.4f * float(std::sin(2 * M_PI * 40.0 * double(i) / kRate));
        in[0][i] = 0.2f + s;
        in[1][i] = 0.2f - s;
    }
    for (auto [strength, expected] : {std::pair{100.0f, 0.0}, {50.0f, 0.2}}) {
        Runner runner(kRate, kMaxFrames, 2, 2);
        runner.set(P::kOutputMode, 1);
        runner.set(P::kMonoBelowFreq, 1000);
        runner.set(P::kMonoBelowStrength, strength);
        const Signal out = runner.run(in, 512);
        float sidePeak = 0;
        for (std::size_t i = n / 2; i < n; ++i)
            sidePeak = std::max(sidePeak, std::fabs(out[1][i]));
        EXPECT_NEAR(sidePeak, expected + 0.4 * 0.04 * (strength / 100.0f), 0.02) << strength;
        EXPECT_NEAR(out[0][n - 1], 0.2, 1e-4) << strength;
    }
}

TEST(SumdiffDSP, TiltCurvesFollowTheirRangeAndLoudnessMode) {
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.set(P::kMidTiltGain, 12);
    runner.run(vlm::testing::constantStereo(512, 0, 0), 512);
    const unsigned bins = runner.dsp.firLength() / 2;
    const std::vector<double> treble(runner.dsp.tiltCurve(0), runner.dsp.tiltCurve(0) + bins);
    EXPECT_EQ(treble[0], 0.0);          // bass at 0 dB
    EXPECT_GT(treble[bins - 1], 21.0);  // toward +24 dB
    EXPECT_LT(treble[bins - 1], 24.0);
    EXPECT_LT(treble[5], treble[200]);

    // "Norm": the same curve 12 dB lower.
    runner.set(P::kMidTiltLoudnessMode, 1);
    runner.run(vlm::testing::constantStereo(48000, 0, 0), 512);  // past the design's adoption block
    for (unsigned i = 0; i < bins; i += 37)
        EXPECT_NEAR(runner.dsp.tiltCurve(0)[i], treble[i] - 12, 1e-9) << i;

    // High is kept at least twice Low: 1000..1500 designs as 1000..2000.
    std::vector<double> curves[2];
    for (int k = 0; k < 2; ++k) {
        Runner r(kRate, kMaxFrames, 2, 2);
        r.set(P::kMidTiltGain, 6);
        r.set(P::kMidTiltRangeLow, 1000);
        r.set(P::kMidTiltRangeHigh, k == 0 ? 1500 : 2000);
        r.run(vlm::testing::constantStereo(64, 0, 0), 64);
        curves[k].assign(r.dsp.tiltCurve(0), r.dsp.tiltCurve(0) + r.dsp.firLength() / 2);
    }
    EXPECT_EQ(curves[0], curves[1]);

    // A flat tilt gain is flat in every loudness mode: the response itself
    // is 0 dB, so the equaliser holds the flat filter.
    for (auto mode : {VLMTiltEQ_LoudnessMode::weightedRMS, VLMTiltEQ_LoudnessMode::minusGain,
                      VLMTiltEQ_LoudnessMode::none, VLMTiltEQ_LoudnessMode::zeroAt20k}) {
        const double freqs[] = {1, 100, 1000, 20000}, weights[] = {0.1, 0.5, 1, 0.2};
        double work[4], db[4];
        const double offset =
            VLMTiltEQ<float>::calcRespForParams(freqs, 0.0f, 250, 20000, mode, weights, nullptr, work, db, 4);
        EXPECT_NEAR(offset, 0, 1e-12);
        for (double v : db)
            EXPECT_NEAR(v, 0, 1e-6);
    }
}

TEST(SumdiffDSP, CurvesAreDesignedInTheBackgroundAndAdoptedAtTheirBlock) {
    // Tilt on both channels and a Natural width: four curves, all set before
    // the first block, so all four in place from it (a file render waits for
    // them), without a crossfade.
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.set(P::kMidTiltGain, 3);
    runner.set(P::kSideTiltGain, -3);
    runner.set(P::kStereoWidthMode, 1);
    runner.set(P::kStereoWidth, 150);
    runner.run(vlm::testing::constantStereo(64, 0.1f, 0.05f), 64);
    for (int i : {0, 1}) {
        EXPECT_NE(runner.dsp.tiltCurve(i)[5], 0.0) << i;
        EXPECT_NE(runner.dsp.widthCurve(i)[5], 0.0) << i;
        EXPECT_FALSE(runner.dsp.tiltEQ(i).isCrossfading()) << i;
        EXPECT_FALSE(runner.dsp.widthEQ(i).isCrossfading()) << i;
    }

    // A change at 64 is due 50 ms (2400 samples) later: taken up with a
    // crossfade at the block starting at 2496, the first at or after 2464.
    runner.set(P::kSideTiltGain, 6);
    const double before = runner.dsp.tiltCurve(1)[5];
    auto blockAt = [&](unsigned from, auto adopted) {
        for (unsigned at = from; at < from + 9600; at += 64) {
            runner.run(vlm::testing::constantStereo(64, 0.1f, 0.05f), 64);
            if (adopted())
                return at;
        }
        return 0u;
    };
    EXPECT_EQ(blockAt(64, [&] { return runner.dsp.tiltEQ(1).isCrossfading(); }), 2496u);
    EXPECT_NE(runner.dsp.tiltCurve(1)[5], before);

    // A change while its equaliser crossfades (the 75 ms fade from 2496 to
    // 6096) waits for the fade, though due at 2560 + 2400 = 4960.
    runner.set(P::kSideTiltGain, -6);
    const double faded = runner.dsp.tiltCurve(1)[5];
    const unsigned adopted = blockAt(2560, [&] { return runner.dsp.tiltCurve(1)[5] != faded; });
    EXPECT_GE(adopted, 6096u);
    EXPECT_LT(adopted, 6096u + 128);
    EXPECT_TRUE(runner.dsp.tiltEQ(1).isCrossfading());
}

TEST(SumdiffDSP, WidthLawsAndCurves) {
    // Broadband factors by mode.
    EXPECT_NEAR(VLMSumdiffDSP::sideWidthFactor(2, 0), 1.9952623, 1e-6);
    EXPECT_NEAR(VLMSumdiffDSP::sideWidthFactor(2, 1), 1.4125375, 1e-6);
    EXPECT_NEAR(VLMSumdiffDSP::sideWidthFactor(0.2, 1), 0.618034, 1e-6);
    EXPECT_EQ(VLMSumdiffDSP::midWidthFactor(2, 5), 0.0);
    EXPECT_EQ(VLMSumdiffDSP::sideWidthFactor(2, 5), 1.0);
    for (int mode : {0, 1, 5})
        EXPECT_NEAR(VLMSumdiffDSP::sideWidthFactor(0, mode), 0.0, 1e-12) << mode;
    for (int mode : {2, 3, 4})
        EXPECT_EQ(VLMSumdiffDSP::sideWidthFactor(0, mode), 1.0) << mode;

    const double freqs[] = {1, 320, 1250, 20000};
    double weights[4], mid[4], side[4];
    for (int i = 0; i < 4; ++i)
        weights[i] = VLMSumdiffDSP::widthWeight(freqs[i]);
    // Natural at 100 %: flat side, mid about -0.0103 dB.
    VLMSumdiffDSP::widthCurves(1, 1, freqs, weights, 4, mid, side);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(side[i], 0, 1e-9);
        EXPECT_NEAR(mid[i], -0.0103, 1e-4);
    }
    // Shuffler A at 200 %: +7.53 dB at the lowest, about +5.91 dB at 320 Hz.
    VLMSumdiffDSP::widthCurves(2, 2, freqs, weights, 4, mid, side);
    EXPECT_NEAR(side[0], 7.53, 0.01);
    EXPECT_NEAR(side[1], 5.91, 0.01);
    EXPECT_NEAR(side[3], 0, 0.2);  // tends to 0 dB high up
    EXPECT_EQ(mid[0], 0.0);
    // Shuffler C at 0 %: lowered by 7.53 dB, corner at 1250 Hz.
    VLMSumdiffDSP::widthCurves(0, 4, freqs, weights, 4, mid, side);
    EXPECT_NEAR(side[0], -7.53, 0.01);
    EXPECT_NEAR(side[2], -5.91, 0.01);
    // Natural at 20 %: the side curve is the weighting itself.
    VLMSumdiffDSP::widthCurves(0.2, 1, freqs, weights, 4, mid, side);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(side[i], 20 * std::log10(weights[i]), 1e-9);
}

TEST(SumdiffDSP, ResetTakesUpADesignedFirAtOnceAndClearsTheFilters) {
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.set(P::kMonoBelowFreq, 200);
    runner.run(noise(512), 512);
    runner.set(P::kSideTiltGain, 6);
    runner.run(noise(2560), 64);  // past its adoption block, 50 ms on
    ASSERT_TRUE(runner.dsp.tiltEQ(1).isCrossfading());
    // A design made but not yet switched in goes in at once.
    runner.set(P::kSideTiltGain, -6);
    runner.run(noise(14400), 480);  // designed after the first fade, faded in by now
    ASSERT_FALSE(runner.dsp.tiltEQ(1).isCrossfading());
    runner.dsp.tiltEQ(1).calcCurveWithKnownFreqs(runner.dsp.tiltEQ(1).curve(), 0);
    ASSERT_TRUE(runner.dsp.tiltEQ(1).isNewFirReady());
    runner.dsp.reset();
    EXPECT_FALSE(runner.dsp.tiltEQ(1).isNewFirReady());
    EXPECT_FALSE(runner.dsp.tiltEQ(1).isCrossfading());
    // Cleared filters: silence in gives silence out at once.
    const Signal out = runner.run(vlm::testing::constantStereo(480, 0, 0), 480);
    for (const auto& ch : out)
        for (float x : ch)
            ASSERT_EQ(x, 0.0f);
}

}  // namespace
