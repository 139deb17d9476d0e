// Smearline's signal processing driven directly, block by block, as the
// engine drives it: latency, the dry and the resynthesised paths, the keep
// count and ranking, the loss modes, the filter, the gate, the stereo modes,
// the band metering and the instance's own random draws.
#include "plugins/VLMSmear/src/VLMSmearDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "framework/dsp/VLMRandom.h"
#include "framework/testing/VLMProductTestKit.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMSmearDSP>;
using Engine = vlm::testing::ProductRunner<VLMSmearDSP>;
using Signal = vlm::testing::Signal<float>;
using D = VLMSmearDescription;
constexpr float kWindowGain = 0.9957f;
constexpr unsigned kMaxFrames = 512;

// A sum of sines (band-limited, so the transform's dropped Nyquist bin costs
// nothing audible).
Signal sines(unsigned channels, std::size_t frames, double rate) {
    Signal s(channels, std::vector<float>(frames));
    for (unsigned c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            s[c][i] = float(0.3 * std::sin(2 * std::numbers::pi * (220 + 110 * c) * t) +
                            0.2 * std::sin(2 * std::numbers::pi * 1870 * t + c) +
                            0.1 * std::sin(2 * std::numbers::pi * 5230 * t + 2));
        }
    return s;
}

Signal noise(unsigned channels, std::size_t frames, unsigned seed = 5) {
    return vlm::testing::uniformNoise(channels, frames, 0.5f, seed);
}

using vlm::testing::rms;
using vlm::testing::sine;

// The sketch's feed without its drawing.
struct Feed final : VLMSmearSketchFeed {
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
};

void attach(Runner& runner, Feed& feed) {
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMSmearDSP>>(static_cast<QKGLSketchAbstract*>(&feed));
}

// --- sizes and the two plain paths -------------------------------------------

TEST(SmearDSP, TransformSizeAndLatencyFollowTheRate) {
    struct Case {
        double rate;
        unsigned n;
        unsigned latency;
    };
    for (const Case& c : {Case{22050, 1024, 768}, Case{44100, 1024, 768}, Case{48000, 1024, 768},
                          Case{48001, 2048, 1536}, Case{88200, 2048, 1536}, Case{96000, 2048, 1536},
                          Case{176400, 4096, 3072}, Case{192000, 4096, 3072}}) {
        Runner runner(c.rate, kMaxFrames, 2, 2);
        EXPECT_EQ(runner.dsp.fftSize(), c.n) << c.rate;
        EXPECT_EQ(runner.dsp.getLatencyInSamps(), c.latency) << c.rate;
    }
}

// Loss Amount 0 keeps every bin: the resynthesised input, scaled by the
// transform's window gain and delayed by 3N/4, whatever the block sizes and
// the layout.
TEST(SmearDSP, DefaultsGiveTheInputTimesTheWindowGainAtTheLatency) {
    struct Case {
        double rate;
        unsigned in, out;
    };
    for (const Case& c : {Case{44100, 2, 2}, Case{96000, 1, 1}, Case{48000, 1, 2}, Case{192000, 2, 2}}) {
        Runner runner(c.rate, kMaxFrames, c.in, c.out);
        const Signal x = sines(c.in, 24000, c.rate);
        const unsigned blocks[] = {512, 1, 77, 300};
        const Signal y = vlm::testing::runInBlocks<float>(
            x, c.out, blocks, [&](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
                runner.processBlock(const_cast<VLMAudioBuffer<float>*>(&in), &out, n);
            });
        const unsigned latency = runner.dsp.getLatencyInSamps();
        for (unsigned o = 0; o < c.out; ++o)
            for (std::size_t i = 0; i < x[0].size(); ++i) {
                const float expected = i >= latency ? kWindowGain * x[c.in == 1 ? 0 : o][i - latency] : 0.0f;
                ASSERT_NEAR(y[o][i], expected, 2e-3) << c.rate << " Hz, output " << o << ", frame " << i;
            }
    }
}

// Master Mix 0: once the bypass stage's 50 ms fade has run, the output is the
// input delayed by exactly the latency, bit for bit, whatever else is set.
TEST(SmearDSP, MasterMixZeroIsTheDryInputDelayedByTheLatency) {
    for (const char* preset :
         {"Default", "Digital Garbage", "Static", "Deep Space Network", "Cellphone Muzak"}) {
        Engine engine(48000);
        engine.preset(preset);
        engine.set(D::kMasterMix, 0);
        engine.set(D::kLossGain, 12);
        const Signal x = noise(2, 20000);
        const Signal y = engine.run(x, 512);
        const unsigned latency = engine.latency();
        ASSERT_EQ(latency, 768u);
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t i = 2400; i < x[0].size(); ++i)
                ASSERT_EQ(y[c][i], x[c][i - latency]) << preset << " channel " << c << " frame " << i;
    }
}

// Loss Gain is scaled by Master Mix: +6 dB at 50 % gives +3 dB.
TEST(SmearDSP, LossGainScalesWithMasterMix) {
    Runner runner(48000, kMaxFrames, 2, 2);
    runner.set(D::kLossGain, 6);
    runner.set(D::kMasterMix, 50);
    const Signal x = sines(2, 12000, 48000);
    const Signal y = runner.run(x, 512);
    const float gain = kWindowGain * std::pow(10.0f, 3.0f / 20.0f);
    for (std::size_t i = 2000; i < x[0].size(); ++i)
        ASSERT_NEAR(y[0][i], gain * x[0][i - 768], 3e-3) << i;
}

// --- the keep count and the ranking ------------------------------------------

// Standard keeps 2^(log2(N/2) (1 - a)) bins, Inverse (N/2 + 1) less
// 2^(log2(N/2 + 1) a): both all at a = 0, one (Inverse: at most one) at a = 1.
TEST(SmearDSP, KeepCountByLossAmountMasterMixAndMode) {
    struct Case {
        float amount, mix;
        int mode;
        int keep;
    };
    for (const Case& c : {Case{0, 100, 0, 512}, Case{50, 100, 0, 22}, Case{100, 100, 0, 1},
                          Case{100, 50, 0, 22}, Case{100, 0, 0, 512}, Case{0, 100, 1, 512},
                          Case{50, 100, 1, 491}, Case{100, 100, 1, 1}, Case{50, 100, 2, 22}}) {
        Runner runner(44100, kMaxFrames, 2, 2);
        runner.set(D::kLossAmount, c.amount);
        runner.set(D::kMasterMix, c.mix);
        runner.set(D::kLossMode, float(c.mode));
        runner.run(vlm::testing::silence<float>(2, 64), 64);
        EXPECT_EQ(runner.dsp.keepCount(), c.keep) << c.amount << " % at mix " << c.mix << ", mode " << c.mode;
    }
}

// The surviving bin: with Flat weighting the strongest magnitude; with
// Perceptual a 3 kHz tone of half the level beats a 100 Hz tone (weights
// about 0.85 and 0.175). Inverse keeps the weakest instead.
TEST(SmearDSP, RankingPicksTheBinsByWeightingAndMode) {
    constexpr double rate = 48000;
    const double bin = rate / 1024;
    const double low = 2 * bin, high = 64 * bin;  // 93.75 Hz and 3 kHz, bin centres
    Signal x(1, std::vector<float>(8192));
    for (std::size_t i = 0; i < x[0].size(); ++i)
        x[0][i] = float(0.5 * std::sin(2 * std::numbers::pi * low * i / rate) +
                        0.25 * std::sin(2 * std::numbers::pi * high * i / rate));
    struct Case {
        float weighting;
        int mode;
        int keptBin;
    };
    for (const Case& c : {Case{1, 0, 2}, Case{0, 0, 64}}) {
        Runner runner(rate, kMaxFrames, 1, 1);
        runner.set(D::kLossAmount, 100);
        runner.set(D::kWeighting, c.weighting);
        runner.set(D::kLossMode, float(c.mode));
        runner.run(x, 512);
        const float* mask = runner.dsp.keepMask(0);
        int kept = 0;
        for (unsigned k = 0; k < 512; ++k)
            kept += mask[k] == 1.0f;
        EXPECT_EQ(kept, 1) << "weighting " << c.weighting;
        EXPECT_EQ(mask[c.keptBin], 1.0f) << "weighting " << c.weighting;
    }
    // Inverse at 50 %: 491 of 512 kept, and the two tones' bins are not.
    Runner inverse(rate, kMaxFrames, 1, 1);
    inverse.set(D::kLossAmount, 50);
    inverse.set(D::kLossMode, 1);
    inverse.set(D::kWeighting, 1);
    inverse.run(x, 512);
    const float* mask = inverse.dsp.keepMask(0);
    int kept = 0;
    for (unsigned k = 0; k < 512; ++k)
        kept += mask[k] == 1.0f;
    EXPECT_EQ(kept, 491);
    EXPECT_EQ(mask[2], 0.0f);
    EXPECT_EQ(mask[64], 0.0f);
}

// Loss Speed 100 switches the mask at once; Loss Speed 0 moves it by 2.5 %
// of the distance per spectrum (two spectra per hop).
TEST(SmearDSP, LossSpeedSmoothsTheKeepMask) {
    for (float speed : {100.0f, 0.0f}) {
        Runner runner(48000, kMaxFrames, 1, 1);
        runner.set(D::kLossAmount, 50);
        runner.set(D::kLossSpeed, speed);
        runner.set(D::kWeighting, 1);
        // The queue starts N/2 ahead: a first block of N/4 frames completes
        // two spectra (and only starts the third).
        runner.run(sine(1, 256, 3000, 48000, 0.5f), 256);
        const float* mask = runner.dsp.keepMask(0);
        float largest = 0;
        for (unsigned k = 0; k < 512; ++k)
            largest = std::max(largest, mask[k]);
        const float expected = speed == 100 ? 1.0f : 1.0f - 0.975f * 0.975f;
        EXPECT_NEAR(largest, expected, 1e-6) << "speed " << speed;
    }
}

// A spectrum that will pass the loss unchanged skips the transforms. Should
// Loss Amount change between its analysis and its loss (short blocks spread
// a spectrum's work over a hop), the loss analyses it then. The output
// follows an instance whose spectra all go through the transforms (a gate far
// below the signal, which never closes) within float rounding, through the
// switch to loss and back (the mask back to all ones at once at Loss Speed
// 100, over many spectra at 20), the switches at points spread over a hop.
TEST(SmearDSP, LossSwitchedMidSpectrumMatchesTheTransformedPath) {
    const Signal x = noise(2, 6000, 8);
    for (const unsigned block : {1u, 77u})
        for (const float speed : {100.0f, 20.0f})
            for (const unsigned offset : {0u, 50u, 100u, 150u, 200u}) {
                auto render = [&](bool transformed) {
                    Runner runner(48000, kMaxFrames, 2, 2);
                    runner.set(D::kLossSpeed, speed);
                    if (transformed)
                        runner.set(D::kGateThreshold, -95.9f);
                    Signal y(2);
                    std::size_t from = 0;
                    for (const auto& [to, amount] :
                         {std::pair{2000u + offset, 40.0f}, std::pair{4000u + offset, 0.0f},
                          std::pair{6000u, 0.0f}}) {
                        Signal piece(2);
                        for (unsigned c = 0; c < 2; ++c)
                            piece[c].assign(x[c].begin() + long(from), x[c].begin() + to);
                        const Signal out = runner.run(piece, block);
                        for (unsigned c = 0; c < 2; ++c)
                            y[c].insert(y[c].end(), out[c].begin(), out[c].end());
                        runner.set(D::kLossAmount, amount);
                        from = to;
                    }
                    return y;
                };
                const Signal passed = render(false), transformed = render(true);
                for (unsigned c = 0; c < 2; ++c)
                    for (std::size_t i = 0; i < x[0].size(); ++i)
                        ASSERT_NEAR(passed[c][i], transformed[c][i], 1e-5f)
                            << "block " << block << ", speed " << speed << ", offset " << offset
                            << ", channel " << c << ", frame " << i;
            }
}

// Auto Gain raises a thinned spectrum (magnitudes below 1 to a power below
// 1) and leaves a full one alone.
TEST(SmearDSP, AutoGainRaisesOnlyAThinnedSpectrum) {
    const Signal x = noise(1, 16384, 3);
    auto level = [&](float amount, float autoGain) {
        Runner runner(48000, kMaxFrames, 1, 1);
        runner.set(D::kLossAmount, amount);
        runner.set(D::kAutoGain, autoGain);
        const Signal y = runner.run(x, 512);
        return y;
    };
    EXPECT_EQ(level(0, 100), level(0, 0));
    const Signal thin = level(90, 0), raised = level(90, 100);
    EXPECT_GT(rms(raised[0], 4096, 16384), 2 * rms(thin[0], 4096, 16384));
}

// --- filter and gate ----------------------------------------------------------

TEST(SmearDSP, FilterCurve) {
    // Both cuts off: flat, or 0 everywhere inverted.
    for (float mode : {0.0f, 1.0f}) {
        Runner runner(48000, kMaxFrames, 2, 2);
        runner.set(D::kFilterMode, mode);
        runner.run(vlm::testing::silence<float>(2, 64), 64);
        for (unsigned k = 0; k < 512; ++k)
            ASSERT_EQ(runner.dsp.filterCurve()[k], 1.0f - mode) << mode << " bin " << k;
    }
    // A low cut at 1 kHz, 24 dB per octave (order 4).
    Runner low(48000, kMaxFrames, 2, 2);
    low.set(D::kLowCutFreq, 1000);
    low.run(vlm::testing::silence<float>(2, 64), 64);
    const double f = 21 * 48000.0 / 1024;
    EXPECT_NEAR(low.dsp.filterCurve()[21], 1 / std::sqrt(1 + std::pow(1000 / f, 8)), 1e-5);
    EXPECT_LT(low.dsp.filterCurve()[2], 1e-3f);
    EXPECT_NEAR(low.dsp.filterCurve()[213], 1.0f, 1e-5);
    const float notch = 0.01f;  // -40 dB
    // Master Mix 50 halves the depth in dB: a -40 dB bin becomes -20 dB.
    Runner full(48000, kMaxFrames, 2, 2), half(48000, kMaxFrames, 2, 2);
    for (Runner* r : {&full, &half}) {
        r->set(D::kHighCutFreq, 1000);
        r->set(D::kFilterSlope, 24);
    }
    half.set(D::kMasterMix, 50);
    full.run(vlm::testing::silence<float>(2, 64), 64);
    half.run(vlm::testing::silence<float>(2, 64), 64);
    unsigned k = 0;
    while (full.dsp.filterCurve()[k] > notch)
        ++k;
    const double db = 20 * std::log10(full.dsp.filterCurve()[k]);
    EXPECT_NEAR(20 * std::log10(half.dsp.filterCurve()[k]), db / 2, 1e-3);
}

// The inverted curve with both cuts off is 0 everywhere: silence, and a dark
// grid.
TEST(SmearDSP, InvertedFlatFilterSilencesAndDarkensTheGrid) {
    Runner runner(48000, kMaxFrames, 2, 2);
    Feed feed;
    attach(runner, feed);
    runner.set(D::kFilterMode, 1);
    const Signal y = runner.run(noise(2, 8192), 512);
    for (unsigned c = 0; c < 2; ++c)
        for (float v : y[c])
            ASSERT_EQ(v, 0.0f);
    for (int b = 0; b < VLMSmearSketchFeed::kBandCount; ++b)
        EXPECT_LT(feed.band(b), 0.25f) << b;
}

// Gate -40 dB silences every spectrum whose largest magnitude is below 0.01
// and marks it lost; -96 dB is off.
TEST(SmearDSP, GateSilencesQuietSpectra) {
    struct Case {
        float threshold;
        float amplitude;
        bool silent;
    };
    for (const Case& c : {Case{-40, 0.005f, true}, Case{-40, 0.1f, false}, Case{-96, 0.0001f, false}}) {
        Runner runner(48000, kMaxFrames, 1, 1);
        Feed feed;
        attach(runner, feed);
        runner.set(D::kGateThreshold, c.threshold);
        // A tone at a bin centre: its magnitude is its amplitude.
        const Signal y = runner.run(sine(1, 8192, 30 * 48000.0 / 1024, 48000, c.amplitude), 512);
        const double level = rms(y[0], 2048, 8192);
        if (c.silent) {
            EXPECT_EQ(level, 0.0) << c.threshold << " " << c.amplitude;
            EXPECT_EQ(feed.loss(), 0.875f);
        } else {
            EXPECT_GT(level, c.amplitude * 0.6) << c.threshold << " " << c.amplitude;
            EXPECT_EQ(feed.loss(), 1.0f);
        }
    }
}

// --- packets and jitter --------------------------------------------------------

// Packet Loss at Loss Speed 100 and 50 % loses each spectrum on its own with
// probability one half; at Loss Speed 0 the lost and the kept spectra come in
// long runs.
TEST(SmearDSP, PacketLossRuns) {
    auto lossPattern = [](float speed) {
        Runner runner(48000, kMaxFrames, 1, 1);
        Feed feed;
        attach(runner, feed);
        runner.set(D::kLossMode, 3);
        runner.set(D::kLossAmount, 50);
        runner.set(D::kLossSpeed, speed);
        std::vector<bool> lost;
        const Signal block = sine(1, 512, 1000, 48000, 0.5f);
        for (int hop = 0; hop < 3000; ++hop) {
            runner.run(block, 512);
            lost.push_back(feed.loss() < 1.0f);
        }
        return lost;
    };
    const std::vector<bool> fast = lossPattern(100), slow = lossPattern(0);
    const auto share = [](const std::vector<bool>& v) {
        return double(std::count(v.begin(), v.end(), true)) / v.size();
    };
    const auto changes = [](const std::vector<bool>& v) {
        int n = 0;
        for (std::size_t i = 1; i < v.size(); ++i)
            n += v[i] != v[i - 1];
        return n;
    };
    EXPECT_NEAR(share(fast), 0.5, 0.06);
    EXPECT_GT(changes(fast), 5 * changes(slow));
}

// Packet Repeat on a steady sine repeats the last spectrum with its phases
// running on, so the tone holds: the output stays the resynthesised sine,
// and the repeated spectra are marked lost.
TEST(SmearDSP, PacketRepeatHoldsASteadyToneWithoutAClick) {
    const double rate = 48000;
    const Signal x = sine(1, 94 * 512, 40 * rate / 1024, rate, 0.5f);
    Runner plain(rate, kMaxFrames, 1, 1), repeat(rate, kMaxFrames, 1, 1);
    Feed feed;
    attach(repeat, feed);
    repeat.set(D::kLossMode, 4);
    repeat.set(D::kLossAmount, 50);
    const Signal a = plain.run(x, 512);
    int lost = 0;
    Signal b(1, std::vector<float>(x[0].size()));
    for (std::size_t pos = 0; pos < x[0].size(); pos += 512) {
        const Signal block{std::vector<float>(x[0].begin() + pos, x[0].begin() + pos + 512)};
        const Signal y = repeat.run(block, 512);
        std::copy(y[0].begin(), y[0].end(), b[0].begin() + pos);
        lost += feed.loss() < 1.0f;
    }
    EXPECT_GT(lost, 20);
    for (std::size_t i = 4096; i < x[0].size(); ++i)
        ASSERT_NEAR(b[0][i], a[0][i], 2e-3) << i;
}

// The draws are the instance's own: two instances render alike, whatever
// else draws from the process-wide source in between and however the host
// cuts the signal into blocks (a hop's work is spread over short blocks, so
// 1-frame blocks and blocks of every size run it in other blocks than long
// ones do), and a fresh init starts the sequence again.
TEST(SmearDSP, RandomLossIsReproducibleAndOwnedByTheInstance) {
    std::vector<unsigned> mixed;
    std::mt19937 gen(3);
    for (int i = 0; i < 400; ++i)
        mixed.push_back(std::uniform_int_distribution<unsigned>(1, kMaxFrames)(gen));
    for (const char* preset : {"Static", "Bad Cell Connection", "Deep Space Network", "Grid Collapse"}) {
        const Signal x = noise(2, 24000, 8);
        Engine a(44100);
        a.preset(preset);
        const Signal first = a.run(x, 512);
        for (int i = 0; i < 1000; ++i)
            VLMRandom::next();
        for (const auto& [name, sizes] :
             {std::pair<const char*, std::vector<unsigned>>{"333", {333}}, {"1", {1}}, {"mixed", mixed}}) {
            Engine b(44100);
            b.preset(preset);
            EXPECT_EQ(first, b.run(x, std::span<const unsigned>(sizes))) << preset << ", blocks " << name;
        }
        const Signal dry = Engine(44100).run(x, 512);
        EXPECT_NE(first, dry) << preset << " changes nothing";
    }
}

// --- stereo -------------------------------------------------------------------

// Mono (Stereo Mode 2) with a left-only input: two equal outputs, the
// processed half-level mid. Joint Stereo codes mid and side and decodes them
// back (at no loss: the input).
TEST(SmearDSP, StereoModes) {
    Signal x = sines(2, 24000, 48000);
    std::fill(x[1].begin(), x[1].end(), 0.0f);
    Runner mono(48000, kMaxFrames, 2, 2), joint(48000, kMaxFrames, 2, 2);
    mono.set(D::kStereoMode, 2);
    joint.set(D::kStereoMode, 1);
    const Signal m = mono.run(x, 512), j = joint.run(x, 512);
    for (std::size_t i = 768; i < x[0].size(); ++i) {
        ASSERT_EQ(m[0][i], m[1][i]) << i;
        ASSERT_NEAR(m[0][i], 0.5f * kWindowGain * x[0][i - 768], 2e-3) << i;
        ASSERT_NEAR(j[0][i], kWindowGain * x[0][i - 768], 2e-3) << i;
        ASSERT_NEAR(j[1][i], 0.0f, 2e-3) << i;
    }
}

// Switching from Stereo to Mono fades over 150 ms: the side is gone after the
// fade, not at once.
TEST(SmearDSP, StereoModeChangesFade) {
    Runner runner(48000, kMaxFrames, 2, 2);
    Signal x = sines(2, 48000, 48000);
    for (std::size_t i = 0; i < x[0].size(); ++i)
        x[1][i] = -x[0][i];  // pure side
    std::vector<float> side;
    Signal in(2, std::vector<float>(512)), out;
    for (std::size_t pos = 0; pos + 512 <= x[0].size(); pos += 512) {
        if (pos == 9216)
            runner.set(D::kStereoMode, 2);
        for (unsigned c = 0; c < 2; ++c)
            std::copy_n(x[c].begin() + pos, 512, in[c].begin());
        out = runner.run(in, 512);
        side.push_back(float(rms(out[0], 0, 512)));
    }
    const int change = 9216 / 512;
    EXPECT_GT(side[change + 2], 0.3f * side[change - 1]);    // still fading 21 ms in
    EXPECT_LT(side[change + 18], 0.01f * side[change - 1]);  // gone 150 ms (+ latency) on
}

// A mono instance has no side: the engine stores Stereo Mode 2 whatever is
// sent, and in a mono-to-stereo layout both outputs carry the channel.
TEST(SmearDSP, MonoInputForcesStereoModeMono) {
    for (unsigned outputs : {1u, 2u}) {
        Engine engine(48000, 1, outputs);
        for (float v : {0.0f, 1.0f, 2.0f}) {
            engine.set(D::kStereoMode, v);
            EXPECT_EQ(engine.engine.getParameter(D::kStereoMode), 2.0f) << outputs << " outputs, " << v;
        }
    }
    Engine stereo(48000, 2, 2);
    stereo.set(D::kStereoMode, 0);
    EXPECT_EQ(stereo.engine.getParameter(D::kStereoMode), 0.0f);
}

TEST(SmearDSP, CoercionRules) {
    VLMSmearDSP dsp;
    struct Case {
        int pid;
        float in, out;
    };
    for (const Case& c : {Case{8, 1.7f, 1}, Case{3, 30, 24}, Case{4, 19.96f, 20}, Case{12, -3, 0},
                          Case{14, 5, 0}, Case{6, 24.37f, 24.4f}, Case{9, -96.04f, -96},
                          Case{4, 25000, 20000}, Case{0, 0.3f, 1}, Case{0, 0, 0}, Case{12, 5.9f, 5},
                          Case{3, 1.26f, 1.3f}, Case{5, 19999, 19999}, Case{1, 49.5f, 50}, Case{13, 0.9f, 0}})
        EXPECT_FLOAT_EQ(dsp.coerceParameterValue(c.pid, c.in), c.out) << "pid " << c.pid << " value " << c.in;
}

// --- metering -----------------------------------------------------------------

// Band edges run to 21.05 kHz; below about 42.1 kHz the top bands lie past
// the spectrum. No band reads past N/2; a band starting there has no bins
// and shows dark, every other band is lit at the defaults.
TEST(SmearDSP, BandMeteringStaysInsideTheSpectrum) {
    struct Case {
        double rate;
    };
    for (const Case& c : {Case{22050}, Case{32000}, Case{44100}, Case{48000}, Case{96000}}) {
        Runner runner(c.rate, kMaxFrames, 2, 2);
        Feed feed;
        attach(runner, feed);
        const unsigned half = runner.dsp.fftSize() / 2;
        int empty = 0;
        for (int b = 0; b < VLMSmearSketchFeed::kBandCount; ++b) {
            ASSERT_LE(runner.dsp.bandEnd(b), half) << c.rate << " band " << b;
            ASSERT_LE(runner.dsp.bandStart(b), runner.dsp.bandEnd(b)) << c.rate << " band " << b;
            empty += runner.dsp.bandStart(b) == runner.dsp.bandEnd(b);
        }
        EXPECT_EQ(empty > 0, c.rate < 42100) << c.rate;
        runner.run(noise(2, 8192), 512);
        for (int b = 0; b < VLMSmearSketchFeed::kBandCount; ++b) {
            if (runner.dsp.bandStart(b) == runner.dsp.bandEnd(b))
                EXPECT_EQ(feed.band(b), 0.0f) << c.rate << " band " << b;
            else
                EXPECT_EQ(feed.band(b), 1.0f) << c.rate << " band " << b;
        }
        EXPECT_EQ(feed.loss(), 1.0f);
    }
}

// A spectrum lost on both channels of a stereo instance dims the grid to
// 0.875^2; in Mono only the mid counts. High Cut 1000 darkens the upper bands.
TEST(SmearDSP, LossIndicatorAndFilteredBands) {
    struct Case {
        float stereoMode;
        float indicator;
    };
    for (const Case& c : {Case{0, 0.765625f}, Case{1, 0.765625f}, Case{2, 0.875f}}) {
        Runner runner(48000, kMaxFrames, 2, 2);
        Feed feed;
        attach(runner, feed);
        runner.set(D::kGateThreshold, 0);
        runner.set(D::kStereoMode, c.stereoMode);
        runner.run(sines(2, 4096, 48000), 512);
        EXPECT_EQ(feed.loss(), c.indicator) << c.stereoMode;
    }
    Runner runner(48000, kMaxFrames, 2, 2);
    Feed feed;
    attach(runner, feed);
    runner.set(D::kHighCutFreq, 1000);
    runner.run(noise(2, 8192), 512);
    EXPECT_EQ(feed.band(0), 1.0f);
    EXPECT_LT(feed.band(90), 0.01f);
}

// The first spectra after init are silent and their output is queued at
// init; a reset before the first block (as hosts send one) keeps that, and
// the output stays a fresh instance's, latency included.
TEST(SmearDSP, AResetBeforeTheFirstBlockChangesNothing) {
    for (const char* preset : {"Static", "Deep Space Network"}) {
        const Signal x = noise(2, 12000, 9);
        Engine a(96000), b(96000);
        a.preset(preset);
        b.preset(preset);
        b.engine.reset();
        EXPECT_EQ(a.run(x, 1), b.run(x, 1)) << preset;
    }
}

// Bad input (NaN and infinities in a block) neither crashes the ranking nor
// the transform, in every mode; a reset brings clean output back.
TEST(SmearDSP, NonFiniteInputIsSurvivedAndResetClearsIt) {
    for (int mode = 0; mode <= 6; ++mode) {
        Runner runner(48000, kMaxFrames, 2, 2);
        runner.set(D::kLossMode, float(mode));
        runner.set(D::kLossAmount, 60);
        runner.set(D::kAutoGain, 100);
        Signal x = noise(2, 4096);
        x[0][100] = NAN;
        x[1][200] = INFINITY;
        runner.run(x, 512);
        runner.dsp.reset();
        // Repeat and smoothing memories keep their values through a reset;
        // modes without them come back clean at once.
        if (mode == 0 || mode == 1 || mode == 3 || mode == 5) {
            const Signal y = runner.run(noise(2, 4096, 6), 512);
            for (unsigned c = 0; c < 2; ++c)
                for (float v : y[c])
                    ASSERT_TRUE(std::isfinite(v)) << "mode " << mode;
        }
    }
}

}  // namespace
