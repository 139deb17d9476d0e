#include "framework/dsp/VLMDelay.h"

#include "framework/dsp/tests/TestSignals.h"
#include "framework/testing/VLMBlockRunner.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

using vlm::testing::whiteNoise;

// Runs one channel through a delay line with a constant delay, in blocks.
std::vector<double> delayed(VLMDelay<double>& line, const std::vector<double>& x, double delay,
                            unsigned block) {
    const std::vector<double> delays(block, delay);
    const unsigned blocks[] = {block};
    return vlm::testing::runInBlocks<double>(
        {x}, 1, blocks, [&](const VLMAudioBuffer<double>& in, VLMAudioBuffer<double>& out, unsigned n) {
            line.fill(&in, int(n));
            line.processDelaysForCh(0, line.blockStart(int(n)), delays.data(), out.channels[0], int(n));
        })[0];
}

// Of the pages holding samples [from, from + count): how many are resident,
// and how many there are.
struct Residence {
    long resident, pages;
};
template <typename T>
Residence residence(const T* from, long count) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(from) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(from + count - 1) / page * page;
    std::vector<unsigned char> in(std::size_t((last - first) / page + 1));
    if (mincore(reinterpret_cast<void*>(first), last - first + page, in.data()) != 0)
        return {-1, long(in.size())};
    return {long(std::count_if(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; })),
            long(in.size())};
}

}  // namespace

TEST(VLMDelay, WholeSampleDelaysReadTheOlderNeighbour) {
    struct Case {
        double delay;
        size_t late;
    };
    for (const Case c : {Case{0, 0}, Case{10, 10}, Case{10.4, 11}, Case{99.99, 100}}) {
        VLMDelay<double> line;
        ASSERT_TRUE(line.init(1, 64, 128));
        const auto x = whiteNoise<double>(1000, 1);
        const auto y = delayed(line, x, c.delay, 64);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ(y[i], i >= c.late ? x[i - c.late] : 0.0) << c.delay << " at " << i;
    }
}

TEST(VLMDelay, OffsetAndClear) {
    VLMDelay<double> line;
    ASSERT_TRUE(line.init(1, 32, 64));
    line.offset = 5;
    const auto x = whiteNoise<double>(200, 2);
    auto y = delayed(line, x, 3, 32);
    for (size_t i = 8; i < y.size(); ++i)
        ASSERT_EQ(y[i], x[i - 8]);
    line.clear();
    y = delayed(line, std::vector<double>(64, 0.0), 3, 32);
    for (double v : y)
        EXPECT_EQ(v, 0.0);
}

TEST(VLMInterpolator, PassesThroughItsPointsAtTheIntervalEnds) {
    const double y[8] = {0.3, -1.2, 0.7, 2.5, -0.4, 1.1, 0.9, -2.0};
    EXPECT_DOUBLE_EQ(VLMInterpolator<double>::spline_6p5o(0, y), y[2]);
    EXPECT_NEAR(VLMInterpolator<double>::spline_6p5o(1, y), y[3], 1e-12);
    EXPECT_DOUBLE_EQ(VLMInterpolator<double>::spline_8p5o(0, y), y[3]);
    EXPECT_NEAR(VLMInterpolator<double>::spline_8p5o(1, y), y[4], 1e-12);
    // The oversampling variant only approximates its points, but closely on a smooth signal.
    double smooth[6];
    for (int i = 0; i < 6; ++i)
        smooth[i] = std::sin(0.3 * i);
    EXPECT_NEAR(VLMInterpolator<double>::spline_6p5o_2x(0, smooth), smooth[2], 0.02);
    EXPECT_NE(VLMInterpolator<double>::spline_6p5o_2x(0, smooth), smooth[2]);
}

TEST(VLMInterpolatedDelay, LeadAndFractionalDelaysOnARamp) {
    struct Case {
        VLMInterpolator_Type type;
        double delay, late;
    };
    const Case cases[] = {
        {VLMInterpolator_6p5o, 0, 3},          {VLMInterpolator_8p5o, 0, 4},
        {VLMInterpolator_6p5o, 2.5, 5.5},      {VLMInterpolator_8p5o, 2.5, 6.5},
        {VLMInterpolator_6p5o_2x, 1.25, 4.25},  // not oversampled: the plain 6-point line
    };
    for (const auto& c : cases) {
        VLMInterpolatedDelay<double> line;
        ASSERT_TRUE(line.init(c.type, 1, 50, 20, 48000, 1));
        std::vector<double> ramp(400);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.5 * double(i);
        const auto y = delayed(line, ramp, c.delay, 50);
        for (size_t i = 20; i < y.size(); ++i)
            ASSERT_NEAR(y[i], 0.5 * (double(i) - c.late), 1e-9)
                << "type " << c.type << " delay " << c.delay << " at " << i;
    }
}

TEST(VLMInterpolatedDelay, OversampledLineLiftsAQuarterOfItsRate) {
    VLMInterpolatedDelay<double> line;
    ASSERT_TRUE(line.init(VLMInterpolator_6p5o_2x, 2, 64, 32, 96000, 2));
    ASSERT_TRUE(line.interpolator.preFilterPresent);
    EXPECT_EQ(line.lead, 3u);
    // A sine at fs/4 gains +2.35 and +4.06 dB; DC passes unchanged.
    for (auto [freq, gain] : {std::pair{24000.0, 1.3103749 * 1.5959848}, std::pair{0.0, 1.0}}) {
        VLMInterpolatedDelay<double> probe;
        probe.init(VLMInterpolator_6p5o_2x, 2, 64, 32, 96000, 2);
        VLMAudioBuffer<double> buffer(2);
        buffer.alloc(64);
        double peak = 0;
        for (int block = 0; block < 40; ++block) {
            for (int i = 0; i < 64; ++i)
                buffer.channels[0][i] = buffer.channels[1][i] =
                    std::cos(2 * std::numbers::pi * freq * (block * 64 + i) / 96000);
            probe.fill(&buffer, 64);
            if (block > 30)
                for (int i = 0; i < 64; ++i)
                    peak = std::max(peak, std::abs(*probe.at(1, long(probe.blockStart(64)) + i)));
        }
        EXPECT_NEAR(peak, gain, 2e-3) << freq;
    }
}

// Each line reads through the interpolator its set-up chose, at the position
// the delay gives: the same value, bit for bit, as that polynomial applied by
// hand, with a delay that moves every sample.
TEST(VLMInterpolatedDelay, ModulatedReadsUseTheChosenInterpolator) {
    using I = VLMInterpolator<double>;
    struct Case {
        VLMInterpolator_Type type;
        int oversampling;
        double (*spline)(double, const double*) noexcept;
        long before;
    };
    const Case cases[] = {
        {VLMInterpolator_6p5o, 1, &I::spline_6p5o, 2},
        {VLMInterpolator_8p5o, 1, &I::spline_8p5o, 3},
        {VLMInterpolator_6p5o_2x, 2, &I::spline_6p5o_2x, 2},
        {VLMInterpolator_6p5o_2x, 1, &I::spline_6p5o, 2},
    };
    constexpr int kBlock = 64;
    for (const Case& c : cases) {
        VLMInterpolatedDelay<double> line;
        ASSERT_TRUE(line.init(c.type, 1, kBlock, 40, 96000, c.oversampling));
        line.offset = 2;
        const auto x = whiteNoise<double>(kBlock * 8, 3);
        VLMAudioBuffer<double> in(1);
        in.alloc(kBlock);
        std::vector<double> delays(kBlock), out(kBlock);
        for (int block = 0; block < 8; ++block) {
            std::copy_n(x.begin() + block * kBlock, kBlock, in.channels[0]);
            line.fill(&in, kBlock);
            for (int i = 0; i < kBlock; ++i)
                delays[i] = 20 + 15 * std::sin(0.05 * (block * kBlock + i));
            const double start = line.blockStart(kBlock);
            line.processDelaysForCh(0, start, delays.data(), out.data(), kBlock);
            for (int i = 0; i < kBlock; ++i) {
                const double p = start - line.offset - double(line.lead) - delays[i] + i;
                const double whole = std::trunc(p);
                ASSERT_EQ(out[i], c.spline(p - whole, line.at(0, long(whole) - c.before)))
                    << "type " << c.type << " x" << c.oversampling << " block " << block << " at " << i;
            }
        }
    }
}

// A float line is the double line fed with the input rounded to float: the
// same reads, bit for bit, whole-sample and interpolated (with the 2x
// pre-filter, the pre-filtered signal is what is rounded).
TEST(VLMInterpolatedDelay, FloatLineReadsAsADoubleLineOfRoundedInput) {
    constexpr int kBlock = 48;
    const auto x = whiteNoise<double>(kBlock * 10, 4);
    std::vector<double> rounded(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        rounded[i] = double(float(x[i]));
    std::vector<double> delays(kBlock);
    for (int i = 0; i < kBlock; ++i)
        delays[i] = 10 + 7.3 * std::sin(0.2 * i);

    auto run = [&](auto& line, const std::vector<double>& input) {
        VLMAudioBuffer<double> in(1);
        in.alloc(kBlock);
        std::vector<double> out(input.size());
        for (size_t b = 0; b < input.size() / kBlock; ++b) {
            std::copy_n(input.begin() + long(b * kBlock), kBlock, in.channels[0]);
            line.fill(&in, kBlock);
            line.processDelaysForCh(0, line.blockStart(kBlock), delays.data(), out.data() + b * kBlock,
                                    kBlock);
        }
        return out;
    };
    {
        VLMDelay<double> exact;
        VLMDelay<float> small;
        ASSERT_TRUE(exact.init(1, kBlock, 30));
        ASSERT_TRUE(small.init(1, kBlock, 30));
        EXPECT_EQ(run(small, x), run(exact, rounded));
    }
    for (VLMInterpolator_Type type : {VLMInterpolator_6p5o, VLMInterpolator_8p5o}) {
        VLMInterpolatedDelay<double> exact;
        VLMInterpolatedDelay<float> small;
        ASSERT_TRUE(exact.init(type, 1, kBlock, 30, 48000, 1));
        ASSERT_TRUE(small.init(type, 1, kBlock, 30, 48000, 1));
        EXPECT_EQ(small.lead, exact.lead);
        EXPECT_EQ(run(small, x), run(exact, rounded)) << "type " << type;
    }
    // Oversampled: the float line's reads stay within float rounding of the
    // double line's (the pre-filter runs before the rounding).
    VLMInterpolatedDelay<double> exact;
    VLMInterpolatedDelay<float> small;
    ASSERT_TRUE(exact.init(VLMInterpolator_6p5o_2x, 1, kBlock, 30, 96000, 2));
    ASSERT_TRUE(small.init(VLMInterpolator_6p5o_2x, 1, kBlock, 30, 96000, 2));
    const auto a = run(small, x), b = run(exact, x);
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_GT(worst, 0.0);
    EXPECT_LT(worst, 1e-6);
}

// Two channels read at the same delays in one pass give what each channel's
// own read gives, to the bit, for every interpolator, in float and double.
TEST(VLMInterpolatedDelay, PairReadsEqualChannelReads) {
    constexpr int kBlock = 64;
    struct Case {
        VLMInterpolator_Type type;
        int oversampling;
    };
    const Case cases[] = {{VLMInterpolator_6p5o, 1}, {VLMInterpolator_8p5o, 1}, {VLMInterpolator_6p5o_2x, 2}};
    auto check = [&](auto& line, const Case& c) {
        ASSERT_TRUE(line.init(c.type, 2, kBlock, 300, 96000, c.oversampling));
        VLMAudioBuffer<double> in(2);
        in.alloc(kBlock);
        const auto left = whiteNoise<double>(kBlock * 12, 5), right = whiteNoise<double>(kBlock * 12, 6);
        std::vector<double> delays(kBlock), a(kBlock), b(kBlock), pa(kBlock), pb(kBlock);
        for (int block = 0; block < 12; ++block) {
            std::copy_n(left.begin() + block * kBlock, kBlock, in.channels[0]);
            std::copy_n(right.begin() + block * kBlock, kBlock, in.channels[1]);
            line.fill(&in, kBlock);
            for (int i = 0; i < kBlock; ++i)
                delays[i] = 150 + 140 * std::sin(0.01 * (block * kBlock + i));
            const double start = line.blockStart(kBlock);
            line.processDelaysForCh(0, start, delays.data(), a.data(), kBlock);
            line.processDelaysForCh(1, start, delays.data(), b.data(), kBlock);
            line.processDelaysForPair(0, 1, start, delays.data(), pa.data(), pb.data(), kBlock);
            ASSERT_EQ(pa, a) << "type " << c.type << " block " << block;
            ASSERT_EQ(pb, b) << "type " << c.type << " block " << block;
        }
    };
    for (const Case& c : cases) {
        VLMInterpolatedDelay<double> exact;
        check(exact, c);
        VLMInterpolatedDelay<float> small;
        check(small, c);
    }
}

// A line holding a short window reads as the full line while its reads stay
// within it. Widened mid-stream, it keeps what it held: a read of older
// history gives silence, every other read the full line's value, and once the
// reads reach only audio stored after the widening both agree again.
TEST(VLMInterpolatedDelay, ShortWindowGrowsToTheLongest) {
    constexpr int kBlock = 64, kLongest = 2000, kShort = 300, kBlocks = 80, kWiden = 20;
    VLMInterpolatedDelay<float> full, held;
    ASSERT_TRUE(full.init(VLMInterpolator_8p5o, 2, kBlock, kLongest, 48000, 1));
    ASSERT_TRUE(held.init(VLMInterpolator_8p5o, 2, kBlock, kLongest, 48000, 1));
    held.holdShort(kShort);
    EXPECT_EQ(held.heldDelay(), kShort);
    EXPECT_FALSE(held.holdsLongest());

    VLMAudioBuffer<double> in(2);
    in.alloc(kBlock);
    const auto left = whiteNoise<double>(kBlock * kBlocks, 7),
               right = whiteNoise<double>(kBlock * kBlocks, 8);
    std::vector<double> delays(kBlock), a(kBlock), b(kBlock);
    int silent = 0;
    for (int block = 0; block < kBlocks; ++block) {
        std::copy_n(left.begin() + block * kBlock, kBlock, in.channels[0]);
        std::copy_n(right.begin() + block * kBlock, kBlock, in.channels[1]);
        full.fill(&in, kBlock);
        held.fill(&in, kBlock);
        if (block == kWiden) {
            held.growToLongest();
            EXPECT_TRUE(held.holdsLongest());
            EXPECT_EQ(held.heldDelay(), kLongest);
        }
        for (int i = 0; i < kBlock; ++i)
            delays[i] = block < kWiden ? 140 + 140 * std::sin(0.01 * (block * kBlock + i)) : 1500;
        for (int c = 0; c < 2; ++c) {
            full.processDelaysForCh(c, full.blockStart(kBlock), delays.data(), a.data(), kBlock);
            held.processDelaysForCh(c, held.blockStart(kBlock), delays.data(), b.data(), kBlock);
            for (int i = 0; i < kBlock; ++i) {
                // The sample a whole-sample delay of 1500 reads (lead 4), and
                // the newest sample stored when the line was widened.
                const long age = long(block) * kBlock + i - 1500 - 4;
                const long newestAtWiden = long(kWiden + 1) * kBlock - 1;
                if (block < kWiden || age > newestAtWiden - kShort) {
                    ASSERT_EQ(b[i], a[i]) << "block " << block << " i " << i;
                } else if (b[i] != a[i]) {
                    ASSERT_EQ(b[i], 0.0) << "block " << block << " i " << i;
                    ++silent;
                }
            }
        }
    }
    EXPECT_GT(silent, 0);

    // Clearing a widened line clears all of it.
    held.clear();
    std::fill(in.channels[0], in.channels[0] + kBlock, 0.0);
    std::fill(in.channels[1], in.channels[1] + kBlock, 0.0);
    held.fill(&in, kBlock);
    held.processDelaysForCh(0, held.blockStart(kBlock), delays.data(), b.data(), kBlock);
    EXPECT_EQ(b, std::vector<double>(kBlock, 0.0));
}

// A line reads the silence before its first stored sample as zeros without
// touching the ring there: every read of a fresh line, and of one cleared
// after it was widened, equals the read of a line that first stored its whole
// window as zeros, at every interpolator, single and paired, and on the
// whole-sample line. The random delays cross the edge of the stored history
// many times, so reads whose points straddle it are among them.
TEST(VLMInterpolatedDelay, HistoryNotYetStoredReadsAsStoredSilence) {
    constexpr int kBlock = 32, kLongest = 700, kShort = 300, kBlocks = 120;
    struct Case {
        VLMInterpolator_Type type;
        int oversampling;
    };
    std::mt19937 random(11);
    VLMAudioBuffer<double> in(2), zeros(2);
    in.alloc(kBlock);
    zeros.alloc(kBlock);
    zeros.clear();
    std::vector<double> delays(kBlock), a0(kBlock), a1(kBlock), b0(kBlock), b1(kBlock);
    auto storeSilence = [&](auto& line) {
        for (long k = 0; k < line.windowLength(); k += kBlock)
            line.fill(&zeros, kBlock);
    };
    auto nextBlock = [&](long block, double longest) {
        for (int c = 0; c < 2; ++c) {
            const auto x = whiteNoise<double>(kBlock, unsigned(100 * block + c));
            std::copy(x.begin(), x.end(), in.channels[c]);
        }
        std::uniform_real_distribution<double> delay(0, longest);
        for (double& d : delays)
            d = delay(random);
    };
    for (const Case c :
         {Case{VLMInterpolator_8p5o, 1}, Case{VLMInterpolator_6p5o, 1}, Case{VLMInterpolator_6p5o_2x, 2}}) {
        // Both held lines widen halfway (the history they did not hold is
        // silence in both) and are cleared three quarters in.
        VLMInterpolatedDelay<float> fresh, aged, held, agedHeld;
        for (auto* line : {&fresh, &aged, &held, &agedHeld})
            ASSERT_TRUE(line->init(c.type, 2, kBlock, kLongest, 48000, c.oversampling));
        held.holdShort(kShort);
        agedHeld.holdShort(kShort);
        storeSilence(aged);
        storeSilence(agedHeld);
        for (long block = 0; block < kBlocks; ++block) {
            if (block == kBlocks * 3 / 4) {
                held.clear();
                agedHeld.clear();
                storeSilence(agedHeld);
            }
            nextBlock(block, block >= kBlocks / 2 ? kLongest : kShort);
            for (auto* line : {&fresh, &aged, &held, &agedHeld})
                line->fill(&in, kBlock);
            if (block == kBlocks / 2) {
                held.growToLongest();
                agedHeld.growToLongest();
            }
            for (const auto& [line, reference] : {std::pair{&fresh, &aged}, std::pair{&held, &agedHeld}}) {
                const double start = line->blockStart(kBlock);
                reference->processDelaysForCh(0, start, delays.data(), a0.data(), kBlock);
                reference->processDelaysForCh(1, start, delays.data(), a1.data(), kBlock);
                line->processDelaysForCh(0, start, delays.data(), b0.data(), kBlock);
                ASSERT_EQ(b0, a0) << "type " << c.type << " block " << block;
                line->processDelaysForPair(0, 1, start, delays.data(), b0.data(), b1.data(), kBlock);
                ASSERT_EQ(b0, a0) << "type " << c.type << " block " << block;
                ASSERT_EQ(b1, a1) << "type " << c.type << " block " << block;
            }
        }
    }

    VLMDelay<double> fresh, aged;
    ASSERT_TRUE(fresh.init(2, kBlock, kLongest));
    ASSERT_TRUE(aged.init(2, kBlock, kLongest));
    storeSilence(aged);
    for (long block = 0; block < kBlocks / 2; ++block) {
        nextBlock(block, kLongest);
        fresh.fill(&in, kBlock);
        aged.fill(&in, kBlock);
        fresh.processDelaysForCh(1, fresh.blockStart(kBlock), delays.data(), b1.data(), kBlock);
        aged.processDelaysForCh(1, aged.blockStart(kBlock), delays.data(), a1.data(), kBlock);
        ASSERT_EQ(b1, a1) << "whole-sample line, block " << block;
    }
}

// A line held whole has its ring resident after bringIn, before any block
// writes it.
TEST(VLMInterpolatedDelay, BringInMakesTheWholeRingResidentAtSetUp) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's calloc touches every page";
#endif
    VLMInterpolatedDelay<float> line;
    ASSERT_TRUE(line.init(VLMInterpolator_8p5o, 2, 64, 400000, 48000, 1));
    const long full = line.windowLength();
    const float* ring[2] = {line.at(0, 0), line.at(1, 0)};
    for (const float* r : ring)
        ASSERT_LT(residence(r, full).resident, residence(r, full).pages) << "calloc touched the ring";
    line.bringIn();
    for (const float* r : ring) {
        const Residence whole = residence(r, full);
        ASSERT_GE(whole.resident, 0) << "no page residence to read";
        EXPECT_EQ(whole.resident, whole.pages);
    }
}

// A page's first touch costs more than a small block's work. A long line held
// short has, right after set-up, the pages its widening writes resident, and
// reads of the silence it never stored leave the rest of its ring untouched.
TEST(VLMInterpolatedDelay, LongLineTouchesOnlyThePagesItNeeds) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's calloc writes every page it hands out, so the
    // ring is resident before the line touches it.
    GTEST_SKIP() << "the thread sanitizer's calloc touches every page";
#endif
    constexpr int kBlock = 64, kShort = 4800, kLongest = 3000000, kBlocks = 200;
    VLMInterpolatedDelay<float> line;
    ASSERT_TRUE(line.init(VLMInterpolator_8p5o, 2, kBlock, kLongest, 48000, 1));
    line.holdShort(kShort);
    // Nothing is stored yet: the oldest held index is the ring's first sample.
    const long full = line.windowLength(), held = line.heldLength();
    const float* ring[2] = {line.at(0, full - held), line.at(1, full - held)};
    // Between the short window and the end of the longest one, a page clear of
    // both and beyond what the writes after the widening reach.
    const long pageFrames = sysconf(_SC_PAGESIZE) / long(sizeof(float));
    const long gapStart = 4 * held, gap = full - held - pageFrames - gapStart;
    for (const float* r : ring) {
        const Residence shortWindow = residence(r, held), end = residence(r + full - held, held);
        ASSERT_GE(shortWindow.resident, 0) << "no page residence to read";
        EXPECT_EQ(shortWindow.resident, shortWindow.pages);
        EXPECT_EQ(end.resident, end.pages);
        EXPECT_EQ(residence(r + gapStart, gap).resident, 0);
    }

    VLMAudioBuffer<double> in(2);
    in.alloc(kBlock);
    std::vector<double> delays(kBlock), a(kBlock), b(kBlock);
    for (int block = 0; block < kBlocks; ++block) {
        for (int c = 0; c < 2; ++c) {
            const auto x = whiteNoise<double>(kBlock, unsigned(2 * block + c + 1));
            std::copy(x.begin(), x.end(), in.channels[c]);
        }
        line.fill(&in, kBlock);
        if (block == kBlocks / 2)
            line.growToLongest();
        // Within the short window first, then sweeping far beyond anything stored.
        for (int i = 0; i < kBlock; ++i)
            delays[i] =
                block <= kBlocks / 2 ? 1000 : 200000.0 + 400.0 * (block * kBlock + i - kBlocks / 2 * kBlock);
        line.processDelaysForPair(0, 1, line.blockStart(kBlock), delays.data(), a.data(), b.data(), kBlock);
        if (block > kBlocks / 2 + 1) {
            ASSERT_EQ(a, std::vector<double>(kBlock, 0.0)) << "block " << block;
            ASSERT_EQ(b, std::vector<double>(kBlock, 0.0)) << "block " << block;
        }
    }
    ASSERT_LT(delays.back(), kLongest);
    for (const float* r : ring)
        EXPECT_EQ(residence(r + gapStart, gap).resident, 0);
}
