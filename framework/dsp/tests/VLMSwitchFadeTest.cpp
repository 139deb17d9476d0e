/*
 * Tests a fade that hides a change of setting: the gain falls to zero, the setting is switched
 * there, and the gain rises again. Owner plays the part of the code using the fade and records
 * every gain, so the tests can check the curve, the number of switches and the setting taken. In
 * each block the request comes first, then the query for a due switch, then the advance that
 * produces the gains.
 */
#include "framework/dsp/VLMSwitchFade.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fade is given the address of this variable, which therefore has to outlive every Owner.
double rate48k = 48000.0;
constexpr unsigned kBlock = 240;  // 5 ms at 48 kHz

// An owner with one watched setting: it asks for a switch when the setting
// changes and takes the newest setting at the switch point, as a stage does.
struct Owner {
    VLMSwitchFade fade{1, kBlock, &rate48k};
    int wanted = 0;
    // Starts at a value no test asks for, so that taking setting 0 is visible.
    int applied = -1;
    int switches = 0;
    std::vector<double> gains;  // every sample's gain so far

    void block(bool changed) {
        if (changed)
            fade.requestSwitch();
        if (fade.takeDueSwitch()) {
            // Reads the setting now and not at the request, so a later change during the fade-out
            // still gets in.
            applied = wanted;
            ++switches;
        }
        fade.advance(kBlock);
        // The ramp holds the gains of the block just advanced, so it is copied before the next
        // advance.
        gains.insert(gains.end(), fade.easing->ramp, fade.easing->ramp + kBlock);
    }
    void change(int setting) {
        wanted = setting;
        block(true);
    }
};

TEST(SwitchFade, FirstBlockSwitchesAtOnceAtFullLevel) {
    Owner owner;
    owner.block(true);  // the first block sees every setting as changed
    EXPECT_EQ(owner.switches, 1);
    EXPECT_EQ(owner.applied, 0);
    EXPECT_EQ(owner.gains.front(), 1.0) << "no fade-in from silence after construction";
    EXPECT_EQ(owner.fade.state, VLMSwitchFade::kSteady);
}

TEST(SwitchFade, ChangesDuringOneFadeOutGiveOneSwitchToTheNewestSettingAfterOneSilentPoint) {
    Owner owner;
    owner.block(true);
    owner.gains.clear();
    owner.change(1);
    // Together with the block run by change this makes 10 blocks of 5 ms.
    for (int i = 0; i < 9; ++i)
        owner.block(false);  // 50 ms into the 100 ms fade-out
    const double reached = owner.gains.back();
    EXPECT_GT(reached, 0.0);
    EXPECT_LT(reached, 1.0);
    owner.change(2);
    // The count is already 1 from the first block, so the loop ends at the switch for the changes.
    while (owner.switches == 1)
        owner.block(false);
    EXPECT_EQ(owner.switches, 2) << "one switch for both changes";
    EXPECT_EQ(owner.applied, 2) << "the newest setting";
    // The gain falls to exactly 0 once, then rises to 1 without dipping again.
    std::size_t firstZero = 0;
    while (owner.gains[firstZero] != 0.0)
        ++firstZero;
    for (std::size_t i = 1; i < firstZero; ++i)
        EXPECT_LE(owner.gains[i], owner.gains[i - 1]) << i;
    while (owner.fade.state != VLMSwitchFade::kSteady)
        owner.block(false);
    std::size_t lastZero = owner.gains.size() - 1;
    while (owner.gains[lastZero] != 0.0)
        --lastZero;
    // With every gain between the first and the last zero also zero, there is a single silent
    // stretch and no second dip.
    for (std::size_t i = firstZero; i <= lastZero; ++i)
        ASSERT_EQ(owner.gains[i], 0.0) << i;
    for (std::size_t i = lastZero + 1; i < owner.gains.size(); ++i)
        EXPECT_GE(owner.gains[i], owner.gains[i - 1]) << i;
    EXPECT_EQ(owner.gains.back(), 1.0);
}

TEST(SwitchFade, ChangeDuringFadeInFadesOutFromTheLevelReached) {
    Owner owner;
    owner.block(true);
    owner.change(1);
    while (owner.fade.state != VLMSwitchFade::kFadingIn)
        owner.block(false);
    for (int i = 0; i < 4; ++i)
        owner.block(false);
    ASSERT_EQ(owner.fade.state, VLMSwitchFade::kFadingIn);
    const double reached = owner.gains.back();
    ASSERT_LT(reached, 0.9);
    owner.gains.clear();
    owner.change(2);
    EXPECT_EQ(owner.fade.state, VLMSwitchFade::kFadingOut);
    // The margin of 0.05 allows for a small step, while a restart from full level would exceed it
    // because reached is below 0.9.
    EXPECT_LE(owner.gains.front(), reached + 0.05) << "continues from the level reached, not from 1";
    for (double g : owner.gains)
        EXPECT_LE(g, reached + 0.05);
    // Counts the switch of the first block, that of setting 1 and that of setting 2.
    while (owner.switches < 3)
        owner.block(false);
    EXPECT_EQ(owner.applied, 2);
}

TEST(SwitchFade, ASwitchTakesAFadeOutAndAFadeInOf100MsEach) {
    Owner owner;
    owner.block(true);
    owner.gains.clear();
    owner.change(1);
    while (owner.fade.state == VLMSwitchFade::kFadingOut)
        owner.block(false);
    // 20 blocks of 240 are 4800 samples; the block run by change is the first of them.
    EXPECT_EQ(owner.gains.size(), 20u * kBlock) << "100 ms at 48 kHz";
    owner.gains.clear();
    while (owner.fade.state != VLMSwitchFade::kSteady)
        owner.block(false);
    EXPECT_EQ(owner.gains.size(), 20u * kBlock) << "100 ms up from the block after the silent point";
}

}  // namespace
