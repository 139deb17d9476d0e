// Grain Floor's editor: the dims of Bit Depth and Dither Amount, which hold
// each other's controls apart, and the preset names and indices.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

constexpr unsigned kBitDepth = 1, kDitherAmount = 2;

std::set<std::string> dimmedControls(const VLMGenericUI& ui) {
    std::set<std::string> names;
    for (const auto& control : ui.parameterControls())
        if (control->isDimmed())
            names.insert(control->parameter().codesafeName);
    return names;
}

}  // namespace

TEST(GrainEditor, BitDepthAndDitherAmountDimTheControlsTheyMakeIdle) {
    // Each step changes one of the two as the effect reports it; the dims of
    // the other stay in force.
    struct Step {
        float bitDepth, ditherAmount;
        std::set<std::string> dimmed;
    };
    const std::set<std::string> ditherControls{"DitherAmount", "AutoBlanking", "NoiseShaping"};
    const std::set<std::string> shapingControls{"AutoBlanking", "NoiseShaping"};
    const std::vector<Step> steps{
        {6, 2, ditherControls},   // the opening state: "Pass Thru"
        {2, 2, {}},               // 16 Bit
        {2, 0, shapingControls},  // no dither
        {5, 0, ditherControls},   // 32 Bit with no dither: both hold
        {2, 0, shapingControls},  // Bit Depth lets go, Dither Amount still holds
        {2, 3, {}},
        {6, 3, ditherControls},
    };
    VLMProductEditorRig rig;
    for (const Step& s : steps) {
        rig.effect[kBitDepth] = s.bitDepth;
        rig.effect[kDitherAmount] = s.ditherAmount;
        rig.frame();
        EXPECT_EQ(dimmedControls(*rig.ui), s.dimmed)
            << "Bit Depth " << s.bitDepth << ", Dither " << s.ditherAmount;
    }
}

TEST(GrainEditor, PresetNamesAndIndices) {
    VLMProductEditorRig rig;
    VLMGenericUI& ui = *rig.ui;
    // Preset 0's name keeps the preset shown, as a name of no preset does.
    VLMExpectPresetsShownForNames(ui, 3,
                                  {{"CD Master, Flat Dither", 4},
                                   {"Default (Pass Thru)", 3},
                                   {"24-bit, Flat Dither", 6},
                                   {"cd master", 3},
                                   {"Default", 3}});
    VLMExpectPresetsAnnounced(ui, rig.host, {6.9f, 7.0f}, {{"24-bit, Flat Dither", 6}, {"N/A", 7}});

    // Every preset fits both layouts; applying one leaves the bar clean.
    EXPECT_EQ(ui.presetsDrawer()->sections().front().objectForKey("presets").count(), 7u);
    ASSERT_TRUE(ui.requestPresetNamed("CD Master, Low Noise"));
    rig.effectFollowsHost();
    EXPECT_EQ(rig.value("NoiseShaping"), 4);
    ui.checkPresetDirtyState();
    EXPECT_FALSE(ui.presetDirty());
}
