#pragma once
// The family suite: the tests every product of the family passes, run on the
// product's own engine. A product joins it with one line in one of its test
// files (tests/*.cpp):
//
//   #include "framework/testing/VLMFamilySuite.h"
//   VLM_FAMILY_SUITE(<Code>DSP);
//
// and may, before that line, specialise vlm::testing::FamilyTraits<DSP> for
// the settings some tests need (see below). The tests:
//   CoerceValueAndTheDSPAgreeBitForBit   the AAX side's CoerceValue and the
//       DSP's coerceParameterValue over a sweep of every range, NaN, +-inf,
//       +-1e30, the denormals and pids outside the product
//   AnImpulseLandsAtTheReportedLatency   normal and (with HQ) HQ mode
//   OutputDoesNotDependOnHowTheHostCutsBlocks
//   EveryPresetStaysFiniteAndRealTimeSafe  44.1, 48 and 96 kHz, under the
//       audio-thread monitor (no allocation, no lock)
//   BadParameterValuesLeaveTheOutputFinite  NaN, +-inf, +-1e30 and values
//       outside the range on every pid
//   ResetThenTheSameInputEqualsAFreshInstance
//   ASteadySineKeepsItsLevelFromTheFirstBlock  normal mode at the defaults,
//       and (with HQ) HQ on from the first block and switched on while
//       running, driven as the binding drives the engine

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "framework/dsp/VLMRandom.h"
#include "framework/testing/VLMLatencyProbe.h"
#include "framework/testing/VLMProductTestKit.h"

// The AAX side's coercion (the product's generated tables).
float CoerceValue(std::uint32_t pid, float value);

namespace vlm::testing {

// What a product may tell the family suite. Specialise it for the product's
// DSP class (deriving from FamilyTraitsDefaults keeps the members it does not
// set).
struct FamilyTraitsDefaults {
    // Settings under which an impulse comes out as an impulse (a dry path):
    // the latency test.
    static std::span<const ParameterSetting> impulseSettings() { return {}; }
    // Settings without randomness and without state that outlives a reset (LFO
    // phases, noise): the block-partition and reset tests.
    static std::span<const ParameterSetting> deterministicSettings() { return {}; }
    // Largest difference allowed between two block partitions, and between a
    // reset and a fresh instance (0: bit for bit).
    static constexpr float blockPartitionTolerance = 0.0f;
    static constexpr float resetTolerance = 0.0f;
    // Frames at 48 kHz that those two comparisons skip: a product whose first
    // block after init is silent and whose output then fades in differs there
    // by design, by where the first block ends.
    static constexpr std::size_t settleFrames = 0;
    // Settings that hold the output level of a steady sine still (a tremolo
    // or a level LFO at no depth): the level test. Nothing else may differ
    // from the defaults there.
    static std::span<const ParameterSetting> steadyLevelSettings() { return {}; }
    // Milliseconds after the latency that the product takes by design to
    // reach its steady level (a soft start): the level test looks from there.
    static constexpr double startSettleMs = 0.0;
};
template <class DSP>
struct FamilyTraits : FamilyTraitsDefaults {};

// Independent uniform noise at -6 dBFS, reproducible.
inline Signal<float> familyNoise(unsigned channels, std::size_t frames, unsigned seed = 11) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    Signal<float> signal(channels, std::vector<float>(frames));
    for (auto& channel : signal)
        for (float& x : channel)
            x = dist(generator);
    return signal;
}

inline ::testing::AssertionResult allFinite(const Signal<float>& signal) {
    for (std::size_t c = 0; c < signal.size(); ++c)
        for (std::size_t i = 0; i < signal[c].size(); ++i)
            if (!std::isfinite(signal[c][i]))
                return ::testing::AssertionFailure()
                       << "sample " << i << " of channel " << c << " is " << signal[c][i];
    return ::testing::AssertionSuccess();
}

inline float largestDifference(const Signal<float>& a, const Signal<float>& b, std::size_t from = 0) {
    float worst = 0.0f;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = from; i < a[c].size(); ++i) {
            const float d = std::fabs(a[c][i] - b[c][i]);
            if (!(d <= worst))
                worst = d;  // a NaN wins
        }
    return worst;
}

template <class DSP>
class ProductFamily : public ::testing::Test {
protected:
    using Description = typename DSP::Description;
    using Traits = FamilyTraits<DSP>;
    static constexpr bool kHasHQ = Description::kHQModePid >= 0;
};

TYPED_TEST_SUITE_P(ProductFamily);

TYPED_TEST_P(ProductFamily, CoerceValueAndTheDSPAgreeBitForBit) {
    using D = typename TestFixture::Description;
    const TypeParam dsp;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              kInf,
                              -kInf,
                              1e30f,
                              -1e30f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              1e-40f,
                              -1e-40f,
                              std::numeric_limits<float>::min(),
                              -std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest()};
    // The tables' CoerceValue of what the value stands for: a host-warped pid
    // of a product that ships only as an Audio Unit effect arrives warped.
    const auto tables = [](int pid, float v) {
        if constexpr (D::kHasAudioUnitEffect && !D::kHasAAX) {
            if (const VLMLogWarp* warp = VLMFindLogWarp(D::kAudioUnitWarps, pid))
                v = warp->invert(v);
        }
        return CoerceValue(static_cast<std::uint32_t>(pid), v);
    };
    const auto same = [&](int pid, float v) {
        const float aax = tables(pid, v);
        const float own = dsp.coerceParameterValue(pid, v);
        return std::bit_cast<std::uint32_t>(aax) == std::bit_cast<std::uint32_t>(own);
    };
    for (int pid = 0; pid < static_cast<int>(D::kParameterCount); ++pid) {
        const VLMCoercionRule& rule = D::kCoercion[pid];
        std::vector<float> values(std::begin(specials), std::end(specials));
        const float span = rule.maxValue - rule.minValue;
        constexpr int kSteps = 2000;
        for (int i = 0; i <= kSteps; ++i)
            values.push_back(rule.minValue - 0.25f * span + 1.5f * span * static_cast<float>(i) / kSteps);
        for (float edge : {rule.minValue, rule.maxValue})
            for (float offset : {0.0f, rule.granularity * 0.5f, -rule.granularity * 0.5f})
                values.push_back(edge + offset);
        for (float v : values)
            ASSERT_TRUE(same(pid, v))
                << D::kCodesafeNames[pid] << " (pid " << pid << ") at " << v << ": CoerceValue gives "
                << tables(pid, v) << ", the DSP " << dsp.coerceParameterValue(pid, v);
    }
    for (int pid : {-1, static_cast<int>(D::kParameterCount), 1000})
        for (float v : {0.0f, 1.0f, -5.0f})
            EXPECT_TRUE(same(pid, v)) << "pid " << pid;
}

TYPED_TEST_P(ProductFamily, AnImpulseLandsAtTheReportedLatency) {
    for (bool hq : {false, true}) {
        if (hq && !TestFixture::kHasHQ)
            continue;
        SCOPED_TRACE(hq ? "HQ" : "normal");
        ProductRunner<TypeParam> runner(48000);
        runner.set(TestFixture::Traits::impulseSettings());
        runner.setHQ(hq);
        const unsigned blocks[] = {512, 77, 1};
        const auto measured = measureLatency<float>(2, 2, 24000, 12000, blocks, runner.processor());
        EXPECT_TRUE(latencyMatches(measured, static_cast<long>(runner.latency())));
    }
}

TYPED_TEST_P(ProductFamily, OutputDoesNotDependOnHowTheHostCutsBlocks) {
    const Signal<float> input = familyNoise(2, 48000);
    const auto render = [&](std::span<const unsigned> blocks) {
        VLMRandom::seed(20261217);
        ProductRunner<TypeParam> runner(48000);
        runner.set(TestFixture::Traits::deterministicSettings());
        return runner.run(input, blocks);
    };
    const unsigned whole[] = {512};
    const unsigned ragged[] = {1,  17, 256,  1000,
                               64, 3,  2048, 511};  // 1000 and 2048: longer than the engine's blocks
    const Signal<float> a = render(whole);
    const Signal<float> b = render(ragged);
    EXPECT_LE(largestDifference(a, b, TestFixture::Traits::settleFrames),
              TestFixture::Traits::blockPartitionTolerance);
}

TYPED_TEST_P(ProductFamily, EveryPresetStaysFiniteAndRealTimeSafe) {
    using D = typename TestFixture::Description;
    const Signal<float> input = familyNoise(2, 4096);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        ProductRunner<TypeParam> runner(rate);
        AudioThreadMonitor monitor;
        const unsigned blocks[] = {512, 333};
        for (unsigned preset = 0; preset < D::kPresetCount; ++preset) {
            runner.preset(static_cast<int>(preset));
            ASSERT_TRUE(allFinite(runner.run(input, blocks, &monitor)))
                << "preset \"" << D::kPresetNames[preset] << "\"";
        }
        EXPECT_TRUE(monitor.clean());
    }
}

TYPED_TEST_P(ProductFamily, BadParameterValuesLeaveTheOutputFinite) {
    using D = typename TestFixture::Description;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Signal<float> input = familyNoise(2, 1024);
    ProductRunner<TypeParam> runner(48000);
    for (int pid = 0; pid < static_cast<int>(D::kParameterCount); ++pid) {
        if (pid == D::kHQModePid)
            continue;  // a mode switch, tested with the engine
        const VLMCoercionRule& rule = D::kCoercion[pid];
        for (float v : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f,
                        rule.maxValue + 1.0f, rule.minValue - 1.0f, rule.maxValue, rule.minValue}) {
            runner.set(pid, v);
            ASSERT_TRUE(allFinite(runner.run(input))) << D::kCodesafeNames[pid] << " = " << v;
        }
        runner.set(pid, D::kDefaults[pid]);
    }
}

TYPED_TEST_P(ProductFamily, ResetThenTheSameInputEqualsAFreshInstance) {
    const Signal<float> before = familyNoise(2, 24000, 3);
    const Signal<float> input = familyNoise(2, 24000, 5);
    VLMRandom::seed(77);
    ProductRunner<TypeParam> used(48000);
    used.set(TestFixture::Traits::deterministicSettings());
    used.run(before);
    used.engine.reset();
    const Signal<float> afterReset = used.run(input);
    VLMRandom::seed(77);
    ProductRunner<TypeParam> fresh(48000);
    fresh.set(TestFixture::Traits::deterministicSettings());
    const Signal<float> fromFresh = fresh.run(input);
    EXPECT_LE(largestDifference(afterReset, fromFresh, TestFixture::Traits::settleFrames),
              TestFixture::Traits::resetTolerance);
}

// A steady 1 kHz sine at -12 dBFS from the first sample, with every value
// handed over as the binding does (so HQ Mode, set before the render, reaches
// the engine at the start of the first block): from the latency on (and the
// product's start settling) no 10 ms stretch of either output falls more than
// 1 dB below the level of the render's last 100 ms. A switch fade at the
// start, or a smoother that ramps from somewhere else to its first value,
// shows as such a hole. HQ switched on while the sine runs fades out and back
// in once (50 ms each way), the new instance starting within that: from
// 125 ms after the request (and the start settling) the level is back.
TYPED_TEST_P(ProductFamily, ASteadySineKeepsItsLevelFromTheFirstBlock) {
    constexpr double kRate = 48000;
    constexpr std::size_t kWindow = 480;   // 10 ms: ten whole periods
    constexpr std::size_t kSteady = 4800;  // the last 100 ms
    constexpr std::size_t kFrames = 36000;
    constexpr std::size_t kSwitchAt = 9600;      // 200 ms in
    constexpr std::size_t kSwitchFrames = 6000;  // 125 ms: the fades and a block
    const std::size_t settle = static_cast<std::size_t>(TestFixture::Traits::startSettleMs * kRate / 1000);
    const Signal<float> input = sine(2, kFrames, 1000, kRate, 0.25f);
    const auto part = [&](std::size_t from, std::size_t to) {
        Signal<float> piece;
        for (const auto& channel : input)
            piece.emplace_back(channel.begin() + std::ptrdiff_t(from), channel.begin() + std::ptrdiff_t(to));
        return piece;
    };
    enum class Mode { normal, hqFromTheStart, hqWhileRunning };
    for (const Mode mode : {Mode::normal, Mode::hqFromTheStart, Mode::hqWhileRunning}) {
        if (mode != Mode::normal && !TestFixture::kHasHQ)
            continue;
        SCOPED_TRACE(mode == Mode::normal           ? "normal mode"
                     : mode == Mode::hqFromTheStart ? "HQ on from the first block"
                                                    : "HQ switched on while running");
        HostRunner<TypeParam> host(kRate);
        host.set(TestFixture::Traits::steadyLevelSettings());
        host.setHQ(mode == Mode::hqFromTheStart);
        Signal<float> out;
        std::size_t from = 0;
        if (mode == Mode::hqWhileRunning) {
            out = host.run(part(0, kSwitchAt));
            host.setHQ(true);
            const Signal<float> rest = host.run(part(kSwitchAt, kFrames));
            for (std::size_t c = 0; c < out.size(); ++c)
                out[c].insert(out[c].end(), rest[c].begin(), rest[c].end());
            from = kSwitchAt + kSwitchFrames;
        } else {
            out = host.run(input);
        }
        from += host.latency() + settle;
        ASSERT_LT(from + kWindow, kFrames - kSteady);
        for (std::size_t c = 0; c < out.size(); ++c) {
            const double steady = rms(out[c], kFrames - kSteady, kFrames);
            ASSERT_GT(steady, 1e-3) << "channel " << c << " is silent";
            double worst = 0.0;
            std::size_t worstAt = from;
            for (std::size_t at = from; at + kWindow <= kFrames; at += kWindow) {
                const double db = 20 * std::log10(std::max(rms(out[c], at, at + kWindow), 1e-12) / steady);
                if (db < worst) {
                    worst = db;
                    worstAt = at;
                }
            }
            EXPECT_GE(worst, -1.0) << "channel " << c << ": " << worst << " dB at "
                                   << 1000.0 * double(worstAt) / kRate << " ms (latency " << host.latency()
                                   << " frames)";
        }
    }
}

REGISTER_TYPED_TEST_SUITE_P(ProductFamily, CoerceValueAndTheDSPAgreeBitForBit,
                            AnImpulseLandsAtTheReportedLatency, OutputDoesNotDependOnHowTheHostCutsBlocks,
                            EveryPresetStaysFiniteAndRealTimeSafe, BadParameterValuesLeaveTheOutputFinite,
                            ResetThenTheSameInputEqualsAFreshInstance,
                            ASteadySineKeepsItsLevelFromTheFirstBlock);

}  // namespace vlm::testing

// Joins the product whose DSP class is `DSPClass` to the family suite.
#define VLM_FAMILY_SUITE(DSPClass)                                                         \
    namespace vlm::testing {                                                               \
    INSTANTIATE_TYPED_TEST_SUITE_P(DSPClass, ProductFamily, ::testing::Types<::DSPClass>); \
    }                                                                                      \
    static_assert(true, "")
