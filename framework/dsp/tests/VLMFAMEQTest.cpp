#include "framework/dsp/VLMFAMEQ.h"

#include "framework/dsp/tests/TestSignals.h"
#include "framework/testing/VLMBlockRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using vlm::testing::whiteNoise;

constexpr double fs = 48000;
constexpr unsigned maxFrames = 512;
constexpr unsigned firLength = 1024;

// Runs a mono signal through the equaliser in the given (repeating) block sizes.
std::vector<float> run(VLMFAMEQ<float>& eq, const std::vector<float>& x,
                       const std::vector<unsigned>& blocks) {
    return vlm::testing::runInBlocks<float>(
        {x}, 1, blocks, [&](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
            out.fill(&in, n);
            eq.performFir(&out, n);
        })[0];
}

std::vector<double> flatCurve(const VLMFAMEQ<float>& eq, double db) {
    return std::vector<double>(eq.bins(), db);
}

}  // namespace

TEST(VLMFAMEQ, FirstBlockRunsTheFlatFirWithoutFade) {
    for (bool linear : {true, false}) {
        VLMFAMEQ<float> eq;
        eq.init(maxFrames, fs, 1, firLength, linear);
        const auto x = whiteNoise<float>(3000, 1);
        const auto y = run(eq, x, {256});
        EXPECT_FALSE(eq.isCrossfading());
        const size_t delay = linear ? firLength / 2 : 0;
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], i >= delay ? x[i - delay] : 0.0f, 1e-6) << "linear " << linear << " at " << i;
        // The flat minimum-phase FIR is not run at all: the input passes as it is.
        if (!linear) {
            EXPECT_EQ(y, x);
        }
    }
}

// A new curve fades in over 75 ms: every path is weighted by the square root of
// its weight before and after its convolver, so a constant input moves from
// the old gain to the new one along the fade; linear phase follows it N/2 late.
TEST(VLMFAMEQ, CrossfadesOver75Milliseconds) {
    const unsigned fadeSamples = 3600;  // 75 ms at 48 kHz
    for (bool linear : {false, true}) {
        VLMFAMEQ<float> eq;
        eq.init(maxFrames, fs, 1, firLength, linear);
        const std::vector<float> ones(2048, 1.0f);
        run(eq, ones, {512});  // settled on the flat FIR
        eq.calcCurveWithKnownFreqs(flatCurve(eq, 20 * std::log10(2.0)).data(), eq.bins());
        const auto y = run(eq, std::vector<float>(fadeSamples + 2048, 1.0f), {100});
        const size_t d = linear ? firLength / 2 : 0;
        EXPECT_NEAR(y[d], 1.0f, 1e-3);
        EXPECT_NEAR(y[d + fadeSamples / 2 - 1], 1.5f, 2e-3);  // half way through the cubic
        EXPECT_NEAR(y[d + fadeSamples - 1], 2.0f, 1e-5);
        EXPECT_LT(y[d + fadeSamples - 100], 2.0f - 1e-4);
        for (size_t i = d + 1; i < d + fadeSamples; ++i)
            ASSERT_GE(y[i], y[i - 1] - 1e-6) << i;
        EXPECT_NEAR(y.back(), 2.0f, 1e-5);
        EXPECT_FALSE(eq.isCrossfading());
    }
}

TEST(VLMFAMEQ, LinearPhaseSwapsRolesOnlyAfterTheDelayedFadeHasEnded) {
    VLMFAMEQ<float> eq;
    eq.init(maxFrames, fs, 1, firLength, true);
    VLMAudioBuffer<float> buffer(1);
    buffer.alloc(maxFrames);
    eq.performFir(&buffer, 100);
    eq.calcCurveWithKnownFreqs(flatCurve(eq, 6).data(), eq.bins());
    unsigned samples = 0;
    do {
        eq.performFir(&buffer, 100);
        samples += 100;
    } while (eq.isCrossfading() && samples < 20000);
    // 3600 for the ramp, one block at rest, then at least N/2 more.
    EXPECT_GE(samples, 3600u + 100u + firLength / 2);
    EXPECT_LT(samples, 3600u + 100u + firLength / 2 + 200u);
}

TEST(VLMFAMEQ, CurvesDuringACrossfadeWaitAndOnlyTheLastIsDesigned) {
    VLMFAMEQ<float> eq;
    eq.init(maxFrames, fs, 1, firLength, false);
    run(eq, std::vector<float>(512, 1.0f), {512});
    eq.calcCurveWithKnownFreqs(flatCurve(eq, 6).data(), eq.bins());
    run(eq, std::vector<float>(512, 1.0f), {512});
    ASSERT_TRUE(eq.isCrossfading());
    const auto stamp = eq.designStamp();
    eq.calcCurveWithKnownFreqs(flatCurve(eq, 3).data(), eq.bins());
    eq.calcCurveWithKnownFreqs(flatCurve(eq, -20 * std::log10(2.0)).data(), eq.bins());
    EXPECT_TRUE(eq.isRedesignPending());
    EXPECT_NEAR(eq.newFir().coefficients[0], 1.995f, 1e-3f);  // still the +6 dB design
    EXPECT_EQ(eq.designStamp(), stamp);                       // nothing designed while the fade runs
    const auto y = run(eq, std::vector<float>(20000, 1.0f), {512});
    EXPECT_FALSE(eq.isRedesignPending());
    EXPECT_GT(eq.designStamp(), stamp);
    EXPECT_NEAR(y[3000], 2.0f, 0.01f);   // the first fade reached +6 dB
    EXPECT_NEAR(y.back(), 0.5f, 1e-4f);  // the last curve won
}

TEST(VLMFAMEQ, TinyCurvesAreFlatButStillCrossfade) {
    VLMFAMEQ<float> eq;
    eq.init(maxFrames, fs, 1, firLength, true);
    run(eq, std::vector<float>(512, 1.0f), {512});
    std::vector<double> curve(eq.bins(), 0.0);
    curve[3] = 0.5;
    curve[100] = -0.4;  // |values| add up to 0.9 dB
    eq.calcCurveWithKnownFreqs(curve.data(), eq.bins());
    EXPECT_TRUE(eq.newFir().flat);
    EXPECT_EQ(eq.newFir().coefficients[firLength / 2], 1.0f);
    run(eq, std::vector<float>(64, 1.0f), {64});
    EXPECT_TRUE(eq.isCrossfading());
}

// At rest, neither the host's block sizes nor the convolvers' partition
// length change the filter (beyond float rounding).
TEST(VLMFAMEQ, AtRestAnyBlockSizeOrPartitionLengthGivesTheSameOutput) {
    for (bool linear : {true, false}) {
        VLMFAMEQ<float> a, b, c;
        a.init(maxFrames, fs, 1, firLength, linear);
        b.init(maxFrames, fs, 1, firLength, linear);
        c.init(maxFrames, fs, 1, firLength, linear, 200);  // four partitions of 256 taps
        ASSERT_EQ(c.length(), a.length());
        std::vector<double> curve(a.bins());
        for (unsigned k = 0; k < a.bins(); ++k)
            curve[k] = 6 * std::sin(k * 0.05);
        for (VLMFAMEQ<float>* eq : {&a, &b, &c})
            eq->calcCurveWithKnownFreqs(curve.data(), eq->bins());
        const auto x = whiteNoise<float>(10000, 2);
        const auto ya = run(a, x, {128});
        const auto yb = run(b, x, {1, 500, 37, 128, 512, 255});
        const auto yc = run(c, x, {512, 1, 500, 37, 128, 255});
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(ya[i], yb[i], 1e-5) << "linear " << linear << " at " << i;
            ASSERT_NEAR(ya[i], yc[i], 1e-5) << "partitions of 256, linear " << linear << " at " << i;
        }
    }
}

// A host reset must not replay earlier audio, and a fade cut short by it ends
// on the newest curve.
TEST(VLMFAMEQ, ResetSilencesTheFiltersAndEndsAFadeOnTheNewCurve) {
    for (bool linear : {true, false}) {
        VLMFAMEQ<float> eq;
        eq.init(maxFrames, fs, 1, firLength, linear);
        run(eq, whiteNoise<float>(2000, 3), {300});
        eq.calcCurveWithKnownFreqs(flatCurve(eq, 20 * std::log10(0.5)).data(), eq.bins());
        run(eq, whiteNoise<float>(700, 4), {300});
        ASSERT_TRUE(eq.isCrossfading());
        eq.reset();
        EXPECT_FALSE(eq.isCrossfading());
        const auto silence = run(eq, std::vector<float>(3000, 0.0f), {300});
        for (float s : silence)
            ASSERT_EQ(s, 0.0f) << "linear " << linear;
        const auto y = run(eq, std::vector<float>(3000, 1.0f), {300});
        EXPECT_NEAR(y.back(), 0.5f, 1e-5);
    }
}

// Designs made ready elsewhere (taps and partitions) and handed over by
// pointer to an equaliser that keeps no designer of its own filter exactly as
// the same curves designed by the equaliser, through the first block, a
// crossfade and a flat curve, for either phase.
TEST(VLMFAMEQ, ReadyDesignsFilterExactlyAsOwnDesigns) {
    for (bool linear : {false, true}) {
        VLMFAMEQ<float> own, ready;
        own.init(maxFrames, fs, 1, firLength, linear);
        ready.init(maxFrames, fs, 1, firLength, linear, 128, VLMFAMEQDesigns::kByOwner);
        VLMFR2FIR<double> designer(&fs, firLength, linear);
        std::vector<double> scratch(firLength);
        VLMFAMEQDesign<float> designs[3];
        for (auto& d : designs)
            ready.prepareDesign(d);
        std::vector<double> tilt(own.bins()), flat(own.bins(), 0.0);
        for (unsigned k = 0; k < own.bins(); ++k)
            tilt[k] = 6 * std::sin(k * 0.05);
        const std::vector<double>* curves[] = {&tilt, &flat, &tilt};
        const auto x = whiteNoise<float>(4096, 12);
        for (int step = 0; step < 3; ++step) {
            own.calcCurveWithKnownFreqs(curves[step]->data(), own.bins());
            ASSERT_TRUE(ready.acceptsDesign()) << step;
            EXPECT_EQ(ready.design(designer, curves[step]->data(), scratch.data(), designs[step]), step == 1);
            ready.loadDesign(designs[step]);
            // Until the FIR is in place (and then while it fades in) another
            // design would cut in.
            EXPECT_EQ(ready.acceptsDesign(), step == 0) << step;
            // Long enough for the fade (and the linear-phase settling).
            for (int block = 0; block < 12; ++block) {
                const std::vector<float> piece(x.begin() + block * 341 % 3000,
                                               x.begin() + block * 341 % 3000 + 512);
                ASSERT_EQ(run(own, piece, {100, 37, 375}), run(ready, piece, {100, 37, 375}))
                    << "linear " << linear << " step " << step << " block " << block;
            }
            EXPECT_TRUE(ready.acceptsDesign()) << step;
        }
        // A design sized for another equaliser is ignored.
        VLMFAMEQ<float> longer;
        longer.init(maxFrames, fs, 1, 2 * firLength, linear);
        VLMFAMEQDesign<float> other;
        longer.prepareDesign(other);
        ready.loadDesign(other);
        EXPECT_FALSE(ready.isNewFirReady());
    }
}
