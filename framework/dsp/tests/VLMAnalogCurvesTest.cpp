/*
 * Checks two transfer curves read from tables, clip and saturation, and the saturation stage that
 * processes whole channels in place. The curves are first held against fixed points and their
 * table ends; the forms that do several steps in one pass, or several channels at once, are then
 * compared with the same steps taken singly, and there the results must be equal, not just close.
 * Amounts come from a smoother whose ramp has to be written by vRamp before the call that reads
 * it. The noise is seeded, so every run sees the same input.
 */
#include "framework/dsp/VLMAnalogCurves.h"

#include "framework/dsp/tests/TestSignals.h"
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "platform/vdsp/vdsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double fs = 48000;

// Reads the curve as a run of one value, which the test of long runs takes as its reference.
double clipAt(double x) {
    double y;
    VLMAnalogCurves::clip(&x, &y, 1);
    return y;
}

double saturationAt(double x) {
    double y;
    VLMAnalogCurves::saturation(&x, &y, 1);
    return y;
}

struct Row {
    double x, y;
};

// Amount smoother at rest at `value`.
struct Amount {
    // Declared before `easing`, whose initialiser takes its address and may read it: members are
    // initialised in the order they are declared.
    double rate = fs;
    VLMEasingFloat<double> easing{4096, &rate};
    explicit Amount(double value) {
        // The flag comes first so that the ramp holds `value` from its first frame. The ramp is
        // written for 4096 frames, the longest block in these tests, so a test with a fixed amount
        // needs no vRamp of its own.
        easing.jumpNext = true;
        easing.setDestWithMinPerc(value, 0.25);
        easing.vRamp(4096);
    }
};

// `from` leaves out the start, where a filter is still settling. The result is 0 when `from` is at
// or past the end.
double peakOfSine(const std::vector<double>& x, std::size_t from) {
    double p = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

}  // namespace

TEST(AnalogCurves, ClipCurvePassesThroughItsMeasuredRowsAndHoldsItsEnds) {
    // The curve is not odd, so both signs need rows of their own: 1 gives 0.941394 but -1 gives
    // -0.886226.
    const Row rows[] = {{-4, -1.228160},
                        {-3, -1.208362},
                        {-2, -1.151441},
                        {-1.25, -1.000740},
                        {-1, -0.886226},
                        {-0.5, -0.494953},
                        {-0.25, -0.249838},
                        {0, 0},
                        {0.25, 0.25},
                        {0.5, 0.499838},
                        {0.75, 0.744022},
                        {1, 0.941394},
                        {1.5, 1.083021},
                        {2.5, 1.114927},
                        {4, 1.118818},
                        // beyond the table: its end values
                        {7, 1.118818},
                        {-100, -1.228160}};
    for (const Row& r : rows)
        EXPECT_NEAR(clipAt(r.x), r.y, 2e-4) << "x = " << r.x;
    EXPECT_EQ(clipAt(0), 0.0);
    // Entry 1023 is the middle of entries 0 to 2046. It has to be zero exactly, as even a small
    // value there would turn silence into DC.
    EXPECT_EQ(VLMAnalogCurves::analogK2K4Table[1023], 0.0);
    EXPECT_EQ(VLMAnalogCurves::analogK2K4Table[2047], 0.0);  // padding, never read
    // Small signals pass unchanged; the curve never turns back.
    EXPECT_NEAR(clipAt(0.01), 0.01, 1e-6);
    EXPECT_NEAR(clipAt(-0.01), -0.01, 1e-6);
    // The bound keeps the padding out of the comparison: the last entry read is about 1.1188, and
    // the zero after it would look like the curve turning back. Equal neighbours are allowed.
    for (unsigned i = 0; i + 1 < VLMAnalogCurves::kClipEntriesRead; ++i)
        ASSERT_LE(VLMAnalogCurves::analogK2K4Table[i], VLMAnalogCurves::analogK2K4Table[i + 1]) << i;
}

TEST(AnalogCurves, SaturationCurvePassesThroughItsMeasuredRowsAndHoldsItsEnds) {
    // Unlike the clip, this curve does turn back: it rises to 0.020974 at 1, falls to 0.011872 at
    // 2 and is negative by 4. That is why there is no check here that it keeps rising.
    const Row rows[] = {{-16, -2.180922}, {-12, -1.382186},  {-8, -0.725167}, {-4, -0.253146},
                        {-1, -0.043278},  {-0.5, -0.020471}, {0, 0},          {0.5, 0.014798},
                        {1, 0.020974},    {2, 0.011872},     {4, -0.082856},  {8, -0.548265},
                        {12, -1.352554},  {16, -2.469731},   {40, -2.469731}, {-40, -2.180922}};
    for (const Row& r : rows)
        EXPECT_NEAR(saturationAt(r.x), r.y, 2e-4) << "x = " << r.x;
    EXPECT_EQ(VLMAnalogCurves::analogSat24Table[2047], 0.0);
    EXPECT_EQ(VLMAnalogCurves::analogSat24Table[4095], 0.0);
    // Small-signal slope about 0.042 and mostly even: Sat24(x) + Sat24(-x) < 0.
    EXPECT_NEAR(saturationAt(0.05) / 0.05, 0.042, 0.002);
    // An odd curve would give 0. The rows give -0.336 for the pair at 4 and -1.273 for the pair at
    // 8, so the sum at 6 lies well below -0.5.
    EXPECT_LT(saturationAt(6) + saturationAt(-6), -0.5);
}

TEST(AnalogCurves, NaNReadsTheFirstEntryInsteadOfLeavingTheTable) {
    // Comparisons with NaN are false, so a limit on the table position can let it through, and
    // turning it into an index is undefined. Reading entry 0 gives a finite value instead, for the
    // clip its lowest, about -1.22816.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clipAt(nan), VLMAnalogCurves::analogK2K4Table[0]);
    EXPECT_EQ(saturationAt(nan), VLMAnalogCurves::analogSat24Table[0]);
}

// A long run is read several values at a time where the processor allows:
// every value, the ends of both tables, NaN and infinities among them, comes
// out as it does alone and as the plain table read at scale x + offset gives
// it.
TEST(AnalogCurves, ARunReadsEveryValueAsItIsReadAlone) {
    const double inf = std::numeric_limits<double>::infinity();
    // With the NaN and the noise this makes 17 + 1 + 61 = 79 values, an odd number, so reading 2,
    // 4 or 8 at a time leaves a remainder. The noise spans -20 to 20 and so passes the ends of
    // both tables, at 4 and 16.
    std::vector<double> x = {0.0,  -0.0, 1e-300, -1e-300, 3.99, 4.0,  4.01,  -4.0,  -4.01,
                             16.0, 16.5, -16,    -17,     inf,  -inf, 1e300, -1e300};
    x.push_back(std::numeric_limits<double>::quiet_NaN());
    for (const double v : vlm::testing::whiteNoise<double>(61, 3))
        x.push_back(20 * v);
    std::vector<double> clipped(x.size()), saturated(x.size());
    VLMAnalogCurves::clip(x.data(), clipped.data(), unsigned(x.size()));
    VLMAnalogCurves::saturation(x.data(), saturated.data(), unsigned(x.size()));
    // The position is rounded after the multiplication and again after the addition. Curves that
    // joined the two into one rounding could differ in the last bit and fail the exact comparison
    // below.
    auto read = [&](const double* table, unsigned entries, double scale, double offset) {
        std::vector<double> p(x.size());
        vlm::vdsp::scale(x.data(), scale, p.data(), p.size());
        vlm::vdsp::scalarAdd(p.data(), offset, p.data(), p.size());
        vlm::vdsp::lookupLinear(table, entries, p.data(), p.data(), p.size());
        return p;
    };
    using C = VLMAnalogCurves;
    const auto clipRead = read(C::analogK2K4Table, C::kClipEntriesRead, C::kClipScale, C::kClipOffset);
    const auto saturationRead =
        read(C::analogSat24Table, C::kSaturationEntriesRead, C::kSaturationScale, C::kSaturationOffset);
    // NaN equals nothing, itself included, so these comparisons also fail if any input, such as an
    // infinity, comes out as NaN.
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(clipped[i], clipAt(x[i])) << "x = " << x[i];
        EXPECT_EQ(clipped[i], clipRead[i]) << "x = " << x[i];
        EXPECT_EQ(saturated[i], saturationAt(x[i])) << "x = " << x[i];
        EXPECT_EQ(saturated[i], saturationRead[i]) << "x = " << x[i];
    }
}

// The clip of a split in one pass gives what its steps give one after the
// other (highs = x - lows, clipped, added to the lows, crossfaded with the
// program by the amount) for an amount at rest, at 0, at 1 and moving, over
// a length that leaves a tail, written over the program or over the lows.
// The clip of the whole signal in one pass (clipMixed) gives the clip
// crossfaded with the program, in place or into another array.
TEST(AnalogCurves, TheClipOfASplitMatchesItsStepsForEveryAmount) {
    // 515 = 8 x 64 + 3, so three frames are left over for any piece length that is a power of two
    // from 4 to 512.
    constexpr unsigned kFrames = 515;
    const auto noise = vlm::testing::whiteNoise<double>(2, kFrames, 7);
    std::vector<double> x(kFrames), lows(kFrames);
    for (unsigned i = 0; i < kFrames; ++i) {
        x[i] = 3 * noise[0][i];
        // Built backwards from the highs: x - lows is 2 x noise, within -2 to 2, which takes the
        // clip well into its bend.
        lows[i] = x[i] - 2 * noise[1][i];
    }
    Amount rest(0.125), zero(0), one(1), moving(0.125);
    moving.easing.setDestWithMinPerc(0.9, 0.25);
    moving.easing.vRamp(kFrames);
    // Had the ramp reached its target already, the fourth amount would be one more at rest and a
    // moving one would go untested.
    ASSERT_TRUE(moving.easing.isMoving());
    for (Amount* amount : {&rest, &zero, &one, &moving}) {
        // `want` starts as the program, goes into the crossfade as its dry side and is overwritten
        // with the result.
        std::vector<double> highs(kFrames), want = x;
        vlm::vdsp::subtract(x.data(), lows.data(), highs.data(), kFrames);
        VLMAnalogCurves::clip(highs.data(), highs.data(), kFrames);
        std::vector<double> shaped(kFrames);
        vlm::vdsp::add(lows.data(), highs.data(), shaped.data(), kFrames);
        amount->easing.vCrossfade(shaped.data(), want.data(), want.data(), kFrames);
        // Each call writes over one of its inputs, so it gets a copy of that one. x and lows
        // themselves have to stay as they are for the next amount.
        std::vector<double> overX = x, overLows = lows;
        VLMAnalogCurves::clipSplit(overX.data(), lows.data(), amount->easing, overX.data(), kFrames);
        VLMAnalogCurves::clipSplit(x.data(), overLows.data(), amount->easing, overLows.data(), kFrames);
        for (unsigned i = 0; i < kFrames; ++i) {
            ASSERT_EQ(overX[i], want[i]) << "amount " << amount->easing.ramp[0] << " at " << i;
            ASSERT_EQ(overLows[i], want[i]) << "amount " << amount->easing.ramp[0] << " at " << i;
        }

        std::vector<double> clipped(kFrames), wantWhole = x;
        VLMAnalogCurves::clip(x.data(), clipped.data(), kFrames);
        amount->easing.vCrossfade(clipped.data(), wantWhole.data(), wantWhole.data(), kFrames);
        std::vector<double> inPlace = x, apart(kFrames);
        VLMAnalogCurves::clipMixed(inPlace.data(), amount->easing, inPlace.data(), kFrames);
        VLMAnalogCurves::clipMixed(x.data(), amount->easing, apart.data(), kFrames);
        for (unsigned i = 0; i < kFrames; ++i) {
            ASSERT_EQ(inPlace[i], wantWhole[i]) << "amount " << amount->easing.ramp[0] << " at " << i;
            ASSERT_EQ(apart[i], wantWhole[i]) << "amount " << amount->easing.ramp[0] << " at " << i;
        }
    }
}

TEST(AnalogSaturation, AtAmountZeroOnlyTheDCBlockerActs) {
    VLMAnalogSaturation saturation(1, 4096, fs);
    Amount zero(0);
    std::vector<double> x(4096), dc(4096, 0.5);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000 * double(i) / fs);
    double* channel[] = {x.data()};
    saturation.process(channel, 1, zero.easing, 4096);
    // A period of 1 kHz is 48 samples, so sample 12 of each period falls on the crest and the
    // largest sample is the amplitude. The first 2048 samples are left for the high pass to
    // settle.
    EXPECT_NEAR(peakOfSine(x, 2048), 0.5, 1e-3);  // the 6 Hz high pass leaves 1 kHz alone
    saturation.clear();
    channel[0] = dc.data();
    // The stage works in place, so the constant is written again after each block; assigning the
    // same size keeps the array where channel[0] points. The 25th block runs outside the loop so
    // that its output is still there to read. Together they last 102400 samples, over two seconds.
    for (int b = 0; b < 24; ++b)
        saturation.process(channel, 1, zero.easing, 4096), dc.assign(4096, 0.5);
    saturation.process(channel, 1, zero.easing, 4096);
    EXPECT_LT(std::abs(dc.back()), 1e-3);  // DC is blocked
}

TEST(AnalogSaturation, AddsAnEvenResidualThatGrowsWithTheAmountAndKeepsChannelsApart) {
    VLMAnalogSaturation saturation(2, 4096, fs);
    Amount half(0.5), two(2);
    auto sine = [](double a) {
        std::vector<double> x(4096);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = a * std::sin(2 * std::numbers::pi * 100 * double(i) / fs);
        return x;
    };
    Amount zero(0);
    // `dry` goes through a stage as well, at amount 0, so the high pass acts alike on all three
    // sines and drops out of the differences, which leaves the residual. Each sine has a stage of
    // its own, so no filter state passes from one to the next.
    std::vector<double> quiet = sine(0.25), loud = sine(0.25), dry = sine(0.25), silent(4096, 0.0);
    double* both[] = {quiet.data(), silent.data()};
    saturation.process(both, 2, half.easing, 4096);
    VLMAnalogSaturation other(1, 4096, fs), plain(1, 4096, fs);
    double* loudChannel[] = {loud.data()};
    double* dryChannel[] = {dry.data()};
    other.process(loudChannel, 1, two.easing, 4096);
    plain.process(dryChannel, 1, zero.easing, 4096);
    double dQuiet = 0, dLoud = 0;
    for (std::size_t i = 2048; i < dry.size(); ++i) {
        dQuiet = std::max(dQuiet, std::abs(quiet[i] - dry[i]));
        dLoud = std::max(dLoud, std::abs(loud[i] - dry[i]));
    }
    // Makes sure there is a residual at all before the ratio is taken. The amounts are 2 and 0.5,
    // so the ratio has to be 2 / 0.5 = 4.
    EXPECT_GT(dQuiet, 1e-3);
    EXPECT_NEAR(dLoud / dQuiet, 4.0, 0.01);  // the residual scales with the amount
    for (double v : silent)
        ASSERT_EQ(v, 0.0);  // silence stays silent, whatever the other channel does
}

TEST(AnalogSaturation, ProcessesWithoutAllocatingOrLocking) {
    VLMAnalogSaturation saturation(2, 512, fs);
    Amount amount(0.5);
    // Only the target is set here. The ramps are written inside the run, so the smoother is
    // monitored along with the stage.
    amount.easing.setDestWithMinPerc(2, 0.25);
    const auto noise = vlm::testing::whiteNoise<double>(512, 3);
    std::vector<double> x = noise, y(512), second = noise;
    double* channels[] = {x.data(), second.data()};
    vlm::testing::AudioThreadMonitor monitor;
    monitor.run([&] {
        for (int round = 0; round < 20; ++round) {
            amount.easing.vRamp(512);
            // Rounds alternate between one and two channels. x is not refilled, so it passes
            // through the stage 20 times, and the check for finite values at the end would show it
            // running away.
            saturation.process(channels, 1 + round % 2, amount.easing, 512);
            VLMAnalogCurves::clip(x.data(), y.data(), 512);
        }
    });
    EXPECT_TRUE(monitor.clean());
    for (double v : x)
        ASSERT_TRUE(std::isfinite(v));
}

// Channels run two at a time, and a lone channel after the pairs, exactly as
// each would through a stage of its own, while the amount moves.
TEST(AnalogSaturation, PairedChannelsMatchChannelsOfTheirOwn) {
    constexpr unsigned kFrames = 512;
    const auto noise = vlm::testing::whiteNoise<double>(3, kFrames, 11);
    VLMAnalogSaturation together(3, kFrames, fs);
    std::vector<std::vector<double>> x = noise;
    std::vector<std::vector<double>> alone = noise;
    std::vector<std::unique_ptr<VLMAnalogSaturation>> single;
    for (unsigned c = 0; c < 3; ++c)
        single.push_back(std::make_unique<VLMAnalogSaturation>(1, kFrames, fs));
    // Two smoothers with the same settings give the same ramps, one for the joint stage and one
    // for the three single stages. Each moves on once per block, however many channels read it.
    Amount a(0.5), b(0.5);
    a.easing.setDestWithMinPerc(2, 0.25);
    b.easing.setDestWithMinPerc(2, 0.25);
    for (int block = 0; block < 8; ++block) {
        // Both sides start each block from the same samples, since both work in place. The shift
        // of 37 per block brings a different stretch, while the stages keep their state over all
        // eight blocks, so state landing in the wrong channel would show.
        for (unsigned c = 0; c < 3; ++c)
            for (unsigned i = 0; i < kFrames; ++i)
                x[c][i] = alone[c][i] = 4 * noise[c][(i + 37 * block) % kFrames];
        a.easing.vRamp(kFrames);
        b.easing.vRamp(kFrames);
        double* channels[] = {x[0].data(), x[1].data(), x[2].data()};
        together.process(channels, 3, a.easing, kFrames);
        for (unsigned c = 0; c < 3; ++c) {
            double* one[] = {alone[c].data()};
            single[c]->process(one, 1, b.easing, kFrames);
            for (unsigned i = 0; i < kFrames; ++i)
                ASSERT_EQ(x[c][i], alone[c][i]) << "block " << block << " channel " << c << " " << i;
        }
    }
}

// The clip of a split in front of the stage gives, to the bit, the split, the
// clip of every channel and the stage one after the other: for one, two and
// three channels, blocks that leave a short last piece, of one frame, or
// longer than a piece by one, both amounts moving, and a new design of the
// split crossfading in.
TEST(AnalogSaturation, TheClipOfASplitInFrontMatchesTheStagesOneAfterTheOther) {
    constexpr unsigned kMaxFrames = 512;
    struct Case {
        unsigned channels, frames;
    };
    // With pieces of 64 frames, 100 leaves 36, 65 leaves 1 and 130 = 2 x 64 + 2 leaves 2, while
    // 512 divides evenly. Three channels add a lone one after a pair.
    const Case cases[] = {{2, 512}, {2, 100}, {2, 65}, {2, 1}, {1, 512}, {3, 130}};
    for (const Case& c : cases) {
        const auto noise = vlm::testing::whiteNoise<double>(c.channels, kMaxFrames, 17);
        VLMAnalogSaturation together(c.channels, kMaxFrames, fs), apart(c.channels, kMaxFrames, fs);
        std::vector<std::unique_ptr<VLMBiquad<double>>> splitsTogether, splitsApart;
        // The two paths need filters of their own, since a filter carries state from block to
        // block. Both sets get the same calls in the same order, here and at block 20, so that
        // their crossfades cover the same frames.
        for (unsigned k = 0; k < c.channels; ++k)
            for (auto* v : {&splitsTogether, &splitsApart}) {
                v->push_back(std::make_unique<VLMBiquad<double>>(1, kMaxFrames, fs, true));
                v->back()->setCrossfadeTime(2);
                v->back()->setCoefFromSpecs(125, 0, 0, 1, VLMBiquadType::lowPass);
            }
        Amount clipAmount(0.125), amount(0.5);
        std::vector<std::vector<double>> x(c.channels, std::vector<double>(c.frames)), want = x, lows = x;
        for (int block = 0; block < 40; ++block) {
            // Blocks 0 to 2 run with both amounts at rest. From block 3 on they move, and from
            // block 20 on the split changes from 125 to 300 Hz as well.
            if (block == 3) {
                clipAmount.easing.setDestWithMinPerc(0.5, 0.25);
                amount.easing.setDestWithMinPerc(2, 0.25);
            }
            if (block == 20)
                for (auto* v : {&splitsTogether, &splitsApart})
                    for (auto& f : *v)
                        f->setCoefFromSpecs(300, 0, 0, 1, VLMBiquadType::lowPass);
            // Both paths read these two ramps, so the smoothers move on once per block, before
            // either path runs.
            clipAmount.easing.vRamp(c.frames);
            amount.easing.vRamp(c.frames);
            std::vector<double*> xs, wants, lowsOf;
            for (unsigned k = 0; k < c.channels; ++k) {
                for (unsigned i = 0; i < c.frames; ++i)
                    x[k][i] = want[k][i] = lows[k][i] = 4 * noise[k][(i + 37 * block) % kMaxFrames];
                xs.push_back(x[k].data());
                wants.push_back(want[k].data());
                lowsOf.push_back(lows[k].data());
            }
            together.processAfterClipSplit(xs.data(), c.channels, splitsTogether, clipAmount.easing,
                                           amount.easing, c.frames);
            // The split turns its copy of the program into the lows in place. clipSplit then needs
            // the untouched program in `want` beside them, and writes its result over it for the
            // stage to take up.
            VLMBiquad<double>::processChannels(splitsApart, lowsOf.data(), c.channels, c.frames);
            for (unsigned k = 0; k < c.channels; ++k)
                VLMAnalogCurves::clipSplit(wants[k], lowsOf[k], clipAmount.easing, wants[k], c.frames);
            apart.process(wants.data(), c.channels, amount.easing, c.frames);
            for (unsigned k = 0; k < c.channels; ++k)
                for (unsigned i = 0; i < c.frames; ++i)
                    ASSERT_EQ(x[k][i], want[k][i])
                        << c.channels << " channels, " << c.frames << " frames, block " << block
                        << " channel " << k << " " << i;
        }
    }
}
