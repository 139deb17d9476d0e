// The meters' feeds without GL: a DSP-like loop writes them on a thread marked
// as the audio thread, the test reads them as the drawing side does.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/visual/feed/VLMFreqRespFeed.h"
#include "framework/visual/feed/VLMGRHistoryFeed.h"
#include "framework/visual/feed/VLMGoniometerFeed.h"
#include "framework/visual/feed/VLMHistogramFeed.h"
#include "framework/visual/feed/VLMStereoscopeFeed.h"

using vlm::testing::AudioThreadMonitor;

namespace {

// A block whose channel c holds (first + i) * sign[c]: every sample names its
// place in the stream.
struct CountingBlock {
    explicit CountingBlock(unsigned channels, unsigned frames) : buffer(channels) { buffer.alloc(frames); }
    void fill(float first, unsigned frames) {
        for (unsigned c = 0; c < buffer.numChannels; ++c)
            for (unsigned i = 0; i < frames; ++i)
                buffer.channels[c][i] = (first + static_cast<float>(i)) * (c == 0 ? 1.0f : -1.0f);
    }
    VLMAudioBuffer<float> buffer;
};

}  // namespace

TEST(ScopeFeeds, SizesFollowTheRateAndBlockSize) {
    VLMGoniometerFeed goniometer;
    goniometer.init(44100, 512);
    EXPECT_EQ(goniometer.historyLength(), 1536u);  // one 1/30 s frame in whole blocks
    goniometer.init(48000, 4096);
    EXPECT_EQ(goniometer.historyLength(), 4096u);

    struct Case {
        float rate;
        unsigned fft;
    } cases[] = {{44100, 4096}, {48000, 4096}, {88200, 8192}, {96000, 8192}, {192000, 16384}};
    for (const Case& k : cases) {
        VLMStereoscopeFeed stereoscope;
        stereoscope.init(k.rate, 512);
        EXPECT_EQ(stereoscope.fftSize(), k.fft) << k.rate;
        EXPECT_EQ(stereoscope.windowFrames(), 512 + k.fft) << k.rate;
    }
}

TEST(ScopeFeeds, BlocksLandInTheWindowAsTheDrawingSideReadsThem) {
    struct Case {
        const char* name;
        unsigned channels;
        bool msEncoded;
        unsigned frames;
        float left0, right0;  // expected first sample of the newest block
        float leftStep, rightStep;
    } cases[] = {
        {"stereo", 2, false, 512, 0, -0, 1, -1},
        {"mid/side", 2, true, 512, 0, 0, 0, 2},  // (m + s, m - s) with s = -m
        {"mono to both", 1, false, 512, 0, 0, 1, 1},
        {"long block keeps its newest part", 2, false, 700, 188, -188, 1, -1},
    };
    for (const Case& k : cases) {
        VLMGoniometerFeed feed;
        feed.init(44100, 512);
        CountingBlock block(k.channels, k.frames);
        block.fill(0, k.frames);
        AudioThreadMonitor monitor;
        monitor.run([&] {
            for (int b = 0; b < 3; ++b)
                feed.processAudio(&block.buffer, k.frames, k.msEncoded);
        });
        EXPECT_TRUE(monitor.clean()) << k.name;

        // The newest block is the last 512 frames of the 1536-frame window.
        std::vector<float> left(512), right(512);
        ASSERT_TRUE(feed.copy(1024, 512, left.data(), right.data())) << k.name;
        if (k.msEncoded) {
            for (unsigned i = 0; i < 512; ++i) {
                EXPECT_EQ(left[i], 0.0f) << k.name << " " << i;
                EXPECT_EQ(right[i], 2.0f * static_cast<float>(i)) << k.name << " " << i;
            }
            continue;
        }
        for (unsigned i = 0; i < 512; ++i) {
            EXPECT_EQ(left[i], k.left0 + k.leftStep * static_cast<float>(i)) << k.name << " " << i;
            EXPECT_EQ(right[i], k.right0 + k.rightStep * static_cast<float>(i)) << k.name << " " << i;
        }
    }
}

TEST(ScopeFeeds, ReadPositionFollowsTheAudioAndStopsAtTheEnd) {
    VLMGoniometerFeed feed;
    feed.init(44100, 512);
    CountingBlock block(2, 512);
    std::vector<float> left(1536), right(1536);
    EXPECT_TRUE(feed.take(735, 735, left.data(), right.data()));
    EXPECT_EQ(feed.readPosition(), 735u);
    EXPECT_FALSE(feed.take(802, 802, left.data(), right.data()));  // past the window: nothing, position kept
    EXPECT_EQ(feed.readPosition(), 735u);
    block.fill(5000, 512);
    feed.processAudio(&block.buffer, 512, false);
    EXPECT_EQ(feed.readPosition(), 223u);  // the same samples, one block older
    feed.processAudio(&block.buffer, 512, false);
    EXPECT_EQ(feed.readPosition(), 0u);  // saturates
    EXPECT_TRUE(feed.take(1536, 1536, left.data(), right.data()));
    EXPECT_EQ(left[1024], 5000.0f);
    EXPECT_FALSE(feed.copy(1537, 0, left.data(), right.data()));
    EXPECT_FALSE(feed.copy(1000, 537, left.data(), right.data()));

    VLMStereoscopeFeed never;  // not set up: drops blocks, reads nothing
    never.processAudio(&block.buffer, 512);
    EXPECT_FALSE(never.take(1, 1, left.data(), right.data()));
}

// The DSP writes blocks on its own thread while the drawing side takes
// frames: every frame is whole blocks of the stream in order (a block that met
// the drawing side's lock is missing as a whole), and the audio thread neither
// allocates nor locks.
TEST(ScopeFeeds, ConcurrentWritesNeverTearAFrame) {
    VLMGoniometerFeed feed;
    feed.init(48000, 256);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    AudioThreadMonitor monitor;
    // The writer goes on until the drawing side has taken a few frames (or a
    // bound is reached), however the two threads happen to be scheduled.
    std::thread dsp([&] {
        CountingBlock block(2, 256);
        monitor.run([&] {
            for (int b = 0; b < 4000 || (taken < 20 && b < 65000); ++b) {  // exact in float below 2^24
                block.fill(static_cast<float>(b) * 256, 256);
                feed.processAudio(&block.buffer, 256, false);
            }
        });
        done = true;
    });
    std::vector<float> left(feed.historyLength()), right(feed.historyLength());
    int frames = 0;
    while (!done) {
        if (!feed.take(800, 800, left.data(), right.data())) {
            feed.configure(feed.historyLength(), 256);  // back to the start, as a new init would
            continue;
        }
        ++frames;
        ++taken;
        for (unsigned i = 0; i + 1 < 800; ++i) {
            ASSERT_EQ(right[i], -left[i]);
            const bool blockStart = std::fmod(left[i + 1], 256.0f) == 0;
            if (!blockStart) {
                ASSERT_EQ(left[i + 1], left[i] + 1) << "torn at " << i;
            }
        }
    }
    dsp.join();
    EXPECT_TRUE(monitor.clean());
    EXPECT_GT(frames, 0);
}

TEST(GRHistoryFeed, StoresTheValueClampedToTheScaleWithItsTime) {
    static double now = 0;
    VLMGRHistoryFeed feed;
    feed.clock = []() noexcept { return now; };
    feed.setRange({-36, 0});
    struct Case {
        float value;
        bool clamp;
        float stored;
    } cases[] = {{-12, true, -12},
                 {-50, true, -36},
                 {3, true, 0},
                 {std::numeric_limits<float>::quiet_NaN(), true, -36},
                 {-std::numeric_limits<float>::infinity(), true, -36},
                 {-50, false, -50}};
    AudioThreadMonitor monitor;
    for (const Case& k : cases) {
        now += 0.25;
        monitor.run([&] { feed.processAudio(k.value, k.clamp); });
        EXPECT_EQ(feed.latestValue(), k.stored) << k.value;
        EXPECT_EQ(feed.lastUpdate(), now);
    }
    EXPECT_TRUE(monitor.clean());
    feed.setRange({-48, 0});  // the history's floor moved
    feed.processAudio(-45, true);
    EXPECT_EQ(feed.latestValue(), -45.0f);
}

TEST(HistogramFeed, ThirtyValuesFromTheFloor) {
    VLMHistogramFeed feed;
    for (int i = 0; i < VLMHistogramFeed::kBins; ++i)
        EXPECT_EQ(feed.value(i), VLMHistogramFeed::kFloorDb);
    float values[VLMHistogramFeed::kBins];
    for (int i = 0; i < VLMHistogramFeed::kBins; ++i)
        values[i] = -static_cast<float>(i);
    AudioThreadMonitor monitor;
    monitor.run([&] {
        feed.setValues(values);
        feed.setValue(3, -7.5f);
        feed.setValue(-1, 1);  // outside: ignored
        feed.setValue(VLMHistogramFeed::kBins, 1);
    });
    EXPECT_TRUE(monitor.clean());
    EXPECT_EQ(feed.value(0), 0.0f);
    EXPECT_EQ(feed.value(3), -7.5f);
    EXPECT_EQ(feed.value(29), -29.0f);
    EXPECT_EQ(feed.value(30), VLMHistogramFeed::kFloorDb);
}

TEST(FreqRespFeed, TheDspEvaluatesAtThePlotsPointsAndTheDrawingSideCopies) {
    VLMFreqRespFeed feed;
    std::vector<float> db(4);
    auto halfKilohertz = [](const float* hz, float* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = hz[i] / 500;
    };
    EXPECT_FALSE(feed.update(0, halfKilohertz));  // not set up yet
    EXPECT_FALSE(feed.read(0, db.data()));

    const float frequencies[4] = {100, 1000, 5000, 20000};
    feed.init(2, frequencies, 4);
    ASSERT_TRUE(feed.read(1, db.data()));
    EXPECT_EQ(db, (std::vector<float>{0, 0, 0, 0}));  // flat until written
    AudioThreadMonitor monitor;
    bool written = false, outside = true;
    monitor.run([&] {
        written = feed.update(1, halfKilohertz);
        outside = feed.update(2, halfKilohertz) || feed.update(-1, halfKilohertz);
    });
    EXPECT_TRUE(monitor.clean());
    EXPECT_TRUE(written);
    EXPECT_FALSE(outside);
    ASSERT_TRUE(feed.read(1, db.data()));
    EXPECT_EQ(db, (std::vector<float>{0.2f, 2, 10, 40}));
    ASSERT_TRUE(feed.read(0, db.data()));
    EXPECT_EQ(db, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_FALSE(feed.read(2, db.data()));
}

// A plot set up again (new size or scale) while the DSP writes: the DSP's
// writes either land in the old or the new curves, never between.
TEST(FreqRespFeed, SetUpAgainWhileTheDspWrites) {
    VLMFreqRespFeed feed;
    std::vector<float> frequencies(400);
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        frequencies[i] = 20.0f + static_cast<float>(i) * 50;
    feed.init(1, frequencies.data(), 100);
    std::atomic<bool> done{false};
    AudioThreadMonitor monitor;
    std::thread dsp([&] {
        monitor.run([&] {
            while (!done)
                feed.update(0, [](const float* hz, float* db, int n) {
                    for (int i = 0; i < n; ++i)
                        db[i] = -hz[i];
                });
        });
    });
    std::vector<float> db(400);
    for (int round = 0; round < 200; ++round) {
        const int points = 100 + (round % 4) * 100;
        feed.init(1, frequencies.data(), points);
        ASSERT_TRUE(feed.read(0, db.data()));
        for (int i = 0; i < points; ++i)
            ASSERT_TRUE(db[static_cast<std::size_t>(i)] == 0 ||
                        db[static_cast<std::size_t>(i)] == -frequencies[static_cast<std::size_t>(i)]);
    }
    done = true;
    dsp.join();
    EXPECT_TRUE(monitor.clean());
}
