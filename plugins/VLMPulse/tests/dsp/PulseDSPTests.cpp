// VLMPulseDSP on its own (DSPRunner) and in the engine (ProductRunner).
#include "framework/testing/VLMProductTestKit.h"
#include "framework/model/VLMProductTables.h"
#include "plugins/VLMPulse/src/VLMPulseDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace vlm::testing;
using P = VLMPulseDSP;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Signal<float> constant(unsigned channels, std::size_t frames, float value) {
    return Signal<float>(channels, std::vector<float>(frames, value));
}

// The feed as the DSP sees it, without the drawing.
struct Feed final : VLMPulseSketchFeed {
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

float decibels(float gain) { return 20.0f * std::log10(gain); }

// A plain tremolo: no tube colour, no noise, the sine at Rate Hz.
void plain(DSPRunner<P>& r, float depth, bool volumeComp) {
    r.set(P::kTubeColor, 0);
    r.set(P::kTubeNoiseGain, -96);
    r.set(P::kDepth, depth);
    r.set(P::kVolumeComp, volumeComp ? 1.0f : 0.0f);
}

}  // namespace

TEST(PulseCoercion, TheRulesOfEveryKindAndTheSameBitsOnBothSides) {
    const P dsp;
    struct Case {
        int pid;
        float in, out;
    };
    const Case cases[] = {
        {P::kTempo, 97.9f, 97},
        {P::kTempo, 97.5f, 97},
        {P::kTempo, 10, 30},
        {P::kTempo, 29.9f, 30},
        {P::kTempo, 300.7f, 300},
        {P::kTempo, kNaN, 30},
        {P::kTempo, 120, 120},
        {P::kRate, 4.26f, 4.3f},
        {P::kRate, 25, 20},
        {P::kRate, -1, 0},
        {P::kNote, 5.6f, 6},
        {P::kNote, 7.5f, 8},
        {P::kTremType, 5.6f, 5},
        {P::kRateMultiplier, 5.6f, 5},
        {P::kRateMode, 0.99f, 0},
        {P::kTempoSync, 1.7f, 1},
        {P::kHQMode, 0.99f, 0},
        {P::kMasterOnOff, 0.3f, 1},
        {P::kVolumeComp, -2, 1},
        {P::kVolumeComp, kNaN, 1},
        {P::kMasterOnOff, 0, 0},
        {P::kInputTrim, -30, -24},
        {P::kInputTrim, 3.04f, 3.0f},
        {P::kInputTrim, 12.04f, 12.0f},
        {P::kSwing, -150, -100},
        {P::kTubeNoiseGain, -96.04f, -96},
        {P::kTubeNoiseGain, -200, -96},
        {P::kPhaseOffset, 7.4f, 7},
        {P::kPhaseOffset, 361, 360},
        {21, 3, 0},
        {-1, 3, 0},
        {P::kTremType, -1, 8},
        {P::kTempo, -1, 30},
        {P::kRateMode, -0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pid " << c.pid << " value " << c.in);
        const float own = dsp.coerceParameterValue(c.pid, c.in);
        EXPECT_EQ(own, c.out);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(own),
                  std::bit_cast<std::uint32_t>(CoerceValue(static_cast<std::uint32_t>(c.pid), c.in)));
    }
    // A Swing of -0.4 % is a positive zero on both sides.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(dsp.coerceParameterValue(P::kSwing, -0.4f)), 0u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(CoerceValue(P::kSwing, -0.4f)), 0u);
    EXPECT_EQ(dsp.parameterCount(), 21u);
}

TEST(PulseDSP, TheFirstBlockIsSilentAndTheOutputFadesInOver50ms) {
    DSPRunner<P> r(48000, 512, 2, 2);
    plain(r, 0, false);
    const Signal<float> out = r.run(constant(2, 4096, 0.5f), 512);
    for (unsigned i = 0; i < 512; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    // The fade rises through the next 2400 samples and then rests at 1 (the
    // tube stage's filtered offset is far below the tolerance by then).
    EXPECT_GT(out[0][600], 0.0f);
    EXPECT_LT(out[0][512 + 2300], 0.5f * 0.999f);
    EXPECT_NEAR(out[0][512 + 2400], 0.5f, 2e-3f);
    EXPECT_EQ(r.dsp.typeFadeState(), 0);
    EXPECT_EQ(r.dsp.getLatencyInSamps(), 0u);
}

TEST(PulseDSP, DepthSetsTheDeepestCutAndVolumeCompMakesItUp) {
    // Depth d% cuts to 1 - sqrt(d / 100); Volume Comp lifts the whole output by
    // 1 / sqrt(1 - sqrt(d / 100) / 2).
    struct Case {
        float depth;
        bool comp;
        float peakDb;
    };
    const Case cases[] = {{50, false, 0.0f}, {100, false, 0.0f}, {25, true, 1.25f},
                          {50, true, 1.89f}, {75, true, 2.46f},  {100, true, 3.01f}};
    EXPECT_NEAR(decibels(1.0f - std::sqrt(0.5f)), -10.67f, 0.01f);
    for (const Case& c : cases) {
        const float deepest = (1.0f - std::sqrt(c.depth / 100)) * std::pow(10.0f, c.peakDb / 20);
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " comp " << c.comp);
        DSPRunner<P> r(48000, 512, 1, 1);
        plain(r, c.depth, c.comp);
        const Signal<float> out = r.run(constant(1, 48000, 1.0f), 512);
        // The last half second: two full cycles at 4 Hz.
        const auto tail = std::span(out[0]).subspan(24000);
        const auto [low, high] = std::minmax_element(tail.begin(), tail.end());
        EXPECT_NEAR(*low, deepest, 2e-3f);
        EXPECT_NEAR(decibels(*high), c.peakDb, 0.01f);
    }
}

TEST(PulseDSP, TheHzPhasorRunsTwoCyclesPerWrapAndStandsStillAt0Hz) {
    DSPRunner<P> r(48000, 512, 2, 2);
    plain(r, 100, true);
    // 4 Hz: two cycles in 24000 samples; the phasor ends where it began plus
    // the first increment.
    r.run(constant(2, 24000, 0.0f), 500);
    const float end = r.dsp.phaseAccumulator();
    EXPECT_NEAR(std::min(end, 2.0f - end), 0.0f, 2e-4f);
    // Rate 0 Hz: the phasor stands, and the depth glides to 0 (unity output).
    r.set(P::kRate, 0);
    const Signal<float> out = r.run(constant(2, 48000, 0.25f), 512);
    const float stood = r.dsp.phaseAccumulator();
    r.run(constant(2, 512, 0.25f), 512);
    EXPECT_EQ(r.dsp.phaseAccumulator(), stood);
    EXPECT_EQ(r.dsp.depthFactor(), 0.0f);
    EXPECT_NEAR(out[0].back(), 0.25f, 1e-5f);
}

TEST(PulseDSP, HostLockStartsThePairAtTheHostsBeat) {
    // 120 BPM, "1/4", 1x: 2 Hz, one cycle per beat, a pair per two beats.
    struct Case {
        bool playing;
        double beat;
        float start;
    };
    const float increment = 2.0f / 48000;
    for (const Case& c : {Case{true, 3.0, 1.0f + increment}, Case{true, 4.0, increment},
                          Case{true, 4.5, 0.5f + increment}, Case{false, 3.0, 2 * increment}}) {
        SCOPED_TRACE(testing::Message() << "beat " << c.beat << (c.playing ? " playing" : " stopped"));
        DSPRunner<P> r(48000, 512, 2, 2);
        r.set(P::kRateMode, 0);
        r.set(P::kTempo, 120);
        r.set(P::kNote, 6);
        r.set(P::kTempoSync, 1);
        r.run(constant(2, 1, 0.0f), 1);  // the accumulator now holds one increment
        r.dsp.isPlaying = c.playing;
        r.dsp.beatPosition = c.beat;
        r.run(constant(2, 1, 0.0f), 1);
        EXPECT_NEAR(r.dsp.phaseAccumulator(), c.start, 1e-6f);
        EXPECT_FLOAT_EQ(r.dsp.rateHz(), 2.0f);
    }
}

TEST(PulseDSP, AZeroFrameBlockChangesNothing) {
    DSPRunner<P> r(48000, 512, 2, 2);
    r.run(constant(2, 700, 0.1f), 350);
    const float phase = r.dsp.phaseAccumulator();
    const float fade = r.dsp.fadeGain();
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(512);
    out.alloc(512);
    r.processBlock(&in, &out, 0);
    EXPECT_EQ(r.dsp.phaseAccumulator(), phase);
    EXPECT_EQ(r.dsp.fadeGain(), fade);
    r.dsp.beginBlockParameters();
    for (auto stage : {&P::process_noisePre, &P::process_trem, &P::process_tube, &P::process_noisePost})
        (r.dsp.*stage)(&in, 0);
    r.dsp.endBlockParameters();
    EXPECT_EQ(r.dsp.phaseAccumulator(), phase);
}

TEST(PulseDSP, ATypeChangeFadesOutSwitchesAndFadesIn) {
    DSPRunner<P> r(48000, 480, 2, 2);
    plain(r, 0, false);
    r.run(constant(2, 9600, 0.5f), 480);
    ASSERT_EQ(r.dsp.typeFadeState(), 0);
    r.set(P::kTremType, 3);
    r.run(constant(2, 480, 0.5f), 480);
    EXPECT_EQ(r.dsp.typeFadeState(), 1);
    // A second change during the fade-out only replaces the pending type.
    r.set(P::kTremType, 4);
    r.run(constant(2, 480, 0.5f), 480);
    EXPECT_EQ(r.dsp.activeType(), 0);
    // A reset keeps the fade running.
    r.dsp.reset();
    unsigned blocks = 2;
    while (r.dsp.typeFadeState() == 1 && blocks < 20) {
        r.run(constant(2, 480, 0.5f), 480);
        ++blocks;
    }
    EXPECT_EQ(r.dsp.activeType(), 4);
    EXPECT_LE(blocks * 480, 2400u + 2 * 480);  // at most 50 ms down, switched in the block that reaches 0
    r.run(constant(2, 2400 + 960, 0.5f), 480);
    EXPECT_EQ(r.dsp.typeFadeState(), 0);
}

TEST(PulseDSP, EveryTypeModulatesItsPartAndMidSideTypesLeaveMonoAlone) {
    // Depth 100 %, 4 Hz, after the start fade: the output's range over half a
    // second tells which part is modulated. A DC input sits in the low band.
    struct Case {
        int type;
        unsigned channels;
        bool modulated;
    };
    for (const Case& c :
         {Case{0, 2, true}, Case{3, 2, true}, Case{5, 2, false}, Case{6, 1, false}, Case{7, 1, false},
          Case{8, 1, false}, Case{6, 2, true}, Case{7, 2, true}, Case{1, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.channels << " channels");
        DSPRunner<P> r(48000, 512, c.channels, c.channels);
        plain(r, 100, false);
        r.set(P::kTremType, float(c.type));
        const Signal<float> out = r.run(constant(c.channels, 48000, 0.5f), 512);
        const auto tail = std::span(out[0]).subspan(24000);
        const auto [low, high] = std::minmax_element(tail.begin(), tail.end());
        if (c.modulated) {
            EXPECT_LT(*low, 0.05f);
        } else {
            EXPECT_NEAR(*low, 0.5f, 1e-4f);
            EXPECT_NEAR(*high, 0.5f, 1e-4f);
        }
    }
}

TEST(PulseDSP, StereoPhaseMovesTheRightLaneByHalfACycle) {
    DSPRunner<P> r(48000, 512, 2, 2);
    r.set(P::kStereoPhase, 180);
    r.run(constant(2, 2048, 0.0f), 512);
    ASSERT_EQ(r.dsp.laneCount(), 4u);
    for (unsigned i = 0; i < 512; ++i) {
        EXPECT_NEAR(r.dsp.phaseLane(1)[i], r.dsp.phaseLane(2)[i], 1e-5f) << i;
        EXPECT_NEAR(r.dsp.phaseLane(3)[i], r.dsp.phaseLane(0)[i], 1e-5f) << i;
    }
    DSPRunner<P> mono(48000, 512, 1, 1);
    mono.run(constant(1, 512, 0.0f), 512);
    EXPECT_EQ(mono.dsp.laneCount(), 2u);
}

TEST(PulseDSP, TubeCurveAndTubeColorExtremes) {
    EXPECT_EQ(P::tubeCurve(1.0), 0.3150175);
    EXPECT_EQ(P::tubeCurve(-4.5), -0.374720827527738);
    EXPECT_EQ(P::tubeCurve(0.0), -0.000480893954420913);
    // Tube Color 0: the signal passes unchanged once the curve's filtered
    // offset has died away; 200 %: no dry part, a small signal comes out about
    // (1 + 0.97) times louder (through the shelves' mid band).
    for (auto [color, gain] : {std::pair{0.0f, 1.0f}, std::pair{200.0f, 1.97f}}) {
        SCOPED_TRACE(color);
        DSPRunner<P> r(48000, 512, 1, 1);
        plain(r, 0, false);
        r.set(P::kTubeColor, color);
        Signal<float> in(1, std::vector<float>(48000));
        for (std::size_t i = 0; i < in[0].size(); ++i)
            in[0][i] = 0.001f * std::sin(2 * 3.14159265f * 1000 * i / 48000);
        const Signal<float> out = r.run(in, 512);
        float peak = 0;
        for (std::size_t i = 24000; i < 48000; ++i)
            peak = std::max(peak, std::abs(out[0][i]));
        EXPECT_NEAR(peak / 0.001f, gain, color == 0 ? 1e-3f : 0.1f);
    }
}

// The LFO's cosines come from a series in double precision and, near a
// rounding boundary, from the library: the same bits as std::cos over the
// whole phase range, including the zeros and extremes of the cosine and the
// places where the library's own rounding is least exact.
TEST(PulseDSP, LfoCosinesMatchTheLibraryToTheBit) {
    constexpr float kTwoPi = 6.2831855f;
    constexpr std::uint32_t kStride = 61;
    std::vector<float> phases = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -0.25f, 1.25f, 1e-30f, -0.0f,
                                 // angles where cosf lies about 0.06 ulp from halfway
                                 4.96502018f / kTwoPi, 1.57079625f / kTwoPi, 4.71238899f / kTwoPi};
    // Every 61st float from 2^-20 to 1.25 and from -2^-20 to -0.25 (over
    // 2.8 million phases; below 2^-20 the cosine rounds to 1).
    for (float sign : {1.0f, -1.0f}) {
        const float last = sign > 0 ? 1.25f : 0.25f;
        for (std::uint32_t bits = std::bit_cast<std::uint32_t>(0x1p-20f);
             bits <= std::bit_cast<std::uint32_t>(last); bits += kStride)
            phases.push_back(sign * std::bit_cast<float>(bits));
    }
    // The floats round the quarter and three-quarter points, where the cosine is 0.
    for (float centre : {0.25f, 0.75f, -0.25f, 1.25f}) {
        float x = centre;
        for (int k = 0; k < 2000; ++k)
            x = std::nextafter(x, 2.0f);
        for (int k = 0; k < 4000; ++k, x = std::nextafter(x, -2.0f))
            phases.push_back(x);
    }
    std::vector<float> cosines(phases.size()), scratch(phases.size());
    P::cosinesOfPhases(phases.data(), cosines.data(), scratch.data(), static_cast<unsigned>(phases.size()));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < phases.size(); ++i)
        if (std::bit_cast<std::uint32_t>(cosines[i]) !=
                std::bit_cast<std::uint32_t>(std::cos(kTwoPi * phases[i])) &&
            ++differing <= 5)
            ADD_FAILURE() << "phase " << phases[i] << ": " << cosines[i] << " against "
                          << std::cos(kTwoPi * phases[i]);
    EXPECT_EQ(differing, 0u) << "of " << phases.size();
}

TEST(PulseDSP, NoiseLevelFollowsTubeColorAndTheOffSetting) {
    struct Case {
        float color, gainDb, level;
    };
    for (const Case& c :
         {Case{100, -96, 5.963483198341264e-08f}, Case{50, -96, 0.5f * 5.963483198341264e-08f},
          Case{200, 0, 1.0f}, Case{0, 24, 0.0f}, Case{100, -20, 0.1f}}) {
        DSPRunner<P> r(48000, 512, 2, 2);
        r.set(P::kTubeColor, c.color);
        r.set(P::kTubeNoiseGain, c.gainDb);
        r.run(constant(2, 512, 0.0f), 512);
        EXPECT_NEAR(r.dsp.noiseLevel(), c.level, c.level * 1e-6f) << c.color << " " << c.gainDb;
    }
    // Noise alone (Depth 0, silence in): the pre-tremolo noise is common to
    // both channels, the post-tube noise is not, so the channels differ.
    DSPRunner<P> r(48000, 512, 2, 2);
    r.set(P::kDepth, 0);
    r.set(P::kTubeNoiseGain, 24);
    const Signal<float> out = r.run(constant(2, 4096, 0.0f), 512);
    EXPECT_NE(out[0][3000], out[1][3000]);
    EXPECT_GT(std::abs(out[0][3000]), 0.0f);
}

TEST(PulseDSP, TheSketchReceivesLaneZerosPhaseOncePerBlock) {
    DSPRunner<P> r(48000, 512, 2, 2);
    Feed feed;
    r.dsp.vizRef = &feed;
    r.run(constant(2, 512 * 3, 0.0f), 512);
    // Phase offset 0, Swing 0: lane 0 after the swing is the phasor folded into
    // one cycle; the bias and symmetry offset (0.25 at 50 %) comes after it.
    EXPECT_NEAR(feed.currentPhase(), std::fmod(r.dsp.phaseLane(0)[0] - 0.25f + 1.0f, 1.0f), 1e-5f);
    r.dsp.vizRef = nullptr;
    const float written = feed.currentPhase();
    r.run(constant(2, 512, 0.0f), 512);
    EXPECT_EQ(feed.currentPhase(), written);
}

TEST(PulseEngine, HQRunsAtFourTimesTheRateUpTo48kHzAndTwiceAbove) {
    for (auto [rate, factor] : {std::pair{44100.0, 4u}, std::pair{48000.0, 4u}, std::pair{88200.0, 2u},
                                std::pair{96000.0, 2u}, std::pair{192000.0, 2u}}) {
        SCOPED_TRACE(rate);
        ProductRunner<P> r(rate);
        r.setHQ(true);
        r.run(constant(2, 8192, 0.1f), 512);
        ASSERT_TRUE(r.engine.currentHQ());
        EXPECT_EQ(r.engine.activeInstance()->sampleRate, rate * factor);
    }
}

TEST(PulseEngine, StereoPhaseReachesAMonoInstanceAsZero) {
    ProductRunner<P> mono(48000, 1, 1), stereo(48000, 1, 2);
    for (auto* r : {&mono, &stereo}) {
        r->set(P::kStereoPhase, 90);
        r->run(constant(r == &mono ? 1 : 1, 512, 0.0f), 512);
    }
    EXPECT_EQ(mono.engine.activeInstance()->getParameter(P::kStereoPhase), 0.0f);
    EXPECT_EQ(stereo.engine.activeInstance()->getParameter(P::kStereoPhase), 90.0f);
}
