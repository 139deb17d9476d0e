/*
 * Checks the bypass switch VLMOnOff block by block: how the dry signal is delayed, how a toggle
 * fades and when the state settles. In each block preProcessFill records the dry input before
 * process mixes it with the wet output, which is a constant here. One object must see the blocks
 * in turn, since its delay line, fade and state carry over. The first setDest applies at once and
 * later ones fade, so each test sets its resting state before the first block.
 */
#include "framework/dsp/VLMOnOff.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/testing/VLMBlockRunner.h"
#include "framework/testing/VLMLatencyProbe.h"

namespace {

using vlm::testing::Signal;

double rate48k = 48000.0;
constexpr unsigned kMaxFrames = 512;

// The engine's order per block: record the dry input, "process" (here: the
// processed signal is a constant so wet and dry can be told apart), mix.
struct Bypassed {
    // Held by reference, so copies of this functor still drive the same delay line and fade.
    VLMOnOff<float>& onOff;
    unsigned latency;
    float wet;
    void operator()(const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) const {
        onOff.preProcessFill(&in, n);
        for (unsigned c = 0; c < out.numChannels; ++c)
            for (unsigned i = 0; i < n; ++i)
                out.channels[c][i] = wet;
        onOff.process(&out, n, latency);
    }
};

// Frame i holds i + 1, so no input sample is 0 and the zeros before the delay can't be mistaken
// for signal. The second channel is negated so that swapped channels show.
Signal<float> ramp(unsigned channels, std::size_t frames) {
    Signal<float> signal(channels, std::vector<float>(frames));
    for (unsigned c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            signal[c][i] = static_cast<float>(i + 1) * (c == 0 ? 1.0f : -1.0f);
    return signal;
}

TEST(OnOff, BypassedOutputIsTheInputDelayedByTheLatency) {
    struct Case {
        unsigned maxLatency;
        unsigned latency;
        unsigned expectedDelay;
    };
    // The last case asks for more than the delay line holds: clamped, not read
    // from before the window.
    const Case cases[] = {{0, 0, 0}, {1000, 300, 300}, {1000, 0, 0}, {1000, 1000, 1000}, {1000, 5000, 1000}};
    const unsigned sizes[] = {512, 1, 77, 300};
    for (const Case& tc : cases) {
        VLMOnOff<float> onOff(2, kMaxFrames, tc.maxLatency, &rate48k);
        onOff.setDest(0.0);  // the first destination applies at once
        const Signal<float> input = ramp(2, 4000);
        const Signal<float> output =
            vlm::testing::runInBlocks<float>(input, 2, sizes, Bypassed{onOff, tc.latency, 99.0f});
        for (unsigned c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 4000; ++i) {
                // With latency 300, frame 299 is still 0 and frame 300 is the first input sample,
                // 1 or -1. Asking for 5000 gives the same output as 1000.
                const float expected = i < tc.expectedDelay ? 0.0f : input[c][i - tc.expectedDelay];
                ASSERT_EQ(output[c][i], expected)
                    << "latency " << tc.latency << " channel " << c << " frame " << i;
            }
        }
    }
}

TEST(OnOff, LatencyProbeSeesTheReportedDelay) {
    VLMOnOff<float> onOff(1, kMaxFrames, 1000, &rate48k);
    onOff.setDest(0.0);
    const unsigned sizes[] = {64, 129};
    // The wet signal is silent, so whatever the probe finds came through the dry delay line.
    const auto measured =
        vlm::testing::measureLatency<float>(1, 1, 3000, 10, sizes, Bypassed{onOff, 300, 0.0f});
    EXPECT_TRUE(vlm::testing::latencyMatches(measured, 300));
}

TEST(OnOff, MonoDryInputFeedsEveryChannel) {
    VLMOnOff<float> onOff(2, kMaxFrames, 0, &rate48k);
    onOff.setDest(0.0);
    const Signal<float> input = ramp(1, 100);
    const unsigned sizes[] = {100};
    const Signal<float> output = vlm::testing::runInBlocks<float>(input, 2, sizes, Bypassed{onOff, 0, 5.0f});
    EXPECT_EQ(output[0], input[0]);
    EXPECT_EQ(output[1], input[0]);
}

TEST(OnOff, ToggleFadesOver50MillisecondsAndFirstValueTakesEffectAtOnce) {
    VLMOnOff<float> onOff(1, kMaxFrames, 0, &rate48k);
    onOff.setDest(1.0);
    const unsigned sizes[] = {480};
    const Signal<float> dry(1, std::vector<float>(4800, 0.0f));
    int block = 0;
    const Signal<float> output = vlm::testing::runInBlocks<float>(
        dry, 1, sizes, [&](const VLMAudioBuffer<float>& in, VLMAudioBuffer<float>& out, unsigned n) {
            // True in the second block, before its frames are mixed, so the fade starts exactly at
            // frame 480.
            if (block++ == 1)
                onOff.setDest(0.0);  // from 480 on: fade to the dry zeros
            Bypassed{onOff, 0, 1.0f}(in, out, n);
        });
    for (std::size_t i = 0; i < 480; ++i)
        ASSERT_EQ(output[0][i], 1.0f) << "no fade-in at the start";
    // 50 ms at 48 kHz = 2400 samples of fade, ending exactly on the dry signal.
    EXPECT_GT(output[0][480], 0.99f);
    // The fade covers frames 480 to 2879: the last but one is still above 0, the last is 0.
    EXPECT_GT(output[0][480 + 2398], 0.0f);
    EXPECT_EQ(output[0][480 + 2399], 0.0f);
    for (std::size_t i = 481; i < 480 + 2400; ++i)
        ASSERT_LE(output[0][i], output[0][i - 1]) << i;
}

TEST(OnOff, SettlesFiveSecondsAfterTheLastToggleIntoBypass) {
    // The test moves this clock by hand, so the five seconds pass without waiting.
    VLMFakeClock clock(100.0);
    VLMOnOff<float> onOff(1, kMaxFrames, 0, &rate48k, clock);
    VLMAudioBuffer<float> in(1), out(1);
    in.alloc(kMaxFrames);
    out.alloc(kMaxFrames);
    auto block = [&](float dryValue, float wetValue) {
        for (unsigned i = 0; i < kMaxFrames; ++i)
            in.block[i] = dryValue;
        onOff.preProcessFill(&in, kMaxFrames);
        for (unsigned i = 0; i < kMaxFrames; ++i)
            out.block[i] = wetValue;
        onOff.process(&out, kMaxFrames, 0);
    };
    auto fadeOut = [&] {
        // 10 * 512 = 5120 frames, more than the 2400 of the fade, so the output ends fully dry.
        for (int i = 0; i < 10; ++i)
            block(0.5f, 1.0f);
    };

    onOff.setDest(1.0);
    block(0.5f, 1.0f);
    onOff.setDest(0.0);
    fadeOut();
    clock.advance(3.0);
    onOff.setDest(1.0);  // two toggles within 5 s
    onOff.setDest(0.0);
    fadeOut();
    // Now 7.9 s after the first toggle into bypass but 4.9 s after the last, so a timer that
    // didn't restart would already have settled.
    clock.advance(4.9);
    block(0.5f, 1.0f);
    EXPECT_EQ(onOff.state, VLMOnOff<float>::kActive) << "only 4.9 s since the last toggle";
    clock.advance(0.2);
    block(0.5f, 1.0f);
    EXPECT_EQ(onOff.state, VLMOnOff<float>::kSettled);
    EXPECT_EQ(out.block[0], 0.5f);

    // Back on from settled: one more dry block, then the fade up begins.
    onOff.setDest(1.0);
    EXPECT_EQ(onOff.state, VLMOnOff<float>::kJustChanged);
    block(0.5f, 1.0f);
    // A fade would have moved the last frame furthest from the dry 0.5, so this shows none has
    // begun.
    EXPECT_EQ(out.block[kMaxFrames - 1], 0.5f);
    EXPECT_EQ(onOff.state, VLMOnOff<float>::kActive);
    block(0.5f, 1.0f);
    // 512 of 2400 fade frames leave the output between dry 0.5 and wet 1.
    EXPECT_GT(out.block[kMaxFrames - 1], 0.5f);
    EXPECT_LT(out.block[kMaxFrames - 1], 1.0f);
}

}  // namespace
