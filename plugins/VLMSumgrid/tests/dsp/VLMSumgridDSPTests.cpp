// Behaviour of the Sumdiff Grid DSP driven directly, block by block, as the
// engine drives it.
#include "plugins/VLMSumgrid/src/VLMSumgridDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/VLMProductTestKit.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMSumgridDSP>;
using Signal = vlm::testing::Signal<float>;
using P = VLMSumgridDSP::Pid;

// At this rate 100 ms is 4800 frames, the unit behind the fade and ramp lengths checked below.
constexpr double kRate = 48000;
constexpr unsigned kMaxFrames = 512;

Signal noise(std::size_t frames, unsigned seed = 7) {
    // Two channels from a fixed seed, so each run sees the same samples and a failure can be
    // repeated.
    return vlm::testing::uniformNoise(2, frames, 0.9f, seed);
}

// The product's sketch without its drawing: the feeds the DSP writes.
class RecordingFeed final : public VLMSumgridSketchFeed {
public:
    // init() below is empty, so the feed must be set up here before a DSP writes to it. It stays
    // at 48000 Hz even where the runner uses another rate.
    RecordingFeed() { goniometerFeed.init(48000, kMaxFrames); }
    void init(QKGLCanvas, float, unsigned) override {}
    void glDraw(QKGLCanvas) override {}
    // The newest frame the goniometer holds, as left and right.
    std::pair<float, float> newestGoniometerFrame() const {
        float l = 0, r = 0;
        // The feed is read oldest first, so index historyLength() - 1 with a count of 1 yields
        // just the latest frame.
        goniometerFeed.copy(goniometerFeed.historyLength() - 1, 1, &l, &r);
        return {l, r};
    }
};

// --- routing at once from the first block -----------------------------------

using RoutingCase = vlm::testing::StereoFrameMap;

class SumgridRouting : public testing::TestWithParam<RoutingCase> {};

TEST_P(SumgridRouting, SettingsApplyFromTheFirstSampleAtEveryBlockSize) {
    vlm::testing::expectStereoFrameMap<VLMSumgridDSP>(GetParam(), noise(3000), kRate, kMaxFrames);
}

// About 1.585e-5, small but far from 0.
const double kMinus96 = std::pow(10.0, -96.0 / 20.0);
const double kMinus6 = std::pow(10.0, -6.0 / 20.0);

// Each case gives a name, the settings that differ from the defaults, the expected map of one
// input frame to one output frame, and the tolerance per sample.
INSTANTIATE_TEST_SUITE_P(
    Cases, SumgridRouting,
    testing::Values(RoutingCase{"defaults pass through",
                                {},
                                [](double l, double r) {
                                    return std::pair{l, r};
                                },
                                1e-7},
                    RoutingCase{"L|R to M|S",
                                {{P::kOutputMode, 1}},
                                [](double l, double r) {
                                    // Encoding carries the halving: (0.5, 0.25) becomes mid 0.375
                                    // and side 0.125.
                                    return std::pair{(l + r) / 2, (l - r) / 2};
                                },
                                1e-7},
                    RoutingCase{"M|S to L|R decodes without halving",
                                {{P::kInputMode, 1}},
                                [](double m, double s) {
                                    // The pair is taken as mid and side already, so (0.5, 0.25)
                                    // gives 0.75 and 0.25. With the halving done only when
                                    // encoding, encode followed by decode has unity gain.
                                    return std::pair{m + s, m - s};
                                },
                                1e-6},
                    RoutingCase{"flip swaps left and right",
                                {{P::kFlipLR, 1}},
                                [](double l, double r) {
                                    return std::pair{r, l};
                                },
                                1e-7},
                    RoutingCase{"mid off leaves the side",
                                {{P::kMidOnOff, 0}},
                                [](double l, double r) {
                                    // With M = 0 the decode L = M + S, R = M - S leaves the side
                                    // in opposite polarity: (0.5, 0.25) gives 0.125 and -0.125.
                                    return std::pair{(l - r) / 2, -(l - r) / 2};
                                },
                                1e-7},
                    RoutingCase{"side off leaves the mid",
                                {{P::kSideOnOff, 0}},
                                [](double l, double r) {
                                    return std::pair{(l + r) / 2, (l + r) / 2};
                                },
                                1e-7},
                    RoutingCase{"mid gain -96 scales, not mutes",
                                {{P::kOutputMode, 1}, {P::kMidGain, -96}},
                                [](double l, double r) {
                                    // A mid of 0.5 comes out near 7.9e-6, well above the 1e-7
                                    // tolerance, so treating the lowest gain as a mute would fail
                                    // here.
                                    return std::pair{(l + r) / 2 * kMinus96, (l - r) / 2};
                                },
                                1e-7},
                    RoutingCase{"narrow: side -6 dB",
                                {{P::kSideGain, -6}},
                                [](double l, double r) {
                                    // For (0.5, 0.25) the mid stays 0.375 and the side drops from
                                    // 0.125 to about 0.0626, giving roughly 0.4376 and 0.3124.
                                    const double m = (l + r) / 2, s = (l - r) / 2 * kMinus6;
                                    return std::pair{m + s, m - s};
                                },
                                1e-6},
                    RoutingCase{"mid off in M|S output",
                                {{P::kOutputMode, 1}, {P::kMidOnOff, 0}, {P::kSideGain, 12}},
                                [](double l, double r) {
                                    // 10^0.6 is +12 dB, about 3.98. The muted mid must be exactly
                                    // the left output, with no trace of it in the side.
                                    return std::pair{0.0, (l - r) / 2 * std::pow(10.0, 0.6)};
                                },
                                2e-6}),
    [](const testing::TestParamInfo<RoutingCase>& info) { return "case" + std::to_string(info.index); });

// Unlike the routing case, which allows 1e-7, this compares samples for equality. Any ramp up from
// silence or rounding in the sum and difference path would show.
TEST(SumgridDSP, DefaultsAreTheIdentityExactlyFromTheFirstSample) {
    const Signal in = noise(1024, 3);
    Runner runner(kRate, kMaxFrames, 2, 2);
    const Signal out = runner.run(in, 256);
    EXPECT_EQ(out, in);
    EXPECT_EQ(runner.dsp.getLatencyInSamps(), 0u);
}

TEST(SumgridDSP, CoercionOfEveryKind) {
    VLMSumgridDSP dsp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int pid;
        float in, out;
    };
    // Modes and flip (1 to 3) drop the fraction and clamp to 0..1, so 1.99 gives 1. Mid and side
    // switches (4, 6) turn on for 0.2, -3 and NaN alike. Gains (5, 7) round to 0.1 dB and clamp to
    // -96..12, with NaN going to the floor. Unknown pids give 0.
    const Case cases[] = {
        {1, 0.7f, 0.0f},    {1, 1.0f, 1.0f},   {2, 1.99f, 1.0f},     {3, -0.5f, 0.0f},     {3, 7.0f, 1.0f},
        {1, nan, 0.0f},     {4, 0.2f, 1.0f},   {6, -3.0f, 1.0f},     {0, 0.0f, 0.0f},      {4, nan, 1.0f},
        {5, -3.04f, -3.0f}, {7, 20.0f, 12.0f}, {5, -200.0f, -96.0f}, {7, -12.35f, -12.4f}, {5, nan, -96.0f},
        {8, 1.0f, 0.0f},    {-1, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const float got = dsp.coerceParameterValue(c.pid, c.in);
        EXPECT_FLOAT_EQ(got, c.out) << "pid " << c.pid << " value " << c.in;
        // The float comparison above treats -0 and 0 as equal, so the sign needs its own check;
        // truncating -0.5, for example, could leave -0.
        EXPECT_FALSE(std::signbit(got) && got == 0.0f) << "pid " << c.pid << " gave -0";
    }
}

// --- the Output Mode sequence ------------------------------------------------

// Per block: the output's left/right ratio over the non-silent frames (0 for
// a silent block), and whether every frame of the block is exactly 0.
struct BlockLook {
    double ratio;
    // Set when a later frame's ratio differs from the block's first by more than 1e-4, which means
    // the decode changed inside the block.
    bool mixed;
    bool allZero;
    bool endsAtZero;
};

// A fade scales left and right alike, so their ratio identifies the decode at any fade level. This
// lets the tests below tell modes apart while the gain is moving. The last block may be shorter
// than the rest.
std::vector<BlockLook> lookAtBlocks(const Signal& out, unsigned block) {
    std::vector<BlockLook> looks;
    for (std::size_t at = 0; at < out[0].size(); at += block) {
        BlockLook look{0, false, true, false};
        const std::size_t end = std::min(out[0].size(), at + block);
        for (std::size_t i = at; i < end; ++i) {
            // Silent frames carry no ratio, and dividing them would give NaN.
            if (out[0][i] == 0.0f && out[1][i] == 0.0f)
                continue;
            look.allZero = false;
            const double ratio = double(out[0][i]) / double(out[1][i]);
            // 0 doubles as "no ratio yet", so the first non-silent frame sets the reference for
            // the block.
            if (look.ratio == 0)
                look.ratio = ratio;
            else if (std::fabs(ratio - look.ratio) > 1e-4)
                look.mixed = true;
        }
        look.endsAtZero = out[0][end - 1] == 0.0f && out[1][end - 1] == 0.0f;
        looks.push_back(look);
    }
    return looks;
}

TEST(SumgridDSP, OutputModeFadesToExactSilenceSwitchesLaterAndFadesBackIn) {
    // Constant input: in L | R the output ratio is 2, in M | S it is 3.
    constexpr unsigned kBlock = 64;
    Runner runner(kRate, kMaxFrames, 2, 2);
    const Signal lead = runner.run(vlm::testing::constantStereo(kBlock * 10, 0.5f, 0.25f), kBlock);
    EXPECT_EQ(lead, vlm::testing::constantStereo(kBlock * 10, 0.5f, 0.25f));
    runner.set(P::kOutputMode, 1);
    // 200 blocks are 12800 frames, about 267 ms, which leaves room for a 100 ms fade-out and a 100
    // ms fade-in.
    const Signal out = runner.run(vlm::testing::constantStereo(kBlock * 200, 0.5f, 0.25f), kBlock);

    const std::vector<BlockLook> looks = lookAtBlocks(out, kBlock);
    // looks.size() stands for "not found", which the assertion after the loop relies on.
    std::size_t silentAt = looks.size();  // the first block that ends in exact silence
    for (std::size_t b = 0; b < looks.size() && silentAt == looks.size(); ++b)
        if (looks[b].endsAtZero)
            silentAt = b;
    ASSERT_LT(silentAt, looks.size()) << "the fade-out never reached exact 0";
    for (std::size_t b = 0; b < looks.size(); ++b) {
        EXPECT_FALSE(looks[b].mixed) << "block " << b << " mixes two decodes";
        if (looks[b].allZero)
            continue;
        // The block in which the fade reaches 0 still belongs to the old decode, hence <= and not
        // <. The new ratio may appear from the next block on.
        EXPECT_NEAR(looks[b].ratio, b <= silentAt ? 2.0 : 3.0, 1e-4) << "block " << b;
    }
    // Fade-out: about 100 ms to the first exact 0.
    std::size_t firstZero = 0;
    // The scan has no bound of its own; the assertion on silentAt guarantees that a zero exists.
    while (out[0][firstZero] != 0.0f)
        ++firstZero;
    EXPECT_NEAR(double(firstZero), 0.1 * kRate, kBlock);
    // The new decode starts in the block after the silent one and is fully
    // open about 100 ms later.
    const std::size_t switchFrame = (silentAt + 1) * kBlock;
    std::size_t open = switchFrame;
    // 0.375 is the mid of (0.5, 0.25) and exact in float, so equality marks the first frame at
    // full gain.
    while (open < out[0].size() && out[0][open] != 0.375f)
        ++open;
    ASSERT_LT(open, out[0].size());
    EXPECT_NEAR(double(open - switchFrame), 0.1 * kRate, kBlock);
    EXPECT_TRUE(runner.dsp.msOutput());
    EXPECT_EQ(runner.dsp.outputFade()->state, VLMFadeInFadeOut::kSteady);
    EXPECT_EQ(out[1].back(), 0.125f);
}

// Setting the old mode again does not cancel a fade in progress: the output still goes down to 0
// and comes back, and M | S is never heard.
TEST(SumgridDSP, ChangingBackDuringTheFadeOutStillDipsAndReturnsInTheOldMode) {
    constexpr unsigned kBlock = 128;
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.run(vlm::testing::constantStereo(kBlock * 4, 0.5f, 0.25f), kBlock);
    runner.set(P::kOutputMode, 1);
    // 1280 frames are about 27 ms, so the 100 ms fade is still running when the mode is set back.
    Signal first = runner.run(vlm::testing::constantStereo(kBlock * 10, 0.5f, 0.25f), kBlock);
    runner.set(P::kOutputMode, 0);
    // A host reset in the middle of the fade leaves it running.
    runner.dsp.reset();
    const Signal second = runner.run(vlm::testing::constantStereo(kBlock * 150, 0.5f, 0.25f), kBlock);
    bool reachedZero = false;
    for (const BlockLook& look : lookAtBlocks(second, kBlock)) {
        reachedZero = reachedZero || look.endsAtZero;
        EXPECT_FALSE(look.mixed);
        if (!look.allZero) {
            // A ratio of 3 here would mean the abandoned M | S mode had reached the output.
            EXPECT_NEAR(look.ratio, 2.0, 1e-4);
        }
    }
    EXPECT_TRUE(reachedZero);
    EXPECT_FALSE(runner.dsp.msOutput());
    EXPECT_EQ(second[0].back(), 0.5f);
    EXPECT_LT(std::fabs(first[0].back()), 0.5f);  // the fade had begun
}

TEST(SumgridDSP, InputModeCrossfadesThroughSilenceHalfway) {
    // L | R in to M | S in at L | R out: the encoded (0.5, 0.25) block turns
    // into the decoded raw pair (0.75, 0.25) over 100 ms, silent near 50 ms.
    constexpr unsigned kBlock = 32;
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.run(vlm::testing::constantStereo(kBlock * 4, 0.5f, 0.25f), kBlock);
    runner.set(P::kInputMode, 1);
    // 9600 frames are 200 ms, twice the crossfade, so the last frame is settled.
    const Signal out = runner.run(vlm::testing::constantStereo(9600, 0.5f, 0.25f), kBlock);
    std::size_t quietest = 0;
    // The left channel is the one to watch: it goes from 0.5 to 0.75, while the right is 0.25 in
    // both modes.
    for (std::size_t i = 0; i < out[0].size(); ++i)
        if (std::fabs(out[0][i]) < std::fabs(out[0][quietest]))
            quietest = i;
    EXPECT_LT(std::fabs(out[0][quietest]), 1e-3f);
    EXPECT_NEAR(double(quietest), 0.05 * kRate, 0.01 * kRate);
    EXPECT_FLOAT_EQ(out[0].back(), 0.75f);
    EXPECT_FLOAT_EQ(out[1].back(), 0.25f);
}

// Swapping left and right equals negating the side. For mid 0.375 and side 0.125, M + S moves from
// 0.5 to 0.25 as the side factor goes from 1 to -1.
TEST(SumgridDSP, FlipRampsTheSideThroughZeroInAboutThreeHundredMilliseconds) {
    constexpr unsigned kBlock = 64;
    Runner runner(kRate, kMaxFrames, 2, 2);
    runner.run(vlm::testing::constantStereo(kBlock * 4, 0.5f, 0.25f), kBlock);
    runner.set(P::kFlipLR, 1);
    const Signal out = runner.run(vlm::testing::constantStereo(19200, 0.5f, 0.25f), kBlock);
    // Halfway the side factor passes 0: left and right both equal the mid.
    const std::size_t half = std::size_t(0.15 * kRate);
    EXPECT_NEAR(out[0][half], 0.375f, 0.01f);
    EXPECT_NEAR(out[1][half], 0.375f, 0.01f);
    // Swapped once the 300 ms ramp has run; not yet a little before.
    EXPECT_EQ(out[0][std::size_t(0.3 * kRate) + kBlock], 0.25f);
    EXPECT_EQ(out[1][std::size_t(0.3 * kRate) + kBlock], 0.5f);
    // At 280 ms a linear ramp would still be near 0.267, so this catches a ramp that ends too
    // early.
    EXPECT_GT(out[0][std::size_t(0.28 * kRate)], 0.25f);
}

TEST(SumgridDSP, MetersSeeTheChannelBeforeAndAfterTheGainsAndTheGoniometerEveryOutputBlock) {
    Runner runner(kRate, kMaxFrames, 2, 2);
    RecordingFeed feed;
    // The feed is attached before the first block, so the DSP has somewhere to write from the
    // start.
    runner.dsp.vizRef = static_cast<VLMSumgridSketchFeed*>(&feed);
    runner.set(P::kMidGain, -12);
    runner.set(P::kSideOnOff, 0);
    runner.set(P::kOutputMode, 1);
    // Full-scale mid, silent side; the goniometer gets the output as L | R.
    runner.run(vlm::testing::constantStereo(1000, 1.0f, 1.0f), 250);
    // About 0.251, the level of a full-scale mid after -12 dB.
    const float mid = float(std::pow(10.0, -12.0 / 20.0));
    EXPECT_NEAR(feed.midFeed.level(VLMSumgridSketchFeed::kBeforeGains), 0.0f, 1e-4f);
    EXPECT_NEAR(feed.midFeed.level(VLMSumgridSketchFeed::kAfterGains), -12.0f, 1e-3f);
    // Equal channels give a side of exactly 0, which reads as the -96 dB floor and not as minus
    // infinity.
    EXPECT_EQ(feed.sideFeed.level(VLMSumgridSketchFeed::kBeforeGains), -96.0f);
    EXPECT_EQ(feed.sideFeed.level(VLMSumgridSketchFeed::kAfterGains), -96.0f);
    // The output here is M | S, that is (0.251, 0). The goniometer gets it decoded, M + S and M -
    // S, so both values equal the mid.
    EXPECT_NEAR(feed.newestGoniometerFrame().first, mid, 1e-6);
    EXPECT_NEAR(feed.newestGoniometerFrame().second, mid, 1e-6);
    // Decoded output (L | R) is taken as it is: with the side on and the
    // input (1, 0), left = M + S and right = M - S.
    runner.set(P::kSideOnOff, 1);
    runner.set(P::kMidGain, 0);
    runner.set(P::kOutputMode, 0);
    // One second lets the Output Mode fade out and in again and the gain changes settle before the
    // newest frame is read.
    runner.run(vlm::testing::constantStereo(48000, 1.0f, 0.0f), 500);
    EXPECT_NEAR(feed.newestGoniometerFrame().first, 1.0f, 1e-6);
    EXPECT_NEAR(feed.newestGoniometerFrame().second, 0.0f, 1e-6);
}

// Random settings and block lengths push the DSP through overlapping fades and ramps while the
// monitor watches for allocations and locks.
TEST(SumgridDSP, BlocksNeitherAllocateNorLockWithEverySettingMoving) {
    vlm::testing::AudioThreadMonitor monitor;
    for (double rate : {44100.0, 192000.0}) {
        Runner runner(rate, kMaxFrames, 2, 2);
        RecordingFeed feed;
        runner.dsp.vizRef = static_cast<VLMSumgridSketchFeed*>(&feed);
        const Signal in = noise(kMaxFrames);
        VLMAudioBuffer<float> inBuf(2), outBuf(2);
        outBuf.alloc(kMaxFrames);
        // The input buffer borrows the noise vectors' memory instead of allocating its own, so the
        // noise must outlive its use.
        for (unsigned c = 0; c < 2; ++c)
            inBuf.channels[c] = const_cast<float*>(in[c].data());
        std::mt19937 gen(11);
        for (int b = 0; b < 400; ++b) {
            // Picks pids 1 to 7 with values from about -12.9 to 1.3, so switches also receive
            // values outside 0..1. The cast to int must come before the subtraction, or the
            // unsigned result would wrap.
            runner.set(1 + int(gen() % 7), float(int(gen() % 100) - 90) / 7.0f);
            const unsigned n = 1 + gen() % kMaxFrames;
            // Only processBlock is monitored; setting parameters and building buffers happen
            // outside the watched call.
            monitor.run([&] { runner.processBlock(&inBuf, &outBuf, n); });
            for (unsigned c = 0; c < 2; ++c)
                for (unsigned i = 0; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(outBuf.channels[c][i]));
        }
    }
    EXPECT_TRUE(monitor.clean());
}

}  // namespace
