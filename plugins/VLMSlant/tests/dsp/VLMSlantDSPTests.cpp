// Behaviour of the Slantwise DSP, driven directly block by block as the
// engine drives it, and through the engine for its HQ instance.
#include "plugins/VLMSlant/src/VLMSlantDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <chrono>
#include <utility>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMProductTestKit.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMSlantDSP>;
using Engine = vlm::testing::ProductRunner<VLMSlantDSP>;
using Signal = vlm::testing::Signal<float>;
using P = VLMSlantDSP;

// The tones of `sine` are made for this rate, so a runner at another rate would hear a different
// pitch.
constexpr double kRate = 48000;
constexpr unsigned kMaxFrames = 512;

// The seed is fixed, so a test gets the same samples in each run, and two calls with equal
// arguments can stand for one signal.
Signal noise(unsigned channels, std::size_t frames, unsigned seed = 7) {
    return vlm::testing::uniformNoise(channels, frames, 0.5f, seed);
}

Signal sine(unsigned channels, std::size_t frames, double hz, float amplitude = 0.5f) {
    return vlm::testing::sine(channels, frames, hz, kRate, amplitude);
}

using vlm::testing::rms;

// Plays `in` through a fresh DSP with two outputs and as many inputs as `in` has channels. The
// settings are in place before the first block, so tests see them from frame 0 without a ramp or a
// fade.
Signal run(std::vector<std::pair<int, float>> settings, const Signal& in, unsigned block = 256) {
    Runner runner(kRate, kMaxFrames, unsigned(in.size()), 2);
    // Applied in order, so a later pair for the same parameter replaces an earlier one.
    for (auto [pid, v] : settings)
        runner.set(pid, v);
    return runner.run(in, block);
}

// --- defaults, layouts, FIR lengths -----------------------------------------

TEST(SlantDSP, DefaultsPassTheInputFromTheFirstSampleInNormalAndHQMode) {
    const Signal in = noise(2, 4096);
    // HQ goes through the engine, which chooses the instance; the plain runner drives one DSP
    // directly.
    for (bool hq : {false, true}) {
        Engine engine(kRate);
        engine.setHQ(hq);
        const Signal out = engine.run(in, 512);
        // Zero latency is also why input and output can be compared at the same index below.
        EXPECT_EQ(engine.latency(), 0u);
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < in[c].size(); ++i)
                ASSERT_NEAR(out[c][i], in[c][i], 1e-6f)
                    << (hq ? "HQ" : "normal") << " channel " << c << " frame " << i;
    }
}

TEST(SlantDSP, TheHQInstanceRunsTwiceTheTiltFIRAtTheSameRate) {
    struct Case {
        double rate;
        unsigned oversampling, taps;
    };
    // The length is 4096, times the rate's multiple of the base rate, times two for HQ: 192000 Hz
    // with factor 1 gives 4096 * 4 * 2 = 32768.
    for (const Case& c : {Case{44100, 0, 4096}, Case{48000, 1, 8192}, Case{96000, 0, 8192},
                          Case{96000, 1, 16384}, Case{192000, 1, 32768}}) {
        Runner runner(c.rate, kMaxFrames, 2, 2, c.oversampling);
        EXPECT_EQ(runner.dsp.firLength(), c.taps) << c.rate << " Hz, factor " << c.oversampling;
        EXPECT_EQ(runner.dsp.isOversampled, c.oversampling != 0);
        // The factor lengthens the FIR without raising the rate the DSP runs at.
        EXPECT_EQ(runner.dsp.sampleRate, c.rate);
        EXPECT_EQ(runner.dsp.getLatencyInSamps(), 0u);
    }
}

TEST(SlantDSP, MonoInStereoOutProcessesOneChannelAndCopiesIt) {
    const Signal in = noise(1, 6000, 3);
    // Tilt, both cuts and a resonance are all at work, so each stage has to cope with a single
    // channel.
    const std::vector<std::pair<int, float>> settings = {{P::kTiltGain, 9},
                                                         {P::kFilterRangeLow, 120},
                                                         {P::kFilterRangeHigh, 6000},
                                                         {P::kFilterResonanceHigh, 6}};
    const Signal out = run(settings, in);
    const Signal stereo = run(settings, Signal{in[0], in[0]});
    // Bit for bit, since the second output is a copy and not a second calculation.
    EXPECT_EQ(out[0], out[1]);
    // Stereo runs both channels through one complex transform, mono the real
    // one: the same to float rounding.
    float largest = 0;
    for (std::size_t i = 0; i < out[0].size(); ++i)
        largest = std::max(largest, std::fabs(out[0][i] - stereo[0][i]));
    EXPECT_LT(largest, 1e-6f);
    // Guards against a trivial pass: the level must have changed, or the comparisons above would
    // hold for a DSP that does nothing.
    EXPECT_GT(std::fabs(rms(out[0], 0, 6000) - rms(in[0], 0, 6000)), 1e-3);
}

// --- coercion -----------------------------------------------------------------

TEST(SlantDSP, CoercionRoundsClampsAndTakesNaNAndNegativeIndicesSafely) {
    struct Case {
        int pid;
        float value, stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Continuous values are held to their range and rounded to a tenth. Choices drop their
    // fraction (3.7 gives 3, -0.7 gives 0), and whole negative numbers land at the top instead of
    // at 0: loudness -1 gives 3, HQ -1 gives 1. The link is on at 0.3, whereas HQ at 0.5 is cut to
    // 0. The last two rows name no parameter and give 0.
    const Case cases[] = {
        {P::kTiltRangeLow, 5, 10},
        {P::kTiltRangeLow, 30000, 24000},
        {P::kTiltRangeLow, 123.45f, 123.5f},
        {P::kOutputGain, -100, -96},
        {P::kOutputGain, -95.96f, -96},
        {P::kOutputGain, -95.95f, -95.9f},
        {P::kFilterRangeHigh, 23999.96f, 24000},
        {P::kFilterRangeHigh, 23999.94f, 23999.9f},
        {P::kTiltLoudnessMode, 3.7f, 3},
        {P::kTiltLoudnessMode, -1, 3},
        {P::kTiltLoudnessMode, -0.7f, 0},
        {P::kMeterMode, -5, 2},
        {P::kHQMode, 0.5f, 0},
        {P::kHQMode, -1, 1},
        {P::kTiltRangeLink, 0.3f, 1},
        {P::kTiltRangeLinkRatio, 150, 100},
        {P::kFilterListenHigh, nan, 1},
        // A NaN of a continuous parameter is its minimum, never a poisoned smoother.
        {P::kTiltGain, nan, -18},
        {P::kOutputGain, nan, -96},
        {P::kFilterRangeLow, nan, 4},
        {P::kFilterSlopeHigh, nan, 6},
        {P::kTiltLoudnessMode, nan, 0},
        {P::kTiltGain, INFINITY, 18},
        {24, 3, 0},
        {-1, 3, 0},
    };
    // `init` is not called: coercion has to work on a bare instance.
    VLMSlantDSP dsp;
    for (const Case& c : cases) {
        const float got = dsp.coerceParameterValue(c.pid, c.value);
        EXPECT_EQ(got, c.stored) << "pid " << c.pid << " value " << c.value;
        // The DSP and the free function must agree, or a host and the audio side would hold
        // different values. The pid -1 becomes 4294967295 as unsigned, outside the table just like
        // 24.
        EXPECT_EQ(got, CoerceValue(std::uint32_t(c.pid), c.value)) << "pid " << c.pid << " value " << c.value;
    }
}

// --- output gain ----------------------------------------------------------------

TEST(SlantDSP, OutputGainAtTheBottomScalesByTenToTheMinus4Point8) {
    // The bottom of the range is not a mute: -96 dB is 10^(-96/20) = 10^-4.8, about 1.6e-5. The
    // comparison starts at frame 0, so a gain set before the first block must apply at once and
    // not ramp down from 0 dB.
    const Signal in = noise(2, 2048);
    const Signal out = run({{P::kOutputGain, -96}}, in);
    const double g = std::pow(10.0, -4.8);
    for (std::size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(out[0][i], in[0][i] * g, 1e-9) << i;
    // Shows that something still comes through, as the tolerance above by itself does not say so
    // outright.
    EXPECT_GT(std::fabs(out[0][100]), 0.0f);
}

TEST(SlantDSP, OutputGainChangesRampWithoutAStep) {
    Runner runner(kRate, kMaxFrames, 2, 2);
    // A constant input makes the output trace the gain itself. At half a second it outlasts the
    // 150 ms ramp.
    const Signal dc(2, std::vector<float>(kRate / 2, 0.5f));
    // A first block at 0 dB, so that the change after it has a gain to ramp from.
    runner.run(Signal(2, std::vector<float>(512, 0.5f)), 512);
    runner.set(P::kOutputGain, -12);
    const Signal out = runner.run(dc, 512);
    // A jump would be 0.5 * (1 - 0.251) = 0.374. Spread over the ramp's 7200 samples that averages
    // about 5e-5 a sample, well under the limit.
    for (std::size_t i = 1; i < out[0].size(); ++i)
        ASSERT_LE(std::fabs(out[0][i] - out[0][i - 1]), 1e-3f) << i;
    EXPECT_NEAR(out[0].back(), 0.5 * std::pow(10.0, -12.0 / 20), 1e-5);
}

// --- cuts ---------------------------------------------------------------------

TEST(SlantDSP, EachCutIsOffAtTheEndOfItsRangeAndOnJustInside) {
    const Signal in = noise(2, 8192, 5);
    struct Case {
        int pid;
        float value;
        bool on;
    };
    // A tenth of a hertz, the smallest step, separates off from on at either end.
    for (const Case& c : {Case{P::kFilterRangeHigh, 24000, false}, Case{P::kFilterRangeHigh, 23999.9f, true},
                          Case{P::kFilterRangeLow, 4, false}, Case{P::kFilterRangeLow, 4.1f, true}}) {
        const Signal out = run({{c.pid, c.value}}, in);
        float worst = 0;
        // When off, the difference must be exactly 0: a cut that is off, and the flat default tilt
        // with it, hands the samples through unchanged rather than filtering them very gently.
        for (std::size_t i = 0; i < in[0].size(); ++i)
            worst = std::max(worst, std::fabs(out[0][i] - in[0][i]));
        if (c.on)
            EXPECT_GT(worst, 1e-4f) << "pid " << c.pid << " at " << c.value;
        else
            EXPECT_EQ(worst, 0.0f) << "pid " << c.pid << " at " << c.value;
    }
}

TEST(SlantDSP, CutsRemoveTheirBandAndThePeakLiftsTheCutFrequency) {
    struct Case {
        std::vector<std::pair<int, float>> settings;
        double hz, minDb, maxDb;
    };
    // The expected levels follow from slope times distance: three octaves at 24 dB are -72, two
    // octaves at 12 dB are -24, and the 12 dB peak on the cut's own -3 dB gives about 9.
    const Case cases[] = {
        {{{P::kFilterRangeHigh, 1000}, {P::kFilterSlopeHigh, 24}}, 8000, -80, -60},  // 3 octaves at 24 dB/oct
        {{{P::kFilterRangeHigh, 1000}, {P::kFilterSlopeHigh, 24}}, 100, -0.1, 0.1},
        {{{P::kFilterRangeLow, 1000}, {P::kFilterSlopeLow, 12}}, 250, -25, -23},    // 2 octaves at 12 dB/oct
        {{{P::kFilterRangeLow, 1000}, {P::kFilterResonanceLow, 12}}, 1000, 8, 12},  // -3 dB plus the peak
    };
    for (const Case& c : cases) {
        // One steady tone per case, so the level ratio is the gain at that frequency.
        const Signal in = sine(1, 24000, c.hz);
        const Signal out = run(c.settings, in);
        // Measured over the second half, after the filters have settled.
        const double db = 20 * std::log10(rms(out[0], 12000, 24000) / rms(in[0], 12000, 24000));
        EXPECT_GE(db, c.minDb) << c.hz << " Hz";
        EXPECT_LE(db, c.maxDb) << c.hz << " Hz";
    }
}

TEST(SlantDSP, ListeningToACutThatIsOffIsSilence) {
    const Signal in = noise(2, 4096);
    for (int listen : {P::kFilterListenHigh, P::kFilterListenLow}) {
        // The listen is set before the first block and so is in force at once; a fade-out from the
        // full signal would spoil the exact zero. The cut removes nothing at the end of its range,
        // so there is nothing to hear.
        const Signal out = run({{listen, 1}}, in);
        EXPECT_EQ(rms(out[0], 0, 4096), 0.0) << "pid " << listen;
        EXPECT_EQ(rms(out[1], 0, 4096), 0.0) << "pid " << listen;
    }
}

TEST(SlantDSP, BothListensGiveTheSumOfBothRemovedBands) {
    const Signal in = noise(2, 16384, 9);
    const std::vector<std::pair<int, float>> high = {
        {P::kFilterRangeHigh, 3000}, {P::kFilterSlopeHigh, 30}, {P::kFilterListenHigh, 1}};
    const std::vector<std::pair<int, float>> low = {
        {P::kFilterRangeLow, 200}, {P::kFilterSlopeLow, 18}, {P::kFilterListenLow, 1}};
    // The same settings as the two single runs put together, so the third run differs from them
    // only in having both cuts and both listens on.
    std::vector<std::pair<int, float>> both = high;
    both.insert(both.end(), low.begin(), low.end());
    // Three separate instances on the same input, so their samples can be added index by index.
    const Signal highBand = run(high, in), lowBand = run(low, in), sum = run(both, in);
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_NEAR(sum[c][i], highBand[c][i] + lowBand[c][i], 1e-6f)
                << "channel " << c << " frame " << i;
    // Both bands must really carry signal; two silent ones would satisfy the sum as well.
    EXPECT_GT(rms(highBand[0], 0, 16384), 0.05);
    EXPECT_GT(rms(lowBand[0], 0, 16384), 0.01);
    // With one cut off, its removed band is nothing: the other band alone.
    std::vector<std::pair<int, float>> highOnly = both;
    // Comes after the 200 Hz entry already in the list, and `run` lets the later one win: the low
    // cut is off although its listen stays on.
    highOnly.push_back({P::kFilterRangeLow, 4});
    const Signal onlyHigh = run(highOnly, in);
    for (std::size_t i = 0; i < in[0].size(); ++i)
        ASSERT_NEAR(onlyHigh[0][i], highBand[0][i], 1e-7f) << i;
}

// A low listen switched on while the high one listens: the low band (a
// 50 Hz tone, nothing above 3 kHz) comes in from the first block of the
// fade-in, read from the block before the cuts as it was that block.
TEST(SlantDSP, ASecondListenSwitchedOnLaterBringsItsBandFromTheFirstBlock) {
    Runner runner(kRate, kMaxFrames, 1, 1);
    for (auto [pid, v] : std::vector<std::pair<int, float>>{{P::kFilterRangeHigh, 3000},
                                                            {P::kFilterListenHigh, 1},
                                                            {P::kFilterRangeLow, 200},
                                                            {P::kFilterSlopeLow, 18}})
        runner.set(pid, v);
    // Lets the high listen settle by itself. The 50 Hz tone lies far below 3000 Hz, so next to
    // nothing of it is in the band being heard.
    runner.run(sine(1, 12000, 50), 256);
    runner.set(P::kFilterListenLow, 1);
    const Signal out = runner.run(sine(1, 24000, 50), 256);
    // Silent at the switch (the high band of the tone is all there was),
    // then the tone fading in.
    std::size_t silentUntil = 0;
    // Ends one past the last sample that is exactly 0 in the first 12000, which marks where the
    // fade-in begins.
    for (std::size_t i = 0; i < 12000; ++i)
        if (out[0][i] == 0.0f)
            silentUntil = i + 1;
    ASSERT_GT(silentUntil, 0u);
    float firstBlock = 0;
    // One block's length from there. If the low band arrived a block late, this stretch would stay
    // near zero.
    for (std::size_t i = silentUntil; i < silentUntil + 256; ++i)
        firstBlock = std::max(firstBlock, std::fabs(out[0][i]));
    EXPECT_GT(firstBlock, 1e-4f);
    // The tone's own RMS is 0.5 / sqrt(2) = 0.354. Two octaves under an 18 dB/oct cut, nearly all
    // of it is in the removed band once the fade is over.
    EXPECT_GT(rms(out[0], 14400, 24000), 0.3);
}

TEST(SlantDSP, AListenChangeFadesToSilenceSwitchesAndFadesBackIn) {
    Runner runner(kRate, kMaxFrames, 1, 1);
    runner.set(P::kFilterRangeHigh, 2000);
    const Signal tone = sine(1, 24000, 500);
    // Played before the switch so that the listen changes on a running signal and has something to
    // fade from.
    runner.run(tone, 480);
    runner.set(P::kFilterListenHigh, 1);  // 500 Hz passes the cut, so the removed band is quiet
    // Blocks of 480 frames are 10 ms, so ten of them fill the 100 ms fade-out exactly and frame
    // 4799 is its last sample.
    const Signal out = runner.run(sine(1, 24000, 500), 480);
    // Down over 100 ms to exact silence, switched there, back in (to the
    // much quieter removed band) over the next 100 ms.
    EXPECT_EQ(out[0][4799], 0.0f);
    EXPECT_LT(std::fabs(out[0][4800 + 100]), 1e-3f);
    // Near the start of the fade the old signal must still be loud; an immediate cut to silence
    // would fail here.
    EXPECT_GT(rms(out[0], 100, 1000), 0.2);
    EXPECT_LT(rms(out[0], 14400, 24000), 0.05);
    // Quiet but not silent: the removed band still holds a trace of the tone, which tells the
    // switched listen from a muted output.
    EXPECT_GT(rms(out[0], 14400, 24000), 1e-4);
    // The pending state has been taken over and the switch is at rest again, with no second fade
    // waiting.
    EXPECT_EQ(runner.dsp.highListen, 1.0f);
    EXPECT_EQ(runner.dsp.highListenSwitch->state, VLMSwitchFade::kSteady);
}

// --- the tilt and its loudness reference ----------------------------------------

// Runs blocks until the background's design of the last change has been
// taken up and its crossfade has ended (the queue's timing varies).
void settle(Runner& runner) {
    const Signal quiet(2, std::vector<float>(512, 0.0f));
    // Bounded, so a design that never arrives ends in the failure below instead of a hang.
    for (int i = 0; i < 2000; ++i) {
        runner.run(quiet, 512);
        const VLMFAMEQ<float>& eq = runner.dsp.tiltEQ->eq();
        // The first blocks do not count, because a change needs some of them to reach the designer
        // and its adoption block; until then the filter looks just as idle as when it is finished.
        if (i > 10 && !eq.isCrossfading() && !eq.isNewFirReady()) {
            // A pause and one more block catch a design that was adopted right after the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            runner.run(quiet, 512);
            if (!runner.dsp.tiltEQ->eq().isCrossfading())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the tilt never settled";
}

TEST(SlantDSP, TheTiltIsRedesignedForItsEightParametersButNotForAResonance) {
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.set(P::kTiltGain, 6);
    runner.set(P::kFilterRangeLow, 100);
    // The starting design must be in place first, or its crossfade would be taken for the effect
    // of the first case.
    settle(runner);
    struct Case {
        int pid;
        float value;
        bool redesigns;
    };
    // The first four are not among the tilt request's fields and must leave the FIR alone. The cut
    // frequency and slope are, because they set the band the tilt's loudness is measured over.
    for (const Case& c : {Case{P::kFilterResonanceLow, 9, false}, Case{P::kFilterResonanceHigh, 9, false},
                          Case{P::kFilterListenLow, 1, false}, Case{P::kOutputGain, -3, false},
                          Case{P::kFilterRangeLow, 300, true}, Case{P::kFilterSlopeHigh, 24, true},
                          Case{P::kTiltLoudnessMode, 2, true}, Case{P::kTiltRangeHigh, 8000, true},
                          Case{P::kTiltGain, -6, true}}) {
        runner.set(c.pid, c.value);
        bool crossfaded = false;
        const Signal quiet(2, std::vector<float>(512, 0.0f));
        // About two seconds of audio, with a pause per block for the designer. A case that should
        // redesign leaves at its first crossfade; one that should not has to get through all 200
        // blocks without any.
        for (int i = 0; i < 200 && !crossfaded; ++i) {
            runner.run(quiet, 512);
            crossfaded = runner.dsp.tiltEQ->eq().isCrossfading();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(crossfaded, c.redesigns) << "pid " << c.pid;
        // Lets this case's crossfade end before the next one starts watching.
        settle(runner);
    }
}

// A render with fixed settings designs its tilt in the first block: two
// instances give the same samples however the background queue runs.
TEST(SlantDSP, FixedSettingsGiveTheSameOutputEveryTime) {
    const std::vector<std::pair<int, float>> settings = {
        {P::kTiltGain, -12}, {P::kTiltRangeLow, 80}, {P::kFilterRangeLow, 40}, {P::kTiltLoudnessMode, 3}};
    const Signal in = noise(2, 9000, 12);
    const Signal a = run(settings, in), b = run(settings, in);
    // Compared for exact equality, which even one block's difference in when a design is adopted
    // would break.
    EXPECT_EQ(a, b);
    // The tilt must have shaped the noise, so that the equality is not that of two untouched
    // signals.
    EXPECT_GT(std::fabs(rms(a[0], 0, 9000) - rms(in[0], 0, 9000)), 1e-3);
}

TEST(SlantDSP, TheLoudnessReferenceIsTheIdealMagnitudeOfBothCuts) {
    // Includes 0 Hz, where the low cut's ratio divides by zero.
    const double freqs[] = {0, 50, 100, 1000, 8000, 20000};
    double response[6], scratch[6];
    // In field order: gain, tilt range, mode, then the low cut at 4 Hz and the high cut at 24000
    // Hz, the off ends of their ranges. Off means 1 everywhere, 0 Hz included.
    VLMSlantDSP::TiltRequest request{0, 20, 20000, 0, 4, 12, 24000, 12};
    VLMSlantDSP::tiltEQ_calcFilterResp(request, freqs, response, scratch, 6);
    for (double r : response)
        EXPECT_EQ(r, 1.0);  // both off

    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.set(P::kFilterRangeLow, 100);
    runner.set(P::kFilterSlopeLow, 12);
    runner.set(P::kFilterRangeHigh, 8000);
    runner.set(P::kFilterSlopeHigh, 24);
    runner.set(P::kFilterResonanceHigh, 18);  // not part of the reference
    // No block has been run: the request is built from the parameter values as they stand.
    VLMSlantDSP::tiltEQ_calcFilterResp(runner.dsp.tiltRequest(), freqs, response, scratch, 6);
    // The low cut's ratio 100 / 0 is infinite, which gives a magnitude of exactly 0.
    EXPECT_EQ(response[0], 0.0);
    // At its own frequency a cut gives sqrt(0.5). The exponent is twice the order, so the 24
    // dB/oct high cut (order 4) has 8 and the 12 dB/oct low cut (order 2) has 4 on the next lines.
    EXPECT_NEAR(response[2], std::sqrt(0.5) / std::sqrt(1 + std::pow(100.0 / 8000, 8)), 1e-12);
    EXPECT_NEAR(response[4], std::sqrt(0.5) / std::sqrt(1 + std::pow(100.0 / 8000, 4)), 1e-12);
    EXPECT_NEAR(response[5], 1 / std::sqrt(1 + std::pow(100.0 / 20000, 4)) / std::sqrt(1 + std::pow(2.5, 8)),
                1e-12);
}

TEST(SlantDSP, LoudnessModesReachTheTiltAsTheyAre) {
    // Norm runs the curve from -g to +g, None from 0 to 2g: the same shape
    // shifted by the gain, the weighted mode somewhere in between.
    auto curveFor = [](float mode) {
        // A fresh instance for each mode, so that the curve read back comes from its first design
        // and not from a crossfade between two.
        Runner runner(kRate, kMaxFrames, 2, 2);
        runner.set(P::kTiltGain, 6);
        runner.set(P::kTiltLoudnessMode, mode);
        // One short block is enough, because the first design does not wait for the background.
        runner.run(Signal(2, std::vector<float>(64, 0.0f)), 64);
        return runner.dsp.designCurve;  // the first block's design
    };
    const std::vector<double> norm = curveFor(1), none = curveFor(2), bass = curveFor(3),
                              autoMode = curveFor(0);
    // Starts at 1 to leave out 0 Hz and samples every 97th point. The shift is the gain itself, 6
    // dB.
    for (std::size_t k = 1; k < norm.size(); k += 97)
        EXPECT_NEAR(none[k] - norm[k], 6.0, 1e-9) << k;
    // The weighted modes are only required to differ from Norm, since their offset depends on the
    // weighting.
    EXPECT_NE(autoMode, norm);
    EXPECT_NE(bass, norm);
}

// --- meters, reset, block partition, real time ------------------------------------

// The product's sketch without its drawing: the meter the DSP feeds.
class MeterFeed final : public VLMSlantSketchFeed {
public:
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
    // Opens the protected `publishMeter` to the test, which plays the part of the sketch setting
    // up its area.
    void publish() { publishMeter(); }
    float level(int bar) const { return meterFeed.level(bar); }
};

TEST(SlantDSP, TheMeterIsFedOnlyOnceTheSketchHasPublishedIt) {
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.set(P::kOutputGain, -12);
    MeterFeed feed;
    runner.dsp.vizRef = static_cast<VLMSlantSketchFeed*>(&feed);
    const Signal in = sine(2, 512, 1000, 0.5f);
    // The DSP has its sketch by now but no published meter, so both levels must stay at the feed's
    // floor of -96.
    runner.run(in, 512);
    EXPECT_EQ(feed.level(VLMSlantSketchFeed::kInputBar), -96.0f);
    EXPECT_EQ(feed.meter(), nullptr);
    feed.publish();
    runner.run(in, 512);
    // The peak of a 0.5 tone is -6 dB. The output bar lies 12 dB lower, so it is fed after the
    // output gain.
    EXPECT_NEAR(feed.level(VLMSlantSketchFeed::kInputBar), 20 * std::log10(0.5), 0.05);
    EXPECT_NEAR(feed.level(VLMSlantSketchFeed::kOutputBar), 20 * std::log10(0.5) - 12, 0.05);
    // Detaches the feed before it goes out of scope, and checks that a block runs with no sketch
    // at all.
    runner.dsp.vizRef = nullptr;
    runner.run(in, 512);  // and nothing is fed without a sketch
}

TEST(SlantDSP, ResetLeavesTheTailsAndTheNextBlockContinuous) {
    const std::vector<std::pair<int, float>> settings = {
        {P::kTiltGain, -9}, {P::kFilterRangeHigh, 900}, {P::kFilterResonanceHigh, 12}};
    const Signal in = noise(2, 8192, 4);
    // Two equal instances: one plays the signal in a single run, the other is reset halfway
    // through.
    Runner plain(kRate, kMaxFrames, 2, 2), reset(kRate, kMaxFrames, 2, 2);
    for (auto [pid, v] : settings) {
        plain.set(pid, v);
        reset.set(pid, v);
    }
    const Signal whole = plain.run(in, 512);
    // Split at 4096, a whole number of 512-frame blocks, so both instances see the same block
    // boundaries and the reset is the only difference.
    Signal first{std::vector<float>(in[0].begin(), in[0].begin() + 4096),
                 std::vector<float>(in[1].begin(), in[1].begin() + 4096)};
    Signal second{std::vector<float>(in[0].begin() + 4096, in[0].end()),
                  std::vector<float>(in[1].begin() + 4096, in[1].end())};
    reset.run(first, 512);
    reset.dsp.reset();
    const Signal after = reset.run(second, 512);
    // Exact equality: any filter memory, FIR tail or fader touched by `reset` would show in the
    // second half.
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(after[0][i], whole[0][4096 + i]) << i;
}

TEST(SlantDSP, OutputDoesNotDependOnHowTheHostCutsBlocksWithEverythingOn) {
    // Both cuts with their peaks, a fractional slope (27 dB/oct is order 4.5), the tilt and the
    // gain, so any stage that depends on the block length shows up.
    const std::vector<std::pair<int, float>> settings = {
        {P::kTiltGain, 7.5},         {P::kTiltRangeLow, 200},      {P::kTiltRangeHigh, 9000},
        {P::kFilterRangeLow, 80},    {P::kFilterRangeHigh, 7000},  {P::kFilterSlopeLow, 27},
        {P::kFilterResonanceLow, 6}, {P::kFilterResonanceHigh, 3}, {P::kOutputGain, -3}};
    const Signal in = noise(2, 12000, 6);
    // 37 shares no factor with 512, so the short blocks end at ever different places within the
    // long ones. The tolerance leaves room for float rounding.
    const Signal a = run(settings, in, 512), b = run(settings, in, 37);
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_NEAR(a[c][i], b[c][i], 2e-6f) << c << " " << i;
}

TEST(SlantDSP, BlocksNeitherAllocateNorLockWhileEverythingMoves) {
    Engine engine(44100);
    vlm::testing::AudioThreadMonitor monitor;
    const Signal in = noise(2, 512, 2);
    // A fixed seed makes a failing block come back in the next run.
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(0, 1);
    for (int block = 0; block < 200; ++block) {
        // The random values span the tilt's full -18 to 18 dB, and new ones arrive with each
        // block, so designs and glides are overtaken before they finish.
        engine.set(P::kTiltGain, 36 * u(gen) - 18);
        engine.set(P::kTiltRangeLow, 10 + 2000 * u(gen));
        engine.set(P::kFilterRangeLow, 4 + 500 * u(gen));
        // Every seventh block switches the high cut off, which sets off its engage fade besides
        // the glides.
        engine.set(P::kFilterRangeHigh, block % 7 == 0 ? 24000 : 1000 + 20000 * u(gen));
        engine.set(P::kFilterSlopeHigh, 6 + 42 * u(gen));
        engine.set(P::kFilterResonanceLow, 18 * u(gen));
        engine.set(P::kOutputGain, -20 * u(gen));
        // Toggles at every 13th block, the other listen at every 17th; as the periods share no
        // factor, the two meet in changing combinations.
        if (block % 13 == 0)
            engine.set(P::kFilterListenLow, float(block / 13 % 2));
        if (block % 17 == 0)
            engine.set(P::kFilterListenHigh, float(block / 17 % 2));
        // HQ changes at blocks 50, 100 and 150, so the move between the two instances falls within
        // the monitored run too.
        if (block % 50 == 0)
            engine.setHQ(block / 50 % 2 == 1);
        const Signal out = engine.run(in, 512, &monitor);
        // A filter driven unstable by the fast changes would show up here as an infinity or a NaN.
        for (const auto& ch : out)
            for (float x : ch)
                ASSERT_TRUE(std::isfinite(x)) << "block " << block;
    }
    // Read after the last block, so one allocation or lock in any of the 200 fails the test.
    EXPECT_TRUE(monitor.clean());
}

}  // namespace
