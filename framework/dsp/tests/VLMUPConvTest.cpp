#include "framework/dsp/VLMUPConv.h"
#include "framework/dsp/tests/TestSignals.h"
#include "framework/testing/VLMBlockRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr unsigned fftSize = 256, L = 128;

// Runs the convolver in place over the signal in the given (repeating) block sizes.
template <typename T>
vlm::testing::Signal<T> run(VLMUPConv<T>& conv, const vlm::testing::Signal<T>& x,
                            const std::vector<unsigned>& blocks) {
    return vlm::testing::runInBlocks<T>(x, unsigned(x.size()), blocks,
                                        [&](const VLMAudioBuffer<T>& in, VLMAudioBuffer<T>& out, unsigned n) {
                                            out.fill(&in, n);
                                            conv.process(&out, &out, n);
                                        });
}

template <typename T>
std::vector<double> naiveConvolution(const std::vector<T>& x, const std::vector<T>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t m = 0; m < h.size() && m <= i; ++m)
            y[i] += double(h[m]) * double(x[i - m]);
    return y;
}

template <typename T>
double relativeError(const std::vector<T>& got, const std::vector<double>& want) {
    double peak = 0, err = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::abs(want[i]));
        err = std::max(err, std::abs(double(got[i]) - want[i]));
    }
    return err / peak;
}

const std::vector<std::vector<unsigned>> blockSequences = {
    {128},
    {1, 127, 128, 129, 384},
    {64},
    {1000, 3, 128, 128, 77},
    {129, 255, 256, 1},
    {128, 128, 50, 128, 128, 13},
};

template <typename T>
class VLMUPConvTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(VLMUPConvTest, SampleTypes);

}  // namespace

TYPED_TEST(VLMUPConvTest, MatchesNaiveConvolutionForAnyBlockSizes) {
    using T = TypeParam;
    const double tolerance = std::is_same_v<T, float> ? 1e-5 : 1e-12;
    unsigned seed = 10;
    // In partitions: 40 and 148 cut the FIR into a head and a tail (148: the
    // tail's own tail too); the last two leave the last partition of the
    // convolver and of its tail's tail part empty.
    for (const double partitions : {2.0, 3.0, 40.0, 148.0, 40.0 - 3.0 / L, 150.5}) {
        const unsigned taps = unsigned(partitions * L);
        for (const auto& blocks : blockSequences) {
            if (partitions > 100 && blocks.size() < 6)
                continue;  // the naive reference is slow: one irregular sequence
            VLMUPConv<T> conv(2, fftSize, taps);
            ASSERT_EQ(conv.firLength(), taps);
            ASSERT_EQ(conv.tailConvolver() != nullptr, partitions > 32);
            if (partitions > 100) {
                ASSERT_NE(conv.tailConvolver()->tailConvolver(), nullptr);
            }
            auto h = vlm::testing::whiteNoise<T>(taps, ++seed);
            // A decaying FIR, as real responses are, so the tail matters but does not dominate.
            for (size_t i = 0; i < h.size(); ++i)
                h[i] *= T(std::exp(-double(i) / (taps / 3.0)));
            conv.setH(h.data(), unsigned(h.size()));
            const auto x = vlm::testing::whiteNoise<T>(2, taps + 12 * L + 700, ++seed);
            const auto y = run(conv, x, blocks);
            for (unsigned c = 0; c < 2; ++c)
                EXPECT_LT(relativeError(y[c], naiveConvolution(x[c], h)), tolerance)
                    << taps << " taps, sequence starting " << blocks[0] << ", channel " << c;
        }
    }
}

// Host blocks of 1 to 700 frames from a seeded generator, with stretches of
// whole partitions on the partition grid (which the transforms take) between
// stretches of any length.
std::vector<unsigned> randomBlocks(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned> blocks;
    unsigned total = 0;
    auto push = [&](unsigned n) {
        blocks.push_back(n);
        total += n;
    };
    for (int stretch = 0; stretch < 8; ++stretch) {
        if (stretch % 2 == 0) {
            if (total % L != 0)
                push(L - total % L);
            for (int i = 0; i < 3; ++i)
                push(L * std::uniform_int_distribution<unsigned>(1, 5)(rng));
        } else {
            for (int i = 0; i < 6; ++i)
                push(std::uniform_int_distribution<unsigned>(1, 700)(rng));
        }
    }
    return blocks;
}

// Channels run in pairs through one complex transform, an odd last channel
// on its own: every channel matches its own convolution whatever the others
// carry (other signals at other levels), in place and into another buffer,
// with and without a tail.
TYPED_TEST(VLMUPConvTest, EveryChannelOfPairsAndSinglesMatchesNaiveConvolution) {
    using T = TypeParam;
    const double tolerance = std::is_same_v<T, float> ? 1e-5 : 1e-12;
    struct Case {
        unsigned channels;
        double partitions;
        bool inPlace;
    };
    // 40 partitions and 37 and a bit: a FIR with a tail, its last partition full or not.
    for (const Case& k : {Case{1, 3.0, false}, Case{2, 2.0, false}, Case{2, 5.5, true}, Case{3, 3.0, true},
                          Case{3, 40.0, false}, Case{2, 40.0 - 3.0 / L, true}}) {
        const unsigned taps = unsigned(k.partitions * L);
        const unsigned seed = k.channels * 1000 + taps;
        auto h = vlm::testing::whiteNoise<T>(taps, seed);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] *= T(std::exp(-double(i) / (taps / 3.0)));
        auto x = vlm::testing::whiteNoise<T>(k.channels, taps + 4000, seed + 1);
        for (unsigned c = 0; c < k.channels; ++c)
            for (T& v : x[c])
                v /= T(1 + 3 * c);
        VLMUPConv<T> conv(k.channels, fftSize, taps);
        conv.setH(h.data(), taps);
        const auto blocks = randomBlocks(seed);
        const auto y = vlm::testing::runInBlocks<T>(
            x, k.channels, blocks, [&](const VLMAudioBuffer<T>& in, VLMAudioBuffer<T>& out, unsigned n) {
                if (k.inPlace) {
                    out.fill(&in, n);
                    conv.process(&out, &out, n);
                } else {
                    conv.process(&in, &out, n);
                }
            });
        for (unsigned c = 0; c < k.channels; ++c)
            EXPECT_LT(relativeError(y[c], naiveConvolution(x[c], h)), tolerance)
                << k.channels << " channels, " << taps << " taps, channel " << c;
    }
}

TYPED_TEST(VLMUPConvTest, SingleTapIsAnExactDelay) {
    using T = TypeParam;
    for (unsigned tap : {0u, 261u}) {
        for (const auto& blocks : blockSequences) {
            VLMUPConv<T> conv(1, fftSize, 3 * L);
            std::vector<T> h(3 * L, T(0));
            h[tap] = 1;
            conv.setH(h.data(), unsigned(h.size()));
            const auto x = vlm::testing::whiteNoise<T>(1, 3000, tap + blocks[0]);
            const auto y = run(conv, x, blocks);
            double err = 0;
            for (size_t i = 0; i < y[0].size(); ++i)
                err = std::max(err, std::abs(double(y[0][i]) - (i >= tap ? double(x[0][i - tap]) : 0.0)));
            EXPECT_LT(err, 1e-6) << "tap " << tap << ", sequence starting " << blocks[0];
        }
    }
}

// The direct form gives the same numbers however the input is cut (pieces
// that fill whole runs of vectors, single vectors or single outputs): each
// output is its products summed in tap order, in float, from zero.
TEST(VLMFIRFilter, AnyPiecesGiveTheSameNumbers) {
    constexpr unsigned taps = 256, block = 64;
    const auto h = vlm::testing::whiteNoise<float>(taps, 3);
    const auto x = vlm::testing::whiteNoise<float>(1, 2000, 4);
    std::vector<float> tapOrder(x[0].size());
    for (std::size_t i = 0; i < tapOrder.size(); ++i) {
        float sum = 0;
        for (std::size_t m = 0; m < taps && m <= i; ++m)
            sum = x[0][i - m] * h[m] + sum;
        tapOrder[i] = sum;
    }
    std::vector<float> first;
    for (const std::vector<unsigned>& pieces :
         {std::vector<unsigned>{64}, {1}, {7, 1, 8, 3, 64, 9}, {2, 63}, {40, 45, 13}}) {
        VLMFIRFilter<float> fir(1, block, taps);
        fir.coefficients.set(h.data());
        std::vector<float> y(x[0].size());
        std::size_t at = 0;
        for (std::size_t k = 0; at < y.size(); ++k) {
            const unsigned n = unsigned(std::min<std::size_t>(pieces[k % pieces.size()], y.size() - at));
            fir.convolve(x[0].data() + at, y.data() + at, 0, n);
            at += n;
        }
        if (first.empty()) {
            first = y;
            EXPECT_LT(relativeError(y, naiveConvolution(x[0], h)), 1e-5);
            EXPECT_EQ(y, tapOrder);
        }
        EXPECT_EQ(y, first) << "pieces starting " << pieces[0];
    }
}

TEST(VLMUPConv, AlignedBlocksNeverRunTheDirectHead) {
    VLMUPConv<float> conv(1, fftSize, 4 * L);
    std::vector<float> h(4 * L, 0.01f);
    conv.setH(h.data(), 4 * L);
    VLMAudioBuffer<float> buffer(1);
    buffer.alloc(3 * L);
    for (int i = 0; i < 6; ++i) {
        conv.process(&buffer, &buffer, L);
        EXPECT_FALSE(conv.directHeadUsedSinceLastBlock());
    }
    conv.process(&buffer, &buffer, 3 * L);  // cut into whole aligned blocks
    EXPECT_FALSE(conv.directHeadUsedSinceLastBlock());
    conv.process(&buffer, &buffer, 5);
    EXPECT_TRUE(conv.directHeadUsedSinceLastBlock());
}

// After a reset nothing of the earlier audio comes out again: silence in gives
// silence out, and new input gives what a fresh convolver gives.
TEST(VLMUPConv, ClearForgetsEverythingIncludingTheOverlapTails) {
    for (const auto& blocks : blockSequences) {
        VLMUPConv<float> used(1, fftSize, 5 * L), fresh(1, fftSize, 5 * L);
        auto h = vlm::testing::whiteNoise<float>(5 * L, 3);
        used.setH(h.data(), 5 * L);
        fresh.setH(h.data(), 5 * L);
        run(used, vlm::testing::whiteNoise<float>(1, 1001, 4), blocks);
        used.clear();
        const auto silence =
            run(used, std::vector<std::vector<float>>(1, std::vector<float>(2000, 0.0f)), blocks);
        EXPECT_EQ(*std::max_element(silence[0].begin(), silence[0].end()), 0.0f);
        EXPECT_EQ(*std::min_element(silence[0].begin(), silence[0].end()), 0.0f);
        used.clear();
        const auto x = vlm::testing::whiteNoise<float>(1, 3000, 5);
        const auto a = run(used, x, blocks), b = run(fresh, x, blocks);
        for (size_t i = 0; i < a[0].size(); ++i)
            ASSERT_NEAR(a[0][i], b[0][i], 1e-6) << i;
    }
}

// Cleared part by part (to the end, or partly and then at once), a convolver
// whose FIR has a tail runs exactly as a fresh one, and the parts are many.
TEST(VLMUPConv, ClearedPartByPartRunsAsAFreshOne) {
    constexpr unsigned kTaps = 40 * L;  // more partitions than one convolver holds: a tail
    const std::vector<unsigned> blocks = {64};
    const auto h = vlm::testing::whiteNoise<float>(kTaps, 3);
    for (const bool finishAtOnce : {false, true}) {
        VLMUPConv<float> used(2, fftSize, kTaps), fresh(2, fftSize, kTaps);
        ASSERT_NE(used.tailConvolver(), nullptr);
        used.setH(h.data(), kTaps);
        fresh.setH(h.data(), kTaps);
        run(used, vlm::testing::whiteNoise<float>(2, 3000, 4), blocks);
        int parts = 0;
        while (!used.clearSome(1000) && !(finishAtOnce && parts == 3))
            ++parts;
        if (finishAtOnce)
            used.clear();
        else
            EXPECT_GT(parts, 3);
        const auto x = vlm::testing::whiteNoise<float>(2, 6000, 5);
        const auto a = run(used, x, blocks), b = run(fresh, x, blocks);
        for (unsigned c = 0; c < 2; ++c)
            ASSERT_EQ(a[c], b[c]) << "channel " << c << (finishAtOnce ? ", finished at once" : "");
    }
}

// A filter prepared elsewhere runs exactly as the same taps loaded with setH
// (for a pair of channels and a single one), also when the convolver
// switches to it in the middle of a signal; a filter made for another shape
// is refused and the convolver keeps its own.
TEST(VLMUPConv, PreparedFilterRunsExactlyAsSetH) {
    for (const unsigned taps : {4 * L, 40 * L})  // 40 partitions: with a tail
        for (const auto& blocks : blockSequences) {
            const auto first = vlm::testing::whiteNoise<float>(taps, 7);
            const auto second = vlm::testing::whiteNoise<float>(taps, 8);
            VLMUPConvFilter<float> prepared(fftSize, taps);
            ASSERT_EQ(prepared.firLength(), taps);
            prepared.prepare(second.data());
            VLMUPConv<float> loaded(3, fftSize, taps), switched(3, fftSize, taps);
            loaded.setH(first.data(), taps);
            switched.setH(first.data(), taps);
            const auto x = vlm::testing::whiteNoise<float>(3, taps + 1500, 9);
            EXPECT_EQ(run(loaded, x, blocks), run(switched, x, blocks));
            loaded.setH(second.data(), taps);
            ASSERT_TRUE(switched.setFilter(prepared));
            EXPECT_EQ(run(loaded, x, blocks), run(switched, x, blocks));
        }
    // A filter whose tail is another length than the convolver's is refused too.
    VLMUPConvFilter<float> shorterTail(fftSize, 36 * L);
    VLMUPConv<float> withTail(1, fftSize, 40 * L);
    EXPECT_FALSE(withTail.setFilter(shorterTail));
    VLMUPConvFilter<float> longer(fftSize, 6 * L), wider(2 * fftSize, 4 * L);
    VLMUPConv<float> conv(1, fftSize, 4 * L), reference(1, fftSize, 4 * L);
    const auto h = vlm::testing::whiteNoise<float>(4 * L, 10);
    conv.setH(h.data(), 4 * L);
    reference.setH(h.data(), 4 * L);
    EXPECT_FALSE(conv.setFilter(longer));
    EXPECT_FALSE(conv.setFilter(wider));
    const auto x = vlm::testing::whiteNoise<float>(1, 1000, 11);
    EXPECT_EQ(run(conv, x, {100}), run(reference, x, {100}));
}

// The output may be another buffer than the input, and a mono input feeds
// every channel: a stereo convolver fed one mono buffer gives, to the bit,
// what an in-place run of the same signal on both channels gives (with and
// without a far part).
TEST(VLMUPConv, MonoInputIntoSeparateOutputGivesTheInPlaceResult) {
    for (const unsigned taps : {2 * L, 5 * L})
        for (const auto& blocks : blockSequences) {
            const auto h = vlm::testing::whiteNoise<float>(taps, 12);
            VLMUPConv<float> inPlace(2, fftSize, taps), stereo(2, fftSize, taps);
            inPlace.setH(h.data(), taps);
            stereo.setH(h.data(), taps);
            const auto x = vlm::testing::whiteNoise<float>(1, 3000, 13);
            const auto want = run(inPlace, vlm::testing::Signal<float>{x[0], x[0]}, blocks);
            const auto got = vlm::testing::runInBlocks<float>(
                x, 2, blocks, [&](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
                    stereo.process(&in, &out, n);
                });
            EXPECT_EQ(got[0], want[0]) << taps << " taps, sequence starting " << blocks[0];
            EXPECT_EQ(got[1], want[1]) << taps << " taps, sequence starting " << blocks[0];
        }
}
