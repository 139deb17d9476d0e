// Behaviour of the Drift DSP driven directly, block by block, as the engine
// drives it.
#include "framework/dsp/VLMRandom.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"
#include "plugins/VLMDrift/tests/dsp/DriftRunner.h"
#include "plugins/VLMDrift/tests/dsp/DriftSignals.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using drift_test::DriftRunner;
using drift_test::noise;
using Signal = vlm::testing::Signal<float>;

constexpr double kPi = 3.14159265358979323846;

using P = VLMDriftDescription;

Signal silence(unsigned channels, size_t frames) { return vlm::testing::silence<float>(channels, frames); }

// Amplitude of the sinusoid at `hz` in x (a whole number of its cycles long).
double lineAmplitude(const std::vector<float>& x, size_t from, double hz, double sampleRate) {
    std::complex<double> acc = 0;
    const size_t n = x.size() - from;
    for (size_t i = 0; i < n; ++i)
        acc += double(x[from + i]) * std::polar(1.0, -2 * kPi * hz * i / sampleRate);
    return 2 * std::abs(acc) / n;
}

// --- sizes that init derives from the rate ---------------------------------

struct SizeCase {
    double rate;
    unsigned oversampling;
    int chunk, fir, latency;
};

class DriftSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(DriftSizes, ChunkFirLengthAndLatencyFollowTheRate) {
    const SizeCase& c = GetParam();
    VLMDriftDSP dsp;
    dsp.init(c.oversampling ? 1024 : 512, c.rate, 2, 2, 0, c.oversampling);
    ASSERT_TRUE(dsp.ready());
    EXPECT_EQ(dsp.chunkSize(), c.chunk);
    EXPECT_EQ(dsp.firLength(), c.fir);
    EXPECT_EQ(dsp.getLatencyInSamps(), unsigned(c.latency));
    EXPECT_EQ(dsp.humLength(), int(std::lround(c.rate / 60)));
    dsp.cleanup();
}

INSTANTIATE_TEST_SUITE_P(
    Rates, DriftSizes,
    testing::Values(SizeCase{44100, 0, 512, 8192, 8}, SizeCase{48000, 0, 512, 8192, 8},
                    SizeCase{88200, 0, 1024, 16384, 8}, SizeCase{96000, 0, 1024, 16384, 8},
                    SizeCase{88200, 2, 1024, 16384, 6}, SizeCase{96000, 2, 1024, 16384, 6},
                    SizeCase{176400, 0, 2048, 32768, 8}, SizeCase{192000, 0, 2048, 32768, 8}));

TEST(DriftSizes, HumAndWowLineLengthsAtCommonRates) {
    EXPECT_EQ(VLMDriftDSP::wowMaxDelayForRate(48000), 1743874);
    EXPECT_EQ(VLMDriftDSP::flutterMaxDelayForRate(48000),
              int(std::ceil(0.004823150369352325 * 24000 * 512 / 1.8000000268220901)));
    VLMDriftDSP a, b;
    a.init(512, 44100, 2, 2, 0, 0);
    b.init(512, 48000, 2, 2, 0, 0);
    EXPECT_EQ(a.humLength(), 735);
    EXPECT_EQ(b.humLength(), 800);
    a.cleanup();
    b.cleanup();
}

// --- coercion -------------------------------------------------------------

struct CoerceCase {
    int pid;
    float in, out;
};

TEST(DriftCoerce, RulesOfEveryKind) {
    VLMDriftDSP dsp;
    const CoerceCase cases[] = {
        {4, 120.46f, 120.5f},  {25, 3.0f, 0.0f},      {-1, 3.0f, 0.0f},     {0, 0.2f, 1.0f},
        {0, 0.0f, 0.0f},       {0, NAN, 1.0f},        {1, -3.0f, 0.0f},     {13, 2.9f, 2.0f},
        {13, 7.0f, 2.0f},      {2, 0.554f, 0.55f},    {2, 0.0f, 0.1f},      {8, 49.5f, 50.0f},
        {19, -100.0f, -96.0f}, {24, 10.0f, 25.0f},    {22, 10.004f, 10.0f}, {7, 8.9f, 8.0f},
        {14, NAN, -24.0f},     {9, INFINITY, 100.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(dsp.coerceParameterValue(c.pid, c.in), c.out) << "pid " << c.pid << " value " << c.in;
}

// --- the dry path ---------------------------------------------------------

TEST(DriftDryPath, MonoInputFeedsBothOutputs) {
    DriftRunner r(48000, 512, 1, 2);
    r.set(P::kAnalogOnOff, 0);
    const Signal out = r.run(noise(1, 24000), 512);
    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], out[1][i]) << i;
    EXPECT_TRUE(r.dsp.ready());
}

// Chunks are cut at block boundaries; at rest the result does not depend on
// how the host cuts its blocks (phases, hum position and delay lines carry on).
TEST(DriftDryPath, OutputDoesNotDependOnTheBlockPartition) {
    const Signal in = noise(2, 30000);
    Signal reference;
    for (unsigned block : {512u, 1u, 64u, 1000u}) {
        DriftRunner r(48000, 1024, 2, 2);
        r.set(P::kAnalogOnOff, 0);
        r.set(P::kAmount, 60);
        r.set(P::kStereoPhase, 90);
        const Signal out = r.run(in, block);
        if (reference.empty()) {
            reference = out;
            continue;
        }
        double worst = 0;
        for (unsigned c = 0; c < 2; ++c)
            for (size_t i = 0; i < in[c].size(); ++i)
                worst = std::max(worst, std::abs(double(out[c][i]) - reference[c][i]));
        EXPECT_LT(worst, 1e-5) << "block " << block;
    }
}

// At the defaults (wet path, 15 IPS colour, hiss at -6 dB) a mid-level tone
// keeps its level and its pitch: the chain bends it, it does not break it.
TEST(DriftDryPath, DefaultsKeepAToneItsLevelAndPitch) {
    DriftRunner r(48000, 512, 2, 2);
    Signal in(2, std::vector<float>(96000));
    for (auto& ch : in)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] = 0.25f * float(std::sin(2 * kPi * 1000 * i / 48000));
    const Signal out = r.run(in, 512);
    for (unsigned c = 0; c < 2; ++c) {
        double inPower = 0, outPower = 0;
        for (size_t i = 48000; i < 96000; ++i) {
            inPower += double(in[c][i]) * in[c][i];
            outPower += double(out[c][i]) * out[c][i];
        }
        EXPECT_NEAR(10 * std::log10(outPower / inPower), 0.0, 1.0) << "channel " << c;
        // Most of the energy stays at 1 kHz (the wow moves it by a few Hz).
        double near = 0;
        for (double hz = 990; hz <= 1010; hz += 1)
            near += std::pow(lineAmplitude(out[c], 48000, hz, 48000), 2) / 2;
        EXPECT_GT(near / (outPower / 48000), 0.8) << "channel " << c;
    }
}

// --- wow and flutter ------------------------------------------------------

TEST(DriftWowFlutter, DefaultDelaysSpanTheStatedRanges) {
    DriftRunner r(48000, 512, 2, 2);
    double wowLow = 1e9, wowHigh = 0, flutterLow = 1e9, flutterHigh = 0;
    const Signal in = silence(2, 512);
    // One cycle of the 0.55 Hz LFO is about 1.8 s.
    for (int block = 0; block < 200; ++block) {
        r.run(in, 512);
        wowLow = std::min(wowLow, r.dsp.lastWowDelayMin());
        wowHigh = std::max(wowHigh, r.dsp.lastWowDelayMax());
        flutterLow = std::min(flutterLow, r.dsp.lastFlutterDelayMin());
        flutterHigh = std::max(flutterHigh, r.dsp.lastFlutterDelayMax());
    }
    EXPECT_NEAR(wowLow, 0.0, 0.01);
    EXPECT_NEAR(wowHigh, 0.15 * 0.028383356479855015 * 24000 / 0.55, 0.05);
    EXPECT_NEAR(wowHigh, 185.8, 0.1);
    EXPECT_NEAR(flutterLow, 0.0, 1e-3);
    EXPECT_NEAR(flutterHigh, 1.75, 0.01);
}

// Deep settings taken up mid-stream (the defaults read a few milliseconds
// back) read seconds into the wow line, and its output stays bounded.
TEST(DriftWowFlutter, DeepSettingsMidStreamReadSecondsBack) {
    DriftRunner r(48000, 512, 2, 2);
    r.set(P::kAnalogOnOff, 0);
    r.run(noise(2, 48000), 512);
    r.set(P::kSpeed, 0.1f);
    r.set(P::kAmount, 100);
    r.set(P::kAmountMultiplier, 8);
    double deepest = 0;
    float peak = 0;
    for (int second = 0; second < 8; ++second) {
        for (int block = 0; block < 94; ++block) {
            const Signal out = r.run(noise(2, 512, 11 + unsigned(second * 94 + block)), 512);
            deepest = std::max(deepest, r.dsp.lastWowDelayMax());
            for (const auto& ch : out)
                for (float x : ch) {
                    ASSERT_TRUE(std::isfinite(x));
                    peak = std::max(peak, std::abs(x));
                }
        }
    }
    EXPECT_GT(deepest, 5 * 48000.0);
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 8.0f);
}

TEST(DriftWowFlutter, TriangleIntegralKeyPoints) {
    const std::pair<double, double> points[] = {{0, 0},   {0.125, 0.125}, {0.25, 0.5},
                                                {0.5, 1}, {0.75, 0.5},    {0.875, 0.125}};
    for (auto [x, y] : points)
        EXPECT_DOUBLE_EQ(VLMDriftDSP::triIntegral(x), y) << x;
}

// After a host reset no earlier audio comes out again: not from the delay
// lines, nor from the tape EQ's convolution tail or the filter memories.
TEST(DriftReset, NothingOfEarlierAudioReplays) {
    auto tailAfter = [](bool reset) {
        DriftRunner r(48000, 512, 2, 2);
        r.set(P::kAnalogNoiseGain, -96);
        r.set(P::kAnalogSaturation, 200);
        r.run(noise(2, 9600), 512);
        if (reset)
            r.dsp.reset();
        const Signal out = r.run(silence(2, 4096), 512);
        float peak = 0;
        for (const auto& ch : out)
            for (float x : ch)
                peak = std::max(peak, std::abs(x));
        return peak;
    };
    EXPECT_GT(tailAfter(false), 1e-3f);
    EXPECT_EQ(tailAfter(true), 0.0f);
}

// --- tape colour ----------------------------------------------------------

TEST(DriftColour, SaturationCurveContinuesAlongItsEndSlopes) {
    const double* t = VLMDriftDSP::rv_15ips_sat;
    EXPECT_DOUBLE_EQ(VLMDriftDSP::saturationResidual(t, 3.0), t[4096] + (t[4096] - t[4095]) * 1024);
    EXPECT_DOUBLE_EQ(VLMDriftDSP::saturationResidual(t, -2.5), t[0] + (t[1] - t[0]) * 1024 * -0.5);
    EXPECT_DOUBLE_EQ(VLMDriftDSP::saturationResidual(t, 1.0), t[3072]);
    EXPECT_DOUBLE_EQ(VLMDriftDSP::saturationResidual(t, 0.0), 0.0);
    EXPECT_LT(VLMDriftDSP::saturationResidual(t, 3.0), VLMDriftDSP::saturationResidual(t, 2.0));
}

TEST(DriftColour, SaturationAddsHarmonicsThatAnalogOffRemoves) {
    auto thirdHarmonic = [](float onOff) {
        DriftRunner r(48000, 512, 1, 1);
        r.set(P::kAnalogOnOff, onOff);
        r.set(P::kAnalogNoiseGain, -96);
        r.set(P::kAnalogSaturation, 200);
        r.set(P::kAmount, 0);
        Signal in(1, std::vector<float>(48000));
        for (size_t i = 0; i < in[0].size(); ++i)
            in[0][i] = 0.5f * float(std::sin(2 * kPi * 1000 * i / 48000));
        const Signal out = r.run(in, 512);
        return lineAmplitude(out[0], 24000, 3000, 48000) / lineAmplitude(out[0], 24000, 1000, 48000);
    };
    EXPECT_GT(thirdHarmonic(1), 1e-3);
    EXPECT_LT(thirdHarmonic(0), 1e-5);
}

// --- noise and hum --------------------------------------------------------

struct LevelCase {
    const char* name;
    bool on;
    float gainDb;
    int mode;
    float colour;
    double rate;
    double hiss, modulation;
};

class DriftNoiseLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(DriftNoiseLevels, FollowGainFormatColourAndRate) {
    const LevelCase& c = GetParam();
    const auto levels = VLMDriftDSP::noiseLevelsFor(c.on, c.gainDb, c.mode, c.colour, c.rate);
    EXPECT_NEAR(levels.hiss, c.hiss, 5e-5 * std::max(1.0, c.hiss));
    EXPECT_NEAR(levels.modulation, c.modulation, 5e-3);
}

const double kHissAt48k = std::pow(10.0, -1.5 / 20) * std::sqrt(0.5);
const double kModAt48k = std::pow(10.0, 24.0 / 20) * std::sqrt(0.5);

INSTANTIATE_TEST_SUITE_P(Settings, DriftNoiseLevels,
                         testing::Values(LevelCase{"ips15At48k", true, 0, 0, 100, 48000, 0.5950, 11.21},
                                         LevelCase{"ips15At96k", true, 0, 0, 100, 96000, 0.8414, 15.85},
                                         LevelCase{"floorIsOff", true, -96, 0, 100, 48000, 0, 0},
                                         LevelCase{"analogOff", false, 0, 0, 100, 48000, 0, 0},
                                         LevelCase{"plus12RaisesHissOnly", true, 12, 0, 100, 48000,
                                                   kHissAt48k* std::pow(10.0, 0.6), kModAt48k},
                                         LevelCase{"colour150AddsThreeDb", true, 0, 0, 150, 48000,
                                                   kHissAt48k* std::pow(10.0, 0.15), kModAt48k},
                                         LevelCase{"cassette", true, -6, 2, 100, 48000,
                                                   std::pow(10.0, 0.5 / 20) * std::sqrt(0.5),
                                                   std::pow(10.0, 17.5 / 20) * std::sqrt(0.5)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The modulation noise takes a chunk's even samples, then its odd ones: each
// of the chunk's n samples exactly once, never the one after the chunk (for
// an odd n the old order read it: stale noise, or past the buffer's end when
// a chunk holds a single frame).
TEST(DriftModulationNoise, EveryChunkSizeFoldsExactlyItsOwnSamples) {
    for (unsigned n : {1u, 2u, 3u, 4u, 5u, 7u, 441u, 511u, 512u}) {
        std::vector<double> from(n + 1), to(n, -1.0);
        for (unsigned i = 0; i < n; ++i)
            from[i] = i;
        from[n] = std::nan("");  // what follows the chunk
        VLMDriftDSP::foldEvensFirst(from.data(), to.data(), n);
        std::vector<double> expected;
        for (unsigned i = 0; i < n; i += 2)
            expected.push_back(i);
        for (unsigned i = 1; i < n; i += 2)
            expected.push_back(i);
        EXPECT_EQ(to, expected) << "n = " << n;
    }
}

// Odd host blocks at rates down to where a chunk is one frame: the output
// stays finite (and the address sanitizer build sees every read in bounds).
TEST(DriftModulationNoise, OddBlocksAtLowAndCommonRates) {
    for (double rate : {1.0, 100.0, 149.0, 150.0, 8000.0, 44100.0}) {
        DriftRunner r(rate, 512, 2, 2);
        r.set(P::kAnalogNoiseGain, 0);
        const unsigned sizes[] = {1, 3, 7, 441, 2, 511};
        const Signal out = vlm::testing::runInBlocks<float>(
            noise(2, 6000), 2, sizes,
            [&](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& o, unsigned n) {
                r.processBlock(const_cast<VLMAudioBuffer<float>*>(&in), &o, n);
            });
        for (const auto& channel : out)
            for (std::size_t i = 0; i < channel.size(); ++i)
                ASSERT_TRUE(std::isfinite(channel[i])) << rate << " Hz at " << i;
    }
}

TEST(DriftHum, TableHoldsOneCycleOfThreeOddHarmonics) {
    VLMDriftDSP dsp;
    dsp.init(512, 48000, 2, 2, 0, 0);
    std::vector<float> cycle(dsp.humTable(), dsp.humTable() + dsp.humLength());
    const double a1 = lineAmplitude(cycle, 0, 60, 48000);
    EXPECT_NEAR(a1, 0.2298793709264015, 1e-6);
    EXPECT_NEAR(20 * std::log10(a1 / lineAmplitude(cycle, 0, 180, 48000)), 20.13, 0.01);
    EXPECT_NEAR(20 * std::log10(a1 / lineAmplitude(cycle, 0, 300, 48000)), 24.39, 0.01);
    EXPECT_LT(lineAmplitude(cycle, 0, 120, 48000), 1e-6);
    dsp.cleanup();
}

TEST(DriftHum, SilentInputCarriesTheHumLineAtItsLevel) {
    DriftRunner r(48000, 512, 2, 2);
    r.set(P::kAnalogNoiseGain, 0);
    const Signal out = r.run(silence(2, 48000 * 4), 512);
    // Three seconds after the first: 180 cycles of 60 Hz; both channels carry
    // the same hum and independent hiss.
    std::vector<float> mean(out[0].size());
    for (size_t i = 0; i < mean.size(); ++i)
        mean[i] = 0.5f * (out[0][i] + out[1][i]);
    EXPECT_NEAR(lineAmplitude(mean, 48000, 60, 48000), 1.368e-4, 0.1 * 1.368e-4);
}

TEST(DriftHum, NoiseFloorOrAnalogOffGiveExactSilence) {
    for (auto [pid, v] : {std::pair{P::kAnalogNoiseGain, -96.0f}, std::pair{P::kAnalogOnOff, 0.0f}}) {
        DriftRunner r(48000, 512, 2, 2);
        r.set(pid, v);
        const Signal out = r.run(silence(2, 24000), 512);
        for (unsigned c = 0; c < 2; ++c)
            for (size_t i = 0; i < out[c].size(); ++i)
                ASSERT_EQ(out[c][i], 0.0f) << "pid " << pid << " at " << i;
    }
}

// --- set-up failure -------------------------------------------------------

// The HQ instance at 768 kHz needs hundreds of megabytes for the wow lines.
// When they cannot be had, init leaves an inert instance that says so and
// writes silence, instead of crashing or running with missing parts.
// Runs in a child process whose address space is too small for the HQ
// instance at 768 kHz; exits 0 when the instance is inert and silent.
[[noreturn]] void initUnderMemoryLimit() {
    rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    bool ok;
    {
        DriftRunner r(1536000, 4096, 2, 2, 2);
        ok = !r.dsp.ready() && !r.dsp.getResults() && r.dsp.getLatencyInSamps() == 0;
        const Signal out = r.run(noise(2, 4096), 4096);
        for (const auto& ch : out)
            for (float x : ch)
                ok = ok && x == 0.0f;
    }
    std::exit(ok ? 0 : 1);
}

TEST(DriftInitFailure, AllocationFailureLeavesAnInertSilentInstance) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than this test allows";
#endif
    EXPECT_EXIT(initUnderMemoryLimit(), testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// --- rate modes, sync fades and the random mode --------------------------

TEST(DriftRate, NoteChangesFadeOnlyInBpmModeAndTheFadeLasts75ms) {
    DriftRunner r(48000, 512, 2, 2);
    const Signal block = silence(2, 512);
    r.run(block, 512);
    r.set(P::kNote, 9);  // 1/8 at 120 BPM: 4 Hz
    r.run(block, 512);
    EXPECT_FALSE(r.dsp.syncFading());
    r.set(P::kRateMode, 1);
    int fadingBlocks = 0;
    for (int i = 0; i < 20; ++i) {
        r.run(block, 512);
        fadingBlocks += r.dsp.syncFading();
    }
    // 75 ms is 3600 samples: the fade ends in the 8th chunk, which the
    // flag no longer shows.
    EXPECT_EQ(fadingBlocks, 7);
    double high = 0;
    for (int i = 0; i < 24; ++i) {  // a quarter of a second: one 4 Hz cycle
        r.run(block, 512);
        high = std::max(high, r.dsp.lastWowDelayMax());
    }
    EXPECT_NEAR(high, 0.15 * 0.028383356479855015 * 24000 / 4, 0.05);
}

TEST(DriftRate, TempoSyncedPhaseFollowsTheHostBeat) {
    DriftRunner r(48000, 512, 2, 2);
    r.set(P::kRateMode, 1);  // 1/4 at 120 BPM: 2 Hz
    r.dsp.setIsPlaying(true);
    const Signal block = silence(2, 512);
    for (int i = 0; i < 10; ++i)
        r.run(block, 512);  // past the first sync fade
    for (double beat : {0.0, 1.25, 7.6, 3.0}) {
        r.dsp.setBeatAndTempo(beat, 120);
        r.run(block, 512);
        const double start = beat - std::floor(beat);
        const double end = start + 511 * 2.0 / 48000;
        EXPECT_NEAR(r.dsp.wowPhase(), end - std::trunc(end), 1e-9) << "beat " << beat;
    }
}

// Rate of the LFO at the end of every block over `seconds`.
std::vector<double> speedsOver(DriftRunner& r, double seconds) {
    std::vector<double> speeds;
    const Signal block = silence(2, 480);
    for (int i = 0; i < int(seconds * 100); ++i) {
        r.run(block, 480);
        speeds.push_back(r.dsp.speedHz());
    }
    return speeds;
}

TEST(DriftRandom, SpeedDrawsAroundTheKnobWithinTheRange) {
    DriftRunner still(48000, 512, 2, 2);
    still.set(P::kRandomMode, 1);
    still.set(P::kRandomAmount, 0);
    still.set(P::kRandomSpeed, 10);
    for (double hz : speedsOver(still, 2))
        ASSERT_NEAR(hz, 0.55, 1e-6);

    VLMRandom::seed(5);
    DriftRunner wild(48000, 512, 2, 2);
    wild.set(P::kRandomMode, 1);
    wild.set(P::kRandomAmount, 200);
    wild.set(P::kRandomSpeed, 10);
    wild.set(P::kRandomSmoothing, 25);
    const auto speeds = speedsOver(wild, 3);
    EXPECT_NEAR(*std::min_element(speeds.begin(), speeds.end()), 0.1, 1e-6);
    EXPECT_LE(*std::max_element(speeds.begin(), speeds.end()), 20 + 1e-9);
    EXPECT_GT(std::set<double>(speeds.begin(), speeds.end()).size(), 10u);
}

TEST(DriftRandom, SmoothingSetsTheShareOfThePeriodSpentMoving) {
    VLMRandom::seed(11);
    DriftRunner r(48000, 512, 2, 2);
    r.set(P::kRandomMode, 1);
    r.set(P::kRandomAmount, 200);
    r.set(P::kRandomSpeed, 1);
    r.set(P::kRandomSmoothing, 25);
    // The first period after the mode change keeps the knob value; a draw
    // may repeat the value before it (both clamped at 0.1 Hz) and not move.
    const auto speeds = speedsOver(r, 8);
    // Runs of blocks (10 ms each) in which the rate moves: 250 ms each.
    std::vector<int> runs;
    int run = 0;
    for (size_t i = 1; i < speeds.size(); ++i) {
        if (speeds[i] != speeds[i - 1]) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    ASSERT_GE(runs.size(), 3u);
    for (int length : runs) {
        EXPECT_GE(length, 24);
        EXPECT_LE(length, 27);
    }
}

}  // namespace
