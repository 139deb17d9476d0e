// Smearline's editor, driven the way a user moves the controls, checking
// what reaches the host: the low and high cut kept an octave apart, and the
// preset names.
#include <gtest/gtest.h>

#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

using Sets = std::vector<VLMRecordingEditorHost::Set>;

constexpr unsigned kLowCut = 4, kHighCut = 5, kSlope = 6;

}  // namespace

TEST(SmearEditor, CutsStayAnOctaveApartWithinTheirRange) {
    struct Case {
        std::vector<std::pair<unsigned, float>> seeds;
        const char* moved;
        float to;
        Sets sent;
    };
    const Case cases[] = {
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
    };
    for (const Case& c : cases) {
        VLMProductEditorRig rig(2, 2, c.seeds);
        rig.set(c.moved, c.to);
        EXPECT_EQ(rig.takeSets(), c.sent) << c.moved << " " << c.to;
    }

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
    struct Named {
        const char* name;
        float shown;
    };
    for (Named n : {Named{"Static", 12}, Named{"Default", 0}, Named{"static", 0}}) {
        rig.ui->lastSavedPresetWasKeyed(5);
        rig.ui->lastSavedPresetWasNamed(n.name);
        EXPECT_EQ(rig.ui->presetControl()->floatValue(), n.shown) << n.name;
    }
    rig.ui->notifyPresetChange(12.5f);
    rig.ui->notifyPresetChange(19);
    rig.ui->notifyPresetChange(-1);
    ASSERT_EQ(rig.host.presets.size(), 3u);
    EXPECT_EQ(rig.host.presets[0], (std::pair<std::string, std::int64_t>{"Static", 12}));
    EXPECT_EQ(rig.host.presets[1].first, "N/A");
    EXPECT_EQ(rig.host.presets[2].first, "N/A");
}
