#include "framework/dsp/VLMBiquad.h"

#include "framework/dsp/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using vlm::testing::whiteNoise;

constexpr double fs = 48000;

template <typename T>
std::complex<double> response(const VLMBiquad<T>& b, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1;
    const double* c = b.currentCoefficients();
    for (unsigned s = 0; s < b.currentSectionCount(); ++s, c += 5)
        h *= (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
    return h;
}

double responseDb(const VLMBiquad<double>& b, double f) { return 20 * std::log10(std::abs(response(b, f))); }

// Designs and applies the set (one block of silence) so its coefficients are current.
void design(VLMBiquad<double>& b, double f, double g, double third, double order, VLMBiquadType type) {
    b.setCoefFromSpecs(f, g, third, order, type);
    double silence[4] = {};
    b.process(silence, 4);
}

}  // namespace

TEST(VLMBiquad, FirstOrderAndOddOrderButterworthSections) {
    VLMBiquad<double> b(4, 64, fs, false);
    design(b, 1000, 0, 0, 1, VLMBiquadType::lowPass);
    const double K = std::tan(std::numbers::pi * 1000 / fs);
    ASSERT_EQ(b.currentSectionCount(), 1u);
    const double* c = b.currentCoefficients();
    EXPECT_NEAR(c[0], K / (1 + K), 1e-15);
    EXPECT_NEAR(c[1], K / (1 + K), 1e-15);
    EXPECT_NEAR(c[3], (K - 1) / (K + 1), 1e-15);

    // Order 3: the pair with damping 1 first, the first-order section second.
    design(b, 1000, 0, 0, 3, VLMBiquadType::lowPass);
    ASSERT_EQ(b.currentSectionCount(), 2u);
    c = b.currentCoefficients();
    const double a0 = 1 + K + K * K;
    EXPECT_NEAR(c[4], (1 - K + K * K) / a0, 1e-15);
    EXPECT_EQ(c[7], 0.0);  // b2 of the first-order section
    EXPECT_EQ(c[9], 0.0);  // a2 of the first-order section
}

TEST(VLMBiquad, ButterworthIsThreeDecibelsDownAtTheCutoffForEveryOrder) {
    for (auto type : {VLMBiquadType::lowPass, VLMBiquadType::highPass}) {
        for (int order = 1; order <= 8; ++order) {
            VLMBiquad<double> b(4, 64, fs, false);
            design(b, 2500, 0, 0, order, type);
            EXPECT_NEAR(responseDb(b, 2500), -3.0103, 1e-3) << "order " << order;
            const bool low = type == VLMBiquadType::lowPass;
            EXPECT_NEAR(responseDb(b, low ? 20 : 23000), 0.0, 0.01) << "order " << order;
            // Two octaves into the stop band: about 12 dB per order.
            const double stop = low ? 10000 : 625;
            EXPECT_LT(responseDb(b, stop), -11.0 * order) << "order " << order;
        }
    }
    // A resonance gain raises the response at the cutoff.
    VLMBiquad<double> resonant(4, 64, fs, false);
    design(resonant, 2500, 6, 0, 4, VLMBiquadType::lowPass);
    EXPECT_GT(responseDb(resonant, 2500), 0.0);
}

// A Butterworth high pass's zeros sit exactly at DC, b = b0 (1, -2, 1) to
// the bit, in every second-order section: a caller may take b0 alone and
// run the zeros as w - 2 w1 + w2.
TEST(VLMBiquad, ButterworthHighPassSectionsHaveTheirZerosExactlyAtDC) {
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (double f : {16.0, 1000.0}) {
            for (double order : {2.0, 4.0}) {
                double coef[2 * 5] = {};
                const unsigned sections = VLMDesignBiquadSections(VLMBiquadDesignKind::butterworthHighPass,
                                                                  rate, f, 0, 0, order, 2, coef);
                ASSERT_EQ(sections, unsigned(order / 2));
                for (unsigned s = 0; s < sections; ++s) {
                    const double* c = coef + 5 * s;
                    EXPECT_EQ(c[1], -2 * c[0]) << rate << " Hz, " << f << " Hz, order " << order;
                    EXPECT_EQ(c[2], c[0]) << rate << " Hz, " << f << " Hz, order " << order;
                }
            }
        }
    }
}

TEST(VLMBiquad, CookbookKindsHaveTheirGains) {
    struct Case {
        VLMBiquadType type;
        double f, gain, third, probeF, wantDb;
    };
    const Case cases[] = {
        {VLMBiquadType::peaking, 1000, 6, 1, 1000, 6},      {VLMBiquadType::peaking, 1000, -9, 4, 1000, -9},
        {VLMBiquadType::lowShelf, 200, 6, 1, 10, 6},        {VLMBiquadType::lowShelf, 200, 6, 1, 20000, 0},
        {VLMBiquadType::highShelf, 5000, -6, 1, 23000, -6}, {VLMBiquadType::highShelf, 5000, -6, 1, 20, 0},
        {VLMBiquadType::bandPass, 1000, 6, 2, 1000, 6},     {VLMBiquadType::gain, 0, -6, 0, 5000, -6},
    };
    for (const auto& c : cases) {
        VLMBiquad<double> b(2, 64, fs, false);
        design(b, c.f, c.gain, c.third, 0, c.type);
        EXPECT_NEAR(responseDb(b, c.probeF), c.wantDb, 0.05) << "type " << int(c.type) << " at " << c.probeF;
    }
}

TEST(VLMBiquad, ShelfFrequencyIsLimitedBelowNyquist) {
    VLMBiquad<double> high(1, 64, fs, false), limited(1, 64, fs, false);
    high.setCoefFromSpecs(30000, 6, 1, 0, VLMBiquadType::lowShelf);
    limited.setCoefFromSpecs(23760, 6, 1, 0, VLMBiquadType::lowShelf);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(high.pendingCoefficients()[i], limited.pendingCoefficients()[i]);
}

TEST(VLMBiquad, AllpassKeepsMagnitudeAndTurnsPhase) {
    VLMBiquad<double> b(1, 64, fs, false);
    design(b, 1000, 0, 0, 0, VLMBiquadType::allpass);
    for (double f : {10.0, 1000.0, 20000.0})
        EXPECT_NEAR(std::abs(response(b, f)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(std::arg(response(b, 0.01))), std::numbers::pi, 1e-3);
    EXPECT_NEAR(std::arg(response(b, 1000)), std::numbers::pi / 2, 1e-2);  // 90 degrees at f
}

// Kinds and orders that design nothing leave a pass-through; a first-order
// allpass at 0 Hz would divide by zero and is a pass-through as well.
TEST(VLMBiquad, DegenerateSettingsPassTheSignal) {
    struct Case {
        double f, order;
        unsigned type;
    };
    const Case cases[] = {{1000, 2, 9}, {1000, 0, 1}, {1000, 0, 2}, {0, 0, 7}, {-5, 0, 7}};
    for (const auto& c : cases) {
        VLMBiquad<double> b(2, 64, fs, false);
        b.setCoefFromSpecs(1000, 0, 0, 4, VLMBiquadType::lowPass);
        auto x = whiteNoise<double>(64, 1);
        auto y = x;
        b.process(y.data(), 64);
        b.setCoefFromSpecs(c.f, 0, 0, c.order, static_cast<VLMBiquadType>(c.type));
        y = x;
        b.process(y.data(), 64);
        EXPECT_EQ(y, x) << "type " << c.type;
    }
}

TEST(VLMBiquad, OrderAboveCapacityIsHeldAtTwiceTheSections) {
    VLMBiquad<double> b(2, 64, fs, false), four(2, 64, fs, false);
    design(b, 1000, 0, 0, 9, VLMBiquadType::lowPass);
    design(four, 1000, 0, 0, 4, VLMBiquadType::lowPass);
    EXPECT_EQ(b.currentSectionCount(), 2u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(b.currentCoefficients()[i], four.currentCoefficients()[i]);
}

TEST(VLMBiquad, NonPliableRestartsFromSilenceOnEveryNewSet) {
    VLMBiquad<double> running(2, 256, fs, false), fresh(2, 256, fs, false);
    running.setCoefFromSpecs(800, 0, 0, 4, VLMBiquadType::lowPass);
    auto a = whiteNoise<double>(256, 2);
    running.process(a.data(), 256);
    running.setCoefFromSpecs(800, 0, 0, 4, VLMBiquadType::lowPass);
    fresh.setCoefFromSpecs(800, 0, 0, 4, VLMBiquadType::lowPass);
    auto b = whiteNoise<double>(256, 3), c = b;
    running.process(b.data(), 256);
    fresh.process(c.data(), 256);
    EXPECT_EQ(b, c);
}

TEST(VLMBiquad, FloatInstanceMatchesDouble) {
    VLMBiquad<double> d(4, 512, fs, false);
    VLMBiquad<float> f(4, 512, fs, false);
    d.setCoefFromSpecs(300, 3, 0, 7, VLMBiquadType::highPass);
    f.setCoefFromSpecs(300, 3, 0, 7, VLMBiquadType::highPass);
    auto x = whiteNoise<double>(512, 4);
    std::vector<float> xf(x.begin(), x.end());
    d.process(x.data(), 512);
    f.process(xf.data(), 512);
    for (unsigned i = 0; i < 512; ++i)
        EXPECT_NEAR(xf[i], x[i], 1e-5);
}

TEST(VLMBiquad, PliableTakesTheFirstSetAtOnceAndQueuesSetsDuringACrossfade) {
    const unsigned block = 480;  // 10 ms
    VLMBiquad<double> pliable(2, block, fs, true), plain(2, block, fs, false);
    pliable.setCoefFromSpecs(500, 0, 0, 2, VLMBiquadType::lowPass);
    plain.setCoefFromSpecs(500, 0, 0, 2, VLMBiquadType::lowPass);
    auto x = whiteNoise<double>(block, 5), y = x;
    pliable.process(x.data(), block);
    plain.process(y.data(), block);
    for (unsigned i = 0; i < block; ++i)
        EXPECT_NEAR(x[i], y[i], 1e-15);
    // One block later the first set is current.
    x = whiteNoise<double>(block, 6);
    pliable.process(x.data(), block);
    EXPECT_FALSE(pliable.isCrossfading());
    const double lowPassFirst = pliable.currentCoefficients()[0];

    pliable.setCoefFromSpecs(5000, 0, 0, 2, VLMBiquadType::lowPass);
    x = whiteNoise<double>(block, 7);
    pliable.process(x.data(), block);
    ASSERT_TRUE(pliable.isCrossfading());
    pliable.setCoefFromSpecs(100, 0, 0, 2, VLMBiquadType::highPass);  // arrives during the fade
    unsigned blocks = 1;
    while (pliable.isCrossfading() && blocks < 100) {
        EXPECT_TRUE(pliable.isPending());
        EXPECT_EQ(pliable.currentCoefficients()[0], lowPassFirst);
        x = whiteNoise<double>(block, 8 + blocks);
        pliable.process(x.data(), block);
        ++blocks;
    }
    // 150 ms ramp plus the one block in which the weight rests at 1.
    EXPECT_EQ(blocks, 16u);
    EXPECT_TRUE(pliable.isPending());
    x = whiteNoise<double>(block, 200);
    pliable.process(x.data(), block);  // the queued high pass starts its fade now
    EXPECT_TRUE(pliable.isCrossfading());
    EXPECT_FALSE(pliable.isPending());
}

TEST(VLMBiquad, CrossfadeTimeSetsTheLengthOfTheNextCrossfade) {
    const unsigned block = 48;  // 1 ms
    VLMBiquad<double> pliable(1, block, fs, true);
    auto x = whiteNoise<double>(block, 3);
    pliable.setCoefFromSpecs(500, 0, 0, 2, VLMBiquadType::lowPass);
    pliable.process(x.data(), block);  // the first set at once
    const auto blocksToCrossfade = [&](double frequency) {
        pliable.setCoefFromSpecs(frequency, 0, 0, 2, VLMBiquadType::lowPass);
        unsigned blocks = 0;
        do {
            pliable.process(x.data(), block);
            ++blocks;
        } while (pliable.isCrossfading() && blocks < 1000);
        return blocks;
    };
    pliable.setCrossfadeTime(10);
    EXPECT_EQ(blocksToCrossfade(2000), 11u) << "10 ms, then the block in which the weight rests at 1";
    pliable.setCrossfadeTime(0);  // held at one sample
    EXPECT_EQ(blocksToCrossfade(3000), 2u);
    VLMBiquad<double> plain(1, block, fs, false);
    plain.setCrossfadeTime(10);  // ignored
    plain.setCoefFromSpecs(500, 0, 0, 2, VLMBiquadType::lowPass);
    plain.process(x.data(), block);
    EXPECT_FALSE(plain.isCrossfading());
}

TEST(VLMBiquadM, DesignReachesEveryChannel) {
    VLMBiquadM<double> m(3, 2, 64, fs, false);
    m.setCoefFromSpecs(1000, 6, 1, 0, VLMBiquadType::peaking);
    auto x = whiteNoise<double>(64, 9);
    std::vector<std::vector<double>> out(3, x);
    for (unsigned c = 0; c < 3; ++c)
        m[c].process(out[c].data(), 64);
    EXPECT_NE(out[0], x);
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], out[0]);
}

// processPair gives what each cascade gives alone, to the bit: side by side
// while both rest on sets of one length (two sections in blocks of 256, 3, 2
// and 1 frames, three, and one first-order section), each alone while a set is
// pending, crossfading or of another length.
TEST(VLMBiquad, ProcessPairMatchesEachCascadeAlone) {
    constexpr unsigned kMaxFrames = 256;
    struct Case {
        const char* name;
        double orderA, orderB;
        bool pliable;
        int redesignBlock;  // a new design for A at this block (-1: none)
        unsigned frames;
    };
    const Case cases[] = {{"same length", 4, 3, false, -1, 256},
                          {"two-frame blocks", 4, 3, false, -1, 2},
                          {"three-frame blocks", 4, 3, false, -1, 3},
                          {"one-frame blocks", 4, 3, false, -1, 1},
                          {"three sections", 6, 5, false, -1, 256},
                          {"other length", 2, 6, false, -1, 256},
                          {"pliable crossfade", 4, 4, true, 3, 256},
                          {"pending set", 4, 4, false, 5, 256},
                          {"first order", 1, 1, false, -1, 256},
                          {"first order, one-frame blocks", 1, 1, false, -1, 1},
                          {"first order, pending set", 1, 1, false, 5, 256},
                          {"first order, pliable crossfade", 1, 1, true, 3, 256}};
    auto check = [&]<typename T>(T) {
        for (const Case& c : cases) {
            VLMBiquad<T> a(4, kMaxFrames, fs, c.pliable), b(4, kMaxFrames, fs, c.pliable);
            VLMBiquad<T> soloA(4, kMaxFrames, fs, c.pliable), soloB(4, kMaxFrames, fs, c.pliable);
            for (auto* f : {&a, &soloA})
                f->setCoefFromSpecs(900, 0, 0, c.orderA, VLMBiquadType::lowPass);
            for (auto* f : {&b, &soloB})
                f->setCoefFromSpecs(150, 0, 0, c.orderB, VLMBiquadType::highPass);
            const auto noise = whiteNoise<T>(2, kMaxFrames, 5);
            for (int block = 0; block < 12; ++block) {
                if (block == c.redesignBlock)
                    for (auto* f : {&a, &soloA})
                        f->setCoefFromSpecs(3000, 0, 0, c.orderA, VLMBiquadType::lowPass);
                const std::size_t from = std::size_t(block) * c.frames % kMaxFrames;
                std::vector<T> x(noise[0].begin() + from, noise[0].begin() + from + c.frames);
                std::vector<T> y(noise[1].begin() + from, noise[1].begin() + from + c.frames);
                std::vector<T> wantX = x, wantY = y;
                VLMBiquad<T>::processPair(a, x.data(), b, y.data(), c.frames);
                soloA.process(wantX.data(), c.frames);
                soloB.process(wantY.data(), c.frames);
                for (unsigned i = 0; i < c.frames; ++i) {
                    ASSERT_EQ(x[i], wantX[i]) << c.name << " block " << block << " " << i;
                    ASSERT_EQ(y[i], wantY[i]) << c.name << " block " << block << " " << i;
                }
            }
        }
    };
    check(0.0);
    check(0.0f);
}

// processFourAndPair gives what processFour and processPair give, to the
// bit: six recursions side by side while four rest on two sections each and
// two on one first-order section each, otherwise as four and a pair.
TEST(VLMBiquad, ProcessFourAndPairMatchesEachCascadeAlone) {
    constexpr unsigned kFrames = 256, kChannels = 6;
    struct Case {
        const char* name;
        double orderOfFirst;  // the order of channel 0 (channels 1 .. 3: 4)
        double pairOrder;     // the order of channels 4 and 5
        bool pliable;
        int redesignBlock;  // a new design for channel 4 at this block (-1: none)
        unsigned frames = kFrames;
    };
    const Case cases[] = {
        {"side by side", 4, 1, false, -1},        {"three-frame blocks", 4, 1, false, -1, 3},
        {"two-frame blocks", 4, 1, false, -1, 2}, {"one-frame blocks", 4, 1, false, -1, 1},
        {"second-order pair", 4, 2, false, -1},   {"four of other lengths", 6, 1, false, -1},
        {"pending set", 4, 1, false, 5},          {"pliable crossfade", 4, 1, true, 3},
        {"pass-through pair", 4, 0, false, -1}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<VLMBiquad<double>>> together, alone;
        for (unsigned k = 0; k < kChannels; ++k)
            for (auto* v : {&together, &alone}) {
                v->push_back(std::make_unique<VLMBiquad<double>>(4, kFrames, fs, c.pliable));
                const double order = k == 0 ? c.orderOfFirst : k < 4 ? 4 : c.pairOrder;
                if (order == 0)
                    v->back()->resetCoef();
                else
                    v->back()->setCoefFromSpecs(100.0 + 700 * k, 0, 0, order,
                                                k % 2 ? VLMBiquadType::highPass : VLMBiquadType::lowPass);
            }
        const auto noise = whiteNoise<double>(kChannels, kFrames + 4, 13);
        for (int block = 0; block < 12; ++block) {
            if (block == c.redesignBlock)
                for (auto* v : {&together, &alone})
                    (*v)[4]->setCoefFromSpecs(4000, 0, 0, c.pairOrder, VLMBiquadType::lowPass);
            auto x = noise, want = noise;
            double* ch[kChannels];
            for (unsigned k = 0; k < kChannels; ++k)
                ch[k] = x[k].data() + block % 4;
            auto& t = together;
            VLMBiquad<double>::processFourAndPair(*t[0], ch[0], *t[1], ch[1], *t[2], ch[2], *t[3], ch[3],
                                                  *t[4], ch[4], *t[5], ch[5], c.frames);
            for (unsigned k = 0; k < kChannels; ++k) {
                alone[k]->process(want[k].data() + block % 4, c.frames);
                for (std::size_t i = 0; i < x[k].size(); ++i)
                    ASSERT_EQ(x[k][i], want[k][i]) << c.name << " block " << block << " channel " << k;
            }
        }
    }
}

// processChannels (four at a time, then a pair, then one) gives what each
// cascade gives alone, to the bit: four side by side while they rest (double
// sets of other lengths too), as pairs or alone while one is pending or
// crossfading, or float sets differ in length.
TEST(VLMBiquad, APassThroughPassesAndHandsItsLastSamplesToTheNextDesign) {
    // Four channels resting on a pass-through (one section, b0 = 1) against
    // four on two such sections, which run their arithmetic: the same
    // samples out, and the same state handed to a low pass that crossfades
    // in later, in any blocking (a 1-frame block keeps one sample of the
    // block before).
    constexpr unsigned kFrames = 256, kChannels = 4;
    auto check = [&]<typename T>(T, std::initializer_list<unsigned> blocks) {
        std::vector<std::unique_ptr<VLMBiquad<T>>> passing, computed;
        const double one[3] = {1, 0, 0};
        for (unsigned k = 0; k < kChannels; ++k) {
            passing.push_back(std::make_unique<VLMBiquad<T>>(2, kFrames, fs, true));
            passing.back()->resetCoef();
            computed.push_back(std::make_unique<VLMBiquad<T>>(2, kFrames, fs, true));
            computed.back()->setCoefFromNumDen(one, one, 0);
            computed.back()->setCoefFromNumDen(one, one, 1);
        }
        const auto noise = whiteNoise<T>(kChannels, kFrames, 3);
        for (unsigned block = 0; block < 60; ++block) {
            // The design comes after a 1-frame block.
            if (block == 21)
                for (auto* v : {&passing, &computed})
                    for (auto& f : *v)
                        f->setCoefFromSpecs(1000, 0, 0, 2, VLMBiquadType::lowPass);
            const unsigned n = *(blocks.begin() + block % blocks.size());
            auto x = noise, want = noise;
            std::vector<T*> xs, wants;
            for (unsigned k = 0; k < kChannels; ++k) {
                xs.push_back(x[k].data());
                wants.push_back(want[k].data());
            }
            VLMBiquad<T>::processChannels(passing, xs.data(), kChannels, n);
            VLMBiquad<T>::processChannels(computed, wants.data(), kChannels, n);
            for (unsigned k = 0; k < kChannels; ++k) {
                ASSERT_EQ(x[k], want[k]) << "block " << block << " channel " << k;
                if (block > 0 && block < 21) {
                    ASSERT_EQ(x[k], noise[k]) << "block " << block << " channel " << k;
                }
            }
        }
    };
    for (const auto blocks : {std::initializer_list<unsigned>{256}, {1, 2, 37, 1, 256}}) {
        check(0.0, blocks);
        check(0.0f, blocks);
    }
}

TEST(VLMBiquad, ProcessChannelsMatchesEachCascadeAlone) {
    constexpr unsigned kFrames = 256;
    constexpr unsigned kChannels = 7;
    struct Case {
        const char* name;
        double orderOfThird;  // the order of channel 2 (the others: 3)
        bool pliable;
        int redesignBlock;  // a new design for channel 1 at this block (-1: none)
        unsigned frames = kFrames;
    };
    // Four of other lengths run side by side, the shorter ones through
    // pass-through sections: two at a time, an odd last one, or in blocks of
    // one frame one at a time.
    const Case cases[] = {{"same length", 3, false, -1},
                          {"other length", 6, false, -1},
                          {"longer by two sections", 8, false, -1},
                          {"other length, one-frame blocks", 6, false, -1, 1},
                          {"pliable crossfade", 3, true, 3},
                          {"pending set", 3, false, 5}};
    auto check = [&]<typename T>(T) {
        for (const Case& c : cases) {
            std::vector<std::unique_ptr<VLMBiquad<T>>> together, alone;
            for (unsigned k = 0; k < kChannels; ++k)
                for (auto* v : {&together, &alone}) {
                    v->push_back(std::make_unique<VLMBiquad<T>>(4, kFrames, fs, c.pliable));
                    v->back()->setCoefFromSpecs(200.0 + 300 * k, 0, 0, k == 2 ? c.orderOfThird : 3,
                                                k % 2 ? VLMBiquadType::highPass : VLMBiquadType::lowPass);
                }
            // Room for the blocks' offsets of 0 to 3 frames.
            const auto noise = whiteNoise<T>(kChannels, kFrames + 4, 9);
            for (int block = 0; block < 12; ++block) {
                if (block == c.redesignBlock)
                    for (auto* v : {&together, &alone})
                        (*v)[1]->setCoefFromSpecs(5000, 0, 0, 3, VLMBiquadType::highPass);
                auto x = noise, want = noise;
                std::vector<T*> channels;
                for (auto& ch : x)
                    channels.push_back(ch.data() + block % 4);
                VLMBiquad<T>::processChannels(together, channels.data(), kChannels, c.frames);
                for (unsigned k = 0; k < kChannels; ++k) {
                    alone[k]->process(want[k].data() + block % 4, c.frames);
                    for (std::size_t i = 0; i < x[k].size(); ++i)
                        ASSERT_EQ(x[k][i], want[k][i]) << c.name << " block " << block << " channel " << k;
                }
            }
        }
    };
    check(0.0);
    check(0.0f);
}

// Cascades of every length run their sections sample by sample in groups of
// up to four: the output, block after block, is bit for bit that of one
// section at a time over the whole block (signal and state between sections
// in the instance's type, arithmetic in double, denormal state flushed at
// block ends).
template <typename T>
void expectCascadeMatchesSectionBySection(unsigned sections) {
    VLMBiquad<T> filter(sections, 256, fs, false);
    std::vector<std::array<double, 5>> coef;
    for (unsigned s = 0; s < sections; ++s) {
        const double r = 0.5 + 0.05 * s, theta = 0.3 + 0.2 * s;
        const double num[3] = {0.6 + 0.1 * s, -0.3 * s, 0.2};
        const double den[3] = {1, -2 * r * std::cos(theta), r * r};
        filter.setCoefFromNumDen(num, den, s);
        coef.push_back({num[0], num[1], num[2], den[1], den[2]});
    }
    std::vector<T> state(2 * sections, T(0));
    const auto noise = whiteNoise<double>(256 * 5, 7);
    for (unsigned block = 0; block < 5; ++block) {
        const unsigned n = block == 2 ? 37 : 256;
        std::vector<T> x(n), expected(n);
        for (unsigned i = 0; i < n; ++i)
            x[i] = expected[i] = T(noise[block * 256 + i]);
        for (unsigned s = 0; s < sections; ++s) {
            const auto& c = coef[s];
            double w1 = state[2 * s], w2 = state[2 * s + 1];
            for (unsigned i = 0; i < n; ++i) {
                const double w = double(expected[i]) - c[3] * w1 - c[4] * w2;
                expected[i] = T(c[0] * w + c[1] * w1 + c[2] * w2);
                w2 = w1;
                w1 = w;
            }
            state[2 * s] = T(w1);
            state[2 * s + 1] = T(w2);
        }
        filter.process(x.data(), n);
        ASSERT_EQ(x, expected) << sections << " sections, block " << block;
    }
}

TEST(VLMBiquad, CascadesOfAnyLengthMatchSectionBySection) {
    for (unsigned sections : {1u, 2u, 3u, 4u, 5u, 8u, 11u}) {
        expectCascadeMatchesSectionBySection<double>(sections);
        expectCascadeMatchesSectionBySection<float>(sections);
    }
}
