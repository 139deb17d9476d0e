// What Drift's DSP writes into an attached sketch, run through the engine as a
// host runs it: the engine hands the DSP the sketch's GL-free part, and every
// write happens on the audio thread without allocation or lock.
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/VLMBlockRunner.h"
#include "plugins/VLMDrift/tests/dsp/DriftEngineProduct.h"
#include "plugins/VLMDrift/tests/dsp/DriftSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using drift_test::DriftEngine;
using drift_test::FeedOnlySketch;
using vlm::testing::Signal;

using P = VLMDriftDescription;

constexpr unsigned kBlock = 512;  // one chunk at 48 kHz

// `blocks` host blocks of a 1 kHz sine at 48 kHz: its period of 48 samples
// holds the exact peak.
Signal<float> sine(float amplitude, unsigned blocks) {
    Signal<float> s(2, std::vector<float>(std::size_t{blocks} * kBlock));
    for (auto& ch : s)
        for (std::size_t i = 0; i < ch.size(); ++i)
            ch[i] = amplitude * float(std::sin(2 * std::numbers::pi * double(i % 48) / 48.0));
    return s;
}

float peakDb(const Signal<float>& s, std::size_t from, std::size_t to) {
    float peak = 0;
    for (const auto& ch : s)
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(ch[i]));
    return 20 * std::log10(peak);
}

// Runs `in` through the engine in host blocks of `block` frames, every block
// under the monitor, calling `after` with the engine after each block.
template <class After>
Signal<float> run(DriftEngine& engine, const Signal<float>& in, vlm::testing::AudioThreadMonitor& monitor,
                  After after, unsigned block = kBlock) {
    const unsigned sizes[] = {block};
    return vlm::testing::runInBlocks<float>(
        in, 2, sizes, [&](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
            monitor.run(
                [&] { engine.process(const_cast<VLMAudioBuffer<float>*>(&i), &o, n, nullptr, false); });
            after(engine);
        });
}

Signal<float> run(DriftEngine& engine, const Signal<float>& in, vlm::testing::AudioThreadMonitor& monitor) {
    return run(engine, in, monitor, [](DriftEngine&) {});
}

// Drift's engine at 48 kHz with a sketch attached as the editor attaches it
// (the sketch outlives the engine).
struct AttachedDrift {
    FeedOnlySketch sketch;
    DriftEngine engine;
    explicit AttachedDrift(unsigned outputs = 2) {
        engine.setOfflineRender(true);
        engine.init(kBlock, 48000, 2, outputs, 0);
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
    }
};

const VLMDriftDSP& activeDrift(const DriftEngine& engine) {
    return *static_cast<const VLMDriftDSP*>(engine.activeInstance());
}

// --- meters ---------------------------------------------------------------

struct MeterCase {
    const char* name;
    float amplitude;
    float inputGainDb, outputGainDb;
    bool analog;
    float inputDb;  // expected input meter: the sine's peak after the input gain, clamped
};

class DriftSketchMeters : public testing::TestWithParam<MeterCase> {};

TEST_P(DriftSketchMeters, ReadThePeaksAfterTheGainsAndOfTheSaturation) {
    const MeterCase& c = GetParam();
    AttachedDrift drift;
    auto& [sketch, engine] = drift;
    engine.setParameter(P::kInputGain, c.inputGainDb, false);
    engine.setParameter(P::kOutputGain, c.outputGainDb, false);
    engine.setParameter(P::kAnalogOnOff, c.analog ? 1.0f : 0.0f, false);
    vlm::testing::AudioThreadMonitor monitor;
    const Signal<float> out = run(engine, sine(c.amplitude, 96), monitor);
    EXPECT_TRUE(monitor.clean());

    EXPECT_NEAR(sketch.inputFeed.level(0), c.inputDb, 1e-3f);
    // The output meter reads the last chunk, which is the last host block here.
    const std::size_t end = out[0].size();
    const float outputDb = std::clamp(peakDb(out, end - kBlock, end), -24.0f, 12.0f);
    EXPECT_NEAR(sketch.outputFeed.level(0), outputDb, 1e-3f);
    const float drive = sketch.driveFeed.level(0);
    if (c.analog && c.amplitude > 0) {
        EXPECT_GT(drive, -60.0f);
        EXPECT_LE(drive, 0.0f);
    } else {
        EXPECT_EQ(drive, -60.0f);  // no saturation component
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DriftSketchMeters,
                         testing::Values(MeterCase{"Defaults", 0.5f, 0, 0, true, -6.0206f},
                                         MeterCase{"AnalogOffWithGains", 0.5f, 6, -6, false, -0.0206f},
                                         MeterCase{"HotInputClampsAtTheTop", 1.0f, 18, 12, true, 12.0f},
                                         MeterCase{"SilenceSitsOnTheFloor", 0.0f, 0, 0, false, -24.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// More drive, more saturation component.
TEST(DriftSketchFeed, DriveMeterRisesWithTheInputLevel) {
    float levels[2];
    for (int k = 0; k < 2; ++k) {
        AttachedDrift drift;
        auto& [sketch, engine] = drift;
        engine.setParameter(P::kAnalogSaturation, 200, false);
        vlm::testing::AudioThreadMonitor monitor;
        run(engine, sine(k == 0 ? 0.1f : 0.9f, 48), monitor);
        levels[k] = sketch.driveFeed.level(0);
    }
    EXPECT_GT(levels[1], levels[0] + 6.0f);
}

// --- wow phase and random positions ----------------------------------------

TEST(DriftSketchFeed, WowPhaseIsTheOscillatorsPhaseAfterEveryBlock) {
    AttachedDrift drift;
    auto& [sketch, engine] = drift;
    engine.setParameter(P::kSpeed, 5, false);
    vlm::testing::AudioThreadMonitor monitor;
    std::vector<float> phases;
    run(engine, drift_test::noise(2, 48000), monitor, [&](DriftEngine& e) {
        EXPECT_EQ(sketch.wowPhase, float(activeDrift(e).wowPhase()));
        phases.push_back(sketch.wowPhase);
    });
    EXPECT_TRUE(monitor.clean());
    const auto [lo, hi] = std::minmax_element(phases.begin(), phases.end());
    EXPECT_GE(*lo, 0.0f);
    EXPECT_LT(*hi, 1.0f);
    EXPECT_GT(*hi - *lo, 0.5f);  // five cycles a second sweep the whole range
}

struct RandomCase {
    const char* name;
    int mode;
    unsigned outputs;
    float slot0, slot1;
};

class DriftRandomPositions : public testing::TestWithParam<RandomCase> {};

// With a random amount of 0 every draw lands on the knob, so once the
// smoothers have settled the positions are the knobs' positions.
TEST_P(DriftRandomPositions, ShowWhereTheDrivenParametersStand) {
    const RandomCase& c = GetParam();
    AttachedDrift drift(c.outputs);
    auto& [sketch, engine] = drift;
    sketch.setRandomPosition(0, -1);
    sketch.setRandomPosition(1, -1);
    engine.setParameter(P::kRandomAmount, 0, false);
    engine.setParameter(P::kRandomMode, float(c.mode), false);
    engine.setParameter(P::kSpeed, 4.08f, false);  // (4.08 - 0.1) / 19.9 = 0.2
    engine.setParameter(P::kAmount, 40, false);
    engine.setParameter(P::kShape, 70, false);
    engine.setParameter(P::kStereoPhase, 90, false);   // 0.25
    engine.setParameter(P::kPhaseOffset, 270, false);  // 0.75
    vlm::testing::AudioThreadMonitor monitor;
    Signal<float> in(2, std::vector<float>(48000 * 3, 0.0f));
    run(engine, in, monitor);
    EXPECT_TRUE(monitor.clean());
    EXPECT_NEAR(sketch.randomPosition[0], c.slot0, 1e-4f);
    EXPECT_NEAR(sketch.randomPosition[1], c.slot1, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Modes, DriftRandomPositions,
                         testing::Values(RandomCase{"Off", 0, 2, 0, 0}, RandomCase{"Speed", 1, 2, 0.2f, 0.2f},
                                         RandomCase{"Amount", 2, 2, 0.4f, 0.4f},
                                         RandomCase{"Shape", 3, 2, 0.7f, 0.7f},
                                         RandomCase{"StereoPhase", 4, 2, 0.25f, 0.25f},
                                         RandomCase{"StereoPhaseMono", 4, 1, 0, 0},
                                         RandomCase{"PhaseOffset", 5, 2, 0.75f, 0.75f},
                                         RandomCase{"AmountAndSpeed", 6, 2, 0.4f, 0.2f}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- hand-over ----------------------------------------------------------------

// The DSP gets the sketch's GL-free part from the product's conversion, the
// instance made for an HQ switch gets it too, and once the editor detaches
// the sketch the next block writes nothing more into it.
TEST(DriftSketchFeed, FollowsTheEnginesHandOver) {
    AttachedDrift drift;
    auto& [sketch, engine] = drift;
    const QKGLSketchAbstract* editorsSketch = &sketch;
    vlm::testing::AudioThreadMonitor monitor;
    const Signal<float> loud = drift_test::noise(2, 48000);
    const Signal<float> quiet(2, std::vector<float>(kBlock));
    run(engine, loud, monitor);
    EXPECT_EQ(engine.activeInstance()->vizRef, static_cast<VLMDriftSketchFeed*>(&sketch));
    EXPECT_GT(sketch.inputFeed.level(0), -24.0f);

    engine.setParameter(P::kHQMode, 1, false);
    // The HQ instance is built on the background queue; blocks go on meanwhile.
    for (int i = 0; i < 5000 && !engine.currentHQ(); ++i) {
        run(engine, quiet, monitor);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(engine.currentHQ());
    ASSERT_TRUE(activeDrift(engine).isOversampled);
    sketch.setWowPhase(-1);
    run(engine, loud, monitor);
    EXPECT_EQ(sketch.wowPhase, float(activeDrift(engine).wowPhase()));

    engine.setVizRef(nullptr);
    run(engine, quiet, monitor);
    EXPECT_FALSE(engine.vizRefInUse(editorsSketch));
    EXPECT_EQ(engine.activeInstance()->vizRef, nullptr);
    sketch.setWowPhase(-1);
    sketch.inputFeed.setLevel(0, 99);
    run(engine, loud, monitor);
    EXPECT_EQ(sketch.wowPhase, -1.0f);
    EXPECT_EQ(sketch.inputFeed.level(0), 99.0f);
    EXPECT_TRUE(monitor.clean());
}

}  // namespace
