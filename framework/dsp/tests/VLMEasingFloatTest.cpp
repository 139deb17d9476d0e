/*
 * Drives a value smoother through moves and rests, for float and for double samples, and checks
 * its durations, its curve and the mixes made with it. setDestWithMinPerc starts a move, vRamp(n)
 * writes the next n gains into ramp and advances value, and vMult and the crossfades then apply
 * that ramp, so vRamp comes first in a block. Setting jumpNext makes the next destination take
 * effect without a move, which gives the tests a resting state at once.
 */
#include "framework/dsp/VLMEasingFloat.h"

#include <gtest/gtest.h>

#include "framework/testing/VLMBlockRunner.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

double rate48k = 48000.0;

template <class T>
class EasingFloat : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(EasingFloat, SampleTypes);

// Runs one-sample blocks until the smoother reports the destination; returns
// the number of samples the move took (or -1 when it never arrives).
template <class T>
long samplesToArrive(VLMEasingFloat<T>& easing, long limit = 1000000) {
    for (long s = 1; s <= limit; ++s) {
        easing.vRamp(1);
        // Both conditions are needed: value is kept in double and meets the destination exactly on
        // arrival, while ramp holds it rounded to T. Blocks of one sample make s the sample count.
        if (easing.value == easing.destination && easing.ramp[0] == static_cast<T>(easing.destination))
            return s;
    }
    return -1;
}

// The duration is the larger of the distance and minPerc, divided by maxStep, here 1/4800 per
// sample. From 0 to 0.1 with minPerc 0 that is 0.1 * 4800 = 480 samples; a minPerc of 0.25 lifts
// it to 0.25 * 4800 = 1200. For -0.5 the distance wins with 2400, whatever its sign.
TYPED_TEST(EasingFloat, MoveDurationsFollowDistanceAndMinimumFraction) {
    struct Case {
        double destination;
        double minPerc;
        long samples;
    };
    const Case cases[] = {{1.0, 0.25, 4800}, {0.1, 0.0, 480}, {0.1, 0.25, 1200}, {-0.5, 0.25, 2400}};
    for (const Case& tc : cases) {
        VLMEasingFloat<TypeParam> easing(64, &rate48k);
        EXPECT_DOUBLE_EQ(easing.rampTime, 100.0);
        EXPECT_DOUBLE_EQ(easing.maxStep, 1000.0 / 100.0 / 48000.0);
        easing.setDestWithMinPerc(tc.destination, tc.minPerc);
        EXPECT_EQ(samplesToArrive(easing), tc.samples) << tc.destination << " minPerc " << tc.minPerc;
    }
}

TYPED_TEST(EasingFloat, MoveStartsFlatEndsExactlyAndStaysRampingOneBlock) {
    using T = TypeParam;
    VLMEasingFloat<T> easing(512, &rate48k);
    easing.setDestWithMinPerc(1.0, 0.25);  // 4800 samples: 9 blocks of 512 + 192
    const double length = 4800;
    std::vector<T> curve;
    // Ten blocks make 5120 samples, so the move ends 192 samples into the tenth and the other 320
    // hold the destination. ramping has to stay true for that block because its ramp is not
    // constant.
    for (int block = 0; block < 10; ++block) {
        easing.vRamp(512);
        curve.insert(curve.end(), easing.ramp, easing.ramp + 512);
        EXPECT_TRUE(easing.ramping) << "block " << block;
    }
    // From rest the start slope is 0: p(t) = 3t^2 - 2t^3.
    const double t = 1.0 / length;
    // The first sample is already one step into the move, at t = 1/4800, which gives about 1.3e-7.
    // A straight line would give 2.1e-4 and miss the tolerance.
    EXPECT_NEAR(curve[0], 3 * t * t - 2 * t * t * t, 1e-9);
    EXPECT_EQ(curve[4799], T(1)) << "last sample of the move is the destination";
    EXPECT_LT(curve[4798], T(1));
    for (std::size_t i = 1; i < 4800; ++i)
        ASSERT_GE(curve[i], curve[i - 1]) << i;
    for (std::size_t i = 4800; i < curve.size(); ++i)
        ASSERT_EQ(curve[i], T(1));
    EXPECT_EQ(easing.value, 1.0);

    easing.vRamp(512);  // the block after the arrival ends the move
    EXPECT_FALSE(easing.ramping);
    EXPECT_EQ(easing.ramp[0], T(1));
    EXPECT_EQ(easing.ramp[511], T(1));
}

TYPED_TEST(EasingFloat, CurveDoesNotDependOnTheBlockPartition) {
    using T = TypeParam;
    // Renders the ramp as audio: the input is all ones, so the output of vMult is the gain of each
    // sample. Every call builds its own smoother, so nothing carries over between partitions.
    auto render = [](std::vector<unsigned> sizes) {
        VLMEasingFloat<T> easing(512, &rate48k);
        easing.setDestWithMinPerc(-0.6, 0.25);
        long done = 0;
        const auto ones = vlm::testing::Signal<T>(1, std::vector<T>(6000, T(1)));
        return vlm::testing::runInBlocks<T>(ones, 1, sizes, [&](const auto& in, auto& out, unsigned n) {
            // Tested before the block runs, so the new destination applies from sample 1000 on. It
            // needs a block boundary exactly there: four rounds of 10 + 40 + 200 make 1000,
            // whereas blocks of 512 go from 512 to 1024 and skip it.
            if (done == 1000)
                easing.setDestWithMinPerc(0.3, 0.25);  // re-target mid-move
            done += n;
            out.fill(&in, n);
            easing.vRamp(n);
            easing.vMult(&out, n);
        });
    };
    const auto reference = render({1});
    // Blocks of 512 never re-target, so this partition is compared with a second run of itself and
    // not with the reference.
    EXPECT_EQ(render({512}), render({512})) << "deterministic";
    // Every partition has a block boundary at sample 1000, where the move is
    // re-targeted.
    for (const auto& sizes : {std::vector<unsigned>{500}, {10, 40, 200}, {1, 499}, {125, 3, 122}}) {
        const auto other = render(sizes);
        for (std::size_t i = 0; i < reference[0].size(); ++i)
            ASSERT_EQ(other[0][i], reference[0][i])
                << "partition of " << sizes.size() << " sizes, sample " << i;
    }
}

TYPED_TEST(EasingFloat, RetargetingMidMoveKeepsTheSlope) {
    using T = TypeParam;
    VLMEasingFloat<T> easing(100, &rate48k);
    easing.setDestWithMinPerc(1.0, 0.25);
    for (int i = 0; i < 20; ++i)
        easing.vRamp(100);
    // previousValue lies one sample before value, so the difference is the slope per sample, about
    // 3.0e-4 here after 2000 of 4800 samples. A new move has to start with it.
    const double lastStep = easing.value - easing.previousValue;
    const double last = easing.value;
    ASSERT_GT(lastStep, 0.0);
    // Turning back: the first new sample still continues upwards with (almost)
    // the old step instead of kinking downwards.
    easing.setDestWithMinPerc(0.0, 0.25);
    easing.vRamp(1);
    // The tolerance is 2 percent of one step, about 6e-6, so a move that started flat, as one from
    // rest does, would fail here.
    EXPECT_NEAR(static_cast<double>(easing.ramp[0]) - last, lastStep, 0.02 * lastStep);
}

TYPED_TEST(EasingFloat, EqualDestinationStopsAndJumpNextAdoptsAtOnce) {
    using T = TypeParam;
    VLMEasingFloat<T> easing(32, &rate48k);
    easing.setDestWithMinPerc(1.0, 0.25);
    easing.vRamp(32);
    const double stopAt = easing.value;
    // Asking for the value already reached leaves no distance to cover, so the move is dropped
    // together with its slope. minPerc does not stretch it into a move of 1200 samples.
    easing.setDestWithMinPerc(stopAt, 0.25);
    EXPECT_FALSE(easing.ramping);
    easing.vRamp(32);
    for (unsigned i = 0; i < 32; ++i)
        ASSERT_EQ(easing.ramp[i], static_cast<T>(stopAt));

    easing.jumpNext = true;
    easing.setDestWithMinPerc(0.75, 0.25);
    EXPECT_FALSE(easing.jumpNext);
    EXPECT_FALSE(easing.ramping);
    easing.vRamp(32);
    for (unsigned i = 0; i < 32; ++i)
        ASSERT_EQ(easing.ramp[i], T(0.75));
    easing.setDestWithMinPerc(0.0, 0.25);  // the flag was used up: this one moves
    EXPECT_TRUE(easing.ramping);
}

TYPED_TEST(EasingFloat, ClipBoundsApplyToRampAndValue) {
    using T = TypeParam;
    VLMEasingFloat<T> easing(64, &rate48k);
    easing.clipHigh = true;
    easing.high = 0.5;
    easing.setDestWithMinPerc(1.0, 0.25);
    // 5120 samples outlast the 4800 of the move, so it is the bound, and not an unfinished curve,
    // that holds the result at 0.5.
    for (int i = 0; i < 80; ++i)
        easing.vRamp(64);
    EXPECT_EQ(easing.value, 0.5);
    EXPECT_EQ(easing.ramp[63], T(0.5));
}

TYPED_TEST(EasingFloat, DecibelFunctionRampsGainsWhileValueStaysInDecibels) {
    using T = TypeParam;
    VLMEasingFloat<T> easing(4800, &rate48k);
    easing.functionKinds[0] = VLMEasingFloat<T>::kDecibelsToGain;
    easing.functionCount = 1;
    // With a range of 6 a move over 6 dB takes the full ramp time, 4800 samples, as a distance of
    // 1 does in the default range. The move from -6 to 0 below therefore just fits into one block.
    easing.range = 6.0;
    easing.setRampTime(100);
    easing.jumpNext = true;
    easing.setDestWithMinPerc(-6.0, 0.25);
    easing.vRamp(16);
    EXPECT_NEAR(easing.ramp[0], 0.501187, 1e-5) << "rest: constant gain";
    EXPECT_NEAR(easing.ramp[15], 0.501187, 1e-5);
    easing.setDestWithMinPerc(0.0, 0.25);
    easing.vRamp(4800);
    EXPECT_NEAR(easing.ramp[0], 0.501187, 1e-4);
    EXPECT_EQ(easing.ramp[4799], T(1));
    EXPECT_EQ(easing.value, 0.0);
}

TYPED_TEST(EasingFloat, ChainedFunctionsComposeAtRestAsWhileMoving) {
    using T = TypeParam;
    VLMEasingFloat<T> gain(8, &rate48k), level(8, &rate48k);
    level.jumpNext = true;
    level.setDestWithMinPerc(0.5, 0.25);
    // Functions run in index order, and the order matters: -20 dB becomes 0.1, and times 0.5 that
    // is 0.05. Multiplying first would make it -10 dB, a gain of 0.316.
    gain.functionKinds[0] = VLMEasingFloat<T>::kDecibelsToGain;
    gain.functionKinds[1] = VLMEasingFloat<T>::kMultiplyBySource;
    gain.functionSources[1] = &level;
    gain.functionCount = 2;
    gain.jumpNext = true;
    gain.setDestWithMinPerc(-20.0, 0.25);
    // The source goes first: gain multiplies by the ramp that level holds for the same block, and
    // in the other order it would meet the ramp of the block before.
    level.vRamp(8);
    gain.vRamp(8);
    // At rest: dB to gain first, then times the other smoother: 0.1 * 0.5.
    for (unsigned i = 0; i < 8; ++i)
        ASSERT_NEAR(gain.ramp[i], 0.05, 1e-6) << i;

    level.setDestWithMinPerc(1.0, 0.25);  // only the source moves
    level.vRamp(8);
    gain.vRamp(8);
    // gain's own value rests at -20 dB, yet its ramp varies with the source, so isMoving has to
    // report the source's move too. Otherwise a caller could take ramp[0] for the whole block.
    EXPECT_TRUE(gain.isMoving());
    for (unsigned i = 0; i < 8; ++i)
        ASSERT_NEAR(gain.ramp[i], 0.1 * level.ramp[i], 1e-6) << i;
}

// Resting between its ends, a crossfade (linear or equal-power) mixes every
// sample alike, into a third array or in place on either side, for runs of
// any length.
TYPED_TEST(EasingFloat, ACrossfadeRestingBetweenItsEndsMixesEverySample) {
    using T = TypeParam;
    VLMEasingFloat<T> easing(19, &rate48k);
    easing.jumpNext = true;
    easing.setDestWithMinPerc(0.3, 0.25);
    easing.vRamp(19);
    const T g = easing.ramp[0];
    for (unsigned n = 1; n <= 19; ++n) {
        for (int into = 0; into < 3; ++into) {
            std::vector<T> a(n), b(n), out(n), want(n);
            for (unsigned i = 0; i < n; ++i) {
                a[i] = T(1) / T(i + 3);
                b[i] = -T(i) - T(0.1);
                want[i] = a[i] * g + b[i] * (T(1) - g);
            }
            std::vector<T> a2 = a, b2 = b, out2(n), scratch(n), want2(n);
            // The angle runs from 0 to pi/2 as g goes from 0 to 1, and the squares of sine and
            // cosine add up to 1, which keeps the power. At g = 0.3 the weights are about 0.454
            // for a and 0.891 for b.
            const T angle = g * (std::numbers::pi_v<T> / T(2));
            for (unsigned i = 0; i < n; ++i)
                want2[i] = a[i] * std::sin(angle) + b[i] * std::cos(angle);
            T* target = into == 0 ? out.data() : into == 1 ? a.data() : b.data();
            easing.vCrossfade(a.data(), b.data(), target, n);
            for (unsigned i = 0; i < n; ++i)
                ASSERT_EQ(target[i], want[i]) << "n " << n << " into " << into << " sample " << i;
            // The equal-power crossfade (a may be overwritten).
            T* target2 = into == 0 ? out2.data() : into == 1 ? a2.data() : b2.data();
            easing.vCrossfadeEqPwr(scratch.data(), a2.data(), b2.data(), target2, n);
            for (unsigned i = 0; i < n; ++i)
                ASSERT_EQ(target2[i], want2[i])
                    << "equal power, n " << n << " into " << into << " sample " << i;
        }
    }
}

TYPED_TEST(EasingFloat, CrossfadesCopyExactlyAtRestAndMixWhileMoving) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    VLMEasingFloat<T> easing(4, &rate48k);
    std::vector<T> a, b, out(4), scratch(4);

    // At rest at 0 the result is b, at 1 it is a, even where the other side
    // holds NaN: a copy, not a mix.
    using Helper = void (*)(VLMEasingFloat<T>&, T*, T*, T*, T*);
    const Helper helpers[] = {
        [](VLMEasingFloat<T>& e, T*, T* x, T* y, T* o) { e.vCrossfade(x, y, o, 4); },
        [](VLMEasingFloat<T>& e, T* s, T* x, T* y, T* o) { e.vCrossfadeEqPwr(s, x, y, o, 4); },
        [](VLMEasingFloat<T>& e, T* s, T* x, T* y, T* o) { e.vFadeInFadeOut(s, x, y, o, 4); },
    };
    for (const double restAt : {0.0, 1.0}) {
        easing.jumpNext = true;
        easing.setDestWithMinPerc(restAt, 0.25);
        easing.vRamp(4);
        for (std::size_t h = 0; h < std::size(helpers); ++h) {
            // A mix would let the NaN through, since 0 * NaN is NaN. Both inputs are refilled for
            // each helper because the equal-power one may overwrite a.
            a = restAt == 1.0 ? std::vector<T>{5, 6, 7, 8} : std::vector<T>(4, nan);
            b = restAt == 0.0 ? std::vector<T>{1, 2, 3, 4} : std::vector<T>(4, nan);
            helpers[h](easing, scratch.data(), a.data(), b.data(), out.data());
            EXPECT_EQ(out, restAt == 1.0 ? (std::vector<T>{5, 6, 7, 8}) : (std::vector<T>{1, 2, 3, 4}))
                << "helper " << h << " at rest at " << restAt;
        }
    }

    // Resting half way, the fade-out/fade-in crossfade is silent.
    easing.jumpNext = true;
    // The weights are max(2g - 1, 0) for a and max(1 - 2g, 0) for b, and both are 0 at g = 0.5.
    easing.setDestWithMinPerc(0.5, 0.25);
    easing.vRamp(4);
    a = {5, 6, 7, 8};
    b = {1, 2, 3, 4};
    easing.vFadeInFadeOut(scratch.data(), a.data(), b.data(), out.data(), 4);
    EXPECT_EQ(out, (std::vector<T>{0, 0, 0, 0}));

    // Moving: every sample follows its own gain, in place on b.
    VLMEasingFloat<T> moving(64, &rate48k);
    moving.setDestWithMinPerc(1.0, 0.0);
    // Set after setDestWithMinPerc, which gives a distance of 1 its 4800 samples. Within 64
    // samples g now climbs all the way to 1 and passes through both the fade-out of b and the
    // fade-in of a.
    moving.rampLength = 64;  // a short move that spans this block
    moving.vRamp(64);
    std::vector<T> x(64, T(2)), y(64, T(-4)), s(64), expected(64);
    for (unsigned i = 0; i < 64; ++i) {
        const T g = moving.ramp[i];
        expected[i] = T(2) * std::max(T(2) * g - T(1), T(0)) + T(-4) * std::max(T(1) - T(2) * g, T(0));
    }
    moving.vFadeInFadeOut(s.data(), x.data(), y.data(), y.data(), 64);
    for (unsigned i = 0; i < 64; ++i)
        ASSERT_EQ(y[i], expected[i]) << i;
}

TYPED_TEST(EasingFloat, MultipliesByTheRampOrByTheRestingValue) {
    using T = TypeParam;
    VLMEasingFloat<T> easing(16, &rate48k);
    easing.jumpNext = true;
    easing.setDestWithMinPerc(0.25, 0.25);
    easing.vRamp(16);
    VLMAudioBuffer<T> buffer(2);
    buffer.alloc(16);
    for (unsigned i = 0; i < 32; ++i)
        buffer.block[i] = T(4);
    easing.vMult(&buffer, 16);
    for (unsigned i = 0; i < 32; ++i)
        ASSERT_EQ(buffer.block[i], T(1));

    easing.setDestWithMinPerc(1.0, 0.25);
    easing.vRamp(16);
    std::vector<T> ones(16, T(1));
    easing.vMult(ones.data(), 16);
    for (unsigned i = 0; i < 16; ++i)
        ASSERT_EQ(ones[i], easing.ramp[i]);
    EXPECT_GT(ones[15], ones[0]);

    // At rest at exactly 1 (the multiplication skipped) every sample keeps
    // its bits, as a multiplication by 1 would leave them.
    VLMEasingFloat<T> unity(16, &rate48k);
    unity.jumpNext = true;
    unity.setDestWithMinPerc(1.0, 0.25);
    unity.vRamp(16);
    ASSERT_FALSE(unity.isMoving());
    ASSERT_EQ(unity.ramp[0], T(1));
    const std::vector<T> odd = {T(-0.0), std::numeric_limits<T>::denorm_min(),
                                -std::numeric_limits<T>::infinity(), T(3.5)};
    std::vector<T> kept = odd;
    unity.vMult(kept.data(), unsigned(kept.size()));
    for (std::size_t i = 0; i < odd.size(); ++i) {
        EXPECT_EQ(kept[i], odd[i] * T(1)) << i;
        // -0.0 compares equal to 0.0, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(kept[i]), std::signbit(odd[i])) << i;
    }
}

// A smoother that keeps its resting ramp gives the ramps and values of one
// that refills it every block: through moves, rests, re-targets, blocks that
// grow, a value set from outside and a destination equal to the value; with
// no ramp function, with a dB-to-gain function, and multiplied by a source
// that moves, rests and jumps while the smoother rests (and the other way round).
TYPED_TEST(EasingFloat, KeptRestingRampEqualsARefilledOne) {
    using T = TypeParam;
    enum class Function { none, decibels, source };
    for (const Function function : {Function::none, Function::decibels, Function::source}) {
        VLMEasingFloat<T> plain(64, &rate48k), kept(64, &rate48k), source(64, &rate48k);
        kept.keepsRestRamp = true;
        // 1 ms is 48 samples for a distance of 1, so a move from 0 to 0.5 ends after 24 samples,
        // inside one block of 64, and the blocks after it are rests.
        source.setRampTime(1.0);
        source.jumpNext = true;
        source.setDestWithMinPerc(0.5, 0.25);
        for (auto* e : {&plain, &kept}) {
            e->setRampTime(1.0);
            if (function == Function::decibels)
                e->functionKinds[e->functionCount++] = VLMEasingFloat<T>::kDecibelsToGain;
            if (function == Function::source) {
                e->functionKinds[e->functionCount] = VLMEasingFloat<T>::kMultiplyBySource;
                e->functionSources[e->functionCount++] = &source;
            }
        }
        struct Step {
            unsigned frames;
            double destination;        // NaN: none this block
            double setValue;           // NaN: none
            double sourceDestination;  // NaN: none; the source jumps when it is negative
        };
        const double none = std::numeric_limits<double>::quiet_NaN();
        // The block of 5 frames leaves the move from -0.25 to 0.1 unfinished, as that needs 0.35 *
        // 48, about 17 samples. 0.75 is first set as the value and later asked for as the
        // destination, which must not start a move.
        const Step steps[] = {
            {16, none, none, none}, {64, 0.5, none, none},  {64, none, none, none},  {64, none, none, none},
            {8, none, none, none},  {32, none, none, none}, {64, -0.25, none, none}, {5, 0.1, none, none},
            {64, none, none, none}, {64, none, none, none}, {64, none, 0.75, none},  {64, none, none, none},
            {64, 0.75, none, none}, {1, none, none, none},  {64, none, none, none},  {64, none, none, 0.9},
            {64, none, none, none}, {64, none, none, none}, {64, none, none, none},  {64, none, none, -0.3},
            {64, none, none, none}, {64, 0.2, none, 0.6},   {64, none, none, none},  {64, none, none, none},
        };
        for (const Step& step : steps) {
            if (!std::isnan(step.sourceDestination)) {
                source.jumpNext = step.sourceDestination < 0;
                source.setDestWithMinPerc(std::fabs(step.sourceDestination), 0.25);
            }
            source.vRamp(step.frames);
            for (auto* e : {&plain, &kept}) {
                // The three fields change together: a destination left behind would no longer
                // match the value, and a different previousValue would look like a slope to the
                // next move.
                if (!std::isnan(step.setValue))
                    e->value = e->destination = e->previousValue = step.setValue;
                if (!std::isnan(step.destination))
                    e->setDestWithMinPerc(step.destination, 0.25);
                e->vRamp(step.frames);
            }
            const int variant = int(function);
            ASSERT_EQ(kept.value, plain.value) << variant;
            ASSERT_EQ(kept.previousValue, plain.previousValue) << variant;
            ASSERT_EQ(kept.ramping, plain.ramping) << variant;
            for (unsigned i = 0; i < step.frames; ++i)
                ASSERT_EQ(kept.ramp[i], plain.ramp[i]) << variant << " " << i;
        }
    }
}

TYPED_TEST(EasingFloat, DegenerateRatesTimesAndDestinationsStayFinite) {
    using T = TypeParam;
    const double zero = 0.0, nan = std::numeric_limits<double>::quiet_NaN(), negative = -48000.0;
    // A missing, zero, NaN or negative rate falls back to 44100 Hz, where 100 ms are 4410 samples.
    for (const double* rate : {static_cast<const double*>(nullptr), &zero, &nan, &negative}) {
        VLMEasingFloat<T> easing(8, rate);
        EXPECT_EQ(easing.sampleRate, 44100.0);
        EXPECT_EQ(easing.rampTime, 100.0);
        EXPECT_DOUBLE_EQ(easing.maxStep, 1.0 / 4410.0);
    }

    VLMEasingFloat<T> instant(8, &rate48k);
    instant.setRampTime(0.0);  // the shortest move is one sample
    instant.setDestWithMinPerc(1.0, 0.25);
    instant.vRamp(8);
    EXPECT_EQ(instant.ramp[0], T(1));
    EXPECT_EQ(instant.value, 1.0);

    VLMEasingFloat<T> frozen(8, &rate48k);
    frozen.maxStep = 0.0;  // cannot move: takes the destination at once
    frozen.setDestWithMinPerc(0.5, 0.25);
    frozen.vRamp(8);
    EXPECT_EQ(frozen.ramp[7], T(0.5));

    VLMEasingFloat<T> guarded(8, &rate48k);
    guarded.setDestWithMinPerc(1.0, 0.25);
    // Destinations that are not finite are ignored and the move to 1.0 goes on; a NaN taken over
    // would spread into the samples that follow.
    guarded.setDestWithMinPerc(std::numeric_limits<double>::quiet_NaN(), 0.25);
    guarded.setDestWithMinPerc(-std::numeric_limits<double>::infinity(), 0.25);
    EXPECT_EQ(guarded.destination, 1.0);
    guarded.vRamp(8);
    for (unsigned i = 0; i < 8; ++i)
        ASSERT_TRUE(std::isfinite(guarded.ramp[i]));
}

TEST(EasingFloatDeathTest, BlockLongerThanTheRampStopsTheProgram) {
    VLMEasingFloat<float> easing(16, &rate48k);
    // ramp has room for maxFrames samples, so 17 frames would run past its end. EXPECT_DEATH runs
    // the call in a child process, so the stop does not end the test program.
    EXPECT_DEATH(easing.vRamp(17), "vRamp: assertion failed: n <= maxFrames");
}

}  // namespace
