#include "framework/dsp/VLMNoise.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "framework/dsp/VLMRandom.h"

namespace {

template <class T>
class Noise : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Noise, SampleTypes);

struct Stats {
    double mean = 0, variance = 0, low = 1e9, high = -1e9;
};

template <class T>
Stats measure(VLMNoise_Type type, unsigned blocks) {
    constexpr unsigned kFrames = 256;
    VLMNoise<T> noise(kFrames, type);
    VLMAudioBuffer<T> buffer(2);
    buffer.alloc(kFrames);
    std::vector<double> all;
    for (unsigned b = 0; b < blocks; ++b) {
        noise.processInternal(&buffer, kFrames, false);
        all.insert(all.end(), buffer.block, buffer.block + 2 * kFrames);
    }
    Stats s;
    for (double x : all) {
        s.mean += x;
        s.low = std::min(s.low, x);
        s.high = std::max(s.high, x);
    }
    s.mean /= static_cast<double>(all.size());
    for (double x : all)
        s.variance += (x - s.mean) * (x - s.mean);
    s.variance /= static_cast<double>(all.size());
    return s;
}

TYPED_TEST(Noise, RectangularAndTriangularShapes) {
    const Stats rectangular = measure<TypeParam>(VLMNoise_Rectangular, 400);
    EXPECT_NEAR(rectangular.mean, 0.0, 0.01);
    EXPECT_NEAR(rectangular.variance, 1.0 / 3.0, 0.01);  // uniform on -1 .. 1
    EXPECT_GE(rectangular.low, -1.0);
    EXPECT_LE(rectangular.high, 1.0);
    EXPECT_LT(rectangular.low, -0.99);
    EXPECT_GT(rectangular.high, 0.99);

    const Stats triangular = measure<TypeParam>(VLMNoise_Triangular, 400);
    EXPECT_NEAR(triangular.mean, 0.0, 0.01);
    EXPECT_NEAR(triangular.variance, 1.0 / 6.0, 0.01);  // mean of two uniforms
    EXPECT_GE(triangular.low, -1.0);
    EXPECT_LE(triangular.high, 1.0);
}

TYPED_TEST(Noise, AddsFillsAndMutes) {
    using T = TypeParam;
    VLMNoise<T> noise(64, VLMNoise_Rectangular);
    noise.gain = T(0.001);
    VLMAudioBuffer<T> buffer(2);
    buffer.alloc(64);
    for (unsigned i = 0; i < 128; ++i)
        buffer.block[i] = T(0.5);
    noise.processInternal(&buffer, 64, true);
    for (unsigned i = 0; i < 128; ++i)
        ASSERT_NEAR(buffer.block[i], 0.5, 0.0011);
    EXPECT_NE(buffer.channels[0][0], buffer.channels[1][0]) << "each channel gets its own step";

    noise.muted = true;
    std::vector<T> before(buffer.block, buffer.block + 128);
    noise.processInternal(&buffer, 64, true);
    EXPECT_EQ(std::vector<T>(buffer.block, buffer.block + 128), before);
    noise.processInternal(&buffer, 32, false);  // an owning buffer is cleared whole
    for (unsigned i = 0; i < 128; ++i)
        ASSERT_EQ(buffer.block[i], T(0));

    std::vector<T> foreign(64, T(0.7));
    VLMAudioBuffer<T> view(1);
    view.channels[0] = foreign.data();
    noise.processInternal(&view, 40, false);  // a view gets silence in its frames
    for (unsigned i = 0; i < 40; ++i)
        ASSERT_EQ(foreign[i], T(0));
    EXPECT_EQ(foreign[40], T(0.7));
}

TEST(Random, StaysInTheCLibraryRangeAndRepeatsAfterSeeding) {
    VLMRandom::seed(42);
    std::vector<int> first;
    long long sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = VLMRandom::next();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RAND_MAX);
        if (i < 16)
            first.push_back(r);
        sum += r;
    }
    EXPECT_NEAR(static_cast<double>(sum) / 100000.0 / RAND_MAX, 0.5, 0.01);
    VLMRandom::seed(42);
    for (int r : first)
        EXPECT_EQ(VLMRandom::next(), r);
}

// An instance's generator depends on its seed alone: draws from the shared
// source in between change nothing, and two generators seeded alike agree.
TEST(Random, AnInstanceGeneratorIsItsOwnSequence) {
    VLMRandomGenerator a(5), b(5), other(6);
    long long sum = 0;
    int differences = 0;
    for (int i = 0; i < 100000; ++i) {
        VLMRandom::next();
        const int r = a.next();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RAND_MAX);
        ASSERT_EQ(b.next(), r);
        differences += other.next() != r;
        sum += r;
    }
    EXPECT_NEAR(static_cast<double>(sum) / 100000.0 / RAND_MAX, 0.5, 0.01);
    EXPECT_GT(differences, 99000);
    a.seed(5);
    b.seed(5);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.next(), b.next());
}

// Every slot's generator steps as s = frac((s a + c) / m) m with the C
// library's floor, bit for bit, from states across the whole range (the
// ends included) and in blocks that leave a few slots over, for both kinds
// of noise (two slots a sample for triangular noise, whose samples are the
// centred sum of their two slots' new states times the amplitude). A block
// shorter than the longest steps only its own slots.
TEST(Random, SlotGeneratorsStepAsTheirFormulaSays) {
    for (const VLMNoise_Type type : {VLMNoise_Rectangular, VLMNoise_Triangular})
        for (const unsigned frames : {1u, 3u, 64u, 77u}) {
            VLMNoise<double> noise(frames, type);
            noise.useOwnSequence(11);
            const unsigned perSample = type == VLMNoise_Rectangular ? 1 : 2;
            const unsigned slots = frames * perSample;
            noise.state[0] = 0;
            if (slots > 1)
                noise.state[slots - 1] = 2147483646.0;
            std::vector<double> expected(noise.state, noise.state + slots);
            VLMAudioBuffer<double> buffer(1);
            buffer.alloc(frames);
            for (int block = 0; block < 5; ++block) {
                const unsigned n = block % 2 == 1 && frames > 1 ? frames - 1 : frames;
                // The block re-seeds one slot, then every slot of its frames steps.
                const std::int32_t reseeded =
                    noise.reseedIndex + 1 >= std::int32_t(slots) ? 0 : noise.reseedIndex + 1;
                noise.processInternal(&buffer, n, false);
                for (unsigned i = 0; i < slots; ++i) {
                    if (std::int32_t(i) == reseeded)
                        continue;  // a fresh seed, stepped once if in the block
                    if (i < n * perSample) {
                        const double v = (expected[i] * 2147483629.0 + 2147483587.0) * 4.656612875245797e-10;
                        expected[i] = (v - std::floor(v)) * 2147483647.0;
                    }
                    ASSERT_EQ(noise.state[i], expected[i])
                        << type << ", " << frames << " frames, block " << block << ", slot " << i;
                }
                if (type == VLMNoise_Triangular)
                    for (unsigned j = 0; j < n; ++j) {
                        const double sum =
                            (noise.state[2 * j] - 1073741823.0) + (noise.state[2 * j + 1] - 1073741823.0);
                        ASSERT_EQ(buffer.channels[0][j], sum * (noise.gain * noise.scale * 0.5))
                            << frames << " frames, block " << block << ", sample " << j;
                    }
                expected.assign(noise.state, noise.state + slots);
            }
        }
}

TEST(Random, SeedingMakesNoiseReproducible) {
    auto render = [] {
        VLMRandom::seed(7);
        VLMNoise<double> noise(32, VLMNoise_Triangular);
        VLMAudioBuffer<double> buffer(1);
        buffer.alloc(32);
        noise.processInternal(&buffer, 32, false);
        noise.processInternal(&buffer, 32, false);
        return std::vector<double>(buffer.block, buffer.block + 32);
    };
    EXPECT_EQ(render(), render());
}

}  // namespace

TYPED_TEST(Noise, AnOwnSequenceRepeatsWhateverElseDraws) {
    using T = TypeParam;
    const auto render = [](std::uint64_t seed, int drawsBetween) {
        VLMNoise<T> noise(64, VLMNoise_Triangular);
        noise.useOwnSequence(seed);
        VLMAudioBuffer<T> buffer(2);
        buffer.alloc(64);
        std::vector<T> out;
        for (int block = 0; block < 8; ++block) {
            for (int i = 0; i < drawsBetween; ++i)
                VLMRandom::next();  // others on the shared source
            noise.processInternal(&buffer, 64, false);
            out.insert(out.end(), buffer.block, buffer.block + 128);
        }
        return out;
    };
    EXPECT_EQ(render(7, 0), render(7, 3));
    EXPECT_NE(render(7, 0), render(8, 0));
    // The shared source, drawn on between blocks, gives other noise each time.
    VLMNoise<T> shared(64, VLMNoise_Triangular), again(64, VLMNoise_Triangular);
    VLMAudioBuffer<T> a(1), b(1);
    a.alloc(64);
    b.alloc(64);
    shared.processInternal(&a, 64, false);
    again.processInternal(&b, 64, false);
    EXPECT_NE(std::vector<T>(a.block, a.block + 64), std::vector<T>(b.block, b.block + 64));
}
