// Behaviour of the Swayfield DSP driven directly, block by block, as the
// engine drives it: sizes and latency, each stage at rest and moving, the
// master pan glide and the coercion.
#include "plugins/VLMSway/src/VLMSwayDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "framework/testing/VLMProductTestKit.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMSwayDSP>;
using Signal = vlm::testing::Signal<float>;
using D = VLMSwayDSP;

constexpr unsigned kMaxFrames = 512;

Signal noise(std::size_t frames, unsigned seed = 7) {
    return vlm::testing::uniformNoise(2, frames, 0.5f, seed);
}

// Both channels get the impulse at the same frame, so any difference between the output peaks is a
// delay the plug-in added.
Signal impulse(std::size_t frames, std::size_t at) {
    Signal s(2, std::vector<float>(frames, 0.0f));
    s[0][at] = s[1][at] = 1.0f;
    return s;
}

// Compares magnitudes, so an inverted peak is found too; of equal peaks the first is returned.
std::size_t peakIndex(const std::vector<float>& x) {
    return static_cast<std::size_t>(
        std::max_element(x.begin(), x.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
        x.begin());
}

// Only the stage under test pans: the level stage neutral (amount 0,
// compensation on: unity), the other stages at their defaults (0 %).
void neutralLevel(Runner& r) { r.set(D::kLevelPanAmt, 0); }

TEST(SwayFrame, SizesAndLatencyFollowTheSampleRate) {
    struct Case {
        double rate;
        unsigned subBlock, dryDelay, latency;
        double maxDelay;
    };
    // The latency is the dry delay plus the 3-sample read offset, for example 2 + 3 = 5 at 48 kHz
    // and 9 + 3 = 12 at 192 kHz. The longest delay agrees with the head delay at full pan, rounded
    // up to a whole sample, times the largest multiplier of 32: about 31.4 samples at 48 kHz
    // become 32, and 32 x 32 = 1024.
    const Case cases[] = {
        {22050, 128, 1, 4, 480},     {44100, 256, 2, 5, 928},      {48000, 256, 2, 5, 1024},
        {88200, 512, 4, 7, 1856},    {96000, 512, 4, 7, 2016},     {176400, 1024, 8, 11, 3712},
        {192000, 1024, 9, 12, 4032}, {384000, 2048, 16, 19, 8064},
    };
    for (const Case& c : cases) {
        Runner r(c.rate, kMaxFrames, 2, 2);
        EXPECT_EQ(r.dsp.phaseSubBlock(), c.subBlock) << c.rate;
        EXPECT_EQ(r.dsp.phaseDryDelay(), c.dryDelay) << c.rate;
        EXPECT_EQ(r.dsp.getLatencyInSamps(), c.latency) << c.rate;
        EXPECT_EQ(r.dsp.getMaxLatencyInSamps(), c.latency) << c.rate;
        EXPECT_EQ(r.dsp.maxDelay(), c.maxDelay) << c.rate;
    }
}

TEST(SwayFrame, DefaultInstanceOutputsItsInputDelayedByTheLatencyAtUnity) {
    for (unsigned inputs : {1u, 2u}) {
        Runner r(48000, kMaxFrames, inputs, 2);
        Signal in = noise(4000);
        if (inputs == 1)
            in.resize(1);
        // Blocks of 333 are no multiple of the 256-frame phase sub-block, and 4000 frames leave a
        // last block of 4, so the result must not depend on how the signal is cut up.
        const Signal out = r.run(in, 333);
        for (unsigned c = 0; c < 2; ++c) {
            // A single input has to appear on both outputs, so both are compared with channel 0.
            const std::vector<float>& src = in[inputs == 1 ? 0 : c];
            for (std::size_t i = 0; i < 5; ++i)
                ASSERT_EQ(out[c][i], 0.0f) << c << " " << i;
            for (std::size_t i = 5; i < src.size(); ++i)
                ASSERT_NEAR(out[c][i], src[i - 5], 1e-7 * std::fabs(src[i - 5]) + 1e-9)
                    << "inputs " << inputs << " channel " << c << " frame " << i;
        }
    }
}

// --- level stage -------------------------------------------------------------

struct LevelCase {
    const char* name;
    std::vector<std::pair<int, float>> settings;
    double left, right;  // output of a DC input of L = 1, R = 0.5
};

TEST(SwayLevel, GainsAtRestForEachLawModeAndSwitch) {
    const double up3 = 1.4125375747680664;    // +3 dB, single precision
    const double down3 = 0.7079457843841379;  // -3 dB
    // Compensation lifts the centre to unity in Stereo mode, so the far end then reaches +3 dB; in
    // Dual Mono it brings a fully sided input to unity. A stage switched off still applies the
    // centre gains, hence -3 dB when uncompensated. The uncompensated +50 case is an angle of 67.5
    // degrees: cos is 0.3827, and an exponent of about 0.9966, which puts the centre at exactly -3
    // dB, makes it 0.3839. The balancer squares what is left: (1 - 0.5)^2 = 0.25.
    const LevelCase cases[] = {
        {"defaults", {}, 1.0, 0.5},
        {"-3 dB, compensated, +100", {{D::kMasterPan, 100}}, 0.0, 0.5 * up3},
        {"-3 dB, uncompensated, +50",
         {{D::kMasterPan, 50}, {D::kLevelPanVolComp, 0}},
         0.383943221484074,
         0.5 * 0.9241298436318222},
        {"balancer +50", {{D::kMasterPan, 50}, {D::kLevelPanLaw, 0}}, 0.25, 0.5},
        {"balancer -100", {{D::kMasterPan, -100}, {D::kLevelPanLaw, 0}}, 1.0, 0.0},
        {"flipped +100", {{D::kMasterPan, 100}, {D::kLevelPanFlip, 1}}, up3, 0.0},
        {"stage off, compensated", {{D::kMasterPan, 100}, {D::kLevelPanOnOff, 0}}, 1.0, 0.5},
        {"stage off, uncompensated",
         {{D::kMasterPan, 100}, {D::kLevelPanOnOff, 0}, {D::kLevelPanVolComp, 0}},
         down3,
         0.5 * down3},
        {"dual mono centred, compensated", {{D::kLevelPanMode, 1}}, 1.0, 0.5},
        {"dual mono centred, uncompensated",
         {{D::kLevelPanMode, 1}, {D::kLevelPanVolComp, 0}},
         down3,
         0.5 * down3},
        {"dual mono +100: both inputs right", {{D::kLevelPanMode, 1}, {D::kMasterPan, 100}}, 0.0, 1.5},
        // +50: the left input centred (-3 dB each side), the right input right.
        {"dual mono +50", {{D::kLevelPanMode, 1}, {D::kMasterPan, 50}}, down3, down3 + 0.5},
        {"-6 dB, uncompensated, centre",
         {{D::kLevelPanLaw, 4}, {D::kLevelPanVolComp, 0}},
         0.5011872336272722,
         0.5 * 0.5011872336272722},
    };
    for (const LevelCase& c : cases) {
        Runner r(48000, kMaxFrames, 2, 2);
        for (auto [pid, v] : c.settings)
            r.set(pid, v);
        const Signal out = r.run(vlm::testing::constantStereo(2048, 1.0f, 0.5f), 256);
        // Settings made before the first block hold from its first frame, without a glide or fade,
        // so the check can begin as soon as the 5 frames of latency are over.
        for (std::size_t i = 5; i < 2048; ++i) {
            ASSERT_NEAR(out[0][i], c.left, 1e-7 * std::fabs(c.left) + 1e-7) << c.name << " frame " << i;
            ASSERT_NEAR(out[1][i], c.right, 1e-7 * std::fabs(c.right) + 1e-7) << c.name << " frame " << i;
        }
    }
}

TEST(SwayLevel, ALawChangeFadesToSilenceSwitchesAndFadesBackIn) {
    Runner r(48000, kMaxFrames, 2, 2);
    r.set(D::kMasterPan, 50);
    r.set(D::kLevelPanVolComp, 0);
    // This run takes up the pan and the compensation setting, so that the law is the one thing
    // that changes in the next one.
    r.run(vlm::testing::constantStereo(4800, 1.0f, 1.0f), 480);
    r.set(D::kLevelPanLaw, 0);  // "-3 dB" to the balancer
    const Signal out = r.run(vlm::testing::constantStereo(19200, 1.0f, 1.0f), 480);
    // Down over 100 ms, silent at the switch, up over 100 ms with the new law,
    // never a jump.
    std::size_t silent = 0;
    // Looks for an exact zero, the moment at which the law is switched. The size check ends the
    // loop if the fade never gets there, and the expectation below then fails.
    while (silent < out[1].size() && out[1][silent] != 0.0f)
        ++silent;
    EXPECT_NEAR(double(silent), 4800 + 5, 480) << "about 100 ms down";
    // A 100 ms fade from about 1 moves some 0.0002 per frame, so 0.01 leaves it ample room and
    // still catches a switch made at an audible level.
    for (std::size_t i = 1; i < out[1].size(); ++i)
        ASSERT_LT(std::fabs(out[1][i] - out[1][i - 1]), 0.01) << i;
    EXPECT_NEAR(out[0].back(), 0.25, 1e-6);  // the balancer at +50
    EXPECT_NEAR(out[1].back(), 1.0, 1e-6);
    EXPECT_EQ(r.dsp.levelSwitch().state, VLMSwitchFade::kSteady);
}

// --- pre-pan -------------------------------------------------------------------

TEST(SwayPrePan, TrimPolarityAndTheFadedSwap) {
    {
        Runner r(48000, kMaxFrames, 2, 2);
        r.set(D::kLeftTrim, -6);
        r.set(D::kLeftPolarity, 1);
        // -6 dB is a gain of 0.501187, and the polarity switch turns its sign; the right channel
        // has neither and keeps 0.5.
        const Signal out = r.run(vlm::testing::constantStereo(1024, 1.0f, 0.5f), 256);
        EXPECT_NEAR(out[0].back(), -0.501187, 1e-6);
        EXPECT_NEAR(out[1].back(), 0.5, 1e-7);
    }
    Runner r(48000, kMaxFrames, 2, 2);
    r.set(D::kFlipLR, 1);  // taken at once in the first block
    Signal out = r.run(vlm::testing::constantStereo(1024, 1.0f, 0.5f), 256);
    EXPECT_EQ(out[0].back(), 0.5f);
    EXPECT_EQ(out[1].back(), 1.0f);
    r.set(D::kFlipLR, 0);  // back over 150 ms: halfway, both are the mean
    // The fade lasts 7200 frames at 48 kHz, so its middle is frame 3600, heard 5 frames later
    // because of the latency. The remaining 800 frames let it finish, which is why the last sample
    // can be compared exactly.
    out = r.run(vlm::testing::constantStereo(8000, 1.0f, 0.5f), 100);
    EXPECT_NEAR(out[0][3600 + 5], 0.75, 1e-3);
    EXPECT_NEAR(out[1][3600 + 5], 0.75, 1e-3);
    EXPECT_EQ(out[0].back(), 1.0f);
}

// --- delay stage ---------------------------------------------------------------

TEST(SwayDelay, AnImpulseLeavesEachChannelAtItsInterauralDelay) {
    struct Case {
        double rate;
        float pan, mult;
        std::vector<std::pair<int, float>> extra;
        std::size_t left, right;  // delays of the whole plug-in
    };
    // The numbers are the latency plus the delay rounded to a whole sample. They agree with
    // kHeadSeconds x rate x (angle + sin angle), where full pan is 90 degrees: at 44.1 kHz that is
    // 28.8, so 5 + 29 = 34. At -50 the angle is 45 degrees and the right side gets 16.7, so 5 + 17
    // = 22. Multiplier index 5 stands for 32 and is applied before rounding: 922.8 gives 5 + 923 =
    // 928.
    const Case cases[] = {
        {44100, 100, 0, {}, 34, 5},
        {48000, 100, 0, {}, 36, 5},
        {96000, 100, 0, {}, 70, 7},
        {44100, -50, 0, {}, 5, 22},
        {44100, 100, 0, {{D::kDelayPanFlip, 1}}, 5, 34},
        {44100, 100, 5, {}, 928, 5},
        {48000, 100, 5, {}, 1009, 5},
        {96000, 100, 5, {}, 2016, 7},
        {44100, 100, 0, {{D::kDelayPanOnOff, 0}}, 5, 5},
    };
    for (const Case& c : cases) {
        Runner r(c.rate, kMaxFrames, 2, 2);
        neutralLevel(r);
        r.set(D::kMasterPan, c.pan);
        r.set(D::kDelayPanAmt, 100);
        r.set(D::kDelayPanMult, c.mult);
        for (auto [pid, v] : c.extra)
            r.set(pid, v);
        const Signal out = r.run(impulse(4096, 100), 512);
        EXPECT_EQ(peakIndex(out[0]), 100 + c.left) << c.rate << " pan " << c.pan << " mult " << c.mult;
        EXPECT_EQ(peakIndex(out[1]), 100 + c.right) << c.rate << " pan " << c.pan << " mult " << c.mult;
        // At rest the delay line is read at whole samples, so the impulse arrives at full height
        // instead of being spread by the interpolator.
        EXPECT_NEAR(out[0][100 + c.left], 1.0f, 1e-6);
        EXPECT_NEAR(out[1][100 + c.right], 1.0f, 1e-6);
    }
}

TEST(SwayDelay, AnAmountRampMovesTheDelaySmoothlyOntoTheWholeSample) {
    // A ramp input: the quintic read of a line is exact, so the output tells
    // the delay of every frame.
    Runner r(44100, kMaxFrames, 2, 2);
    neutralLevel(r);
    r.set(D::kMasterPan, 100);
    const std::size_t frames = 22050;
    Signal line(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        line[0][i] = line[1][i] = float(i) * 1e-4f;
    // A first block with the amount still at its default is needed: a value set before the first
    // block is taken at once, and there would be no ramp to observe.
    r.run(Signal(2, std::vector<float>(512, 0.0f)), 512);
    r.set(D::kDelayPanAmt, 100);
    const Signal out = r.run(line, 256);
    double previous = 5.0;
    // By frame 100 the longest delay here, 34 samples, reads well inside the ramp and no longer
    // touches the silence before it, which would give false delays.
    for (std::size_t i = 100; i < frames; ++i) {
        // The input rises by 1e-4 per frame, so an output divided by 1e-4 is the input frame being
        // heard. For example 0.0995 at frame 1000 is input frame 995, a delay of 5. Single
        // precision near 2.2 resolves about 0.002 samples, which the tolerances allow for.
        const double delay = double(i) - double(out[0][i]) / 1e-4;
        ASSERT_LT(std::fabs(delay - previous), 0.05) << i;
        ASSERT_LE(delay, 34.0 + 0.05) << i;
        previous = delay;
    }
    EXPECT_NEAR(previous, 34.0, 0.02);
    const double right = double(frames - 1) - double(out[1].back()) / 1e-4;
    EXPECT_NEAR(right, 5.0, 0.02);
}

TEST(SwayDelay, AMasterPanGlideMovesTheDelayOnlyWithAnAmount) {
    // A ramp input again; the master pan glides from one side to the other
    // (250 ms): with the amount at 100 % the delay follows it smoothly from
    // the left channel to the right one, with the amount at 0 both channels
    // keep the plug-in's latency, sample for sample.
    for (float amount : {100.0f, 0.0f}) {
        Runner r(44100, kMaxFrames, 2, 2);
        neutralLevel(r);
        r.set(D::kMasterPan, 100);
        r.set(D::kDelayPanAmt, amount);
        r.run(Signal(2, std::vector<float>(512, 0.0f)), 512);
        const std::size_t frames = 22050;
        Signal line(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i)
            line[0][i] = line[1][i] = float(i) * 1e-4f;
        r.set(D::kMasterPan, -100);
        const Signal out = r.run(line, 512);
        // Where each channel starts at full right pan: the left one has the 29 samples of head
        // delay on top of the latency, the right one the latency alone.
        std::vector<double> previous{amount == 0 ? 5.0 : 34.0, 5.0};
        for (unsigned c = 0; c < 2; ++c) {
            unsigned steps = 0;  // moves of more than 0.05 samples from one frame to the next
            for (std::size_t i = 100; i < frames; ++i) {
                if (amount == 0) {
                    // The comparison is exact because without an amount the pan glide must not
                    // switch the stage to its interpolated read.
                    ASSERT_EQ(out[c][i], line[c][i - 5]) << "channel " << c << " frame " << i;
                    continue;
                }
                const double delay = double(i) - double(out[c][i]) / 1e-4;
                const double move = std::fabs(delay - previous[c]);
                ASSERT_LT(move, 1.0) << "channel " << c << " frame " << i;
                // Each side covers its 29 samples in about half the glide, some 5500 frames, so an
                // ordinary move is near 0.005 samples. A move above 0.05 is therefore a step and
                // not part of the glide.
                steps += move > 0.05 ? 1 : 0;
                previous[c] = delay;
            }
            // The glide keeps the old rounding offset: at most one step onto
            // the whole sample when it ends.
            EXPECT_LE(steps, 1u) << "channel " << c;
        }
        if (amount != 0) {
            EXPECT_NEAR(previous[0], 5.0, 0.02);
            EXPECT_NEAR(previous[1], 34.0, 0.02);
        }
    }
}

// --- spectral stage ------------------------------------------------------------

TEST(SwaySpectral, TheTableIsMonotonicThroughOneAtTheCentre) {
    // Entry i belongs to the position (i - 100) / 100. The centre must be exactly 1, since the
    // shelf then returns its input; the ends are about -27 dB and +6.8 dB.
    const auto& t = D::kSpectralPanTable;
    EXPECT_EQ(t[100], 1.0);
    EXPECT_EQ(t[0], 0.0442602577892055);
    EXPECT_EQ(t[200], 2.18930089173193);
    EXPECT_EQ(t[48], 0.205984901402624);
    EXPECT_EQ(t[50], 0.224039130312828);
    EXPECT_EQ(t[150], 1.65621314744162);
    for (std::size_t i = 1; i < t.size(); ++i)
        EXPECT_GT(t[i], t[i - 1]) << i;
    EXPECT_EQ(D::spectralWeight(-0.5), t[50]);
    // Positions beyond -1 and +1 take the end entries, so the lookup cannot leave the table.
    EXPECT_EQ(D::spectralWeight(2.0), t[200]);
    EXPECT_EQ(D::spectralWeight(-3.0), t[0]);
    EXPECT_NEAR(D::spectralWeight(0.005), (t[100] + t[101]) / 2, 1e-15);
}

TEST(SwaySpectral, OutputIsTheLowPassPlusTheShelfGainTimesTheRest) {
    for (float pan : {100.0f, 0.0f, -50.0f}) {
        Runner r(48000, kMaxFrames, 2, 2);
        neutralLevel(r);
        r.set(D::kSpectralPanAmt, 100);
        r.set(D::kMasterPan, pan);
        const Signal in = noise(6000, 3);
        const Signal out = r.run(in, 512);
        // The first-order 900 Hz low-pass of the stage's input (3 samples late).
        const double k = std::tan(M_PI * 900 / 48000);
        // The reference filter is worked out here independently of the DSP's own: a bilinear
        // first-order low-pass with its corner warped by the tangent. At 48 kHz the feedback a is
        // about 0.889, and the gain at 0 Hz is exactly 1.
        const double a = (1 - k) / (1 + k);
        // The channels read the table at mirrored positions, so a pan to the right raises the
        // highs on the right while it lowers them on the left.
        const double tl = D::spectralWeight(-pan / 100.0), tr = D::spectralWeight(pan / 100.0);
        for (unsigned c = 0; c < 2; ++c) {
            const double t = c == 0 ? tl : tr;
            double x1 = 0, y1 = 0;
            for (std::size_t i = 5; i < in[c].size(); ++i) {
                const double x = in[c][i - 5];
                const double low = (1 - a) / 2 * (x + x1) + a * y1;
                x1 = x, y1 = low;
                // A weight of 1 cancels the low-pass and leaves x, whatever the filter's state.
                // Below 1 the part above the corner shrinks, above 1 it grows.
                const double expected = low + t * (x - low);
                if (pan == 0.0f) {
                    ASSERT_EQ(out[c][i], in[c][i - 5]) << "bit for bit at the centre";
                }
                ASSERT_NEAR(out[c][i], expected, 1e-6) << "pan " << pan << " channel " << c << " frame " << i;
            }
        }
        if (pan == 100.0f) {
            EXPECT_EQ(tl, 0.0442602577892055);
            EXPECT_EQ(tr, 2.18930089173193);
        }
    }
}

TEST(SwaySpectral, TheLowPassKeepsItsStateThroughCentredBlocks) {
    // Centred, the stage passes its input and its low-passes only keep their
    // state; a pan move away from the centre then meets the low-passed
    // history of every frame before it.
    Runner r(48000, kMaxFrames, 2, 2);
    neutralLevel(r);
    r.set(D::kSpectralPanAmt, 100);
    r.set(D::kPanGlideTime, 5);
    const std::size_t blocks = 12, frames = blocks * kMaxFrames;
    const Signal in = noise(frames, 5);
    Signal out(2, std::vector<float>(frames));
    std::vector<double> pan(frames);  // the master pan the stage read at each frame
    for (std::size_t b = 0; b < blocks; ++b) {
        if (b == 8)
            r.set(D::kMasterPan, 100);
        const std::size_t first = b * kMaxFrames;
        Signal block(2);
        for (unsigned c = 0; c < 2; ++c)
            block[c].assign(in[c].begin() + first, in[c].begin() + first + kMaxFrames);
        // One block per call, because the pan smoother's ramp describes the latest block and has
        // to be copied before the next one replaces it.
        const Signal o = r.run(block, kMaxFrames);
        const auto& m = r.dsp.masterPan();
        for (std::size_t i = 0; i < kMaxFrames; ++i) {
            out[0][first + i] = o[0][i];
            out[1][first + i] = o[1][i];
            // The ramp array applies while the smoother is moving; at rest the single value stands
            // for the whole block.
            pan[first + i] = m.ramping ? m.ramp[i] : m.value;
        }
    }
    // Checks the test's own premise: the pan rested at the centre through the first eight blocks
    // and had reached full right by the end. Otherwise the comparison below would not cover the
    // change from centred to panned.
    ASSERT_EQ(pan[8 * kMaxFrames - 1], 0.0);
    ASSERT_EQ(pan[frames - 1], 1.0);
    const double k = std::tan(M_PI * 900 / 48000);
    const double a = (1 - k) / (1 + k);
    for (unsigned c = 0; c < 2; ++c) {
        double x1 = 0, y1 = 0;
        // Frame j of the stage: the input 3 frames late, heard 2 frames later.
        for (std::size_t j = 3; j + 2 < frames; ++j) {
            const double x = in[c][j - 3];
            const double low = (1 - a) / 2 * (x + x1) + a * y1;
            x1 = x, y1 = low;
            // The pan is taken at frame j, when the stage ran, and not at j + 2, when the result
            // is heard, since the phase stage's delay comes after it.
            const double t = D::spectralWeight(c == 0 ? -pan[j] : pan[j]);
            ASSERT_NEAR(out[c][j + 2], low + t * (x - low), 1e-6) << "channel " << c << " frame " << j;
        }
    }
}

// --- phase stage -----------------------------------------------------------------

TEST(SwayPhase, CornersFollowTheFittedCurvesAndADroppedCornerLeavesOneCorner) {
    const struct {
        double angle, f1, f2, f3, f4;
    } corners[] = {{-90, 68.7440, 492.3892, 3346.5791, 36445.8200},
                   {0, 38.4732, 305.1117, 2064.3165, 16576.3951},
                   {90, 17.1779, 188.3168, 1279.3313, 9162.0886},
                   {180, -0.0159, 114.7727, 794.5881, 5147.8888}};
    // At 180 degrees f1 comes out as -0.0159, below the 0.01 Hz limit, so it counts as absent. The
    // designs below use that angle to get one section with a single corner and one with two.
    for (const auto& c : corners) {
        const auto f = D::phaseCorners(c.angle);
        EXPECT_NEAR(f[0], c.f1, 1e-4) << c.angle;
        EXPECT_NEAR(f[1], c.f2, 1e-4) << c.angle;
        EXPECT_NEAR(f[2], c.f3, 1e-3) << c.angle;
        EXPECT_NEAR(f[3], c.f4, 1e-3) << c.angle;
    }
    VLMBiquad<double> filter(2, 64, 48000, false);
    const auto f = D::phaseCorners(180);
    D::setBQCoefFromAPFreqs(filter, &f[0], &f[1], 0, 48000);
    D::setBQCoefFromAPFreqs(filter, &f[2], &f[3], 1, 48000);
    // Each section takes five values, in the order b0, b1, b2, a1, a2. With one corner k is about
    // 133, so b0 is about 0.985 and a1 is its negative; b2 and a2 stay 0, which leaves a
    // first-order allpass.
    const double* one = filter.pendingCoefficients();
    const double k = 48000 / (M_PI * f[1]);
    EXPECT_NEAR(one[0], (k - 1) / (k + 1), 1e-15);
    EXPECT_EQ(one[1], -1.0);
    EXPECT_EQ(one[2], 0.0);
    EXPECT_NEAR(one[3], (1 - k) / (k + 1), 1e-15);
    EXPECT_EQ(one[4], 0.0);
    const double* two = one + 5;  // two corners: b2 = 1, a1 = b1, a2 = b0
    // The feedback coefficients are the feedforward ones in reverse order, and that mirror is what
    // keeps the magnitude at 1 for every frequency.
    EXPECT_EQ(two[2], 1.0);
    EXPECT_EQ(two[3], two[1]);
    EXPECT_EQ(two[4], two[0]);
    D::setBQCoefFromAPFreqs(filter, nullptr, nullptr, 0, 48000);  // no corner: a plain pass
    EXPECT_EQ(filter.pendingCoefficients()[0], 1.0);
    EXPECT_EQ(filter.pendingCoefficients()[1], 0.0);
}

TEST(SwayPhase, TheAllpassedSignalKeepsItsLevelWhileThePanMoves) {
    // A 1 kHz sine through the phase stage at full amount while the master
    // pan sweeps: the level stays (unity magnitude at every frequency) and
    // the output is continuous through the per-sub-block designs.
    Runner r(48000, 1024, 2, 2);  // blocks of 600: sub-blocks of 256, 256 and 88
    neutralLevel(r);
    r.set(D::kPhasePanAmt, 100);
    r.set(D::kPhasePanMult, 1);
    r.set(D::kMasterPan, -100);
    const std::size_t frames = 48000;
    Signal in(2, std::vector<float>(frames));
    // 48000 frames hold exactly 1000 periods, so feeding the same signal a second time continues
    // the sine without a jump that could be mistaken for one of the filter's.
    for (std::size_t i = 0; i < frames; ++i)
        in[0][i] = in[1][i] = float(0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0));
    r.run(in, 600);
    r.set(D::kMasterPan, 100);  // 250 ms across
    const Signal out = r.run(in, 600);
    for (unsigned c = 0; c < 2; ++c) {
        // Within 2 dB while the designs crossfade (each new set starts from the
        // old set's state), at the input's level once the pan rests.
        for (std::size_t start = 0; start + 480 <= frames; start += 480) {
            float peak = 0;
            for (std::size_t i = start; i < start + 480; ++i)
                peak = std::max(peak, std::fabs(out[c][i]));
            // The glide takes 12000 frames, and the wide tolerance lasts until 14400 to let the
            // last crossfade settle. Each window of 480 frames holds ten periods, so it contains
            // full peaks; with 48 samples to a period the sampled peak is at most about 0.001 low.
            const float tolerance = start < 14400 ? 0.1f : 0.005f;
            ASSERT_NEAR(peak, 0.5f, tolerance) << "channel " << c << " from " << start;
        }
        for (std::size_t i = 1; i < frames; ++i)
            ASSERT_LT(std::fabs(out[c][i] - out[c][i - 1]), 0.08f) << "channel " << c << " frame " << i;
    }
}

TEST(SwayPhase, AmountZeroPassesTheDrySignalAndAResetClearsTheHistory) {
    Runner r(48000, kMaxFrames, 2, 2);
    r.set(D::kPhasePanAmt, 100);
    r.run(noise(4800), 512);
    r.set(D::kPhasePanAmt, 0);  // 50 ms back to the dry signal
    r.run(noise(4800), 512);
    const Signal in = noise(2048, 9);
    Signal out = r.run(in, 512);
    // The 4800 frames before this cover the 2400-frame fade twice, so the output is purely dry and
    // must match bit for bit. The first 5 frames are skipped because they still carry the end of
    // the previous signal.
    for (std::size_t i = 5; i < in[0].size(); ++i)
        ASSERT_EQ(out[0][i], in[0][i - 5]) << i;
    r.dsp.reset();
    // Silence goes in, so anything heard would come from stored samples; without the reset the
    // first 5 frames would carry the end of the noise.
    out = r.run(Signal(2, std::vector<float>(64, 0.0f)), 64);
    for (float x : out[0])
        ASSERT_EQ(x, 0.0f) << "nothing of the history after a reset";
}

// --- master pan ------------------------------------------------------------------

// Frames until the master pan rests on its destination after a change.
unsigned glideFrames(Runner& r, float from, float to) {
    // Runs a single frame at a time, so the count is exact to the frame. The limit of 200000 ends
    // a glide that never arrives, and the caller's comparison then fails.
    const Signal one(2, std::vector<float>(1, 0.0f));
    r.set(D::kMasterPan, from);
    for (int i = 0; i < 200000 && r.dsp.masterPan().value != from / 100.0; ++i)
        r.run(one, 1);
    r.set(D::kMasterPan, to);
    unsigned frames = 0;
    do {
        r.run(one, 1);
        ++frames;
    } while (r.dsp.masterPan().value != to / 100.0 && frames < 200000);
    return frames;
}

TEST(SwayMasterPan, GlideTakesItsTimeForAFullRangeMove) {
    Runner r(48000, kMaxFrames, 2, 2);
    EXPECT_EQ(glideFrames(r, -100, 100), 12000u);
    // The time scales with the distance: 0 to 50 is a quarter of the range from -100 to 100, and a
    // quarter of 12000 frames is 3000.
    EXPECT_EQ(glideFrames(r, 0, 50), 3000u);
    r.set(D::kPanGlideTime, 10);
    EXPECT_EQ(glideFrames(r, -100, 100), 480u);
    r.set(D::kPanGlideTime, 2500);
    // In proportion, a move of 1 out of 200 would take 600 of the 120000 frames; the lower limit
    // of a quarter makes it 30000.
    EXPECT_EQ(glideFrames(r, 0, 1), 30000u) << "never below a quarter of the glide time";
}

TEST(SwayMasterPan, AGlideTimeChangeLeavesTheRunningMoveAlone) {
    Runner r(48000, kMaxFrames, 2, 2);
    r.set(D::kMasterPan, -100);
    // Brings the pan to -100 before the move under test, so that the next change covers the full
    // range and takes 12000 frames.
    r.run(Signal(2, std::vector<float>(512, 0.0f)), 512);
    r.set(D::kMasterPan, 100);
    r.run(Signal(2, std::vector<float>(1000, 0.0f)), 100);
    r.set(D::kPanGlideTime, 10);
    r.run(Signal(2, std::vector<float>(10000, 0.0f)), 100);
    // 1000 + 10000 frames have passed out of 12000. Had the new 10 ms applied to the running move,
    // it would have ended within 480 frames; the last 1000 frames then complete it exactly.
    EXPECT_LT(r.dsp.masterPan().value, 1.0) << "still on its 250 ms course";
    r.run(Signal(2, std::vector<float>(1000, 0.0f)), 100);
    EXPECT_EQ(r.dsp.masterPan().value, 1.0);
}

// --- coercion ----------------------------------------------------------------------

TEST(SwayCoercion, StoredValuesOfTheRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int pid;
        float in, stored;
    } cases[] = {
        {D::kDelayPanMult, 7, 5},      {D::kDelayPanMult, -1, 5},       {D::kDelayPanMult, 4.9f, 4},
        {D::kLeftTrim, -30, -24},      {D::kLeftTrim, -24.04f, -24},    {D::kPanGlideTime, 12, 10},
        {D::kPanGlideTime, 12.4f, 10}, {D::kPanGlideTime, 12.5f, 15},   {D::kPanGlideTime, 3000, 2500},
        {D::kLevelPanOnOff, -1, 1},    {D::kLevelPanMode, -1, 1},       {D::kLevelPanMode, 0.99f, 0},
        {D::kLevelPanLaw, -1, 4},      {D::kLevelPanVolComp, 0.01f, 1}, {25, 3, 0},
        {D::kMasterPan, nan, -100},    {D::kLevelPanAmt, nan, 0},       {D::kPanGlideTime, nan, 10},
        {D::kMasterPan, 37.5f, 38},    {D::kMasterOnOff, nan, 1},       {D::kFlipLR, nan, 0},
    };
    Runner r(48000, kMaxFrames, 2, 2);
    for (const auto& c : cases)
        EXPECT_EQ(r.dsp.coerceParameterValue(c.pid, c.in), c.stored) << c.pid << " " << c.in;
}

TEST(SwayCoercion, OneInputRunsTheLevelStageInStereoMode) {
    // Both runners have one input; the names refer to the level mode asked for, and the second
    // keeps the default Stereo.
    vlm::testing::ProductRunner<VLMSwayDSP> mono(48000, 1, 2), stereo(48000, 1, 2);
    mono.set(D::kLevelPanMode, 1);
    for (auto* r : {&mono, &stereo})
        r->set(D::kMasterPan, 50);
    Signal in = noise(4096);
    in.resize(1);
    const Signal a = mono.run(in), b = stereo.run(in);
    EXPECT_EQ(a, b);
    // Guards the equality above: if the pan had no effect, both runs would match for the wrong
    // reason.
    EXPECT_NE(a[0], a[1]) << "panned";
}

}  // namespace
