// What Grain Floor's DSP writes into an attached sketch (the indicator and the
// bit scope's capture) and the bit scope's analysis, without GL.
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "plugins/VLMGrain/tests/dsp/GrainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace grain_test;

// Checks the path from the audio side to the bars: blocks enter a ring of fixed length, and each
// drawing call takes a share of it, counts the bits and smooths the result. Some tests feed the
// sketch directly, one lets the engine fill it, and the arithmetic is also checked alone through
// static calls. Both sides share the ring under one lock, so the order of writes and analysis
// calls decides how many frames remain.
constexpr unsigned kBlock = 512;

// Bars whose smoothed value is lit after a few frames of the captured audio.
std::vector<int> litBars(VLMGrainSketchFeed& feed, unsigned channel) {
    // At 44100 Hz a call of 1/60 s takes at most 735 frames, so three calls empty the 1536-frame
    // window. One call would not do for a faint bar: a level of 0.1 rises only to about 0.006,
    // under the 0.01 threshold below.
    for (int frame = 0; frame < 3; ++frame)
        feed.analyseBitScope(1 / 60.0f);
    std::vector<int> lit;
    for (int k = 0; k < VLMGrainSketchFeed::kBits; ++k)
        if (feed.bitChannels[channel].display[k] > 0.01f)
            lit.push_back(k);
    return lit;
}

TEST(GrainBitScope, CaptureHoldsWholeBlocksOfAThirtiethOfASecond) {
    // A thirtieth of a second is rounded up to whole blocks: 44100 / 30 = 1470 needs three of 512,
    // 48000 / 30 = 1600 needs four, and 6400 is already 100 blocks of 64.
    EXPECT_EQ(VLMGrainSketchFeed::captureFramesFor(44100, 512), 1536u);
    EXPECT_EQ(VLMGrainSketchFeed::captureFramesFor(48000, 512), 2048u);
    EXPECT_EQ(VLMGrainSketchFeed::captureFramesFor(192000, 64), 6400u);
    EXPECT_EQ(VLMGrainSketchFeed::captureFramesFor(44100, 4096), 4096u);
    FeedOnlySketch sketch(2, 44100, 512);
    ASSERT_TRUE(sketch.captureRing);
    EXPECT_EQ(sketch.captureRing->mMaxFrames, 1536u);
    EXPECT_EQ(sketch.captureRing->mAvailFrames, 1536u);  // starts full of zeros
}

TEST(GrainBitScope, CountsTheBitsOfEachSample) {
    std::uint32_t scratch[4];
    std::uint32_t counts[32];
    // Bit 31 weighs 1.0 and each bit below it half as much, so 0.5 sets bit 30 and 3 * 2^-15 sets
    // bits 17 and 16.
    const float samples[4] = {1.0f, -1.5f, 0.5f, float(std::ldexp(1.0, -15) * 3)};
    VLMGrainSketchFeed::countBits(samples, 4, scratch, counts);
    EXPECT_EQ(counts[31], 2u);  // full scale and beyond: bit 31 alone
    EXPECT_EQ(counts[30], 1u);
    EXPECT_EQ(counts[16], 1u);
    EXPECT_EQ(counts[17], 1u);
    for (int k : {0, 15, 18, 29})
        EXPECT_EQ(counts[k], 0u) << k;

    float histogram[32] = {};
    float display[32] = {};
    // The largest count scales the others, so 40 becomes 1 and the 0.2 below becomes 0.2 / 40 =
    // 0.005.
    histogram[3] = 40;
    histogram[4] = 2;  // 0.05 after normalising: lifted to 0.1
    histogram[5] = 0.2f;
    VLMGrainSketchFeed::smoothBars(histogram, display, 1 / 60.0f);
    EXPECT_EQ(histogram[3], 1.0f);
    EXPECT_EQ(histogram[4], 0.1f);
    EXPECT_FLOAT_EQ(histogram[5], 0.005f);  // below 0.01: stays
    EXPECT_FLOAT_EQ(display[3], 1 - std::exp(-4.0f / 60));
}

TEST(GrainBitScope, BarsShowTheBitsTheOutputUses) {
    struct Case {
        const char* name;
        float bitDepth, dither, peak, constant;
        int first, last;
        float indicator;
    };
    // The 16-bit step of 2^-15 is bit 16, the lowest that can light, and a peak under 1.0 stops at
    // bit 30. The indicator reads 0 only for the case in which dither is applied.
    const Case cases[] = {
        {"16-bit dithered", 2, 2, 0.9f, 0, 16, 30, 0},
        {"Pass Thru of a float signal", 6, 2, 0.9f, 0, -1, 30, 1},  // low bits lit too (first < 10)
        {"full scale", 2, 0, 0, 1.0f, 31, 31, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedOnlySketch sketch(2, 44100, kBlock);
        GrainEngine engine;
        engine.init(kBlock, 44100, 2, 2, 0);
        engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));
        setAll(engine, c.bitDepth, c.dither, 0, 0);
        // Eight blocks are 4096 frames, more than the window holds, so none of its initial zeros
        // remain.
        const Signal<float> in = c.peak > 0 ? noise(2, 8 * kBlock, c.peak)
                                            : Signal<float>(2, std::vector<float>(8 * kBlock, c.constant));
        run(engine, in);
        for (unsigned channel = 0; channel < 2; ++channel) {
            const std::vector<int> lit = litBars(sketch, channel);
            ASSERT_FALSE(lit.empty());
            if (c.first >= 0) {
                EXPECT_EQ(lit.front(), c.first);
            } else {
                EXPECT_LT(lit.front(), 10);
            }
            EXPECT_EQ(lit.back(), c.last);
            if (c.first == c.last) {
                EXPECT_EQ(lit.size(), 1u);
            }
        }
        EXPECT_EQ(sketch.blankingFeed.level(0), c.indicator);
    }
}

TEST(GrainBitScope, AudioSideDropsABlockWhileTheDrawingSideHoldsTheLock) {
    FeedOnlySketch sketch(1, 44100, kBlock);
    sketch.analyseBitScope(1.0f);  // empties the prefilled window
    ASSERT_EQ(sketch.captureRing->mAvailFrames, 0u);
    VLMAudioBuffer<float> block(1);
    block.alloc(kBlock);
    vlm::testing::AudioThreadMonitor monitor;
    sketch.scopeLock.lock();
    // The join returns only because the audio side gives up on a held lock; if it waited, this
    // test would hang.
    std::thread audio([&] { monitor.run([&] { sketch.processBitScopeAudio(&block, kBlock); }); });
    audio.join();
    sketch.scopeLock.unlock();
    EXPECT_EQ(sketch.captureRing->mAvailFrames, 0u);
    monitor.run([&] { sketch.processBitScopeAudio(&block, kBlock); });
    EXPECT_EQ(sketch.captureRing->mAvailFrames, kBlock);
    EXPECT_TRUE(monitor.clean());
    // A full window drops its oldest frames to take the newest.
    for (int i = 0; i < 5; ++i)
        sketch.processBitScopeAudio(&block, kBlock);
    // Six blocks, 3072 frames, have been offered since the window was emptied.
    EXPECT_EQ(sketch.captureRing->mAvailFrames, 1536u);
    // A block longer than the window leaves its newest frames.
    VLMAudioBuffer<float> longBlock(1);
    longBlock.alloc(4000);
    longBlock.channels[0][3999] = 1.0f;
    sketch.processBitScopeAudio(&longBlock, 4000);
    EXPECT_EQ(sketch.captureRing->mAvailFrames, 1536u);
    EXPECT_EQ(sketch.captureRing->readPointers[0][1535], 1.0f);
    // A block of another channel count is not captured.
    VLMAudioBuffer<float> three(3);
    three.alloc(kBlock);
    sketch.processBitScopeAudio(&three, kBlock);
    EXPECT_EQ(sketch.captureRing->mAvailFrames, 1536u);
}

TEST(GrainBitScope, DrawingSideTakesAtMostAFramesWorth) {
    FeedOnlySketch sketch(2, 48000, kBlock);
    EXPECT_EQ(sketch.analyseBitScope(1 / 60.0f), 800u);
    // Of the 2048 prefilled frames the first call took 48000 / 60 = 800, so a request for a whole
    // second gets just the 1248 left. An empty window or a negative time yields 0.
    EXPECT_EQ(sketch.analyseBitScope(1.0f), 2048u - 800u);
    EXPECT_EQ(sketch.analyseBitScope(1.0f), 0u);
    EXPECT_EQ(sketch.analyseBitScope(-1.0f), 0u);
}

}  // namespace
