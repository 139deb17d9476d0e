// Drift run the way a host runs it: through the engine, with its bypass, HQ
// switch and block splitting, under the audio-thread allocation/lock monitor.
#include "framework/dsp/VLMRandom.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/VLMBlockRunner.h"
#include "framework/testing/VLMLatencyProbe.h"
#include "plugins/VLMDrift/tests/dsp/DriftEngineProduct.h"
#include "plugins/VLMDrift/tests/dsp/DriftSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using drift_test::DriftEngine;
using drift_test::noise;
using vlm::testing::Signal;

using P = VLMDriftDescription;

vlm::testing::BlockProcessor<float> through(DriftEngine& engine) {
    return [&engine](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
        engine.process(const_cast<VLMAudioBuffer<float>*>(&in), &out, n, nullptr, false);
    };
}

// --- latency --------------------------------------------------------------

struct LatencyCase {
    double rate;
    bool hq;
};

class DriftLatency : public testing::TestWithParam<LatencyCase> {};

TEST_P(DriftLatency, AnImpulseLandsWhereTheLatencySays) {
    const LatencyCase& c = GetParam();
    DriftEngine engine;
    engine.setOfflineRender(true);
    engine.init(512, c.rate, 2, 2, 0);
    engine.setParameter(P::kWetDry, 0, false);
    engine.setParameter(P::kAnalogOnOff, 0, false);
    engine.setParameter(P::kHQMode, c.hq ? 1.0f : 0.0f, false);
    const unsigned reported = engine.getLatencyInSamps();
    // The HQ instance runs at twice the rate with 6 samples of its own.
    const unsigned expected = c.hq ? unsigned(engine.converterLatency()) + 3u : 8u;
    EXPECT_EQ(reported, expected);
    const unsigned blocks[] = {512, 77, 1};
    const auto measured = vlm::testing::measureLatency<float>(2, 2, 16384, 12000, blocks, through(engine));
    EXPECT_TRUE(vlm::testing::latencyMatches(measured, long(reported)));
}

INSTANTIATE_TEST_SUITE_P(Modes, DriftLatency,
                         testing::Values(LatencyCase{44100, false}, LatencyCase{48000, false},
                                         LatencyCase{48000, true}, LatencyCase{96000, false}));

// At rest with the wet path and the tape stage off, the engine's output is
// the input delayed by the latency, down to the tape EQ's float round-off.
TEST(DriftThroughEngine, DryPathIsTheInputDelayedByEightSamples) {
    DriftEngine engine;
    engine.setOfflineRender(true);
    engine.init(512, 48000, 2, 2, 0);
    engine.setParameter(P::kWetDry, 0, false);
    engine.setParameter(P::kAnalogOnOff, 0, false);
    const Signal<float> in = noise(2, 48000);
    const unsigned sizes[] = {512};
    const Signal<float> out = vlm::testing::runInBlocks<float>(in, 2, sizes, through(engine));
    ASSERT_EQ(engine.getLatencyInSamps(), 8u);
    double worst = 0;
    for (unsigned c = 0; c < 2; ++c)
        for (size_t i = 4800; i < in[c].size(); ++i)
            worst = std::max(worst, std::abs(double(out[c][i]) - in[c][i - 8]));
    EXPECT_LT(worst, 2e-6);
}

// A NaN, an infinity or a subnormal in the input costs the sample it sits on:
// the output (noise seeded alike) equals that of the input with a 0 there.
TEST(DriftThroughEngine, ABadInputSampleCostsThatSampleOnly) {
    const float inf = std::numeric_limits<float>::infinity();
    const size_t frames = 24000, at = 1000;
    Signal<float> clean = noise(2, frames);
    clean[0][at] = 0.0f;
    const unsigned sizes[] = {441};
    const auto render = [&](const Signal<float>& in) {
        VLMRandom::seed(3);
        DriftEngine engine;
        engine.setOfflineRender(true);
        engine.init(512, 48000, 2, 2, 0);
        engine.setParameter(P::kAnalogNoiseGain, 0, false);
        vlm::testing::AudioThreadMonitor monitor;
        const Signal<float> out = vlm::testing::runInBlocks<float>(
            in, 2, sizes, [&](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
                monitor.run([&] { through(engine)(i, o, n); });
            });
        EXPECT_TRUE(monitor.clean());
        return std::pair{out, engine.nonFiniteInputSamples()};
    };
    const auto [reference, none] = render(clean);
    EXPECT_EQ(none, 0u);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e-40f}) {
        Signal<float> in = clean;
        in[0][at] = bad;
        const auto [out, counted] = render(in);
        EXPECT_EQ(counted, std::isfinite(bad) ? 0u : 1u) << bad;
        EXPECT_EQ(out, reference) << bad;
    }
}

// A Colour change (below 100 %, where it moves the curve only) is designed in
// the background and taken up at a block fixed in samples (the first chunk
// start 50 ms after the change): until then the output is that of the old
// curve, bit for bit; from there it crossfades to
// the new one, starting from nothing. Offline, so the design is waited for.
TEST(DriftThroughEngine, AColourChangeArrivesAtItsFixedBlockAndCrossfades) {
    constexpr unsigned kBlock = 512, kChangeBlock = 10;
    const Signal<float> in = noise(2, 48000 / 2);
    const unsigned sizes[] = {kBlock};
    const auto render = [&](bool change) {
        VLMRandom::seed(5);
        DriftEngine engine;
        engine.setOfflineRender(true);
        engine.init(kBlock, 48000, 2, 2, 0);
        unsigned block = 0;
        vlm::testing::AudioThreadMonitor monitor;
        const Signal<float> out = vlm::testing::runInBlocks<float>(
            in, 2, sizes, [&](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
                if (change && block++ == kChangeBlock)
                    engine.setParameter(P::kAnalogColor, 40, false);
                monitor.run([&] { through(engine)(i, o, n); });
            });
        EXPECT_TRUE(monitor.clean());
        EXPECT_EQ(engine.lateDesignAdoptions(), 0u);
        return out;
    };
    const Signal<float> before = render(false), after = render(true);
    // Due at the first chunk start at or after the change + 2400 samples.
    const size_t due = ((kChangeBlock * kBlock + 2400 + kBlock - 1) / kBlock) * kBlock;
    const auto worstDifference = [&](size_t from, size_t to) {
        double worst = 0;
        for (unsigned c = 0; c < 2; ++c)
            for (size_t i = from; i < to; ++i)
                worst = std::max(worst, std::abs(double(after[c][i]) - before[c][i]));
        return worst;
    };
    EXPECT_EQ(worstDifference(0, due), 0.0);
    const double start = worstDifference(due, due + 64), settled = worstDifference(due + 3600, due + 4800);
    EXPECT_GT(settled, 1e-3);
    EXPECT_LT(start, 0.1 * settled);
}

// --- every factory preset -------------------------------------------------

struct SweepCase {
    double rate;
    unsigned block;
};

class DriftPresetSweep : public testing::TestWithParam<SweepCase> {};

// Every factory preset, on noise and then on silence (where decaying filter
// and delay states would turn denormal): finite output, no denormal, and the
// audio thread neither allocates nor locks, writing into an attached sketch.
TEST_P(DriftPresetSweep, EveryPresetStaysFiniteAndRealTimeSafe) {
    const SweepCase& c = GetParam();
    const unsigned presetCount = unsigned(GetPresets()->stringValues.size());
    ASSERT_EQ(presetCount, 45u);
    const size_t frames = size_t(c.rate * 0.1);
    const Signal<float> loud = noise(2, frames);
    const Signal<float> quiet(2, std::vector<float>(frames, 0.0f));
    const unsigned sizes[] = {c.block};
    // One instance goes from preset to preset, as a host loads them: each
    // change also runs the fades, crossfades and redesigns between them.
    DriftEngine engine;
    engine.setOfflineRender(true);
    engine.init(1024, c.rate, 2, 2, 0);
    drift_test::FeedOnlySketch sketch;
    engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
    for (unsigned preset = 0; preset < presetCount; ++preset) {
        const VLMPlist values = PresetIndexToPresetValues(int(preset));
        ASSERT_EQ(values.count(), 24u) << preset;
        for (unsigned i = 0; i < values.count(); ++i) {
            const int pid = i < unsigned(P::kHQMode) ? int(i) : int(i) + 1;  // HQ Mode is no preset's
            if (values[i].isNumber())
                engine.setParameter(pid, values[i].floatValue(), false);
        }
        vlm::testing::AudioThreadMonitor monitor;
        for (const Signal<float>* in : {&loud, &quiet}) {
            const Signal<float> out = vlm::testing::runInBlocks<float>(
                *in, 2, sizes, [&](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
                    monitor.run([&] { through(engine)(i, o, n); });
                });
            for (unsigned ch = 0; ch < 2; ++ch)
                for (size_t k = 0; k < frames; ++k) {
                    const float x = out[ch][k];
                    ASSERT_TRUE(std::isfinite(x)) << "preset " << preset << " frame " << k;
                    ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL) << "preset " << preset << " frame " << k;
                }
        }
        EXPECT_TRUE(monitor.clean()) << "preset " << preset;
        for (const float v :
             {sketch.driveFeed.level(0), sketch.inputFeed.level(0), sketch.outputFeed.level(0),
              sketch.wowPhase, sketch.randomPosition[0], sketch.randomPosition[1]})
            ASSERT_TRUE(std::isfinite(v)) << "preset " << preset;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, DriftPresetSweep,
                         testing::Values(SweepCase{44100, 1}, SweepCase{44100, 64}, SweepCase{44100, 512},
                                         SweepCase{44100, 1024}, SweepCase{48000, 1}, SweepCase{48000, 64},
                                         SweepCase{48000, 512}, SweepCase{48000, 1024}, SweepCase{96000, 1},
                                         SweepCase{96000, 64}, SweepCase{96000, 512}, SweepCase{96000, 1024}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.rate)) + "Hz_" +
                                    std::to_string(info.param.block);
                         });

}  // namespace
