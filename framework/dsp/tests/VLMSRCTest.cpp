/*
 * Tests a streaming sample rate converter: its derived sizes, its latency, its accuracy and its
 * refusal of bad setups or oversized blocks. Most signal tests build a Converter, push a whole
 * signal through convert in a chosen pattern of block sizes, and compare the joined output with a
 * prediction or with a second converter. The converter keeps its state from one block to the next,
 * so a test that needs a clean start uses a new instance or calls clear.
 */
#include "framework/dsp/VLMSRC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Sets up the converter from the input side: the largest input block is given and the output size
// is left to setup by the null pointer. The order of the members matters, because src must be
// constructed before the initializer of status calls setup on it.
struct Converter {
    VLMSRC<float> src;
    std::uint16_t status;
    Converter(double inRate, double outRate, unsigned maxIn, unsigned channels = 1,
              VLMSRCFilterType type = VLMSRCFilterType::linearPhase)
        : status(src.setup(inRate, &maxIn, outRate, nullptr, channels, VLMSRCQuality0, type)) {}
};

// Runs a mono signal through the converter cut into the given block sizes
// (repeated) and returns the whole output stream.
std::vector<float> convert(VLMSRC<float>& src, const std::vector<float>& input,
                           const std::vector<unsigned>& blocks) {
    VLMAudioBuffer<float> in(1), out(1);
    // No entry of the block list may exceed maxInFrames, since the input buffer holds no more than
    // that.
    in.alloc(src.maxInFrames);
    out.alloc(src.maxOutFrames + 8);
    std::vector<float> result;
    size_t pos = 0, b = 0;
    while (pos < input.size()) {
        // The list starts over when it runs out, and the final block shrinks to what is left: 1000
        // samples with sizes 256 and 3 take three rounds of 259 and then a block of 223.
        const unsigned n = unsigned(std::min<size_t>(blocks[b++ % blocks.size()], input.size() - pos));
        std::copy(input.begin() + pos, input.begin() + pos + n, in.channels[0]);
        unsigned produced = 0;
        EXPECT_EQ(src.processSrc(&in, n, &out, produced), 0);
        result.insert(result.end(), out.channels[0], out.channels[0] + produced);
        pos += n;
    }
    // Nothing is fed in after the signal to push out the filter's tail, so a delayed output ends
    // before the last input has fully passed.
    return result;
}

std::vector<float> impulse(size_t n, size_t at) {
    std::vector<float> v(n, 0.0f);
    v[at] = 1.0f;
    return v;
}

// Compares magnitudes, so a negative peak counts too; among equal peaks the first one wins.
size_t peakIndex(const std::vector<float>& v) {
    return size_t(
        std::max_element(v.begin(), v.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) -
        v.begin());
}

}  // namespace

TEST(VLMSRC, TapsBlockSizesAndLatencyForTheHQRates) {
    struct Case {
        double in, out;
        unsigned taps, maxOut;
        double latency;
    };
    // The latency is (taps - 1) / 2 samples at the higher rate, expressed in output samples: 121
    // taps give 60 when doubling the rate, but 60 / 2 = 30 when halving it. The largest output
    // block is 512 times the ratio, such as 512 * 4 = 2048 or 512 / 4 = 128.
    const Case cases[] = {
        {48000, 96000, 121, 1024, 60},   {96000, 48000, 121, 256, 30},  {44100, 88200, 173, 1024, 86},
        {48000, 192000, 217, 2048, 108}, {192000, 48000, 217, 128, 27},
    };
    for (const auto& c : cases) {
        Converter conv(c.in, c.out, 512);
        ASSERT_EQ(conv.status, 0);
        EXPECT_EQ(conv.src.taps, c.taps) << c.in << " -> " << c.out;
        EXPECT_EQ(conv.src.maxOutFrames, c.maxOut) << c.in << " -> " << c.out;
        EXPECT_DOUBLE_EQ(conv.src.getLatencyInSamps(), c.latency) << c.in << " -> " << c.out;
    }
}

// The impulse's centre lands exactly where the reported latency says, for up-
// and down-conversion and for ragged block sequences.
TEST(VLMSRC, ImpulseDelayEqualsReportedLatency) {
    struct Case {
        double in, out;
    };
    for (const Case c : {Case{48000, 96000}, Case{48000, 192000}, Case{96000, 48000}, Case{192000, 48000}}) {
        Converter conv(c.in, c.out, 512);
        const bool up = c.out > c.in;
        const unsigned factor = unsigned(up ? c.out / c.in : c.in / c.out);
        const size_t at = 400;  // a multiple of every factor
        const auto out = convert(conv.src, impulse(4000, at), {512, 1, 37, 300, 64});
        // From 48000 to 96000 the peak belongs at 400 * 2 + 60 = 860, from 192000 to 48000 at 400
        // / 4 + 27 = 127. The latencies here are whole numbers, which allows the exact comparison.
        const double expected = (up ? at * factor : at / factor) + conv.src.getLatencyInSamps();
        EXPECT_EQ(double(peakIndex(out)), expected) << c.in << " -> " << c.out;
    }
}

TEST(VLMSRC, BlockSizesProduceTheRightFrameCounts) {
    Converter up(48000, 96000, 512, 2), down(96000, 48000, 1024, 2);
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(1024);
    out.alloc(2048);
    unsigned produced = 0;
    EXPECT_EQ(up.src.processSrc(&in, 512, &out, produced), 0);
    EXPECT_EQ(produced, 1024u);
    EXPECT_EQ(down.src.processSrc(&in, 1024, &out, produced), 0);
    EXPECT_EQ(produced, 512u);
    // One frame more than the 512 given to setup is refused, and the marker value 77 shows that a
    // refused call leaves the count alone.
    produced = 77;
    EXPECT_EQ(up.src.processSrc(&in, 513, &out, produced), 1);
    EXPECT_EQ(produced, 77u);
}

TEST(VLMSRC, OutputDoesNotDependOnBlockSizes) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> x(6000);
    for (auto& s : x)
        s = dist(rng);
    for (auto rates : {std::pair{48000.0, 192000.0}, std::pair{96000.0, 48000.0}}) {
        Converter a(rates.first, rates.second, 512), b(rates.first, rates.second, 512);
        const auto whole = convert(a.src, x, {500});
        // Odd block sizes do not divide by the factor 2 of the downward case, so the converter has
        // to carry its position within the ratio across calls. The comparison is exact, sample for
        // sample.
        const auto ragged = convert(b.src, x, {1, 129, 511, 3, 250});
        ASSERT_EQ(whole.size(), ragged.size());
        EXPECT_EQ(whole, ragged);
    }
}

// A 1 kHz sine comes out as the same sine at the new rate, delayed by the
// latency, for whole and fractional ratios.
TEST(VLMSRC, SinePassesUnchangedApartFromTheLatency) {
    struct Case {
        double in, out;
        double tolerance;
    };
    const Case cases[] = {{48000, 96000, 2e-4},
                          {96000, 48000, 2e-4},
                          {48000, 192000, 2e-4},
                          {44100, 48000, 2e-4},
                          {48000, 44100, 2e-4}};
    for (const auto& c : cases) {
        Converter conv(c.in, c.out, 512);
        ASSERT_EQ(conv.status, 0);
        const double f = 1000;
        std::vector<float> x(20000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = float(0.5 * std::sin(2 * std::numbers::pi * f * i / c.in));
        const auto y = convert(conv.src, x, {512, 100, 33});
        const double expectedFrames = x.size() * c.out / c.in;
        EXPECT_NEAR(double(y.size()), expectedFrames, conv.src.taps) << c.in << " -> " << c.out;
        const double latency = conv.src.getLatencyInSamps();
        double err = 0;
        // Skips 2000 samples at both ends, which keeps the start-up of the filter out of the
        // error. Adding to j instead of subtracting from the unsigned size avoids a wrap if the
        // output is short.
        for (size_t j = 2000; j + 2000 < y.size(); ++j) {
            // Output sample j stands for the input at time (j - latency) / c.out; the subtraction
            // is done in double, so a fractional latency works too.
            const double want = 0.5 * std::sin(2 * std::numbers::pi * f * (j - latency) / c.out);
            err = std::max(err, std::abs(y[j] - want));
        }
        EXPECT_LT(err, c.tolerance) << c.in << " -> " << c.out;
    }
}

TEST(VLMSRC, EqualRatesCopyExactly) {
    Converter conv(44100, 44100.7, 256, 2);  // rates are floored
    ASSERT_EQ(conv.status, 0);
    // 44100.7 floors to 44100, so the rates count as equal and mode 0 passes the samples on
    // without a filter or delay.
    EXPECT_EQ(conv.src.mode, 0);
    EXPECT_EQ(conv.src.getLatencyInSamps(), 0);
    std::vector<float> x(1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(i) * 0.001f - 0.3f;
    EXPECT_EQ(convert(conv.src, x, {256, 3}), x);
}

TEST(VLMSRC, RejectedSetupsLeaveTheConverterDisabled) {
    const unsigned frames = 512;
    VLMAudioBuffer<float> in(1), out(1);
    in.alloc(frames);
    out.alloc(2 * frames);
    unsigned produced = 0;

    // The failure lasts: after a rejected setup, processing and clearing keep returning 1.
    VLMSRC<float> low;
    EXPECT_EQ(low.setup(4000, &frames, 8000, nullptr, 1, VLMSRCQuality0, VLMSRCFilterType::linearPhase), 1);
    EXPECT_EQ(low.processSrc(&in, 16, &out, produced), 1);
    EXPECT_EQ(low.processSrc(&in, 16, &out, produced), 1);
    EXPECT_EQ(low.clear(), 1);

    // Only one side may fix the block size; giving both is an error even though the rates are
    // fine.
    VLMSRC<float> both;
    EXPECT_EQ(both.setup(48000, &frames, 96000, &frames, 1, VLMSRCQuality0, VLMSRCFilterType::linearPhase),
              1);
    VLMSRC<float> high;
    EXPECT_EQ(high.setup(48000, &frames, 2000000, nullptr, 1, VLMSRCQuality0, VLMSRCFilterType::linearPhase),
              1);

    // A second setup is refused even with the same arguments, and it also disables the converter
    // that the first one had made ready.
    VLMSRC<float> twice;
    EXPECT_EQ(twice.setup(48000, &frames, 96000, nullptr, 1, VLMSRCQuality0, VLMSRCFilterType::linearPhase),
              0);
    EXPECT_EQ(twice.setup(48000, &frames, 96000, nullptr, 1, VLMSRCQuality0, VLMSRCFilterType::linearPhase),
              1);
    EXPECT_EQ(twice.processSrc(&in, 16, &out, produced), 1);
}

TEST(VLMSRC, OutputSideFixesTheInputBlock) {
    VLMSRC<float> up;
    const unsigned outFrames = 1024;
    ASSERT_EQ(up.setup(48000, nullptr, 96000, &outFrames, 1, VLMSRCQuality0, VLMSRCFilterType::linearPhase),
              0);
    // The input block follows from the output block and the ratio: 1024 * 48000 / 96000 = 512.
    EXPECT_EQ(up.maxInFrames, 512u);
    EXPECT_EQ(up.maxOutFrames, 1024u);
}

TEST(VLMSRC, ClearMakesTheNextOutputThatOfAFreshConverter) {
    std::vector<float> x(3000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(0.01 * i * i));
    for (auto rates : {std::pair{48000.0, 96000.0}, std::pair{192000.0, 48000.0}}) {
        Converter used(rates.first, rates.second, 512), fresh(rates.first, rates.second, 512);
        // The output is dropped; this run only fills the converter's history, which would leak
        // into the next run without clear.
        convert(used.src, x, {300, 7});
        EXPECT_EQ(used.src.clear(), 0);
        EXPECT_EQ(convert(used.src, x, {512}), convert(fresh.src, x, {512}));
    }
}

TEST(VLMSRC, MinimumPhaseHasNoLatencyAndMoreAttenuation) {
    Converter linear(48000, 96000, 512), minimum(48000, 96000, 512, 1, VLMSRCFilterType::minimumPhase);
    ASSERT_EQ(minimum.status, 0);
    EXPECT_EQ(minimum.src.getLatencyInSamps(), 0);
    EXPECT_DOUBLE_EQ(minimum.src.attenuation, linear.src.attenuation + 12);
    // The energy of the impulse response comes early instead of at the centre.
    const auto out = convert(minimum.src, impulse(2000, 400), {512});
    // The impulse at 400 belongs to output position 800. A linear-phase filter would peak at 860,
    // while this one must peak from 800 to 829, never before its input arrives.
    EXPECT_LT(peakIndex(out), 800u + 30u);
    EXPECT_GT(peakIndex(out), 800u - 1u);
}

// Rational ratios under random block sizes up to the largest: every block
// fits the window and the output block, and the frame count keeps pace.
TEST(VLMSRC, RationalRatiosSurviveRandomBlockSizes) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<unsigned> size(1, 512);
    // One list of sizes serves all the rate pairs. At about 256 frames a block it covers some
    // 51000 frames, so the three-second inputs go through it more than once.
    std::vector<unsigned> blocks(200);
    for (auto& b : blocks)
        b = size(rng);
    for (auto rates : {std::pair{44100.0, 48000.0}, std::pair{48000.0, 44100.0}, std::pair{96000.0, 44100.0},
                       std::pair{22050.0, 48000.0}}) {
        Converter conv(rates.first, rates.second, 512);
        ASSERT_EQ(conv.status, 0);
        const std::vector<float> x(size_t(rates.first * 3), 0.25f);  // 3 s, across a position wrap
        const auto y = convert(conv.src, x, blocks);
        // The count may fall short or run over by up to the filter length; from 44100 to 48000,
        // 132300 frames in should give about 144000 out.
        EXPECT_NEAR(double(y.size()), 3 * rates.second, conv.src.taps)
            << rates.first << " -> " << rates.second;
        EXPECT_NEAR(y.back(), 0.25f, 1e-3f)
            << rates.first << " -> " << rates.second;  // DC passes with unit gain
    }
}
