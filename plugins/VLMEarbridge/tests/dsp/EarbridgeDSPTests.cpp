// Earbridge's DSP driven block by block as the engine drives it (changed flags
// raised at the start of a block, cleared after it).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"
#include "platform/dispatch/dispatch.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeDSP.h"

namespace {

using D = VLMEarbridgeDSP;

class Runner {
public:
    Runner(double rate, unsigned maxFrames = 512) : maxFrames_(maxFrames), in_(2), out_(2) {
        dsp.init(maxFrames, rate, 2, 2, 0, 0);
        in_.alloc(maxFrames);
        out_.alloc(maxFrames);
    }
    ~Runner() { dsp.cleanup(); }

    void set(int pid, float value) { dsp.setParameter(pid, value, false); }

    // The next block's input, without running it.
    void load(const std::vector<float>& left, const std::vector<float>& right) {
        for (unsigned i = 0; i < std::min<std::size_t>(left.size(), maxFrames_); ++i) {
            in_.channels[0][i] = left[i];
            in_.channels[1][i] = right[i];
        }
    }

    // Runs left/right through in blocks of `block` frames; returns both outputs.
    std::vector<std::vector<float>> run(const std::vector<float>& left, const std::vector<float>& right,
                                        unsigned block) {
        std::vector<std::vector<float>> out(2, std::vector<float>(left.size()));
        for (std::size_t at = 0; at < left.size(); at += block) {
            const unsigned n = unsigned(std::min<std::size_t>(block, left.size() - at));
            for (unsigned i = 0; i < n; ++i) {
                in_.channels[0][i] = left[at + i];
                in_.channels[1][i] = right[at + i];
            }
            processBlock(n);
            for (unsigned i = 0; i < n; ++i) {
                out[0][at + i] = out_.channels[0][i];
                out[1][at + i] = out_.channels[1][i];
            }
        }
        return out;
    }

    void processBlock(unsigned n) {
        for (unsigned p = 0; p < dsp.storedParameterCount(); ++p) {
            VLMParameterValue& v = dsp.params[p];
            v.changed = v.pending || v.value != v.previous;
            v.pending = false;
        }
        dsp.process(&in_, &out_, nullptr, n, VLMProcessContext{0.0, false, offline}, false);
        for (unsigned p = 0; p < dsp.storedParameterCount(); ++p) {
            dsp.params[p].previous = dsp.params[p].value;
            dsp.params[p].changed = false;
        }
    }

    D dsp;
    bool offline = true;  // a file render; false: a real-time one

private:
    unsigned maxFrames_;
    VLMAudioBuffer<float> in_, out_;
};

std::vector<float> sine(double rate, double hz, std::size_t frames, float amplitude = 0.5f) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * i / rate));
    return s;
}

// Sets every parameter a "transparent" test wants: no crossfeed, no fade.
void transparent(Runner& r) {
    r.set(D::kAmount, 0);
    r.set(D::kSoftStartTime, 0);
}

TEST(EarbridgeDSP, SizesByRate) {
    struct Case {
        double rate;
        unsigned fir, maxDelay;
    };
    for (const Case& c :
         {Case{44100, 1024, 18}, Case{48000, 1024, 20}, Case{96000, 2048, 39}, Case{192000, 4096, 78}}) {
        Runner r(c.rate);
        EXPECT_EQ(r.dsp.mFirLength, c.fir) << c.rate;
        EXPECT_EQ(r.dsp.mBins, c.fir / 2) << c.rate;
        EXPECT_EQ(r.dsp.mMaxDelay, c.maxDelay) << c.rate;
        EXPECT_EQ(r.dsp.mDelayLine->mMaxFrames, 512 + c.maxDelay) << c.rate;
        EXPECT_EQ(r.dsp.getLatencyInSamps(), 0u);
        EXPECT_EQ(r.dsp.parameterCount(), 16u);
    }
    Runner r(44100);
    EXPECT_EQ(r.dsp.coerceParameterValue(16, 3.0f), 0.0f);
    EXPECT_EQ(r.dsp.coerceParameterValue(-1, 3.0f), 0.0f);
    EXPECT_EQ(r.dsp.coerceParameterValue(D::kMono, 0.04f), 1.0f);
    EXPECT_EQ(r.dsp.coerceParameterValue(D::kCrossfeedRealism, 2.9f), 2.0f);
    EXPECT_FLOAT_EQ(r.dsp.coerceParameterValue(D::kBassGain, 1.26f), 1.3f);
}

// A left-only impulse: the right output carries the crossfeed, its peak late by
// the interaural delay of the angle (none in "Standard").
TEST(EarbridgeDSP, CrossfeedLagByRealismAndRate) {
    struct Case {
        double rate;
        int realism;
        std::size_t lag;
    };
    for (const Case& c : {Case{44100, D::kMostRealistic, 12}, Case{44100, D::kMoreRealistic, 12},
                          Case{44100, D::kStandard, 0}, Case{48000, D::kMostRealistic, 13},
                          Case{48000, D::kMoreRealistic, 13}, Case{48000, D::kStandard, 0}}) {
        Runner r(c.rate);
        r.set(D::kCrossfeedRealism, float(c.realism));
        std::vector<float> left(2048, 0.0f), right(2048, 0.0f);
        left[600] = 1.0f;
        const auto out = r.run(left, right, 512);
        std::size_t peak = 0;
        for (std::size_t i = 0; i < out[1].size(); ++i)
            if (std::fabs(out[1][i]) > std::fabs(out[1][peak]))
                peak = i;
        EXPECT_EQ(peak - 600, c.lag) << c.rate << " realism " << c.realism;
        EXPECT_GT(out[1][peak], 0.05f);
        // Nothing before the impulse (the FIR's transform leaves round-off only).
        for (std::size_t i = 0; i < 600; ++i)
            ASSERT_LT(std::fabs(out[1][i]), 1e-6f) << i;
    }
}

TEST(EarbridgeDSP, AmountZeroIsTransparentAndAmountHundredMixes) {
    Runner r(44100);
    transparent(r);
    const auto left = sine(44100, 440, 4096), right = sine(44100, 97, 4096, 0.3f);
    auto out = r.run(left, right, 512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(out[0][i], left[i], 1e-5f) << i;
        ASSERT_NEAR(out[1][i], right[i], 1e-5f) << i;
    }
    // At 0 Hz the cross path carries the opposite channel x 0.941 x 0.708, the
    // direct one passes, and the sum is scaled by 1 - 0.205672 x 0.941. The
    // all-pass of "Most Realistic" turns the cross path over at 0 Hz.
    for (int realism : {D::kMoreRealistic, D::kMostRealistic}) {
        Runner dc(44100);
        dc.set(D::kSoftStartTime, 0);
        dc.set(D::kCrossfeedRealism, float(realism));
        const std::vector<float> one(44100, 1.0f), zero(44100, 0.0f);
        out = dc.run(one, zero, 512);
        const double g = 0.941, c = 1 - 0.205672 * g;
        const double sign = realism == D::kMostRealistic ? -1 : 1;
        EXPECT_NEAR(out[0].back(), c, 2e-3) << realism;
        EXPECT_NEAR(out[1].back(), sign * g * 0.7079457843841379 * c, 2e-3) << realism;
    }
}

TEST(EarbridgeDSP, MonitoringStatesAtTheFirstBlock) {
    const auto left = sine(44100, 300, 2048), right = sine(44100, 1100, 2048, 0.25f);
    struct Case {
        bool mono, flip, polarity;
        float l, r, rl, rr;
    };  // out = l*L + r*R per channel
    for (const Case& c :
         {Case{true, false, false, 0.5f, 0.5f, 0.5f, 0.5f}, Case{false, false, true, 1, 0, 0, -1},
          Case{false, true, false, 0, 1, 1, 0}, Case{false, true, true, 0, 1, -1, 0},
          Case{true, false, true, 0.5f, -0.5f, 0.5f, -0.5f}}) {
        Runner r(44100);
        transparent(r);
        r.set(D::kMono, c.mono);
        r.set(D::kFlipLR, c.flip);
        r.set(D::kPolarity, c.polarity);
        const auto out = r.run(left, right, 256);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_NEAR(out[0][i], c.l * left[i] + c.r * right[i], 1e-5f) << i;
            ASSERT_NEAR(out[1][i], c.rl * left[i] + c.rr * right[i], 1e-5f) << i;
        }
    }
}

// After the first block a change is crossfaded over 150 ms (6615 samples at
// 44.1 kHz); changes during a fade wait for it to end.
TEST(EarbridgeDSP, MonitoringChangesCrossfade) {
    Runner r(44100);
    transparent(r);
    const std::vector<float> left(512, 1.0f), right(512, 0.0f);
    r.run(left, right, 512);
    r.set(D::kPolarity, 1);
    r.set(D::kFlipLR, 1);  // the output's right channel goes from 0 to -1
    std::vector<float> rightOut;
    for (int b = 0; b < 32; ++b) {
        const auto out = r.run(left, right, 512);
        rightOut.insert(rightOut.end(), out[1].begin(), out[1].end());
        if (b == 2)
            r.set(D::kMono, 1);  // latched during the fade
    }
    EXPECT_GT(rightOut[0], -0.01f);
    EXPECT_LT(rightOut[3000], -0.2f);
    EXPECT_GT(rightOut[3000], -0.8f);
    EXPECT_NEAR(rightOut[6613], -1.0f, 1e-3f);
    // The next fade (to mono with right polarity: -0.5) starts after the first.
    EXPECT_NEAR(rightOut[7167], -1.0f, 1e-3f);
    EXPECT_NEAR(rightOut.back(), -0.5f, 1e-5f);
}

TEST(EarbridgeDSP, BalanceScalesOneSide) {
    struct Case {
        float balance, l, r;
    };
    const std::vector<float> ones(2048, 1.0f);
    for (const Case& c :
         {Case{50, 0.25f, 1}, Case{100, 0, 1}, Case{-50, 1, 0.25f}, Case{-100, 1, 0}, Case{0, 1, 1}}) {
        Runner r(44100);
        transparent(r);
        r.set(D::kLRBalance, c.balance);
        const auto out = r.run(ones, ones, 512);
        EXPECT_NEAR(out[0].back(), c.l, 1e-5f) << c.balance;
        EXPECT_NEAR(out[1].back(), c.r, 1e-5f) << c.balance;
        EXPECT_NEAR(out[0].front(), c.l, 1e-5f) << c.balance;
    }
    // A later move ramps over |change| / (4 / rate) samples (250 ms per unit),
    // and at least one sample more than its block.
    Runner r(44100);
    transparent(r);
    r.run(ones, ones, 512);
    r.set(D::kLRBalance, 50);
    const auto out = r.run(std::vector<float>(8192, 1.0f), std::vector<float>(8192, 1.0f), 512);
    EXPECT_GT(out[0][2000], 0.3f);
    EXPECT_NEAR(out[0][5512], 0.25f, 1e-4f);
    EXPECT_NEAR(out[0].back(), 0.25f, 1e-6f);
    // A tiny move still outlasts its block.
    r.set(D::kLRBalance, 51);
    const auto tiny = r.run(std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f), 64);
    EXPECT_TRUE(r.dsp.mBalance->ramping);
    EXPECT_GT(tiny[0].back(), 0.49f * 0.49f);
}

TEST(EarbridgeDSP, OutputGainDimAndRampLength) {
    const std::vector<float> ones(4096, 1.0f);
    Runner r(44100);
    transparent(r);
    r.set(D::kDim, 1);
    auto out = r.run(ones, ones, 512);
    EXPECT_NEAR(out[0].back(), std::pow(10.0, -20.0 / 20), 1e-6);
    EXPECT_NEAR(out[0].front(), std::pow(10.0, -20.0 / 20), 1e-6);

    // 6 dB at 12 dB per 150 ms: 3307.5 samples, 3308 as the smoother rounds.
    Runner g(44100);
    transparent(g);
    g.run(ones, ones, 512);
    g.set(D::kOutputGain, 6);
    out = g.run(std::vector<float>(8192, 1.0f), std::vector<float>(8192, 1.0f), 512);
    const float target = float(std::exp(6 * 0.11512925464970228));
    EXPECT_EQ(g.dsp.mOutGain->rampLength, 3308.0);
    EXPECT_NEAR(out[0][1653], std::exp(3 * 0.11512925464970228), 1e-3);  // half way in dB
    EXPECT_LT(out[0][3200], target - 1e-5f);
    EXPECT_NEAR(out[0][3307], target, 1e-6f);
    // 1 dB moves take the shortest ramp, a quarter of the full scale: 37.5 ms.
    g.set(D::kOutputGain, 5);
    out = g.run(std::vector<float>(4096, 1.0f), std::vector<float>(4096, 1.0f), 512);
    const float five = float(std::exp(5 * 0.11512925464970228));
    EXPECT_EQ(g.dsp.mOutGain->rampLength, 1653.0);
    EXPECT_GT(out[0][1600], five + 1e-5f);
    EXPECT_NEAR(out[0][1652], five, 1e-6f);
}

TEST(EarbridgeDSP, SoftStartOnTransportStart) {
    const std::vector<float> ones(16384, 1.0f);
    // Not playing: untouched. Playing from then on: a fade from 0 over 11025.
    Runner r(44100);
    r.set(D::kAmount, 0);
    auto out = r.run(std::vector<float>(1024, 1.0f), std::vector<float>(1024, 1.0f), 512);
    EXPECT_NEAR(out[0].back(), 1.0f, 1e-5f);
    r.dsp.setIsPlaying(true);
    out = r.run(ones, ones, 512);
    EXPECT_LT(out[0][0], 1e-4f);
    EXPECT_EQ(r.dsp.mSoftStart->rampLength, 11025.0);
    EXPECT_NEAR(out[0][5511], 0.5f, 1e-3f);
    EXPECT_LT(out[0][10000], 0.99f);
    EXPECT_NEAR(out[0][11024], 1.0f, 1e-5f);
    EXPECT_NEAR(out[0].back(), 1.0f, 1e-5f);
    // Stop and start again: a new fade.
    r.dsp.setIsPlaying(false);
    r.run(std::vector<float>(512, 1.0f), std::vector<float>(512, 1.0f), 512);
    r.dsp.setIsPlaying(true);
    out = r.run(std::vector<float>(512, 1.0f), std::vector<float>(512, 1.0f), 512);
    EXPECT_LT(out[0][0], 1e-4f);

    // Playing already at the first block also fades in.
    Runner first(44100);
    first.set(D::kAmount, 0);
    first.dsp.setIsPlaying(true);
    out = first.run(ones, ones, 512);
    EXPECT_LT(out[0][0], 1e-4f);
    EXPECT_NEAR(out[0][11024], 1.0f, 1e-5f);

    // 0 ms: no fade.
    Runner off(44100);
    transparent(off);
    off.dsp.setIsPlaying(true);
    out = off.run(ones, ones, 512);
    EXPECT_NEAR(out[0][0], 1.0f, 1e-5f);
}

// A bass or treble change asks the background designer for the FIR; the
// block that asks designs nothing, and the design is taken up with a
// crossfade at the first block start at least 50 ms later (9600 samples at
// 192 kHz), however long it took. In real time a design not ready by then is
// taken up late and counted.
TEST(EarbridgeDSP, EqualiserIsDesignedOffTheAudioThreadAndAdoptedAtAFixedBlock) {
    for (const bool offline : {true, false}) {
        Runner r(192000);
        r.offline = offline;
        transparent(r);
        const std::vector<float> quiet(512, 0.0f), one(1, 0.0f);
        r.run(quiet, quiet, 512);  // position 512
        r.set(D::kBassGain, 6);
        r.run(one, one, 1);  // asks at 512: due at 10112
        EXPECT_FALSE(r.dsp.mEQ->isNewFirReady());
        r.dsp.mEQDesigner.wait();
        std::int64_t adoptedAt = -1;
        for (int block = 0; block < 40 && adoptedAt < 0; ++block) {
            const std::int64_t at = 513 + 511 * block;
            r.run(std::vector<float>(511, 0.0f), std::vector<float>(511, 0.0f), 511);
            if (r.dsp.mEQ->isCrossfading())
                adoptedAt = at;
        }
        EXPECT_EQ(adoptedAt, 513 + 511 * 19) << (offline ? "offline" : "real time");  // 10222 >= 10112
        EXPECT_FALSE(r.dsp.mEQDesigner.current().flat);
        EXPECT_EQ(r.dsp.lateDesignAdoptions(), 0u);
    }

    // Real time, the design held back on the queue past its block: the
    // equaliser keeps the FIR it has, then takes the late one up.
    Runner late(192000);
    late.offline = false;
    transparent(late);
    std::atomic<bool> release{false};
    ASSERT_TRUE(vlm::dispatch::globalQueue().async(nullptr, [&release] {
        while (!release.load())
            std::this_thread::yield();
    }));
    const std::vector<float> quiet(512, 0.0f);
    late.run(quiet, quiet, 512);
    late.set(D::kTrebleGain, 3);  // asked at 512: due at 10112
    late.run(std::vector<float>(12288, 0.0f), std::vector<float>(12288, 0.0f), 512);
    EXPECT_FALSE(late.dsp.mEQ->isCrossfading());
    EXPECT_EQ(late.dsp.lateDesignAdoptions(), 1u);
    release = true;
    late.dsp.mEQDesigner.wait();
    late.run(quiet, quiet, 512);
    EXPECT_TRUE(late.dsp.mEQ->isCrossfading());
    EXPECT_EQ(late.dsp.lateDesignAdoptions(), 1u);
}

// Settings the host set before the first block are due at once: offline the
// first block waits for their design and starts with it (no crossfade), so
// two instances give the same output however the queue runs; a flat design
// after a flat one changes nothing (no crossfade of the signal with itself,
// which would lift it by up to 3 dB).
TEST(EarbridgeDSP, StartingEqualiserIsInPlaceFromTheFirstBlockOffline) {
    const auto left = sine(48000, 60, 8192), right = sine(48000, 9000, 8192);
    std::vector<std::vector<float>> outputs;
    for (int run = 0; run < 2; ++run) {
        Runner r(48000);
        transparent(r);
        r.set(D::kBassGain, 6);
        r.set(D::kTrebleGain, -3);
        outputs.push_back(r.run(left, right, 512)[0]);
        EXPECT_FALSE(r.dsp.mEQ->isCrossfading());
        EXPECT_FALSE(r.dsp.mEQDesigner.pending());
        EXPECT_NEAR(r.dsp.mBassCurve[0], 6 * 1.0034, 1e-3);
    }
    EXPECT_EQ(outputs[0], outputs[1]);

    Runner flat(48000);
    transparent(flat);
    flat.run(left, right, 512);
    flat.set(D::kBassFreq, 400);  // gains 0: the design is flat again
    flat.run(std::vector<float>(1, 0.0f), std::vector<float>(1, 0.0f), 1);
    const auto out = flat.run(left, right, 512);
    EXPECT_TRUE(flat.dsp.mEQDesigner.current().flat);
    EXPECT_FALSE(flat.dsp.mEQDesigner.pending());
    EXPECT_FALSE(flat.dsp.mEQ->isCrossfading());
    EXPECT_EQ(out[0], left);
}

TEST(EarbridgeDSP, EqualiserCurvesAndGain) {
    Runner r(44100);
    transparent(r);
    r.set(D::kBassGain, 6);
    r.set(D::kBassFreq, 80);
    r.set(D::kTrebleGain, -4.5f);
    r.set(D::kTrebleFreq, 2000);
    r.run(std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f), 512);
    const auto low = sine(44100, 20, 44100), high = sine(44100, 16000, 44100);
    const auto out = r.run(low, high, 512);
    // The curve runs 1.0034 x the gain far from its corner.
    EXPECT_EQ(r.dsp.mFirLength, r.dsp.mEQ->length());
    EXPECT_NEAR(r.dsp.mBassCurve[0], 6 * 1.0034, 1e-3);
    EXPECT_NEAR(r.dsp.mTrebleCurve[0], 0.0, 1e-12);
    EXPECT_LT(r.dsp.mTrebleCurve[r.dsp.mBins - 1], -3.5);
    EXPECT_GT(r.dsp.mTrebleCurve[r.dsp.mBins - 1], -4.5 * 1.0034);
    for (unsigned i = 0; i < r.dsp.mBins; i += 37)
        EXPECT_DOUBLE_EQ(r.dsp.mEQCurve[i], r.dsp.mBassCurve[i] + r.dsp.mTrebleCurve[i]);
    auto peakDb = [](const std::vector<float>& s) {
        float peak = 0;
        for (std::size_t i = s.size() / 2; i < s.size(); ++i)
            peak = std::max(peak, std::fabs(s[i]));
        return 20 * std::log10(peak / 0.5f);
    };
    EXPECT_NEAR(peakDb(out[0]), 5.8, 0.4);
    EXPECT_NEAR(peakDb(out[1]), -4.4, 0.4);
    // Flat again: unit impulse once the crossfade is over.
    r.set(D::kBassGain, 0);
    r.set(D::kTrebleGain, 0);
    r.run(std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f), 512);
    r.run(std::vector<float>(8192, 0.0f), std::vector<float>(8192, 0.0f), 512);
    EXPECT_TRUE(r.dsp.mEQDesigner.current().flat);
    std::vector<float> imp(2048, 0.0f);
    imp[100] = 1;
    const auto flat = r.run(imp, imp, 512);
    for (std::size_t i = 0; i < imp.size(); ++i)
        ASSERT_NEAR(flat[0][i], imp[i], 1e-5f) << i;
}

// The delay is read at a smoothed position that can overshoot while the angle
// and realism jump about; it stays inside its window, and the output finite.
TEST(EarbridgeDSP, DelayReadStaysInsideTheWindowUnderAutomation) {
    for (double rate : {44100.0, 192000.0}) {
        Runner r(rate, 256);
        r.set(D::kSoftStartTime, 0);
        const auto noise = sine(rate, 5000, 256), other = sine(rate, 70, 256);
        for (int b = 0; b < 400; ++b) {
            r.set(D::kAngle, (b % 3) ? 75.0f : 0.0f);
            r.set(D::kCrossfeedRealism, float(b % 5 == 0 ? 2 : b % 2));
            r.set(D::kAmount, float((b * 37) % 151));
            const unsigned n = (b % 7 == 0) ? 0u : (b % 4 == 0 ? 1u : 256u);
            const auto out = r.run(std::vector<float>(noise.begin(), noise.begin() + n),
                                   std::vector<float>(other.begin(), other.begin() + n), 256);
            for (unsigned i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(out[0][i]) && std::isfinite(out[1][i]));
                const double d = r.dsp.mDelay->ramp[i];
                ASSERT_GE(d, 0.0);
                ASSERT_LE(d, double(r.dsp.mMaxDelay));
            }
        }
    }
}

TEST(EarbridgeDSP, BlocksAllocateNothingAndTakeNoLock) {
    Runner r(96000);
    r.dsp.setIsPlaying(true);
    const auto left = sine(96000, 300, 512), right = sine(96000, 5000, 512);
    r.load(left, right);
    vlm::testing::AudioThreadMonitor monitor;
    monitor.run([&] {
        for (int b = 0; b < 60; ++b) {
            // Every stage moves: EQ redesigns, crossfades, ramps, fades.
            r.set(D::kBassGain, float(b % 30) - 15);
            r.set(D::kTrebleFreq, 1000.0f + 300 * b);
            r.set(D::kMono, float(b % 2));
            r.set(D::kLRBalance, float(b % 3) * 40 - 40);
            r.set(D::kOutputGain, float(b % 4) * -3);
            r.set(D::kAngle, float(b % 76));
            r.dsp.setIsPlaying(b % 10 != 0);
            r.processBlock(512);
        }
        r.dsp.reset();
    });
    EXPECT_TRUE(monitor.clean());
}

TEST(EarbridgeDSP, ResetClearsTheDelayWindow) {
    Runner r(44100);
    r.set(D::kSoftStartTime, 0);
    r.run(sine(44100, 440, 4096), sine(44100, 440, 4096), 512);
    r.dsp.reset();
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned k = 0; k < r.dsp.mDelayLine->mAvailFrames; ++k)
            ASSERT_EQ(r.dsp.mDelayLine->readPointers[c][k], 0.0) << k;
}

}  // namespace
