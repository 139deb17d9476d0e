// Smearline's editor, driven the way a user moves the controls, checking
// what reaches the host: the low and high cut kept an octave apart, and the
// preset names.
#include <gtest/gtest.h>

#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

constexpr unsigned kLowCut = 4, kHighCut = 5, kSlope = 6;

}  // namespace

TEST(SmearEditor, CutsStayAnOctaveApartWithinTheirRange) {
    VLMExpectSentForMoves({
        {{{kHighCut, 800}}, "LowCutFreq", 500, {{kLowCut, 500}, {kHighCut, 1000}}},
        {{}, "LowCutFreq", 500, {{kLowCut, 500}}},  // High Cut 20000 stays
        {{{kLowCut, 500}}, "HighCutFreq", 600, {{kHighCut, 600}, {kLowCut, 300}}},
        {{}, "HighCutFreq", 2000, {{kHighCut, 2000}}},                          // Low Cut 20 stays
        {{{kLowCut, 40}}, "HighCutFreq", 30, {{kHighCut, 30}, {kLowCut, 20}}},  // not below its minimum
        // Typed past the slider's limit of 10000: High Cut is already at the
        // top of its range, so nothing beyond 20000 is sent.
        {{}, "LowCutFreq", 15000, {{kLowCut, 15000}}},
        {{{kHighCut, 12000}}, "LowCutFreq", 15000, {{kLowCut, 15000}, {kHighCut, 20000}}},
        {{}, "FilterSlope", 48, {{kSlope, 48}}},
    });

    // Dragged to the top, Low Cut stops at 10000 Hz and High Cut at 20000
    // stays; High Cut dragged to the bottom stops at 40 Hz and pulls Low Cut
    // down to 20.
    VLMProductEditorRig rig;
    rig.dragToEnd("LowCutFreq", true);
    EXPECT_EQ(rig.value("LowCutFreq"), 10000);
    EXPECT_EQ(rig.value("HighCutFreq"), 20000);
    rig.dragToEnd("HighCutFreq", false);
    EXPECT_EQ(rig.value("HighCutFreq"), 40);
    EXPECT_EQ(rig.value("LowCutFreq"), 20);
}

TEST(SmearEditor, PresetNamesAndIndicesTowardsTheHost) {
    VLMProductEditorRig rig;
    // "Default" keeps the preset shown, as a name of no preset does.
    VLMExpectPresetsShownForNames(*rig.ui, 5, {{"Static", 12}, {"Default", 5}, {"static", 5}});
    VLMExpectPresetsAnnounced(*rig.ui, rig.host, {12.5f, 19, -1},
                              {{"Static", 12}, {"N/A", 19}, {"N/A", 4294967295}});
}

// The Master Mix bar's "DRY" at its left end.
TEST(SmearEditor, TheDryCaptionIsDrawnInBothThemes) { VLMExpectTaggedCaptionsInked(1); }
