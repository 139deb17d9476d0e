// Crumple Box's DSP: latency, the dry path at Master Mix 0, the stages'
// telling values, the compressor's link and its independence of the block
// size, the downsampler, the equaliser curve, wow and flutter, the hiss
// seeds, reset and the meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "framework/dsp/VLMRandom.h"
#include "framework/testing/VLMProductTestKit.h"
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

namespace {

using vlm::testing::DSPRunner;
using vlm::testing::ParameterSetting;
using vlm::testing::ProductRunner;
using Signal = vlm::testing::Signal<float>;
using P = VLMCrumpleDescription;

Signal noise(unsigned channels, std::size_t frames, unsigned seed = 7, float level = 0.25f) {
    return vlm::testing::uniformNoise(channels, frames, level, seed);
}

// The sketch's feeds without drawing.
struct FeedOnlySketch final : VLMCrumpleSketchFeed {
    FeedOnlySketch() {
        addParamCount(P::kParameterCount);
        grFeed.setRange({-36, 0});  // as the gain-reduction history sets it
    }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

TEST(CrumpleDSP, LatencyIsTheLookAheadAndTheWowFlutterDelayPaddedToTheHQFactor) {
    struct Case {
        double rate;
        unsigned factor, lookahead, latency, pad;
    };
    const Case cases[] = {
        {44100, 0, 12, 16, 0},      {48000, 0, 13, 17, 0},     {96000, 0, 26, 30, 0},
        {4 * 44100, 4, 48, 52, 2},  {4 * 48000, 4, 52, 56, 2}, {2 * 192000, 2, 104, 106, 0},
        {2 * 176400, 2, 96, 98, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        DSPRunner<VLMCrumpleDSP> r(c.rate, 64 * std::max(c.factor, 1u), 2, 2, c.factor);
        EXPECT_EQ(r.dsp.lookahead(), c.lookahead);
        EXPECT_EQ(r.dsp.getLatencyInSamps(), c.latency);
        EXPECT_EQ(r.dsp.latencyPad(), c.pad);
        if (c.factor) {
            EXPECT_EQ(r.dsp.getLatencyInSamps() % c.factor, 0u);
        }
    }
}

// With Master Mix 0 every stage is scaled to nothing: the output is the input
// delayed by the latency, whatever the rest, on every layout.
TEST(CrumpleDSP, MasterMixZeroIsTheInputDelayedByTheLatency) {
    const std::vector<std::vector<ParameterSetting>> settings = {
        {},
        {{P::kCompressionAmount, 100},
         {P::kLoFiAmount, 100},
         {P::kLoFiType, 2},
         {P::kLoFiCrunch, 100},
         {P::kWowFlutterAmount, 100},
         {P::kLoFiNoiseGain, 12},
         {P::kDigitalRefLevel, -36}},
        {{P::kCompAttackTimeConstant, 0.1f},
         {P::kCompStereoLink, 0},
         {P::kWowFlutterSpeed, 2},
         {P::kWowFlutterPhase, 180},
         {P::kLoFiAmount, 30},
         {P::kLoFiType, 1},
         {P::kDigitalRefLevel, 0}},
    };
    const std::pair<unsigned, unsigned> layouts[] = {{1, 1}, {1, 2}, {2, 2}};
    for (const auto& [inputs, outputs] : layouts)
        for (std::size_t s = 0; s < settings.size(); ++s) {
            SCOPED_TRACE(testing::Message() << inputs << "-" << outputs << " setting " << s);
            ProductRunner<VLMCrumpleDSP> runner(44100, inputs, outputs);
            runner.set(settings[s]);
            runner.set(P::kMasterMix, 0);
            ASSERT_EQ(runner.latency(), 16u);
            const Signal in = noise(inputs, 8000);
            const Signal out = runner.run(in, 333);
            for (unsigned c = 0; c < outputs; ++c) {
                const std::vector<float>& x = in[std::min(c, inputs - 1)];
                for (std::size_t i = 0; i < 16; ++i)
                    ASSERT_NEAR(out[c][i], 0.0f, 1e-7f);
                for (std::size_t i = 16; i < x.size(); ++i)
                    ASSERT_NEAR(out[c][i], x[i - 16], 2e-7f) << "channel " << c << " frame " << i;
            }
        }
}

TEST(CrumpleDSP, SoftClipMeetsItsTellingValuesAndHoldsBeyondTwo) {
    EXPECT_DOUBLE_EQ(VLMCrumpleDSP::softClip(2.0), 1.04612836847005);
    for (double s : {2.5, 10.0, 1e9}) {
        EXPECT_DOUBLE_EQ(VLMCrumpleDSP::softClip(s), 1.04612836847005);
        EXPECT_DOUBLE_EQ(VLMCrumpleDSP::softClip(-s), -1.04612836847005);
    }
    const std::pair<double, double> telling[] = {
        {0.5004887585532747, 0.500488742329219}, {0.750733137829912, 0.750652331593131},
        {0.8758553274682307, 0.873857591611949}, {1.0009775171065494, 0.976738439246127},
        {1.1260997067448681, 1.0245762714863},   {1.2512218963831867, 1.03891432654261},
        {1.501466275659824, 1.04504411205155},
    };
    for (auto [in, out] : telling) {
        EXPECT_NEAR(VLMCrumpleDSP::softClip(in), out, 1e-12) << in;
        EXPECT_NEAR(VLMCrumpleDSP::softClip(-in), -out, 1e-12) << in;
    }
    EXPECT_DOUBLE_EQ(VLMCrumpleTables::softClipTable[1023], 0.0);
    EXPECT_DOUBLE_EQ(VLMCrumpleTables::softClipTable[1024], 1.0 / 511.5);
    for (int i = 0; i + 1 < VLMCrumpleTables::kSoftClipEntries; ++i) {
        ASSERT_LT(VLMCrumpleTables::softClipTable[i], VLMCrumpleTables::softClipTable[i + 1]) << i;
        ASSERT_DOUBLE_EQ(VLMCrumpleTables::softClipTable[2046 - i], -VLMCrumpleTables::softClipTable[i]);
    }
    for (double s = 0; s < 0.61; s += 0.001)
        ASSERT_NEAR(VLMCrumpleDSP::softClip(s), s, 1e-6) << s;
    // The entries that the stage passes by in a block below the identity's end.
    const int identityEntries = int(std::ceil(VLMCrumpleTables::kSoftClipIdentityEnd * 511.5));
    for (int i = 1023 - identityEntries; i <= 1023 + identityEntries; ++i)
        ASSERT_EQ(VLMCrumpleTables::softClipTable[i], (i - 1023) / 511.5) << i;
}

// The stage over a block: one below the identity's end comes back as it
// was; one sample beyond (or a NaN) sends the block through the table.
TEST(CrumpleDSP, SoftClipStageReadsTheTableUnlessTheBlockIsInsideTheIdentity) {
    DSPRunner<VLMCrumpleDSP> r(48000, 512, 1, 1);
    r.run(vlm::testing::silence<float>(1, 1), 1);  // every smoother at its value
    constexpr unsigned kFrames = 64;
    VLMAudioBuffer<double> x(1);
    x.alloc(kFrames);
    for (double odd : {0.2, 0.9, -0.9, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(odd);
        std::vector<double> in(kFrames);
        for (unsigned j = 0; j < kFrames; ++j)
            in[j] = 0.2499 * std::sin(0.3 * j);
        in[kFrames - 1] = odd;
        std::copy(in.begin(), in.end(), x.channels[0]);
        r.dsp.beginBlockParameters();
        r.dsp.process_softClip(&x, kFrames);
        r.dsp.endBlockParameters();
        for (unsigned j = 0; j + 1 < kFrames; ++j)
            ASSERT_NEAR(x.channels[0][j], in[j], 1e-15) << j;
        if (!(std::fabs(odd) < 0.25))
            EXPECT_EQ(x.channels[0][kFrames - 1], VLMCrumpleDSP::softClip(odd));
        else
            EXPECT_EQ(x.channels[0][kFrames - 1], odd);
    }
}

TEST(CrumpleDSP, NoiseGainHumAndCrunchGain) {
    for (float amount : {0.0f, 50.0f, 100.0f})
        EXPECT_EQ(VLMCrumpleDSP::noiseGainFor(-96, amount), 5.963483198341264e-08) << amount;
    EXPECT_NEAR(VLMCrumpleDSP::noiseGainFor(-95.9f, 0), std::pow(10.0, (double(-95.9f) - 12) / 20), 1e-15);
    EXPECT_NEAR(VLMCrumpleDSP::noiseGainFor(0, 100), 1.0, 1e-12);

    EXPECT_NEAR(VLMCrumpleDSP::crunchGain(0.0165), 1.0598, 1e-4);
    EXPECT_NEAR(VLMCrumpleDSP::crunchGain(0.5165), 2.254443, 1e-6);

    EXPECT_EQ(VLMCrumpleDSP::humLengthForRate(44100), 735u);
    EXPECT_EQ(VLMCrumpleDSP::humLengthForRate(48000), 800u);
    // The table holds whole periods, so it loops without a seam.
    DSPRunner<VLMCrumpleDSP> r(44100, 512, 2, 2);
    const double* hum = r.dsp.humTable();
    const unsigned length = r.dsp.humLength();
    const double step = hum[1] - hum[0];
    EXPECT_NEAR(hum[0] - hum[length - 1], step, 1e-9);
    // The fundamental at -78.3 - 16 = -94.3 dBFS.
    double fundamental = 0;
    for (unsigned k = 0; k < length; ++k)
        fundamental += hum[k] * std::sin(2 * M_PI * k / length);
    EXPECT_NEAR(2 * fundamental / length, std::pow(10.0, -94.3 / 20), 1e-9);

    // Blocks of any sizes read the hum on from where the last one stopped.
    DSPRunner<VLMCrumpleDSP> one(44100, 512, 2, 2), two(44100, 512, 2, 2);
    const Signal in = noise(2, 300);
    one.run(in, 300);
    two.run(in, 120);
    EXPECT_EQ(one.dsp.humPosition(), 300u);
    EXPECT_EQ(two.dsp.humPosition(), 300u);

    // The crunch target follows Lo-Fi Crunch.
    DSPRunner<VLMCrumpleDSP> crunch(44100, 64, 2, 2);
    crunch.set(P::kLoFiCrunch, 100);
    crunch.run(noise(2, 64), 64);
    EXPECT_DOUBLE_EQ(crunch.dsp.crunchTarget(), 0.5165);
}

// The converter carries its emphasis, de-emphasis and DC blocker on from
// block to block and channel to channel: a decaying two-tone that passes
// through every piece of the curve (both knees, both floors and the cubic
// knee) comes out the same, within rounding, in blocks of 512 and cut into
// blocks of 1, 3 and 37, in stereo and mono, with the crunch resting or
// moving, written over the block (Master Mix 100) or crossfaded (60).
TEST(CrumpleDSP, ConverterGivesTheSameOutputInBlocksOfAnyLength) {
    struct Case {
        unsigned channels;
        bool crunchMoving;
        float mix;
    };
    const Case cases[] = {{2, false, 100}, {2, true, 100}, {1, false, 100}, {1, true, 100},
                          {2, false, 60},  {2, true, 60},  {1, true, 60}};
    constexpr unsigned kFrames = 2048;
    auto input = [](unsigned c, unsigned j) {
        const double t = j / 48000.0;
        return 0.3 * std::exp(-double(j) / 300.0) *
               (std::sin(2 * M_PI * 1000 * t + c) + 0.5 * std::sin(2 * M_PI * 3700 * t + 2 * c));
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.channels << " channels, crunch moving " << test.crunchMoving
                                        << ", mix " << test.mix);
        std::vector<std::vector<double>> reference;
        for (unsigned block : {512u, 1u, 3u, 37u}) {
            SCOPED_TRACE(block);
            VLMRandom::seed(5);  // the same hiss in the one block that sets the smoothers
            DSPRunner<VLMCrumpleDSP> r(48000, 512, test.channels, test.channels);
            r.set(P::kMasterMix, test.mix);
            r.set(P::kLoFiNoiseGain, -96);
            r.run(vlm::testing::silence<float>(test.channels, 1), 1);  // every smoother at its value
            if (test.crunchMoving)
                r.set(P::kLoFiCrunch, 100);
            std::vector<std::vector<double>> out(test.channels);
            VLMAudioBuffer<double> x(test.channels);
            x.alloc(512);
            for (unsigned start = 0; start < kFrames; start += block) {
                const unsigned n = std::min(block, kFrames - start);
                for (unsigned c = 0; c < test.channels; ++c)
                    for (unsigned j = 0; j < n; ++j)
                        x.channels[c][j] = input(c, start + j);
                r.dsp.beginBlockParameters();
                r.dsp.process_dac(&x, n);
                r.dsp.endBlockParameters();
                for (unsigned c = 0; c < test.channels; ++c)
                    out[c].insert(out[c].end(), x.channels[c], x.channels[c] + n);
            }
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (unsigned c = 0; c < test.channels; ++c)
                for (unsigned j = 0; j < kFrames; ++j)
                    ASSERT_NEAR(out[c][j], reference[c][j], 1e-12) << "channel " << c << " sample " << j;
        }
        // The curve changed the signal.
        EXPECT_GT(std::fabs(reference[0][100] - input(0, 100)), 1e-3);
    }
}

// The hiss draws its seeds from the process-wide lock-free generator: the
// same seed gives the same hiss, another seed other hiss.
TEST(CrumpleDSP, HissIsSeededFromTheSharedGenerator) {
    auto render = [](std::uint64_t seed) {
        VLMRandom::seed(seed);
        DSPRunner<VLMCrumpleDSP> r(44100, 256, 2, 2);
        r.set(P::kLoFiNoiseGain, 12);
        r.set(P::kLoFiAmount, 100);
        return r.run(vlm::testing::silence<float>(2, 2048), 256);
    };
    const Signal a = render(11), b = render(11), c = render(12);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    float peak = 0;
    for (float x : a[0])
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 1e-5f);
    EXPECT_NE(a[0], a[1]);  // the channels pair the states differently
}

// Link on: both channels get one gain curve from a signal in the left only;
// off: the silent right channel keeps the makeup gain alone. One input and
// two outputs link whatever the parameter says.
TEST(CrumpleDSP, StereoLinkSharesTheGainCurve) {
    auto render = [](unsigned inputs, float link) {
        DSPRunner<VLMCrumpleDSP> r(44100, 256, inputs, 2);
        const std::vector<ParameterSetting> quiet = {{P::kLoFiNoiseGain, -96},
                                                     {P::kWowFlutterAmount, 0},
                                                     {P::kLoFiAmount, 0},
                                                     {P::kCompressionAmount, 100},
                                                     {P::kCompStereoLink, link}};
        for (const ParameterSetting& s : quiet)
            r.set(s.pid, s.value);
        Signal in(inputs, std::vector<float>(8192, 0.0f));
        for (std::size_t i = 0; i < 8192; ++i)
            in[0][i] = 0.5f * float(std::sin(0.05 * double(i)));
        r.run(in, 256);
        return std::pair{r.dsp.compLinked(), r.dsp.grMeterValue()};
    };
    const auto [linked, linkedMeter] = render(2, 1);
    const auto [unlinked, unlinkedMeter] = render(2, 0);
    const auto [monoToStereo, monoMeter] = render(1, 0);
    EXPECT_TRUE(linked);
    EXPECT_FALSE(unlinked);
    EXPECT_TRUE(monoToStereo);
    EXPECT_LT(linkedMeter, -3.0f);
    // Unlinked, the silent channel reduces nothing: the mean is half the left's.
    EXPECT_NEAR(unlinkedMeter, linkedMeter / 2, std::fabs(linkedMeter) * 0.05);
    EXPECT_FLOAT_EQ(monoMeter, linkedMeter);

    DSPRunner<VLMCrumpleDSP> mono(44100, 64, 1, 1);
    mono.set(P::kCompStereoLink, 1);
    mono.run(noise(1, 64), 64);
    EXPECT_FALSE(mono.dsp.compLinked());
}

TEST(CrumpleDSP, CompressorMeterScalesWithMasterMixAndSilenceGetsTheMakeup) {
    // Silence through the compressor alone: the output is the makeup gain
    // times the input; here the input is a tiny DC so the makeup shows.
    for (auto [amount, makeupDb] : {std::pair{0.0f, 11.6870523556169}, {100.0f, 29.7593703636323}}) {
        DSPRunner<VLMCrumpleDSP> r(44100, 256, 2, 2);
        const ParameterSetting only[] = {{P::kLoFiNoiseGain, -96},
                                         {P::kWowFlutterAmount, 0},
                                         {P::kLoFiAmount, 0},
                                         {P::kLoFiCrunch, 0},
                                         {P::kCompressionAmount, amount}};
        for (const ParameterSetting& s : only)
            r.set(s.pid, s.value);
        r.run(vlm::testing::silence<float>(2, 4096), 256);
        EXPECT_EQ(r.dsp.grMeterValue(), 0.0f);
        VLMAudioBuffer<double> dc(2);
        dc.alloc(64);
        for (unsigned c = 0; c < 2; ++c)
            std::fill(dc.channels[c], dc.channels[c] + 64, 1e-6);
        r.dsp.beginBlockParameters();
        r.dsp.process_comp(&dc, 64);
        r.dsp.endBlockParameters();
        // Past the look-ahead, the DC arrives multiplied by the makeup.
        EXPECT_NEAR(dc.channels[0][63] / 1e-6, std::pow(10.0, makeupDb / 20), 1e-3) << amount;
    }
    DSPRunner<VLMCrumpleDSP> dry(44100, 256, 2, 2);
    dry.set(P::kMasterMix, 0);
    dry.set(P::kCompressionAmount, 100);
    dry.run(noise(2, 4096, 3, 0.9f), 256);
    EXPECT_EQ(dry.dsp.grMeterValue(), 0.0f);
}

// The compressor's recursion works each sample's smoothing out ahead of
// time around a guess and takes it whole where the guess was too far off;
// block boundaries restart the guesses, and so do the parts a long block
// runs in. Whatever the blocks, the gain is the same to rounding: linked and
// not, the amount resting and moving, on bursts that attack and release and
// on a decaying chord.
TEST(CrumpleDSP, CompressorGivesTheSameOutputInBlocksOfAnyLength) {
    struct Case {
        float link;
        bool amountMoving;
        bool bursts;
    };
    const Case cases[] = {
        {1, false, true}, {0, false, true}, {1, true, true}, {1, false, false}, {0, true, false}};
    constexpr unsigned kFrames = 12000;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> noiseSamples(2 * kFrames);
    for (double& v : noiseSamples)
        v = uniform(random);
    auto input = [&](bool bursts, unsigned c, unsigned j) {
        if (bursts)  // loud and quiet in turn every 1500 samples
            return ((j / 1500) % 2 ? 0.02 : 0.9) * noiseSamples[2 * j + c];
        const double t = double(j % 3000) / 48000.0;
        return 0.8 * std::exp(-6.0 * t) *
               (std::sin(2 * M_PI * 110 * j / 48000.0 + c) + 0.5 * std::sin(2 * M_PI * 277 * j / 48000.0));
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "link " << test.link << ", amount moving " << test.amountMoving
                                        << ", bursts " << test.bursts);
        std::vector<std::vector<double>> reference;
        for (unsigned block : {512u, 1u, 2u, 3u, 37u, 500u, 2048u, 1500u}) {
            SCOPED_TRACE(block);
            VLMRandom::seed(5);  // the same hiss while the smoothers settle
            DSPRunner<VLMCrumpleDSP> r(48000, 2048, 2, 2);
            r.set(P::kCompStereoLink, test.link);
            r.set(P::kCompressionAmount, 60);
            r.set(P::kLoFiNoiseGain, -96);
            r.run(vlm::testing::silence<float>(2, 48000), 512);  // every smoother at its value
            if (test.amountMoving)
                r.set(P::kCompressionAmount, 100);
            std::vector<std::vector<double>> out(2);
            VLMAudioBuffer<double> x(2);
            x.alloc(2048);
            for (unsigned start = 0; start < kFrames; start += block) {
                const unsigned n = std::min(block, kFrames - start);
                for (unsigned c = 0; c < 2; ++c)
                    for (unsigned j = 0; j < n; ++j)
                        x.channels[c][j] = input(test.bursts, c, start + j);
                r.dsp.beginBlockParameters();
                r.dsp.process_comp(&x, n);
                r.dsp.endBlockParameters();
                for (unsigned c = 0; c < 2; ++c)
                    out[c].insert(out[c].end(), x.channels[c], x.channels[c] + n);
            }
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (unsigned c = 0; c < 2; ++c)
                for (unsigned j = 0; j < kFrames; ++j)
                    ASSERT_NEAR(out[c][j], reference[c][j], 1e-9 * std::fabs(reference[c][j]) + 1e-300)
                        << "channel " << c << " sample " << j;
        }
        // The gain moved over more than 3 dB (the output is the input
        // delayed by the look-ahead, times the gain).
        const unsigned L = VLMCrumpleDSP::lookaheadForRate(48000);
        double lowest = HUGE_VAL, highest = 0;
        for (unsigned j = 100; j < kFrames; ++j) {
            const double in = input(test.bursts, 0, j - L);
            if (std::fabs(in) < 1e-3)
                continue;
            const double gain = reference[0][j] / in;
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
        }
        EXPECT_GT(lowest, 0.0);
        EXPECT_GT(highest / lowest, 1.5);
    }
}

// At rates so low that the gain history would round to no sample it keeps
// one, which the compressor reads as its last value: the output stays finite.
TEST(CrumpleDSP, CompressorKeepsAGainHistoryAtTheLowestRates) {
    EXPECT_EQ(VLMCrumpleDSP::grAverageLengthForRate(88200), 80u);
    for (const double rate : {1.0, 100.0, 551.0}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(VLMCrumpleDSP::grAverageLengthForRate(rate), 1u);
        DSPRunner<VLMCrumpleDSP> r(rate, 64, 2, 2);
        r.set(P::kCompressionAmount, 100);
        VLMAudioBuffer<double> x(2);
        x.alloc(64);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned j = 0; j < 64; ++j)
                x.channels[c][j] = 0.9 * std::sin(0.3 * j + c);
        r.dsp.beginBlockParameters();
        r.dsp.process_comp(&x, 64);
        r.dsp.endBlockParameters();
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned j = 0; j < 64; ++j)
                ASSERT_TRUE(std::isfinite(x.channels[c][j])) << c << " " << j;
    }
}

// 1980's Digital at 44.1 kHz: at 50 % every pair of samples (from the block's
// start) carries the average of its first sample and the one before; at
// 100 % every group of four carries a four-sample average. A block whose
// length is no multiple of the group leaves its last samples averaged only.
TEST(CrumpleDSP, DownsamplerHoldsAveragedGroups) {
    for (auto [amount, factor] : {std::pair{50.0f, 2u}, {100.0f, 4u}}) {
        DSPRunner<VLMCrumpleDSP> r(44100, 64, 1, 1);
        r.set(P::kLoFiNoiseGain, -96);
        r.set(P::kLoFiAmount, amount);
        r.set(P::kLoFiType, 2);
        r.run(vlm::testing::silence<float>(1, 64), 64);  // zero history, every smoother at rest
        EXPECT_EQ(r.dsp.holdFactorHigh(), 2u);
        EXPECT_EQ(r.dsp.holdFactorLow(), 4u);
        const unsigned n = 30;
        VLMAudioBuffer<double> x(1);
        x.alloc(n);
        std::vector<double> in(n);
        for (unsigned j = 0; j < n; ++j)
            in[j] = x.channels[0][j] = float(0.01 * (j + 1) * (j % 3 == 0 ? -1 : 1));
        r.dsp.beginBlockParameters();
        r.dsp.process_lofiDownsample(&x, n);
        r.dsp.endBlockParameters();
        auto average = [&](unsigned end) {  // of `factor` samples ending at `end`
            double sum = 0;
            for (unsigned m = 0; m < factor; ++m)
                sum += end >= m ? in[end - m] : 0.0;
            return sum / factor;
        };
        const unsigned whole = n / factor * factor;
        for (unsigned j = 0; j < n; ++j) {
            const double expected = j < whole ? average(j / factor * factor) : average(j);
            EXPECT_NEAR(x.channels[0][j], expected, 1e-6) << amount << " sample " << j;
        }
    }
    // Analog changes nothing, whatever the amount.
    DSPRunner<VLMCrumpleDSP> analog(44100, 64, 1, 1);
    analog.set(P::kLoFiAmount, 100);
    analog.run(vlm::testing::silence<float>(1, 64), 64);
    VLMAudioBuffer<double> x(1);
    x.alloc(16);
    for (unsigned j = 0; j < 16; ++j)
        x.channels[0][j] = 0.1 * j;
    analog.dsp.beginBlockParameters();
    analog.dsp.process_lofiDownsample(&x, 16);
    analog.dsp.endBlockParameters();
    for (unsigned j = 0; j < 16; ++j)
        EXPECT_EQ(x.channels[0][j], 0.1 * j);
}

// While the type rests at Analog the downsampler passes its input through
// untouched, yet its box filters keep taking the signal in: two instances
// whose analog blocks differ only in their last three samples turn to
// Digital, and the first held group of the next block (a silent one) is the
// average of those three samples and one zero, in both.
TEST(CrumpleDSP, DownsamplerKeepsItsHistoryWhileAnalog) {
    // The coarse box filter's first output after the switch averages the
    // block's last three samples: distinct tails show each of them was kept.
    std::vector<double> firstOutputs;
    for (std::array<double, 3> tail : {std::array{0.1, 0.2, 0.3}, std::array{0.3, 0.3, 0.3}}) {
        DSPRunner<VLMCrumpleDSP> r(44100, 64, 1, 1);
        r.set(P::kLoFiNoiseGain, -96);
        r.set(P::kLoFiAmount, 100);  // the coarse (4-sample) groups alone
        r.set(P::kLoFiType, 0);
        r.run(vlm::testing::silence<float>(1, 64), 64);  // every smoother at rest
        const unsigned n = 16;
        VLMAudioBuffer<double> x(1);
        x.alloc(n);
        std::vector<double> in(n);
        for (unsigned j = 0; j < n; ++j)
            in[j] = x.channels[0][j] = j + 3 >= n ? tail[j + 3 - n] : 0.05 * (j + 1);
        r.dsp.beginBlockParameters();
        r.dsp.process_lofiDownsample(&x, n);
        r.dsp.endBlockParameters();
        for (unsigned j = 0; j < n; ++j)
            EXPECT_EQ(x.channels[0][j], in[j]) << "analog sample " << j;

        r.set(P::kLoFiType, 2);
        x.clear();
        r.dsp.beginBlockParameters();
        r.dsp.process_lofiDownsample(&x, n);
        r.dsp.endBlockParameters();
        // The wet share ramps in from 0: the same share in both instances.
        firstOutputs.push_back(x.channels[0][0]);
    }
    ASSERT_GT(firstOutputs[0], 0.0);
    EXPECT_NEAR(firstOutputs[0] / firstOutputs[1], 0.6 / 0.9, 1e-6);
}

TEST(CrumpleDSP, EqualiserCurveFollowsLoFiAmountAndMasterMix) {
    auto curveAt = [](float amount, float mix) {
        DSPRunner<VLMCrumpleDSP> r(48000, 64, 2, 2);
        r.set(P::kLoFiAmount, amount);
        r.set(P::kMasterMix, mix);
        r.run(vlm::testing::silence<float>(2, 64), 64);
        EXPECT_EQ(r.dsp.eqBinCount(), 256u);
        return std::vector<double>(r.dsp.eqCurve(), r.dsp.eqCurve() + r.dsp.eqBinCount());
    };
    auto read = [](const double* table, int entries, double hz) {
        const double position = hz / VLMCrumpleTables::kResponseHzPerEntry;
        const int k = std::min(int(position), entries - 1);
        if (k >= entries - 1)
            return table[entries - 1];
        return table[k] + (position - k) * (table[k + 1] - table[k]);
    };
    const std::vector<double> half = curveAt(50, 100), full = curveAt(100, 100), dry = curveAt(100, 0),
                              none = curveAt(0, 50);
    for (unsigned k = 0; k < 256; k += 17) {
        const double hz = k * 48000.0 / 512;
        const double air = read(VLMCrumpleTables::airRespTable, VLMCrumpleTables::kAirEntries, hz) + 1.32;
        EXPECT_NEAR(half[k], read(VLMCrumpleTables::longRespTable, VLMCrumpleTables::kLongEntries, hz) + air,
                    1e-9);
        EXPECT_NEAR(full[k], read(VLMCrumpleTables::lofiRespTable, VLMCrumpleTables::kLofiEntries, hz) + air,
                    1e-9);
        EXPECT_EQ(dry[k], 0.0);
        EXPECT_NEAR(none[k], 0.5 * air, 1e-9);
    }
}

// Table shapes the compressor relies on.
TEST(CrumpleDSP, CompressorTablesKeepTheirShapes) {
    using T = VLMCrumpleTables;
    for (int r = 0; r < T::kAmountRows; ++r) {
        const double* row = T::compGrTargetTable + r * T::kOverColumns;
        EXPECT_EQ(row[0], 0.0);
        for (int c = 1; c < T::kOverColumns; ++c)
            ASSERT_GT(row[c], row[c - 1]) << r << " " << c;
        for (const double* v : {T::compV0Table, T::compV1Table, T::compV2Table})
            for (int c = 1; c < 8; ++c)
                ASSERT_EQ(v[r * T::kLevelColumns + c], v[r * T::kLevelColumns]);
    }
    EXPECT_EQ(*std::max_element(T::compGrTargetTable, T::compGrTargetTable + 21 * 64), 51.395944271849);
    EXPECT_EQ(T::compGrTargetTable[20 * 64 + 63], 51.395944271849);
    EXPECT_EQ(T::compGrTargetTable[10 * 64 + 16], 11.6826);
    EXPECT_EQ(T::compV2Table[10 * 23 + 20], 5.23442);
    EXPECT_EQ(*std::min_element(T::compV0Table, T::compV0Table + 21 * 23), -0.4061);
    EXPECT_EQ(*std::max_element(T::compV2Table, T::compV2Table + 21 * 23), 34.1303);
    EXPECT_EQ(T::airRespTable[1280], -4.7435);
    EXPECT_EQ(T::lofiRespTable[T::kLofiEntries - 1], -61.845070326391);
    EXPECT_EQ(T::longRespTable[1792], -50.1244);
    for (int i = 0; i <= 90; ++i) {
        ASSERT_NEAR(T::lofiRespTable[i], 0.0, 0.01);
        ASSERT_NEAR(T::longRespTable[i], 0.0, 0.01);
    }
}

// Phase 180 in stereo moves the channels' delays apart; phase 0 keeps them
// together. Wow/flutter off is a plain 4-sample delay.
TEST(CrumpleDSP, WowAndFlutterPhaseAndBypass) {
    auto render = [](float amount, float phase) {
        DSPRunner<VLMCrumpleDSP> r(44100, 256, 1, 2);
        const ParameterSetting s[] = {{P::kLoFiNoiseGain, -96},
                                      {P::kCompressionAmount, 0},
                                      {P::kLoFiAmount, 0},
                                      {P::kWowFlutterAmount, amount},
                                      {P::kWowFlutterPhase, phase}};
        for (const ParameterSetting& p : s)
            r.set(p.pid, p.value);
        Signal in(1, std::vector<float>(22050));
        for (std::size_t i = 0; i < in[0].size(); ++i)
            in[0][i] = 0.3f * float(std::sin(0.07 * double(i)));
        const Signal out = r.run(in, 256);
        double difference = 0;
        for (std::size_t i = 0; i < in[0].size(); ++i)
            difference = std::max(difference, double(std::fabs(out[0][i] - out[1][i])));
        return std::pair{difference, r.dsp.wowLfo().phase};
    };
    // The channels differ by the decorrelated hiss alone (about -144 dB).
    EXPECT_LT(render(100, 0).first, 1e-6);
    EXPECT_GT(render(100, 180).first, 0.05);
    EXPECT_LT(render(0, 180).first, 1e-6);
    EXPECT_EQ(render(0, 180).second, 0.0);  // bypassed, the oscillators stand still
}

// The oscillators carry their phases from block to block: with the
// settings in place from the first sample, the host's block size changes
// nothing beyond rounding, with the channels sharing one modulation (phase 0)
// or not, at the base rate and oversampled. (While a smoother ramps, its
// ramps themselves depend on the block size.)
TEST(CrumpleDSP, WowAndFlutterDoNotDependOnTheBlockSize) {
    struct Case {
        unsigned factor;
        float speed, phase;
    };
    const Case cases[] = {{0, 0, 0}, {0, 2, 120}, {4, 1, 0}, {4, 0, 270}};
    constexpr std::size_t kFrames = 3 * 37 * 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "factor " << c.factor << " speed " << c.speed << " phase " << c.phase);
        const unsigned factor = std::max(c.factor, 1u);
        auto render = [&](unsigned block) {
            DSPRunner<VLMCrumpleDSP> r(44100.0 * factor, 512, 2, 2, c.factor);
            const ParameterSetting s[] = {{P::kLoFiNoiseGain, -96},
                                          {P::kCompressionAmount, 0},
                                          {P::kWowFlutterAmount, 100},
                                          {P::kWowFlutterSpeed, c.speed},
                                          {P::kWowFlutterPhase, c.phase}};
            for (const ParameterSetting& p : s)
                r.set(p.pid, p.value);
            Signal in(2, std::vector<float>(kFrames));
            for (std::size_t i = 0; i < kFrames; ++i) {
                in[0][i] = 0.3f * float(std::sin(0.05 * double(i) / factor));
                in[1][i] = 0.3f * float(std::cos(0.03 * double(i) / factor));
            }
            return std::pair{r.run(in, block), r.dsp.wowLfo().phase};
        };
        const auto [whole, phase] = render(512);
        for (unsigned block : {37u, 1u}) {
            SCOPED_TRACE(block);
            const auto [cut, cutPhase] = render(block);
            double difference = 0;
            for (unsigned ch = 0; ch < 2; ++ch)
                for (std::size_t i = 0; i < whole[ch].size(); ++i)
                    difference = std::max(difference, double(std::fabs(whole[ch][i] - cut[ch][i])));
            EXPECT_LT(difference, 1e-5);
            EXPECT_NEAR(cutPhase, phase, 1e-9);
        }
    }
}

// Reset restarts the delay lines from silence but keeps the oscillators'
// phases, the hum position and the smoothers.
TEST(CrumpleDSP, ResetClearsHistoryAndKeepsPhases) {
    DSPRunner<VLMCrumpleDSP> r(44100, 256, 2, 2);
    r.set(P::kWowFlutterAmount, 100);
    r.set(P::kLoFiNoiseGain, -96);
    r.run(noise(2, 5000), 256);
    const double wow = r.dsp.wowLfo().phase, flutter = r.dsp.flutterLfo().phase;
    const unsigned hum = r.dsp.humPosition();
    ASSERT_NE(wow, 0.0);
    r.dsp.reset();
    EXPECT_EQ(r.dsp.wowLfo().phase, wow);
    EXPECT_EQ(r.dsp.flutterLfo().phase, flutter);
    EXPECT_EQ(r.dsp.humPosition(), hum);
    const Signal out = r.run(vlm::testing::silence<float>(2, 512), 256);
    for (const auto& channel : out)
        for (float x : channel)
            ASSERT_LT(std::fabs(x), 1e-6f);
}

TEST(CrumpleDSP, MetersAreFedWhileASketchIsAttached) {
    FeedOnlySketch sketch;
    ProductRunner<VLMCrumpleDSP> runner(48000);
    runner.engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
    runner.set(P::kCompressionAmount, 100);
    runner.set(P::kInputGain, -6);
    Signal in(2, std::vector<float>(9600));
    for (std::size_t i = 0; i < 9600; ++i)
        in[0][i] = in[1][i] = 0.5f * float(std::sin(0.01 * double(i)));
    runner.run(in, 480);
    EXPECT_NEAR(sketch.inputFeed.level(0), 20 * std::log10(0.5) - 6, 0.1);
    EXPECT_LT(sketch.grFeed.latestValue(), -1.0f);
    EXPECT_GT(sketch.outputFeed.level(0), -24.0f);
    runner.engine.setVizRef(nullptr);
}

TEST(CrumpleDSP, HQIsOnOnlyAtExactlyOneAndTheLinkIsForcedByTheHost) {
    ProductRunner<VLMCrumpleDSP> runner(44100, 1, 1);
    runner.set(P::kCompStereoLink, 1);
    EXPECT_EQ(runner.engine.getParameter(P::kCompStereoLink), 0.0f);
    ProductRunner<VLMCrumpleDSP> wide(44100, 1, 2);
    wide.set(P::kCompStereoLink, 0);
    EXPECT_EQ(wide.engine.getParameter(P::kCompStereoLink), 1.0f);
    ProductRunner<VLMCrumpleDSP> stereo(44100, 2, 2);
    stereo.set(P::kCompStereoLink, 0);
    EXPECT_EQ(stereo.engine.getParameter(P::kCompStereoLink), 0.0f);

    EXPECT_EQ(stereo.latency(), 16u);
    ProductRunner<VLMCrumpleDSP> almost(44100);
    almost.set(P::kHQMode, 0.99f);
    EXPECT_EQ(almost.latency(), 16u);
    ProductRunner<VLMCrumpleDSP> hq(44100);
    hq.set(P::kHQMode, 1.0f);
    EXPECT_GT(hq.latency(), 16u);
}

}  // namespace
