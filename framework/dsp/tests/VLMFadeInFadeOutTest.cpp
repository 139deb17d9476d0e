/*
 * Drives a fade that hides a switch: the sound fades out, the switch is made in silence, and the
 * sound fades in again. The owner asks with requestSwitch and then, in each block, calls
 * takeDueSwitch, advance and apply in that order. With several slots the fade-in starts only after
 * each slot has taken its switch.
 */
#include "framework/dsp/VLMFadeInFadeOut.h"

#include <gtest/gtest.h>

namespace {

double rate48k = 48000.0;
constexpr unsigned kBlock = 480;

// One block of the owner's sequence; returns whether it switched.
bool ownerBlock(VLMFadeInFadeOut& fade, VLMAudioBuffer<double>& block, unsigned slot = 0) {
    // Asked before advance, so a fade-out that ends within this block has its switch made at the
    // start of the next one. The block is refilled with ones below, so after apply it holds the
    // bare gain.
    const bool switched = fade.takeDueSwitch(slot);
    fade.advance(kBlock);
    for (unsigned i = 0; i < kBlock; ++i)
        block.channels[0][i] = 1.0;
    fade.apply(&block, kBlock);
    return switched;
}

TEST(FadeInFadeOut, FirstBlockSwitchesAndOpensAtOnceThenFadesAroundEachSwitch) {
    VLMFadeInFadeOut fade(1, kBlock, &rate48k);
    VLMAudioBuffer<double> block(1);
    block.alloc(kBlock);
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kSilent);
    EXPECT_TRUE(fade.switchDue());

    EXPECT_TRUE(ownerBlock(fade, block));
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kSteady);
    EXPECT_EQ(block.channels[0][0], 1.0) << "no fade-in after init";

    fade.requestSwitch();
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kFadingOut);
    int blocks = 0;
    while (fade.state == VLMFadeInFadeOut::kFadingOut) {
        EXPECT_FALSE(ownerBlock(fade, block)) << "no switch while sound is still audible";
        ++blocks;
    }
    EXPECT_EQ(blocks, 10) << "100 ms at 48 kHz";
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kSilent);
    EXPECT_EQ(block.channels[0][kBlock - 1], 0.0);

    fade.requestSwitch();  // a second change before the switch: nothing more to do
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kSilent);
    EXPECT_TRUE(ownerBlock(fade, block));
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kFadingIn);
    EXPECT_GT(block.channels[0][kBlock - 1], 0.0);
    // With the block above these make 11 * 480 = 5280 samples, more than the 4800 of the fade-in.
    for (int i = 0; i < 10; ++i)
        ownerBlock(fade, block);
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kSteady);
    EXPECT_EQ(block.channels[0][kBlock - 1], 1.0);
}

TEST(FadeInFadeOut, FadeInWaitsForEveryRequester) {
    VLMFadeInFadeOut fade(2, kBlock, &rate48k);
    VLMAudioBuffer<double> block(1);
    block.alloc(kBlock);
    EXPECT_TRUE(fade.takeDueSwitch(0));
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kSilent);
    EXPECT_FALSE(fade.takeDueSwitch(0)) << "taken once";
    EXPECT_TRUE(fade.takeDueSwitch(1));
    EXPECT_EQ(fade.state, VLMFadeInFadeOut::kFadingIn);
}

}  // namespace
