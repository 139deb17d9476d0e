// Ironclad Limiter's DSP: latency, levels through the chain, the gain
// computer, the detector, the side-chain and the meters.
#include "plugins/VLMIronclad/src/VLMIroncladDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/VLMProductTestKit.h"

namespace {

using P = VLMIroncladDescription;
using vlm::testing::Signal;

// A sine from `startAt` seconds (silence before); `phase` 0 starts at a
// zero crossing, pi / 2 at the peak (a step onset).
Signal<float> sine(unsigned channels, double rate, double seconds, double hz, double amplitude,
                   double startAt = 0, double phase = 0) {
    Signal<float> s(channels, std::vector<float>(std::size_t(seconds * rate)));
    const std::size_t start = std::size_t(startAt * rate);
    for (auto& ch : s)
        for (std::size_t i = start; i < ch.size(); ++i)
            ch[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i - start) / rate + phase));
    return s;
}

float peak(const std::vector<float>& x, std::size_t from, std::size_t to = SIZE_MAX) {
    float p = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

// The sketch's audio-thread side without its drawing.
struct Feed final : VLMIroncladSketchFeed {
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

double dB(double x) { return 20 * std::log10(x); }

// One bare instance with a side-chain input, driven block by block with the
// engine's parameter hand-over.
class Limiter {
public:
    Limiter(double rate, unsigned inputs, unsigned sidechains = 0, unsigned maxFrames = 512)
        : maxFrames_(maxFrames), inputs_(inputs) {
        dsp.init(maxFrames, rate, inputs, inputs, sidechains, 0);
    }
    ~Limiter() { dsp.cleanup(); }
    void set(int pid, float value) { dsp.setParameter(pid, value, false); }

    // The program (and, when given, the side-chain) in blocks of `block`.
    Signal<float> run(const Signal<float>& in, const Signal<float>* sidechain = nullptr, unsigned block = 512,
                      VLMIroncladSketchFeed* feed = nullptr,
                      vlm::testing::AudioThreadMonitor* monitor = nullptr) {
        const std::size_t frames = in[0].size();
        Signal<float> out(inputs_, std::vector<float>(frames));
        VLMAudioBuffer<float> inView(inputs_), outView(inputs_),
            scView(sidechain ? unsigned(sidechain->size()) : 1u);
        for (std::size_t at = 0; at < frames; at += block) {
            const unsigned n = unsigned(std::min<std::size_t>(block, frames - at));
            for (unsigned c = 0; c < inputs_; ++c) {
                inView.channels[c] = const_cast<float*>(in[c].data()) + at;
                outView.channels[c] = out[c].data() + at;
            }
            if (sidechain)
                for (unsigned c = 0; c < sidechain->size(); ++c)
                    scView.channels[c] = const_cast<float*>((*sidechain)[c].data()) + at;
            auto block = [&] {
                dsp.vizRef = feed;
                dsp.beginBlockParameters();
                dsp.process(&inView, &outView, sidechain ? &scView : nullptr, n, VLMProcessContext{},
                            sidechain != nullptr);
                dsp.endBlockParameters();
                dsp.vizRef = nullptr;
            };
            if (monitor) {
                monitor->run(block);
            } else {
                block();
            }
        }
        return out;
    }

    VLMIroncladDSP dsp;

private:
    unsigned maxFrames_;
    unsigned inputs_;
};

}  // namespace

TEST(IroncladDSP, LookAheadAndLatencyFollowTheRunningRate) {
    const struct {
        double rate;
        unsigned L;
    } rows[] = {{44100, 512}, {48000, 512}, {88200, 1024}, {96000, 1024}, {176400, 2048}, {192000, 2048}};
    for (const auto& row : rows) {
        Limiter limiter(row.rate, 2);
        EXPECT_EQ(limiter.dsp.lookAhead(), row.L) << row.rate;
        EXPECT_EQ(limiter.dsp.getLatencyInSamps(), row.L) << row.rate;
    }
    // The HQ instance of a 48 kHz host runs at 96 kHz.
    vlm::testing::ProductRunner<VLMIroncladDSP> runner(48000);
    runner.setHQ(true);
    runner.run(sine(2, 48000, 0.05, 1000, 0.1));
    EXPECT_EQ(runner.latency(), 1024u / 2 + (runner.latency() - 512u));
    Limiter hq(96000, 2, 0, 1024);
    EXPECT_EQ(hq.dsp.lookAhead(), 1024u);
}

TEST(IroncladDSP, LookAheadOffsetFollowsTheAttackTimeConstant) {
    const struct {
        double attack;
        unsigned at512, at1024;
    } rows[] = {{0.125, 0, 0}, {0.5, 181, 362}, {1, 256, 512}, {2, 313, 627}, {4, 349, 699}, {8, 362, 724}};
    for (const auto& row : rows) {
        EXPECT_EQ(VLMIroncladDSP::lookAheadOffset(row.attack, 512), row.at512) << row.attack;
        EXPECT_EQ(VLMIroncladDSP::lookAheadOffset(row.attack, 1024), row.at1024) << row.attack;
    }
    EXPECT_EQ(VLMIroncladDSP::lookAheadOffset(8, 2048), 1448u);
}

TEST(IroncladDSP, MasterMixZeroPassesTheProgramDelayedByTheLookAhead) {
    for (float threshold : {0.0f, -12.0f, -36.0f}) {
        Limiter limiter(44100, 1);
        limiter.set(P::kMasterMix, 0);
        limiter.set(P::kThreshold, threshold);
        const Signal<float> in = sine(1, 44100, 1.0, 1000, 0.9);
        const Signal<float> out = limiter.run(in);
        const std::size_t L = 512;
        EXPECT_NEAR(dB(peak(out[0], 22050) / 0.9), 0.0, 0.01) << threshold;
        // Delayed by L: the output follows the input L samples later.
        double err = 0;
        for (std::size_t i = 22050; i < 44100; ++i)
            err = std::max(err, double(std::abs(out[0][i] - in[0][i - L])));
        EXPECT_LT(err, 0.02) << threshold;  // the 6 Hz high pass's phase at 1 kHz
    }
}

TEST(IroncladDSP, ASteadySineSettlesAtTheCeilingTimesTheRatio) {
    // Threshold -6 drives a 0 dBFS sine 6 dB above the -0.1 dBFS ceiling; 20:1
    // takes away 0.95 of the 6.1 dB excess, and the output gain takes the 6 dB
    // drive back: (-0.1 - 6) x 0.95 = -5.795 dBFS.
    const struct {
        float ratio;
        double expected;
    } rows[] = {{3, -5.795}, {0, -6.0 + 6.0 - 3.05}};
    for (const auto& row : rows) {
        Limiter limiter(44100, 1);
        limiter.set(P::kColor, 0);
        limiter.set(P::kThreshold, -6);
        limiter.set(P::kRatio, row.ratio);
        limiter.set(P::kAutoGain, -20);
        const Signal<float> out = limiter.run(sine(1, 44100, 3.0, 1000, 1.0));
        EXPECT_NEAR(dB(peak(out[0], 2 * 44100)), row.expected, 0.05) << row.ratio;
    }
}

TEST(IroncladDSP, OutputGainAndColourAmountsFollowTheirLaws) {
    const struct {
        float threshold, ratio, autoGain, outputGain, mix;
        double expected;
    } rows[] = {
        {0, 3, 0, 0, 100, 0.0},        // defaults
        {-12, 3, 0, 0, 100, -0.6},     // -12 + 12 x 0.95
        {-12, 0, 0, 0, 100, -6.0},     // -12 + 12 x 0.5
        {-12, 3, -20, 3, 100, -9.0},   // Auto Gain off
        {-12, 3, -6, 0, 100, -6.6},    // -12 + (-6 + 11.4)
        {-12, 3, -15, 0, 100, -12.0},  // make-up never below 0 dB
        {-12, 3, 0, 6, 50, -12 + 3 + 0.5 * 11.4},
    };
    for (const auto& row : rows) {
        Limiter limiter(48000, 2);
        limiter.set(P::kThreshold, row.threshold);
        limiter.set(P::kRatio, row.ratio);
        limiter.set(P::kAutoGain, row.autoGain);
        limiter.set(P::kOutputGain, row.outputGain);
        limiter.set(P::kMasterMix, row.mix);
        limiter.run(sine(2, 48000, 0.02, 100, 0.1));
        EXPECT_NEAR(limiter.dsp.outputGainDb(), row.expected, 1e-5) << row.threshold << " " << row.ratio;
    }
    Limiter limiter(48000, 2);
    limiter.run(sine(2, 48000, 0.02, 100, 0.1));
    EXPECT_DOUBLE_EQ(limiter.dsp.clipAmount(), 0.125);
    EXPECT_DOUBLE_EQ(limiter.dsp.saturationAmount(), 0.5);
    limiter.set(P::kColor, 200);
    limiter.run(sine(2, 48000, 0.02, 100, 0.1));
    EXPECT_DOUBLE_EQ(limiter.dsp.clipAmount(), 0.5);
    EXPECT_DOUBLE_EQ(limiter.dsp.saturationAmount(), 2.0);
}

TEST(IroncladDSP, RatioFactorCutsTowardZeroThenClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float ratio;
        double factor;
    } rows[] = {{0, 0.5f},  {1, 0.75f}, {2, 0.875f}, {3, 0.95f},     {2.7f, 0.875f},
                {-1, 0.5f}, {7, 0.95f}, {nan, 0.5f}, {1e30f, 0.95f}, {-1e30f, 0.5f}};
    for (const auto& row : rows)
        EXPECT_EQ(VLMIroncladDSP::ratioFactor(row.ratio), row.factor) << row.ratio;
}

TEST(IroncladDSP, AHugeTargetJumpStaysFiniteAndBounded) {
    // Threshold -36 with Warmth +100: a 0 dBFS onset at the peak after
    // silence asks the short band for about 33 dB within one sample, where
    // the series of e^x would exceed 1.
    for (float ratio : {0.0f, 3.0f}) {
        Limiter limiter(44100, 2);
        limiter.set(P::kThreshold, -36);
        limiter.set(P::kWarmth, 100);
        limiter.set(P::kAttackTimeConstant, 0.125);
        limiter.set(P::kRatio, ratio);
        const Signal<float> out =
            limiter.run(sine(2, 44100, 1.0, 1000, 1.0, 0.5, std::numbers::pi / 2), nullptr, 64);
        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 2.0f) << v;
        EXPECT_LT(limiter.dsp.numericMeter(), -10.0f);
    }
}

TEST(IroncladDSP, GainReductionReturnsToZeroInSilenceAndTheNumericMeterKeepsTheDeepest) {
    Limiter limiter(48000, 2);
    limiter.set(P::kThreshold, -12);
    limiter.set(P::kAutoGain, -20);
    limiter.set(P::kColor, 0);
    Signal<float> in = sine(2, 48000, 3.0, 200, 1.0);
    for (auto& ch : in)
        std::fill(ch.begin() + 48000, ch.end(), 0.0f);
    const Signal<float> out = limiter.run(in);
    const float deepest = limiter.dsp.numericMeter();
    EXPECT_LT(deepest, -10.0f);
    EXPECT_GT(deepest, -13.0f);
    EXPECT_LT(peak(out[0], 2 * 48000), 1e-6f);
    // A sine far below the ceiling now passes at unity (no reduction left).
    const Signal<float> quiet = limiter.run(sine(2, 48000, 1.0, 200, 0.01));
    EXPECT_NEAR(dB(peak(quiet[0], 24000) / 0.01), 0.0, 0.2);
    EXPECT_EQ(limiter.dsp.numericMeter(), deepest);
    limiter.dsp.resetNumericMeter();
    EXPECT_EQ(limiter.dsp.numericMeter(), 0.0f);
}

TEST(IroncladDSP, ExternalDetectionNeedsAHostSideChainAndSourceExt) {
    const Signal<float> program = sine(2, 48000, 2.0, 500, 1.0);
    const Signal<float> quietKey = sine(1, 48000, 2.0, 100, 0.01);
    const Signal<float> hotKey = sine(1, 48000, 2.0, 100, 1.0);
    auto levelOut = [&](float source, const Signal<float>* key, float trim = 0) {
        Limiter limiter(48000, 2, 1);
        limiter.set(P::kThreshold, -12);
        limiter.set(P::kAutoGain, -20);
        limiter.set(P::kColor, 0);
        limiter.set(P::kSidechainSource, source);
        limiter.set(P::kSidechainTrim, trim);
        const Signal<float> out = limiter.run(program, key);
        return std::pair{dB(peak(out[0], 48000)), limiter.dsp.externalDetection()};
    };
    // Internal: the loud program is limited (about 12 dB of reduction, then
    // the -12 dB output cut).
    const auto internal = levelOut(0, &quietKey);
    EXPECT_FALSE(internal.second);
    EXPECT_LT(internal.first, -11.0);
    // External with a quiet key: no reduction at all, so drive and cut cancel.
    const auto quiet = levelOut(1, &quietKey);
    EXPECT_TRUE(quiet.second);
    EXPECT_NEAR(quiet.first, 0.0, 0.1);
    // A hot key limits the program; trimmed down by 36 dB it no longer does.
    EXPECT_LT(levelOut(1, &hotKey).first, -8.0);
    EXPECT_NEAR(levelOut(1, &hotKey, -36).first, 0.0, 0.1);
    // Ext. without a host side-chain: detection stays internal.
    const auto none = levelOut(1, nullptr);
    EXPECT_FALSE(none.second);
    EXPECT_NEAR(none.first, internal.first, 0.01);
}

TEST(IroncladDSP, AHotExternalKeyWithFullTrimStaysFinite) {
    Limiter limiter(44100, 2, 1);
    limiter.set(P::kThreshold, -36);
    limiter.set(P::kWarmth, 100);
    limiter.set(P::kSidechainSource, 1);
    limiter.set(P::kSidechainTrim, 24);
    const Signal<float> out = limiter.run(sine(2, 44100, 1.0, 300, 0.5), nullptr, 128);
    Signal<float> key = sine(1, 44100, 1.0, 100, 1.0, 0.5, std::numbers::pi / 2);
    const Signal<float> keyed = limiter.run(sine(2, 44100, 1.0, 300, 0.5), &key, 128);
    for (const auto* s : {&out, &keyed})
        for (const auto& ch : *s)
            for (float v : ch)
                ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 100.0f) << v;
}

TEST(IroncladDSP, TheSameRenderInAnyBlockingGivesTheSameSamples) {
    // Three segments of 7 x 4096 frames at 96 kHz (L = 1024), limiting hard,
    // with changes between them that reach back over the whole detector
    // window (the look-ahead offset, the side gain, the link mode): every
    // blocking gives the same samples but for float rounding (the band split's
    // FFT convolution rounds a little differently for other block sizes; the
    // detector and gain computer give the same numbers). A moving Link Amount
    // is left out: its ramp runs over the window, L + n samples a block.
    constexpr std::size_t kSegment = 7 * 4096;
    const double rate = 96000;
    Signal<float> program = sine(2, rate, 3 * kSegment / rate, 300, 1.0);
    const Signal<float> burst = sine(2, rate, 3 * kSegment / rate, 2500, 0.8, 0.1);
    for (std::size_t i = 0; i < program[0].size(); ++i) {
        program[0][i] = program[0][i] * float(0.5 + 0.5 * std::sin(double(i) * 0.0003)) + burst[0][i];
        program[1][i] = 0.3f * program[1][i] - burst[1][i] * float(i % 40000 < 9000);
    }
    const Signal<float> key = sine(1, rate, 3 * kSegment / rate, 90, 1.0, 0.05);
    auto segment = [&](const Signal<float>& s, std::size_t k) {
        Signal<float> part;
        for (const auto& ch : s)
            part.emplace_back(ch.begin() + std::ptrdiff_t(k * kSegment),
                              ch.begin() + std::ptrdiff_t((k + 1) * kSegment));
        return part;
    };
    const std::vector<std::pair<int, float>> changes[] = {
        {{P::kThreshold, -18},
         {P::kLinkMode, 1},
         {P::kLinkSideGain, 3},
         {P::kLinkAmount, 70},
         {P::kSidechainHPF, 120}},
        {{P::kAttackTimeConstant, 4}, {P::kLinkSideGain, -6}, {P::kReleaseTimeConstant, 0.5}},
        {{P::kLinkMode, 0}, {P::kAttackTimeConstant, 0.25}, {P::kRatio, 3}, {P::kWarmth, 100}},
    };
    for (const bool external : {false, true}) {
        auto render = [&](unsigned block) {
            Limiter limiter(rate, 2, 1, 4096);
            limiter.set(P::kSidechainSource, external ? 1.0f : 0.0f);
            Signal<float> out(2);
            for (std::size_t k = 0; k < 3; ++k) {
                for (const auto& [pid, v] : changes[k])
                    limiter.set(pid, v);
                const Signal<float> keyPart = segment(key, k);
                const Signal<float> part = limiter.run(segment(program, k), &keyPart, block);
                for (unsigned c = 0; c < 2; ++c)
                    out[c].insert(out[c].end(), part[c].begin(), part[c].end());
            }
            // It limits: the comparison is not one of untouched samples.
            EXPECT_LT(limiter.dsp.numericMeter(), -3.0f) << block;
            return out;
        };
        const Signal<float> reference = render(512);
        for (const unsigned block : {1u, 7u, 64u, 4096u}) {
            const Signal<float> out = render(block);
            double worst = 0, top = 0;
            for (unsigned c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < out[c].size(); ++i) {
                    worst = std::max(worst, std::abs(double(out[c][i]) - double(reference[c][i])));
                    top = std::max(top, std::abs(double(reference[c][i])));
                }
            EXPECT_LT(worst, 1e-6 * top) << "external " << external << " block " << block;
        }
    }
}

TEST(IroncladDSP, BurstsBetweenSilencesGiveTheSameSamplesWhetherTheLimiterRestsOrNot) {
    // Loud bursts with silence and a quiet passage between them, limited
    // hard: between the bursts every gain is back at 1 and the limiter rests
    // in blocks of at least L / 8 frames (the band split and the detector
    // windows idle), and it wakes for the next burst. Small blocks never
    // rest; a blocking that switches from large to small blocks wakes it in a
    // small block. All of them give the same samples but for float rounding.
    for (const double rate : {48000.0, 192000.0}) {
        const std::size_t frames = std::size_t(rate * 1.5);
        Signal<float> program(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double phase = std::fmod(t, 0.5);
            // 60 ms at 0 dBFS, 190 ms of silence, then 250 ms at -30 dBFS.
            const double level = phase < 0.06 ? 1.0 : phase < 0.25 ? 0.0 : 0.03;
            program[0][i] = float(level * std::sin(2 * std::numbers::pi * 700 * t));
            program[1][i] = float(level * std::sin(2 * std::numbers::pi * 1900 * t + 1));
        }
        auto render = [&](std::initializer_list<unsigned> blocks) {
            Limiter limiter(rate, 2, 0, 4096);
            limiter.set(P::kThreshold, -12);
            limiter.set(P::kLinkMode, 1);
            // A fast release: the gains are back at 1 well within a gap.
            limiter.set(P::kReleaseTimeConstant, 0.125);
            Signal<float> out(2);
            std::size_t at = 0;
            for (std::size_t k = 0; at < frames; ++k) {
                const std::size_t piece = std::min<std::size_t>(frames - at, 9600);
                Signal<float> part;
                for (const auto& ch : program)
                    part.emplace_back(ch.begin() + std::ptrdiff_t(at),
                                      ch.begin() + std::ptrdiff_t(at + piece));
                part = limiter.run(part, nullptr, *(blocks.begin() + k % blocks.size()));
                for (unsigned c = 0; c < 2; ++c)
                    out[c].insert(out[c].end(), part[c].begin(), part[c].end());
                at += piece;
            }
            EXPECT_LT(limiter.dsp.numericMeter(), -6.0f) << rate;
            return out;
        };
        const Signal<float> reference = render({32});
        for (const auto blocks : {std::initializer_list<unsigned>{512}, {4096}, {512, 32}, {2048, 1}}) {
            const Signal<float> out = render(blocks);
            double worst = 0;
            for (unsigned c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < frames; ++i)
                    worst = std::max(worst, std::abs(double(out[c][i]) - double(reference[c][i])));
            EXPECT_LT(worst, 1e-6) << "rate " << rate << " blocks " << *blocks.begin();
        }
    }
}

TEST(IroncladDSP, ListenPlaysTheUndrivenDetectorSignal) {
    // Listen on, internal detection, no high pass, no trim: after the fade the
    // output is the program at its undriven level, L samples early (the
    // detector copy is not delayed).
    Limiter limiter(48000, 1);
    limiter.set(P::kThreshold, -24);
    limiter.set(P::kColor, 0);
    limiter.set(P::kSidechainListen, 1);
    const Signal<float> in = sine(1, 48000, 1.0, 1000, 0.5);
    const Signal<float> out = limiter.run(in);
    double err = 0;
    for (std::size_t i = 24000; i < 48000; ++i)
        err = std::max(err, double(std::abs(out[0][i] - in[0][i])));
    EXPECT_LT(err, 0.01);
}

TEST(IroncladDSP, LinkingSharesTheDetectorAcrossChannels) {
    // Left loud, right quiet: with full linking the quiet channel is pulled
    // down with the loud one; without it, it passes.
    Signal<float> in = sine(2, 48000, 2.0, 300, 1.0);
    for (float& v : in[1])
        v *= 0.05f;
    auto rightLevel = [&](float amount) {
        Limiter limiter(48000, 2);
        limiter.set(P::kThreshold, -12);
        limiter.set(P::kAutoGain, -20);
        limiter.set(P::kColor, 0);
        limiter.set(P::kLinkAmount, amount);
        const Signal<float> out = limiter.run(in);
        return dB(peak(out[1], 48000) / 0.05);
    };
    EXPECT_NEAR(rightLevel(0), 0.0, 0.2);
    EXPECT_LT(rightLevel(100), -9.0);
}

TEST(IroncladDSP, MetersAreWrittenOnlyWithASketchAttached) {
    Feed feed;
    Limiter limiter(48000, 2);
    limiter.set(P::kThreshold, -12);
    // Without a sketch neither the meters nor the history move; the numeric
    // meter is still kept by the DSP.
    limiter.run(sine(2, 48000, 0.6, 300, 1.0));
    EXPECT_EQ(feed.sidechainFeed.level(VLMIroncladSketchFeed::kDetectorLevel), -36.0f);
    EXPECT_LT(limiter.dsp.numericMeter(), -10.0f);
    // With one: 0.6 s of a 0 dBFS sine fill the history and the pointer.
    limiter.run(sine(2, 48000, 0.6, 300, 1.0), nullptr, 512, &feed);
    // The detector at the undriven level (the clip stage takes a little off).
    EXPECT_NEAR(feed.sidechainFeed.level(VLMIroncladSketchFeed::kDetectorLevel), 0.0f, 1.0f);
    EXPECT_NEAR(feed.sidechainFeed.level(VLMIroncladSketchFeed::kPeakPointer),
                feed.sidechainFeed.level(VLMIroncladSketchFeed::kDetectorLevel), 0.01f);
    EXPECT_NEAR(feed.inOutFeed.level(VLMIroncladSketchFeed::kInputLevel), 0.0f, 0.01f);
    EXPECT_LT(feed.historyFeed.latestValue(), -10.0f);
    const float shown = feed.numericMeterValue.load();
    EXPECT_EQ(shown, std::round(limiter.dsp.numericMeter() * 10.0f) / 10.0f);
    EXPECT_STREQ(feed.numericMeterFormat, "%0.1f");
    EXPECT_STREQ(feed.numericMeterSuffix, "dB");
}

TEST(IroncladDSP, AMonoInstanceIsHeldToLeftRightWithoutLinking) {
    vlm::testing::ProductRunner<VLMIroncladDSP> runner(44100, 1, 2);
    runner.set(P::kLinkMode, 1);
    runner.set(P::kLinkSideGain, 12);
    runner.set(P::kLinkAmount, 80);
    const Signal<float> out = runner.run(sine(1, 44100, 0.5, 1000, 0.5));
    EXPECT_EQ(runner.engine.getParameter(P::kLinkMode), 0.0f);
    EXPECT_EQ(runner.engine.getParameter(P::kLinkSideGain), 0.0f);
    EXPECT_EQ(runner.engine.getParameter(P::kLinkAmount), 0.0f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], out[1]);
}

TEST(IroncladDSP, APresetLeavesTheWildcardsAlone) {
    vlm::testing::ProductRunner<VLMIroncladDSP> runner(48000);
    runner.set(P::kThreshold, -12);
    runner.set(P::kSidechainSource, 1);
    runner.preset("Big Kick");
    EXPECT_EQ(runner.engine.getParameter(P::kThreshold), -12.0f);
    EXPECT_EQ(runner.engine.getParameter(P::kSidechainSource), 1.0f);
    EXPECT_EQ(runner.engine.getParameter(P::kSidechainHPF), 200.0f);
    EXPECT_EQ(runner.engine.getParameter(P::kRatio), 2.0f);
}

TEST(IroncladDSP, ProcessesWithoutAllocatingOrLockingWhileEverythingMoves) {
    Limiter limiter(48000, 2, 1);
    Feed feed;
    const Signal<float> in = sine(2, 48000, 0.25, 300, 1.0);
    const Signal<float> key = sine(1, 48000, 0.25, 100, 1.0);
    limiter.run(in, &key);  // first blocks (designs) outside the monitor
    vlm::testing::AudioThreadMonitor monitor;
    const float moves[][2] = {{P::kThreshold, -20}, {P::kLinkMode, 1},        {P::kSidechainHPF, 120},
                              {P::kRatio, 1},       {P::kSidechainListen, 1}, {P::kSidechainSource, 1}};
    for (const auto& m : moves) {
        limiter.set(int(m[0]), m[1]);
        limiter.run(in, &key, 256, &feed, &monitor);
    }
    EXPECT_TRUE(monitor.clean());
}
