// Grain Floor's signal path, run through the engine as a host runs it.
#include "framework/dsp/VLMRandom.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "plugins/VLMGrain/tests/dsp/GrainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace grain_test;

// Runs whole signals through the engine in blocks and judges the samples that come out, together
// with the state the DSP exposes afterwards and the level it writes to an attached sketch. A
// typical test initialises an engine, sets four parameters, runs a signal and compares. State
// lives in the engine between runs, so tests that call run twice on one engine depend on what the
// first call left behind. Dither comes from a process-wide generator, so dithered output is
// checked by its properties, or against a second render from the same seed, and not against stored
// samples.
constexpr unsigned kBlock = 512;

// The downcast is unchecked; it relies on GrainEngine being built on VLMProduct<VLMGrainDSP>.
const VLMGrainDSP& activeGrain(const GrainEngine& engine) {
    return *static_cast<const VLMGrainDSP*>(engine.activeInstance());
}

// Comparing with exactly zero is sound because fmod has no rounding error and the steps passed in
// are powers of two. Negative multiples give -0.0, which also equals 0.
bool isMultipleOf(double x, double step) { return std::fmod(x, step) == 0.0; }

// --- coercion and design settings -----------------------------------------

TEST(GrainDSP, CoercesEachParameterByItsRule) {
    VLMGrainDSP dsp;
    struct Case {
        int pid;
        float in, out;
    };
    // Lists truncate and then clamp: for pid 1, 6.9 becomes 6, 9 becomes 6 and -3 becomes 0.
    // Switches such as pid 3 turn on for anything but zero, so 0.04 and even NAN give 1, whereas
    // NAN on a list gives 0. Ids outside the table give 0.
    const Case cases[] = {
        {1, 2.7f, 2}, {1, 6.9f, 6}, {1, 9, 6},     {1, -3, 0},   {1, NAN, 0},   {2, 1.5f, 1},
        {2, 4, 3},    {4, 9, 4},    {4, 0.99f, 0}, {3, 0.2f, 1}, {3, 0.04f, 1}, {3, 0, 0},
        {3, NAN, 1},  {0, -1, 1},   {0, 0, 0},     {7, 1, 0},    {-1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pid " << c.pid << " value " << c.in);
        EXPECT_EQ(dsp.coerceParameterValue(c.pid, c.in), c.out);
    }
}

TEST(GrainDSP, DesignSettingsFollowTheRate) {
    struct Case {
        double rate;
        unsigned L, N;
        double fc, kw;
    };
    // The length in taps grows with the rate so that the filter spans a similar time: 300 taps at
    // 44100 Hz and 600 at 88200 Hz are both 6.8 ms. The corner differs between 44100 and 48000 Hz
    // and stays at 20000 from 88200 Hz up.
    const Case cases[] = {
        {44100, 300, 2048, 17100, 10.31370849898476},   {48000, 300, 2048, 18400, 10.31370849898476},
        {88200, 600, 4096, 20000, 4.656854249492379},   {96000, 600, 4096, 20000, 4.656854249492379},
        {192000, 1200, 8192, 20000, 4.656854249492379},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const VLMGrainDSP::Design d = VLMGrainDSP::designFor(c.rate);
        EXPECT_EQ(d.filterLength, c.L);
        EXPECT_EQ(d.designLength, c.N);
        EXPECT_EQ(d.cornerHz, c.fc);
        EXPECT_EQ(d.lowWeight, c.kw);
    }
    // "Optimal" depends on the word length: 0.75 up to 20 bits, 0.5 above.
    EXPECT_EQ(VLMGrainDSP::shapingStrength(0, 20), 0.75);
    EXPECT_EQ(VLMGrainDSP::shapingStrength(0, 24), 0.5);
    EXPECT_EQ(VLMGrainDSP::shapingStrength(1, 16), 0.0);
    EXPECT_EQ(VLMGrainDSP::shapingStrength(4, 16), 1.1);
}

TEST(GrainDSP, KaiserHalfWindowAndNormalisedFilter) {
    GrainEngine engine;
    engine.init(kBlock, 44100, 2, 2, 0);
    setAll(engine, 2, 2, 0, 4);
    run(engine, noise(2, kBlock, 0.1f));
    const VLMGrainDSP& dsp = activeGrain(engine);
    const std::vector<double>& w = dsp.kaiserHalf();
    ASSERT_EQ(w.size(), 300u);
    EXPECT_NEAR(w[0], 1.0, 1e-3);
    // The last entry sits on the window's edge, where the Bessel argument is 0 and I0(0) = 1,
    // leaving 1 / I0(5), about 0.037.
    EXPECT_DOUBLE_EQ(w[299], 1.0 / VLMGrainDSP::besselI0(5.0));
    EXPECT_NEAR(VLMGrainDSP::besselI0(5.0), 27.239871823604442, 1e-12);
    for (size_t n = 1; n < w.size(); ++n)
        EXPECT_LT(w[n], w[n - 1]);
    const std::vector<double> g = dsp.shapingCoefficients();
    // The design is normalised to a first tap of 1 before the window.
    EXPECT_EQ(g[0], w[0]);
    EXPECT_NE(g[1], 0.0);
}

// --- Pass Thru, latency ------------------------------------------------------

TEST(GrainDSP, DefaultsPassTheInputBitForBit) {
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        FeedOnlySketch sketch(channels);
        GrainEngine engine;
        engine.init(kBlock, 44100, channels, channels, 0);
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        EXPECT_EQ(engine.getLatencyInSamps(), 0u);
        // A peak of 1.5 shows that nothing is clipped at full scale, and the 77 extra frames keep
        // the length from being a whole number of blocks.
        Signal<float> in = noise(channels, 5 * kBlock + 77, 1.5f);
        in[0][3] = 1e-42f;  // a denormal stays what it is
        in[0][4] = -0.0f;
        const unsigned sizes[] = {kBlock, 1, 300};
        const Signal<float> out = vlm::testing::runInBlocks<float>(in, channels, sizes, through(engine));
        // The bytes are compared because a float comparison would accept 0.0 in place of the -0.0
        // put in above.
        for (unsigned c = 0; c < channels; ++c)
            EXPECT_EQ(std::memcmp(in[c].data(), out[c].data(), in[c].size() * sizeof(float)), 0);
        EXPECT_EQ(sketch.blankingFeed.level(0), 1.0f);
        EXPECT_FALSE(activeGrain(engine).decimating());
    }
}

// --- quantiser -------------------------------------------------------------

TEST(GrainDSP, SixteenBitWithoutDitherRoundsToTheGrid) {
    const double step = std::ldexp(1.0, -15);
    for (float shaping : {0.0f, 1.0f, 4.0f}) {  // shaping is off without dither
        SCOPED_TRACE(shaping);
        GrainEngine engine;
        engine.init(kBlock, 44100, 2, 2, 0);
        setAll(engine, 2, 0, 1, shaping);
        const Signal<float> in = noise(2, 4 * kBlock, 0.9f);
        const Signal<float> out = run(engine, in);
        for (unsigned c = 0; c < 2; ++c)
            for (size_t i = 0; i < in[c].size(); ++i) {
                ASSERT_TRUE(isMultipleOf(out[c][i], step)) << out[c][i];
                // Rounding to the nearest step is never off by more than half of one. Fed-back
                // error would push samples past that bound, so this also shows that the shaping
                // setting has no effect here. The difference is taken in double to keep float
                // rounding out of it.
                ASSERT_LE(std::abs(double(out[c][i]) - in[c][i]), step / 2);
            }
        // A constant already on the grid passes unchanged.
        for (int k : {1, -1, 12345, -32768, 32767}) {
            // Every k * 2^-15 in this range fits a float exactly, so the comparison below can
            // demand equality.
            const float x = float(k * step);
            const Signal<float> constant(2, std::vector<float>(kBlock, x));
            const Signal<float> o = run(engine, constant);
            for (unsigned c = 0; c < 2; ++c)
                for (float y : o[c])
                    ASSERT_EQ(y, x) << k;
        }
    }
}

TEST(GrainDSP, DitheredOutputDiffersFromGridInputByWholeSteps) {
    const double step = std::ldexp(1.0, -15);
    for (float shaping : {0.0f, 1.0f, 4.0f}) {
        SCOPED_TRACE(shaping);
        GrainEngine engine;
        engine.init(kBlock, 44100, 2, 2, 0);
        setAll(engine, 2, 3, 1, shaping);
        // The input lies on the 16-bit grid, so any difference at the output comes from dither and
        // shaping and must be a whole number of steps.
        const float x = float(1000 * step);
        const Signal<float> in(2, std::vector<float>(8 * kBlock, x));
        const Signal<float> out = run(engine, in);
        bool moved = false;
        for (unsigned c = 0; c < 2; ++c)
            for (float y : out[c]) {
                ASSERT_TRUE(isMultipleOf(double(y) - x, step)) << y;
                moved = moved || y != x;
            }
        EXPECT_TRUE(moved);  // the dither does reach the output
    }
}

TEST(GrainDSP, ThirtyTwoBitRoundsToItsStepWithoutDither) {
    FeedOnlySketch sketch;
    GrainEngine engine;
    engine.init(kBlock, 48000, 2, 2, 0);
    engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
    // Dither 3 and shaping 4 are requested on purpose: at Bit Depth 5 neither may change the
    // result, and the indicator must read 1 as it does without dither.
    setAll(engine, 5, 3, 0, 4);
    const Signal<float> in = noise(2, 2 * kBlock, 0.7f);
    const Signal<float> out = run(engine, in);
    const double step = std::ldexp(1.0, -31);
    // A float of magnitude 2^-8 or more already has a spacing of at least 2^-31, so only quieter
    // samples are really rounded. The expected value is worked out in double and narrowed last.
    for (unsigned c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], float(std::round(in[c][i] / step) * step));
    EXPECT_EQ(sketch.blankingFeed.level(0), 1.0f);
}

TEST(GrainDSP, DitherDrawsOnTheProjectsGenerator) {
    // Seeding the process-wide generator repeats an instance's dither; the
    // generator moves on from block to block, so blocks do not repeat.
    auto render = [](std::uint64_t seed) {
        // The seed is set before the engine exists, so anything drawn during set-up repeats as
        // well.
        VLMRandom::seed(seed);
        GrainEngine engine;
        engine.init(kBlock, 44100, 2, 2, 0);
        // Auto Blanking must be off: the input is silent, and blanking would replace the dither
        // under test with zeros.
        setAll(engine, 2, 3, 0, 1);
        return run(engine, Signal<float>(2, std::vector<float>(4 * kBlock, 0.0f)));
    };
    const Signal<float> a = render(11);
    EXPECT_EQ(render(11), a);
    EXPECT_NE(render(12), a);
    EXPECT_FALSE(std::equal(a[0].begin(), a[0].begin() + kBlock, a[0].begin() + kBlock));
    EXPECT_NE(a[0], a[1]);  // channels carry dither of their own
}

TEST(GrainDSP, ANonFiniteInputSampleDoesNotPoisonTheChannel) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        GrainEngine engine;
        engine.init(kBlock, 44100, 1, 1, 0);
        // Shaping is on because it carries past errors into later samples, so one non-finite error
        // could otherwise spread through the rest of the channel.
        setAll(engine, 2, 2, 0, 4);
        Signal<float> in = noise(1, 4 * kBlock, 0.3f);
        in[0][kBlock + 7] = bad;
        const Signal<float> out = run(engine, in);
        // The output at the bad sample itself, frame kBlock + 7, is left unchecked; the promise
        // starts with the next one.
        for (size_t i = kBlock + 8; i < out[0].size(); ++i)
            ASSERT_TRUE(std::isfinite(out[0][i])) << i;
    }
}

TEST(GrainDSP, FullScaleIsNotClipped) {
    GrainEngine engine;
    engine.init(kBlock, 44100, 1, 1, 0);
    setAll(engine, 0, 0, 0, 1);  // 8 bits: step 1/128
    // 0.999 * 128 = 127.872 rounds to 128, which is 1.0, one step above the largest positive 8-bit
    // code of 127 / 128.
    const Signal<float> in(1, std::vector<float>(kBlock, 0.999f));
    const Signal<float> out = run(engine, in);
    EXPECT_EQ(out[0][0], 1.0f);
}

// Power of the error (output minus input) in a band, from a plain DFT.
double bandPower(const std::vector<double>& e, double rate, double lo, double hi) {
    // Dividing by the number of bins visited makes bands of different width comparable. The band
    // must hold at least one bin, so lo may not exceed hi.
    const size_t n = e.size();
    double sum = 0;
    int bins = 0;
    // Every fourth bin is enough for an average and saves time. With 4096 samples at 44100 Hz,
    // 2000 to 4000 Hz covers bins 185 to 371, of which 47 are summed.
    for (size_t k = size_t(lo * n / rate); k <= size_t(hi * n / rate); k += 4, ++bins) {
        std::complex<double> acc = 0;
        for (size_t i = 0; i < n; ++i)
            acc += e[i] * std::polar(1.0, -2 * std::numbers::pi * double(k * i % n) / n);
        sum += std::norm(acc);
    }
    return sum / bins;
}

TEST(GrainDSP, NoiseShapingMovesTheErrorAboveTheCorner) {
    // The error of a 16-bit reduction of a quiet tone: flat without shaping,
    // far stronger above the corner than in the middle band with "High".
    struct Case {
        float shaping;
        double minRise, maxRise;
    };
    // The limits are in dB and wide, since the dither differs from run to run; they only separate
    // flat noise from a moderate and a strong rise.
    const Case cases[] = {{1, -3, 3}, {4, 25, 80}, {2, 10, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shaping);
        GrainEngine engine;
        engine.init(kBlock, 44100, 1, 1, 0);
        setAll(engine, 2, 2, 0, c.shaping);
        Signal<float> in(1, std::vector<float>(16 * kBlock));
        // At 0.05 radians per sample the tone is about 351 Hz, well below both measured bands, so
        // what is left of it in the error does not count.
        for (size_t i = 0; i < in[0].size(); ++i)
            in[0][i] = float(0.01 * std::sin(0.05 * double(i)));
        const Signal<float> out = run(engine, in);
        std::vector<double> e(4096);
        // The first 4096 frames are skipped so that the 300-tap error history has long been
        // filled.
        for (size_t i = 0; i < e.size(); ++i)
            e[i] = double(out[0][i + 4096]) - in[0][i + 4096];
        const double rise =
            10 * std::log10(bandPower(e, 44100, 19000, 21000) / bandPower(e, 44100, 2000, 4000));
        EXPECT_GT(rise, c.minRise);
        EXPECT_LT(rise, c.maxRise);
    }
}

TEST(GrainDSP, OptimalShapingRedesignsBetweenTwentyAndTwentyFourBits) {
    GrainEngine engine;
    engine.init(kBlock, 44100, 2, 2, 0);
    setAll(engine, 3, 2, 0, 0);
    run(engine, noise(2, kBlock, 0.1f));
    const std::vector<double> at20 = activeGrain(engine).shapingCoefficients();
    // Only Bit Depth changes here, so a difference in coefficients proves that "Optimal" follows
    // the word length from 0.75 at 20 bits to 0.5 at 24.
    engine.setParameter(P::kBitDepth, 4, false);
    run(engine, noise(2, kBlock, 0.1f));
    const std::vector<double> at24 = activeGrain(engine).shapingCoefficients();
    EXPECT_NE(at20, at24);
    engine.setParameter(P::kNoiseShaping, 2, false);  // "Low" is 0.5 at any length
    run(engine, noise(2, kBlock, 0.1f));
    EXPECT_EQ(activeGrain(engine).shapingCoefficients(), at24);
}

// --- auto blanking ---------------------------------------------------------

bool allZero(const std::vector<float>& x, size_t from, size_t to) {
    // Only positive zero counts as blanked; -0.0 fails through its sign bit. The range excludes
    // `to`, and an empty one passes.
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0.0f || std::signbit(x[i]))
            return false;
    return true;
}

TEST(GrainDSP, SilentInputIsBlankedFromTheFirstBlockAndCarriesDitherWithoutBlanking) {
    for (float blanking : {1.0f, 0.0f}) {
        SCOPED_TRACE(blanking);
        FeedOnlySketch sketch;
        GrainEngine engine;
        engine.init(kBlock, 44100, 2, 2, 0);
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        setAll(engine, 2, 2, blanking, 0);
        const Signal<float> out = run(engine, Signal<float>(2, std::vector<float>(4 * kBlock, 0.0f)));
        // A new instance starts out blanked, so with blanking on the very first frame is already
        // zero, without half a second of silence before it.
        for (unsigned c = 0; c < 2; ++c)
            EXPECT_EQ(allZero(out[c], 0, out[c].size()), blanking == 1.0f);
        EXPECT_EQ(sketch.blankingFeed.level(0), blanking);
    }
}

TEST(GrainDSP, HalfASecondOfSilenceBlanksTheCompletingBlock) {
    FeedOnlySketch sketch;
    GrainEngine engine;
    engine.init(kBlock, 44100, 2, 2, 0);
    engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
    setAll(engine, 2, 2, 1, 0);
    // 4 loud blocks, then 60 silent ones: 0.5 s is 22050 frames, reached in
    // the 44th silent block (43 blocks are 22016 frames).
    Signal<float> in = noise(2, 64 * kBlock, 0.3f);
    for (auto& ch : in)
        std::fill(ch.begin() + 4 * kBlock, ch.end(), 0.0f);
    std::vector<float> indicator;
    const unsigned sizes[] = {kBlock};
    const Signal<float> out = vlm::testing::runInBlocks<float>(
        in, 2, sizes, [&](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
            engine.process(const_cast<VLMAudioBuffer<float>*>(&i), &o, n, nullptr, false);
            indicator.push_back(sketch.blankingFeed.level(0));
        });
    // Block 47 counting from 0 is the 44th silent one. The limit is reached 22050 - 22016 = 34
    // frames into it, yet the whole block is blanked from its first frame.
    const size_t completing = (4 + 43) * kBlock;
    for (unsigned c = 0; c < 2; ++c) {
        EXPECT_FALSE(allZero(out[c], completing - kBlock, completing));  // silent, still dithered
        EXPECT_TRUE(allZero(out[c], completing, out[c].size()));
    }
    EXPECT_EQ(indicator[4 + 42], 0.0f);
    EXPECT_EQ(indicator[4 + 43], 1.0f);
    EXPECT_TRUE(activeGrain(engine).blanking().value);
}

TEST(GrainDSP, InputResumingMidBlockEndsBlankingAtTheFirstLoudFrame) {
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        GrainEngine engine;
        engine.init(kBlock, 44100, channels, channels, 0);
        setAll(engine, 2, 2, 1, 0);
        Signal<float> in(channels, std::vector<float>(4 * kBlock, 0.0f));
        const size_t loud = 2 * kBlock + 300;
        // Below-threshold crumbs before the loud frame do not end blanking early.
        in[channels - 1][2 * kBlock + 10] = 1e-10f;
        // Just the last channel becomes loud, so in stereo the first one stays silent and must
        // still leave blanking together with it.
        for (size_t i = loud; i < in[0].size(); ++i)
            in[channels - 1][i] = 0.25f;
        const Signal<float> out = run(engine, in);
        // The position is relative to its block: 1324 - 2 * 512 = 300. A fourth, fully loud block
        // has run since, so the value is kept while blanking is off.
        EXPECT_EQ(activeGrain(engine).firstLoudFrame(), 300u);
        for (unsigned c = 0; c < channels; ++c) {
            EXPECT_TRUE(allZero(out[c], 0, loud));
            EXPECT_FALSE(allZero(out[c], loud, loud + 16));
        }
        EXPECT_FALSE(activeGrain(engine).blanking().value);
    }
}

TEST(GrainDSP, BlankingStateIsTrackedWhileAutoBlankingIsOff) {
    GrainEngine engine;
    engine.init(kBlock, 44100, 2, 2, 0);
    setAll(engine, 2, 2, 0, 1);
    run(engine, noise(2, kBlock, 0.3f));
    EXPECT_FALSE(activeGrain(engine).blanking().value);
    // 44 blocks are 22528 frames, just past the 22050 that make half a second.
    run(engine, Signal<float>(2, std::vector<float>(44 * kBlock, 0.0f)));
    EXPECT_TRUE(activeGrain(engine).blanking().value);
    // Switching it on applies the state at once.
    engine.setParameter(P::kAutoBlanking, 1, false);
    const Signal<float> out = run(engine, Signal<float>(2, std::vector<float>(kBlock, 0.0f)));
    EXPECT_TRUE(allZero(out[0], 0, kBlock));
}

// --- real time -------------------------------------------------------------

struct SweepCase {
    double rate;
    unsigned block;
};
class GrainPresetSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(GrainPresetSweep, EveryPresetIsFiniteAndRealTimeSafe) {
    const SweepCase& sc = GetParam();
    vlm::testing::AudioThreadMonitor monitor;
    FeedOnlySketch sketch(2, sc.rate, sc.block);
    GrainEngine engine;
    engine.init(sc.block, sc.rate, 2, 2, 0);
    engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
    // The length is the same for each block size, so a block of 1 means 4096 calls per preset. The
    // silent second half gives decaying state a chance to reach denormals.
    Signal<float> in = noise(2, 8 * 512, 0.5f);
    for (auto& ch : in)
        std::fill(ch.begin() + 4 * 512, ch.end(), 0.0f);
    const unsigned sizes[] = {sc.block};
    // Engine and sketch are kept from one preset to the next, so the changes between presets are
    // exercised too.
    for (int preset = 0; preset < 7; ++preset) {
        const VLMPlist values = PresetIndexToPresetValues(preset);
        for (unsigned pid = 0; pid < values.count(); ++pid)
            engine.setParameter(int(pid), values[pid].floatValue(), false);
        const Signal<float> out = vlm::testing::runInBlocks<float>(
            in, 2, sizes, [&](const VLMAudioBuffer<float>& i, VLMAudioBuffer<float>& o, unsigned n) {
                // The monitor wraps process() alone; setting parameters and building the signals
                // stay outside, where allocation is allowed.
                monitor.run(
                    [&] { engine.process(const_cast<VLMAudioBuffer<float>*>(&i), &o, n, nullptr, false); });
            });
        // Zero and normal numbers pass, denormals do not, as they can slow down arithmetic on the
        // audio thread.
        for (const auto& ch : out)
            for (float y : ch)
                ASSERT_TRUE(std::isfinite(y) && (y == 0 || std::fpclassify(y) == FP_NORMAL));
    }
    EXPECT_TRUE(monitor.clean());
}

INSTANTIATE_TEST_SUITE_P(Rates, GrainPresetSweep,
                         testing::Values(SweepCase{44100, 512}, SweepCase{48000, 1}, SweepCase{96000, 64},
                                         SweepCase{192000, 512}),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here.
                             // Without the cast to int, std::to_string would write 48000.000000
                             // with a dot.
                             return "rate" + std::to_string(int(info.param.rate)) + "_block" +
                                    std::to_string(info.param.block);
                         });

TEST(GrainDSP, ResetKeepsEveryState) {
    GrainEngine engine;
    engine.init(kBlock, 44100, 2, 2, 0);
    setAll(engine, 2, 2, 1, 0);
    run(engine, Signal<float>(2, std::vector<float>(kBlock, 0.0f)));
    engine.reset();
    EXPECT_TRUE(activeGrain(engine).blanking().value);
    // A fresh engine at its defaults is not decimating, so a reset that fell back to them would
    // show here.
    EXPECT_TRUE(activeGrain(engine).decimating());
}

}  // namespace
