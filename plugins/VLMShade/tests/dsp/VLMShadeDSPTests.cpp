// Shade Engine's signal processing: latencies and FIR lengths, the flat
// paths, the coercion of host values, the air curve, the routing, the cuts
// near Nyquist and the hand-over of the warped frequencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "framework/testing/VLMFamilySuite.h"
#include "framework/testing/VLMProductTestKit.h"
#include "plugins/VLMShade/src/VLMShadeDSP.h"

namespace {

using vlm::testing::DSPRunner;
using vlm::testing::ProductRunner;
using vlm::testing::Signal;
using D = VLMShadeDescription;

Signal<float> impulse(unsigned channels, std::size_t frames, std::size_t at) {
    Signal<float> s(channels, std::vector<float>(frames, 0.0f));
    for (auto& c : s)
        c[at] = 1.0f;
    return s;
}

TEST(ShadeDSP, LatencyAndFirLengthsByRate) {
    struct Case {
        double rate;
        unsigned normal, hq;
    } cases[] = {{44100, 2048, 4096}, {48000, 2048, 4096},   {88200, 4096, 8192},
                 {96000, 4096, 8192}, {176400, 8192, 16384}, {192000, 8192, 16384}};
    for (const Case& c : cases) {
        DSPRunner<VLMShadeDSP> normal(c.rate, 512, 2, 2, 0), hq(c.rate, 512, 2, 2, 1);
        EXPECT_EQ(normal.dsp.getLatencyInSamps(), 0u) << c.rate;
        EXPECT_EQ(normal.dsp.minPhaseEQ().length(), c.normal) << c.rate;
        EXPECT_EQ(normal.dsp.linearPhaseEQ(), nullptr);
        EXPECT_EQ(hq.dsp.getLatencyInSamps(), c.hq / 2) << c.rate;
        EXPECT_EQ(hq.dsp.minPhaseEQ().length(), c.hq) << c.rate;
        ASSERT_NE(hq.dsp.linearPhaseEQ(), nullptr);
        EXPECT_EQ(hq.dsp.linearPhaseEQ()->length(), c.hq) << c.rate;
        // The engine reports the HQ instance's latency while HQ Mode is on.
        ProductRunner<VLMShadeDSP> engine(c.rate);
        EXPECT_EQ(engine.latency(), 0u);
        engine.setHQ(true);
        EXPECT_EQ(engine.latency(), c.hq / 2) << c.rate;
    }
}

TEST(ShadeDSP, FlatSettingsPassTheSignalOrDelayItByHalfTheFir) {
    const auto noise = vlm::testing::familyNoise(2, 12000);
    {
        ProductRunner<VLMShadeDSP> runner(48000);
        const auto out = runner.run(noise, 512);
        EXPECT_LT(vlm::testing::largestDifference(out, noise), 1e-6f);
    }
    for (const float linear : {0.0f, 100.0f}) {
        SCOPED_TRACE(linear);
        ProductRunner<VLMShadeDSP> runner(48000);
        runner.set(D::kLinearPhase, linear);
        runner.setHQ(true);
        const auto out = runner.run(impulse(2, 6000, 100), 512);
        for (const auto& channel : out) {
            const auto peak = std::max_element(channel.begin(), channel.end(),
                                               [](float a, float b) { return std::abs(a) < std::abs(b); });
            EXPECT_EQ(peak - channel.begin(), 100 + 2048);
            EXPECT_NEAR(*peak, 1.0f, 1e-6f);
            double rest = 0;
            for (std::size_t i = 0; i < channel.size(); ++i)
                if (i != 2148)
                    rest = std::max(rest, double(std::abs(channel[i])));
            EXPECT_LT(rest, 1e-6);
        }
    }
}

TEST(ShadeDSP, CoercionOfHostValues) {
    const VLMShadeDSP dsp;
    struct Case {
        int pid;
        float host, stored;
    } cases[] = {{D::kBassFreq, 1010.0f, 200.0f},        {D::kTrebleFreq, 10100.0f, 2000.0f},
                 {D::kLowCutFreq, 1832.94f, 20.0f},      {D::kHighCutFreq, 30000.0f, 24000.0f},
                 {D::kHighCutFreq, 23438.04f, 20000.0f}, {D::kTrebleFreq, 14039.61f, 5000.0f},
                 {D::kLowCutFreq, 10.0f, 10.0f},         {D::kLowCutFreq, 20000.0f, 20000.0f},
                 {D::kLowCutFreq, -5.0f, 10.0f},         {D::kProcessingMode, 5.0f, 4.0f},
                 {D::kProcessingMode, -2.0f, 0.0f},      {D::kHQMode, 1.7f, 1.0f},
                 {D::kLowCutSlope, 3.04f, 6.0f},         {D::kMasterGain, -95.96f, -96.0f},
                 {D::kMasterOnOff, 0.26f, 1.0f},         {20, 3.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(dsp.coerceParameterValue(c.pid, c.host), c.stored) << "pid " << c.pid << " host " << c.host;
}

TEST(ShadeDSP, AWarpedHostValueEqualToTheStoredHertzIsNotDropped) {
    // The host holds warped numbers, the store hertz: Bass Freq stored at
    // 200 Hz from the host's 1010; the host's 200 means about 30 Hz.
    DSPRunner<VLMShadeDSP> runner(48000, 512, 2, 2, 0);
    VLMShadeDSP& dsp = runner.dsp;
    dsp.setParameter(D::kBassFreq, 1010.0f, false);
    EXPECT_EQ(dsp.params[D::kBassFreq].value, 200.0f);
    EXPECT_EQ(dsp.getParameter(D::kBassFreq), 200.0f);  // the stored hertz, not unwarped again
    dsp.setParameter(D::kBassFreq, 200.0f, true);
    EXPECT_EQ(dsp.params[D::kBassFreq].value, 30.0f);
    EXPECT_TRUE(dsp.params[D::kBassFreq].changed);
    // Other pids keep the plain rule: an equal value changes nothing.
    dsp.params[D::kBassGain].changed = false;
    dsp.setParameter(D::kBassGain, 0.0f, true);
    EXPECT_FALSE(dsp.params[D::kBassGain].changed);
}

TEST(ShadeDSP, AirCurve) {
    // At 48 kHz in the HQ instance (and at 96 kHz) the curve points fall on the
    // table's entries.
    const auto air = [](double rate, unsigned oversampling, float airAmount, float mix, double hz) {
        DSPRunner<VLMShadeDSP> runner(rate, 512, 2, 2, oversampling);
        runner.set(D::kMasterAir, airAmount);
        runner.set(D::kMasterMix, mix);
        runner.run(Signal<float>(2, std::vector<float>(512)), 512);
        const VLMShadeDSP& dsp = runner.dsp;
        const double* f = dsp.frequencies();
        const unsigned i = unsigned(std::lround(hz / (f[1] - f[0])));
        EXPECT_NEAR(f[i], hz, 1e-9);
        return dsp.airCurve()[i];
    };
    // Master Air 100 at Mix 200: the raw 90 dB of the last entry bends to
    // 9 + 3 x 81 / 84.
    EXPECT_NEAR(air(96000, 1, 100, 200, 3028 * 11.71875), 9.0 + 3.0 * 81.0 / 84.0, 1e-9);
    EXPECT_NEAR(air(96000, 1, 100, 200, 3028 * 11.71875), 11.89, 0.01);
    // "Old School": Air -100 at Mix 200 doubles the table and lifts it by 2.64 dB.
    EXPECT_NEAR(air(48000, 1, -100, 200, 0), 2.64, 1e-9);
    EXPECT_NEAR(air(48000, 1, -100, 200, 85 * 11.71875), -0.05, 0.005);
    EXPECT_NEAR(air(96000, 0, -100, 200, 24000), -74.0, 0.01);
    // Mix 0 removes the air; a negative mix turns it around.
    EXPECT_EQ(air(48000, 0, 100, 0, 12000), 0.0);
    EXPECT_NEAR(air(48000, 1, 100, -100, 1024 * 11.71875), -2.7222 + 1.32, 1e-9);
}

TEST(ShadeDSP, BassShelfGainAtDC) {
    // +15 dB of bass is 2^2.5 at 0 Hz (about 15.05 dB); -15 dB the reciprocal.
    for (const float gain : {15.0f, -15.0f}) {
        ProductRunner<VLMShadeDSP> runner(48000);
        runner.set(D::kBassGain, gain);
        const auto out = runner.run(Signal<float>(2, std::vector<float>(24000, 0.1f)), 512);
        const double expected = 0.1 * std::pow(2.0, gain > 0 ? 2.5 : -2.5);
        EXPECT_NEAR(out[0].back(), expected, expected * 0.01) << gain;
    }
}

// The FIRs are designed in the background and taken up at the first block
// 50 ms (2400 samples) after the change, the same in every render; the new
// curve then fades in over 75 ms.
TEST(ShadeDSP, ACurveChangeIsTakenUpFiftyMillisecondsLaterAndFadesIn) {
    ProductRunner<VLMShadeDSP> runner(48000);
    const Signal<float> dc(2, std::vector<float>(512, 0.1f));
    for (int block = 0; block < 4; ++block)
        runner.run(dc, 512);
    runner.set(D::kBassGain, 15);
    std::vector<float> left;
    for (int block = 0; block < 30; ++block)
        left.push_back(runner.run(dc, 512)[0].back());
    // Changed at 2048: due at 4448, taken up by the block at 4608 (the sixth).
    for (int block = 0; block < 5; ++block)
        EXPECT_EQ(left[block], 0.1f) << block;
    EXPECT_GT(left[5], 0.1f);
    EXPECT_LT(left[7], 0.1f * std::pow(2.0f, 2.5f) * 0.99f);  // still fading
    EXPECT_NEAR(left.back(), 0.1 * std::pow(2.0, 2.5), 0.1 * std::pow(2.0, 2.5) * 0.01);
    EXPECT_EQ(runner.engine.lateDesignAdoptions(), 0u);
}

TEST(ShadeDSP, ProcessingModesAndListen) {
    // Left (L) and right (R) signals that tell the channels apart; Bass Gain
    // +12 dB marks the processed channel. A listen setting silences the
    // unprocessed channel (in Mid/Side Only: the unprocessed mid or side).
    struct Case {
        float mode;
        bool listen;
        bool sameInput;           // L = R (pure mid) instead of L = -R (pure side)
        float leftRms, rightRms;  // relative to the input's, +-10 %; -1: processed (louder)
    } cases[] = {
        {1, true, false, -1, 0}, {2, true, false, 0, -1}, {1, false, false, -1, 1}, {2, false, false, 1, -1},
        {3, true, false, 0, 0},  {4, true, true, 0, 0},   {3, true, true, -1, -1},  {4, false, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " listen " << c.listen << " same " << c.sameInput);
        ProductRunner<VLMShadeDSP> runner(48000);
        runner.set(D::kBassGain, 12);
        runner.set(D::kBassFreq, 2000);
        runner.set(D::kProcessingMode, c.mode);
        runner.set(D::kProcessingModeListen, c.listen ? 1.0f : 0.0f);
        Signal<float> in(2, std::vector<float>(24000));
        for (std::size_t i = 0; i < in[0].size(); ++i) {
            in[0][i] = 0.1f * std::sin(0.01f * float(i));
            in[1][i] = c.sameInput ? in[0][i] : -in[0][i];
        }
        const auto out = runner.run(in, 512);
        for (unsigned ch = 0; ch < 2; ++ch) {
            double sum = 0, ref = 0;
            for (std::size_t i = 12000; i < in[ch].size(); ++i) {
                sum += double(out[ch][i]) * out[ch][i];
                ref += double(in[ch][i]) * in[ch][i];
            }
            const double ratio = std::sqrt(sum / ref);
            const float want = ch == 0 ? c.leftRms : c.rightRms;
            if (want < 0)
                EXPECT_GT(ratio, 2.5) << "channel " << ch;
            else
                EXPECT_NEAR(ratio, want, 0.1) << "channel " << ch;
        }
    }
}

TEST(ShadeDSP, MonoInputForcesStereoModeAndFeedsBothOutputs) {
    ProductRunner<VLMShadeDSP> mono(48000, 1, 1);
    mono.set(D::kProcessingMode, 3);
    EXPECT_EQ(mono.engine.getParameter(D::kProcessingMode), 0.0f);
    ProductRunner<VLMShadeDSP> monoToStereo(48000, 1, 2);
    monoToStereo.set(D::kProcessingMode, 1);
    monoToStereo.set(D::kProcessingModeListen, 1);
    monoToStereo.set(D::kBassGain, 6);
    const auto in = vlm::testing::familyNoise(1, 8000);
    const auto out = monoToStereo.run(in, 512);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(vlm::testing::largestDifference({out[0]}, in), 0.05f);  // processed
}

TEST(ShadeDSP, CutsNearNyquistStayFiniteAndStable) {
    // High Cut reaches 24 kHz, above Nyquist at 44.1 kHz; the default 20 kHz
    // lies above it at 32 and 22.05 kHz. The biquad design limits the corner.
    struct Case {
        double rate;
        float cut;
    } cases[] = {{44100, 24000}, {32000, 20000}, {22050, 20000}, {22050, 24000}};
    for (const Case& c : cases) {
        for (const float slope : {6.0f, 27.0f, 48.0f}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, cut " << c.cut << ", slope " << slope);
            ProductRunner<VLMShadeDSP> runner(c.rate);
            runner.set(D::kHighCutOnOff, 1);
            runner.set(D::kHighCutFreq, c.cut);
            runner.set(D::kHighCutSlope, slope);
            const auto out = runner.run(vlm::testing::familyNoise(2, std::size_t(c.rate)), 512);
            EXPECT_TRUE(vlm::testing::allFinite(out));
            float peak = 0;
            for (std::size_t i = out[0].size() / 2; i < out[0].size(); ++i)
                peak = std::max(peak, std::abs(out[0][i]));
            EXPECT_LT(peak, 2.0f);
        }
    }
}

TEST(ShadeDSP, CutSwitchedOnFromOffStartsFromSilence) {
    // Low cut on, then off while noise runs through it until its ramp rests at
    // 0 (the filter keeps the noise's state), then on again: the filter starts
    // from a cleared state, so the output equals an instance switched on for
    // the first time.
    ProductRunner<VLMShadeDSP> used(48000), fresh(48000);
    for (auto* r : {&used, &fresh}) {
        r->set(D::kLowCutFreq, 200);
        r->set(D::kLowCutSlope, 24);
    }
    used.set(D::kLowCutOnOff, 1);
    used.run(vlm::testing::familyNoise(2, 4096), 512);
    used.set(D::kLowCutOnOff, 0);
    used.run(vlm::testing::familyNoise(2, 24000, 5), 512);  // ramp at 0 after 150 ms, state kept
    used.set(D::kLowCutOnOff, 1);
    fresh.run(Signal<float>(2, std::vector<float>(28096)), 512);
    fresh.set(D::kLowCutOnOff, 1);
    const auto in = vlm::testing::familyNoise(2, 8192, 3);
    EXPECT_EQ(used.run(in, 512), fresh.run(in, 512));
}

TEST(ShadeDSP, NoSubnormalSampleLeaves) {
    // Tiny input through a gain below 0 dB, the FIR stage and a cut: whatever
    // falls below the smallest normal float comes out as 0.
    for (const bool hq : {false, true}) {
        ProductRunner<VLMShadeDSP> runner(44100);
        runner.set(D::kMasterGain, -6);
        runner.set(D::kBassGain, -15);
        runner.set(D::kLowCutOnOff, 1);
        runner.setHQ(hq);
        Signal<float> in(2, std::vector<float>(8192));
        for (std::size_t i = 0; i < in[0].size(); ++i)
            in[0][i] = in[1][i] = (i % 2 ? 1.5e-38f : -1.5e-38f);
        const auto out = runner.run(in, 512);
        for (const auto& channel : out)
            for (std::size_t i = 0; i < channel.size(); ++i)
                ASSERT_NE(std::fpclassify(channel[i]), FP_SUBNORMAL)
                    << (hq ? "HQ " : "") << "frame " << i << ": " << channel[i];
    }
}

TEST(ShadeDSP, HQSwapKeepsTheHertz) {
    // The engine hands stored hertz to the HQ instance warped again, so the
    // instance stores the same hertz.
    ProductRunner<VLMShadeDSP> runner(48000);
    runner.set(D::kBassFreq, 200);
    runner.set(D::kTrebleFreq, 2000);
    runner.set(D::kLowCutFreq, 20);
    runner.set(D::kHighCutFreq, 24000);
    runner.run(Signal<float>(2, std::vector<float>(512)), 512);
    runner.setHQ(true);
    // The next block asks for the HQ instance, built in the background; the
    // swap follows the fade once it is there.
    runner.run(Signal<float>(2, std::vector<float>(512)), 512);
    while (runner.engine.switchPending() && !runner.engine.upcomingReady())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runner.run(Signal<float>(2, std::vector<float>(4096)), 512);
    ASSERT_TRUE(runner.engine.activeInstance()->isOversampled);
    for (const auto& [pid, hz] : {std::pair{D::kBassFreq, 200.0f},
                                  {D::kTrebleFreq, 2000.0f},
                                  {D::kLowCutFreq, 20.0f},
                                  {D::kHighCutFreq, 24000.0f}})
        EXPECT_EQ(runner.engine.getParameter(pid), hz) << pid;
}

}  // namespace
