#include "framework/dsp/VLMBiquadS.h"

#include "framework/dsp/tests/TestSignals.h"
#include "framework/testing/VLMBlockRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using vlm::testing::whiteNoise;

constexpr double fs = 48000;
constexpr unsigned block = 480;  // 10 ms

// Mono run through a smoothed cascade in blocks.
std::vector<double> run(VLMBiquadS<double>& filter, const std::vector<double>& x) {
    const unsigned blocks[] = {block};
    return vlm::testing::runInBlocks<double>(
        {x}, 1, blocks, [&](const VLMAudioBuffer<double>& in, VLMAudioBuffer<double>& out, unsigned n) {
            out.fill(&in, n);
            filter.process(&out, n);
        })[0];
}

// The same signal through a plain Butterworth cascade of an integer order.
std::vector<double> reference(double f, int order, const std::vector<double>& x,
                              VLMBiquadType type = VLMBiquadType::lowPass, unsigned sections = 8) {
    VLMBiquad<double> b(sections, unsigned(x.size()), fs, false);
    b.setCoefFromSpecs(f, 0, 0, order, type);
    auto y = x;
    b.process(y.data(), unsigned(y.size()));
    return y;
}

double maxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

}  // namespace

// The first settings are reached at once; whole orders use one cascade,
// fractional orders mix the neighbouring ones by the fraction.
TEST(VLMBiquadS, FractionalOrdersMixTheNeighbouringCascades) {
    const auto x = whiteNoise<double>(4800, 1);
    struct Case {
        double order, weightOfLower;
        unsigned sections;
    };
    // The last: cascades longer than the eight sections one pass runs.
    for (const Case c : {Case{3.0, 1.0, 4}, Case{2.5, 0.5, 4}, Case{4.25, 0.75, 4}, Case{1.0, 1.0, 4},
                         Case{18.5, 0.5, 12}}) {
        VLMBiquadS<double> filter(c.sections, 1, block, fs);
        filter.setFromSpecs(1500, 0, 0, c.order, VLMBiquadSType::lowPass);
        const auto y = run(filter, x);
        const int lower = int(c.order);
        const auto a = reference(1500, lower, x, VLMBiquadType::lowPass, c.sections),
                   b = reference(1500, lower + 1, x, VLMBiquadType::lowPass, c.sections);
        std::vector<double> want(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            want[i] = c.weightOfLower * a[i] + (1 - c.weightOfLower) * b[i];
        EXPECT_LT(maxDifference(y, want), 1e-9) << "order " << c.order;
        EXPECT_FALSE(filter.isSmoothing());
    }
}

TEST(VLMBiquadS, OrderIsHeldAtTwiceTheSections) {
    const auto x = whiteNoise<double>(2000, 2);
    for (double order : {8.0, 9.5, 30.0}) {
        VLMBiquadS<double> filter(4, 1, block, fs);
        filter.setFromSpecs(3000, 0, 0, order, VLMBiquadSType::highPass);
        EXPECT_LT(maxDifference(run(filter, x), reference(3000, 8, x, VLMBiquadType::highPass)), 1e-9)
            << order;
    }
}

TEST(VLMBiquadS, SweepingTheOrderHasNoStepAtIntegerCrossings) {
    VLMBiquadS<double> filter(4, 1, block, fs);
    filter.setFromSpecs(1000, 0, 0, 1, VLMBiquadSType::lowPass);
    run(filter, std::vector<double>(block, 0.0));
    filter.setFromSpecs(1000, 0, 0, 8, VLMBiquadSType::lowPass);  // a one-second sweep
    std::vector<double> x(60000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2 * std::numbers::pi * 800 * i / fs);
    const auto y = run(filter, x);
    // A sine at 800 Hz changes by at most 2 pi 800 / fs (0.105) per sample; a
    // hard switch between neighbouring orders would jump by several times that.
    double largest = 0;
    for (size_t i = 1; i < y.size(); ++i)
        largest = std::max(largest, std::abs(y[i] - y[i - 1]));
    EXPECT_LT(largest, 0.11);
    EXPECT_FALSE(filter.isSmoothing());
    EXPECT_EQ(filter.currentWeight(), 1.0);  // order 8: cascade A at 8
}

TEST(VLMBiquadS, RampTimesFollowTheDistance) {
    // glide 0 keeps the default of 500 ms over two decades; a small move
    // lasts at least a quarter of the glide.
    struct Case {
        double from, to, glide;
        unsigned ms;
    };
    for (const Case c : {Case{100, 10000, 0, 500}, Case{1000, 2000, 0, 125}, Case{100, 10000, 250, 250},
                         Case{1000, 1100, 250, 63}, Case{1000, 2000, 2500, 625}}) {
        VLMBiquadS<double> filter(2, 1, block, fs);
        if (c.glide > 0)
            filter.setGlideTime(c.glide);
        filter.setFromSpecs(c.from, 0, 0, 2, VLMBiquadSType::lowPass);
        run(filter, std::vector<double>(block, 0.0));
        filter.setFromSpecs(c.to, 0, 0, 2, VLMBiquadSType::lowPass);
        unsigned blocks = 0;
        VLMAudioBuffer<double> buffer(1);
        buffer.alloc(block);
        while (filter.isSmoothing() && blocks < 1000) {
            filter.process(&buffer, block);
            ++blocks;
        }
        EXPECT_EQ(blocks, (c.ms + 9) / 10 + 1)
            << c.from << " -> " << c.to << " glide " << c.glide;  // the ramp plus one block at rest
        EXPECT_NEAR(filter.cascadeA().frequency, c.to, 1e-6 * c.to);
    }
}

TEST(VLMBiquadS, UnchangedSettingsDoNotRestartSmoothing) {
    VLMBiquadS<double> filter(2, 2, block, fs);
    filter.setFromSpecs(500, 3, 0.7, 0, VLMBiquadSType::peaking);
    VLMAudioBuffer<double> buffer(2);
    buffer.alloc(block);
    filter.process(&buffer, block);
    ASSERT_FALSE(filter.isSmoothing());
    filter.setFromSpecs(500, 3, 0.7, 0, VLMBiquadSType::peaking);
    EXPECT_FALSE(filter.isSmoothing());
    filter.setFromSpecs(500, 3, 0.7, 0, VLMBiquadSType::lowShelf);
    EXPECT_TRUE(filter.isSmoothing());
}

TEST(VLMBiquadS, ClearForgetsTheSignalButKeepsTheSettings) {
    // A resonant low-pass rings on after a burst; cleared, it starts from
    // silence exactly as a fresh filter with the same settings does.
    VLMBiquadS<double> used(8, 1, block, fs), fresh(8, 1, block, fs);
    for (VLMBiquadS<double>* f : {&used, &fresh})
        f->setFromSpecs(300, 0, 0, 5.5, VLMBiquadSType::lowPass);
    run(used, whiteNoise<double>(4 * block, 3));
    run(fresh, std::vector<double>(4 * block, 0.0));
    used.clear();
    const std::vector<double> x = whiteNoise<double>(2 * block, 9);
    const std::vector<double> a = run(used, x), b = run(fresh, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.01);
}

TEST(VLMBiquadS, CookbookKindsMatchTheSingleCascade) {
    const auto x = whiteNoise<double>(3000, 3);
    struct Case {
        VLMBiquadSType s;
        VLMBiquadType plain;
    };
    for (const Case c : {Case{VLMBiquadSType::peaking, VLMBiquadType::peaking},
                         Case{VLMBiquadSType::lowShelf, VLMBiquadType::lowShelf},
                         Case{VLMBiquadSType::highShelf, VLMBiquadType::highShelf}}) {
        VLMBiquadS<double> filter(2, 1, block, fs);
        filter.setFromSpecs(2000, -5, 0.8, 1, c.s);
        VLMBiquad<double> b(2, 3000, fs, false);
        b.setCoefFromSpecs(2000, -5, 0.8, 0, c.plain);
        auto want = x;
        b.process(want.data(), 3000);
        EXPECT_LT(maxDifference(run(filter, x), want), 1e-9) << int(c.s);
    }
}

TEST(VLMVSButterworth, WholeAndFractionalOrders) {
    const auto x = whiteNoise<double>(2400, 4);
    struct Case {
        double order;
        int lower;
        double weightOfLower;
    };
    for (const Case c : {Case{8.0, 7, 0.0}, Case{2.5, 2, 0.5}, Case{3.0, 3, 1.0}, Case{12.0, 7, 0.0}}) {
        VLMVSButterworth<float> filter(2, 8, block, fs, true, false);
        filter.setFromSpecs(2000, c.order);
        VLMAudioBuffer<float> buffer(2);
        buffer.alloc(block);
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += block) {
            for (unsigned i = 0; i < block; ++i)
                buffer.channels[0][i] = buffer.channels[1][i] = float(x[pos + i]);
            filter.process(&buffer, block);
            std::copy_n(buffer.channels[1], block, y.begin() + pos);
        }
        std::vector<double> xf(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            xf[i] = double(float(x[i]));
        const auto a = reference(2000, c.lower, xf), b = reference(2000, c.lower + 1, xf);
        double err = 0;
        for (size_t i = 0; i < x.size(); ++i)
            err = std::max(err, std::abs(y[i] - (c.weightOfLower * a[i] + (1 - c.weightOfLower) * b[i])));
        EXPECT_LT(err, 1e-6) << "order " << c.order;
    }
}

TEST(VLMVSButterworth, ClearLeavesSilenceAndKeepsTheDesign) {
    // After a loud block, a cleared filter answers silence with silence and an
    // impulse exactly as a fresh filter of the same design does.
    VLMVSButterworth<float> used(1, 8, block, fs, true, true), fresh(1, 8, block, fs, true, true);
    used.setFromSpecs(500, 2.5);
    fresh.setFromSpecs(500, 2.5);
    VLMAudioBuffer<float> a(1), b(1);
    a.alloc(block);
    b.alloc(block);
    for (unsigned i = 0; i < block; ++i)
        a.channels[0][i] = i % 2 ? 0.9f : -0.9f;
    used.process(&a, block);
    used.clear();
    a.clear();
    used.process(&a, block);
    for (unsigned i = 0; i < block; ++i)
        ASSERT_EQ(a.channels[0][i], 0.0f) << i;
    fresh.process(&b, block);  // the same weight ramp position as `used`
    a.clear();
    b.clear();
    a.channels[0][0] = b.channels[0][0] = 1.0f;
    used.process(&a, block);
    fresh.process(&b, block);
    for (unsigned i = 0; i < block; ++i)
        ASSERT_EQ(a.channels[0][i], b.channels[0][i]) << i;
}

// A new target during a fast glide starts from rest: the design never leaves
// the span of the settings it moves between (before, the speed of the short
// glide carried into a long one overshot to a fraction of a hertz and a
// negative order, and the cascade blew up).
TEST(VLMBiquadS, RetargetingAFastGlideDoesNotOvershoot) {
    VLMBiquadS<double> filter(8, 1, 32, fs);
    filter.setGlideTime(10);
    filter.setFromSpecs(20, 0, 0, 1, VLMBiquadSType::highPass);
    VLMAudioBuffer<double> buffer(1);
    buffer.alloc(32);
    filter.process(&buffer, 32);
    filter.setFromSpecs(20000, 0, 0, 16, VLMBiquadSType::highPass);
    for (int b = 0; b < 3; ++b)
        filter.process(&buffer, 32);
    filter.setGlideTime(2500);
    filter.setFromSpecs(1000, 0, 0, 2, VLMBiquadSType::highPass);
    double lowest = 1e9, highest = 0, lowestOrder = 1e9, highestOrder = 0;
    for (int b = 0; b < 4000 && filter.isSmoothing(); ++b) {
        filter.process(&buffer, 32);
        for (const auto* c : {&filter.cascadeA(), &filter.cascadeB()}) {
            lowest = std::min(lowest, c->frequency);
            highest = std::max(highest, c->frequency);
            lowestOrder = std::min(lowestOrder, c->order);
            highestOrder = std::max(highestOrder, c->order);
        }
    }
    EXPECT_GE(lowest, 20 * (1 - 1e-9));
    EXPECT_LE(highest, 20000 * (1 + 1e-9));
    EXPECT_GE(lowestOrder, 0.0);
    EXPECT_LE(highestOrder, 16.0);
}

// Runs of samples between recalculations, across blocks of any size, channel
// pairs and a lone channel, cascades of more sections than one pass runs: each
// channel comes out as it does through a filter of its own, to the bit, at
// rest and through glides of the frequency and the order.
TEST(VLMBiquadS, OutputDoesNotDependOnBlocksOrChannelCount) {
    constexpr unsigned kChannels = 3, kFrames = 9600;
    const auto x = whiteNoise<double>(kChannels, kFrames, 7);
    struct Case {
        unsigned interval;
        double order;
        unsigned sections;
    };
    for (const Case c : {Case{0, 3.0, 8}, Case{3, 4.6, 8}, Case{5, 0.5, 8}, Case{2, 15.0, 12}}) {
        auto filtered = [&](unsigned channels, const std::vector<std::vector<double>>& in) {
            VLMBiquadS<double> filter(c.sections, channels, 480, fs);
            filter.updateInterval = c.interval;
            filter.setGlideTime(50);
            filter.setFromSpecs(800, 0, 0, c.order, VLMBiquadSType::highPass);
            const unsigned blocks[] = {37, 480, 1, 2};
            bool moved = false;
            return vlm::testing::runInBlocks<double>(
                in, channels, blocks,
                [&](const VLMAudioBuffer<double>& input, VLMAudioBuffer<double>& out, unsigned n) {
                    out.fill(&input, n);
                    filter.process(&out, n);
                    if (!moved && !filter.isSmoothing()) {
                        // The second half glides: a new cutoff and order.
                        filter.setFromSpecs(3000, 0, 0, c.order + 2.3, VLMBiquadSType::highPass);
                        moved = true;
                    }
                });
        };
        const auto together = filtered(kChannels, x);
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            const auto alone = filtered(1, {x[ch]})[0];
            for (unsigned i = 0; i < kFrames; ++i)
                ASSERT_EQ(together[ch][i], alone[i])
                    << "interval " << c.interval << " channel " << ch << " " << i;
        }
    }
}

// A one-section filter taken into a cascade's sample loop gives what the two
// give one after the other, to the bit: channel pairs and a lone channel,
// whole and fractional orders, a cascade of more sections than one pass
// runs, through glides of either filter (run one after the other) and at
// rest after them (in one loop).
TEST(VLMBiquadS, ProcessAfterIsTheFrontThenTheCascade) {
    constexpr unsigned kFrames = 4800;
    struct Case {
        unsigned channels;
        double order;
        unsigned sections;
        bool frontGlides;  // the glide midway is the front's, else the cascade's
    };
    const Case cases[] = {
        {2, 3.0, 8, false}, {2, 4.6, 8, true}, {1, 0.5, 8, false}, {3, 7.2, 8, true}, {2, 15.0, 12, false}};
    for (const Case& c : cases) {
        const auto x = whiteNoise<double>(c.channels, kFrames, 11);
        auto filtered = [&](bool together) {
            VLMBiquadS<double> front(1, c.channels, 480, fs), cascade(c.sections, c.channels, 480, fs);
            for (VLMBiquadS<double>* f : {&front, &cascade}) {
                f->updateInterval = 3;
                f->setGlideTime(20);
            }
            front.setFromSpecs(1200, 6, 1.7, 2, VLMBiquadSType::peaking);
            cascade.setFromSpecs(900, 0, 0, c.order, VLMBiquadSType::lowPass);
            const unsigned blocks[] = {37, 480, 1, 2, 256};
            unsigned done = 0;
            return vlm::testing::runInBlocks<double>(
                x, c.channels, blocks,
                [&](const VLMAudioBuffer<double>& input, VLMAudioBuffer<double>& out, unsigned n) {
                    if (done <= kFrames / 3 && done + n > kFrames / 3) {
                        if (c.frontGlides)
                            front.setFromSpecs(300, -4, 0.9, 2, VLMBiquadSType::peaking);
                        else
                            cascade.setFromSpecs(2500, 0, 0, c.order + 1.3, VLMBiquadSType::lowPass);
                    }
                    done += n;
                    out.fill(&input, n);
                    if (together) {
                        cascade.processAfter(front, &out, n);
                    } else {
                        front.process(&out, n);
                        cascade.process(&out, n);
                    }
                });
        };
        const auto want = filtered(false), got = filtered(true);
        for (unsigned ch = 0; ch < c.channels; ++ch)
            for (unsigned i = 0; i < kFrames; ++i)
                ASSERT_EQ(got[ch][i], want[ch][i])
                    << "order " << c.order << " channels " << c.channels << " channel " << ch << " " << i;
    }
}

// Two one-channel filters side by side give what each gives alone, to the
// bit: a shelf beside a fractional-order high pass, cascades of different
// lengths, through a glide of either (run one after the other) and at rest
// after it (in one loop), in blocks of any size.
TEST(VLMBiquadS, ProcessTwoIsEachFilterAlone) {
    constexpr unsigned kFrames = 4800;
    struct Case {
        double order;  // of the high pass
        bool firstGlides;
    };
    const Case cases[] = {{1.0, false}, {2.5, true}, {7.0, false}};
    for (const Case& c : cases) {
        const auto x = whiteNoise<double>(2, kFrames, 13);
        auto filtered = [&](bool together) {
            VLMBiquadS<double> shelf(1, 1, 480, fs), highPass(4, 1, 480, fs);
            for (VLMBiquadS<double>* f : {&shelf, &highPass}) {
                f->updateInterval = 3;
                f->setGlideTime(20);
            }
            shelf.setFromSpecs(170, 4, 0.5, 0, VLMBiquadSType::lowShelf);
            highPass.setFromSpecs(120, 0, 0, c.order, VLMBiquadSType::highPass);
            VLMAudioBuffer<double> first(1), second(1);
            first.alloc(480);
            second.alloc(480);
            const unsigned blocks[] = {37, 480, 1, 2, 256};
            unsigned done = 0;
            return vlm::testing::runInBlocks<double>(
                x, 2, blocks,
                [&](const VLMAudioBuffer<double>& input, VLMAudioBuffer<double>& out, unsigned n) {
                    if (done <= kFrames / 3 && done + n > kFrames / 3) {
                        if (c.firstGlides)
                            shelf.setFromSpecs(400, -3, 0.7, 0, VLMBiquadSType::lowShelf);
                        else
                            highPass.setFromSpecs(300, 0, 0, c.order + 1.5, VLMBiquadSType::highPass);
                    }
                    done += n;
                    std::copy(input.channels[0], input.channels[0] + n, first.channels[0]);
                    std::copy(input.channels[1], input.channels[1] + n, second.channels[0]);
                    if (together) {
                        VLMBiquadS<double>::processTwo(shelf, &first, highPass, &second, n);
                    } else {
                        shelf.process(&first, n);
                        highPass.process(&second, n);
                    }
                    std::copy(first.channels[0], first.channels[0] + n, out.channels[0]);
                    std::copy(second.channels[0], second.channels[0] + n, out.channels[1]);
                });
        };
        const auto want = filtered(false), got = filtered(true);
        for (unsigned ch = 0; ch < 2; ++ch)
            for (unsigned i = 0; i < kFrames; ++i)
                ASSERT_EQ(got[ch][i], want[ch][i]) << "order " << c.order << " channel " << ch << " " << i;
    }
}
