// Sumdiff's editor hooks, driven the way a user moves the controls, checking
// what reaches the host: solo exclusivity, the tilt range coupling, the pan
// and tilt links, the HUD's routing indicators and the preset names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

using Sets = std::vector<VLMRecordingEditorHost::Set>;

constexpr unsigned kMidSolo = 3, kSideSolo = 7, kInputMode = 15, kOutputMode = 16, kFlip = 17, kPanLink = 18,
                   kMidPan = 19, kSidePan = 20, kTiltLink = 21, kMidLow = 22, kMidHigh = 23,
                   kMidLoudness = 26, kSideLow = 27, kSideHigh = 28, kSideLoudness = 31;

}  // namespace

TEST(SumdiffEditor, SoloSwitchedOnSwitchesTheOtherSoloOff) {
    struct Case {
        float midSolo, sideSolo;  // before
        const char* moved;
        float to;
        Sets sent;
    };
    const Case cases[] = {
        {0, 1, "MidSolo", 1, {{kMidSolo, 1}, {kSideSolo, 0}}},
        {1, 0, "SideSolo", 1, {{kSideSolo, 1}, {kMidSolo, 0}}},
        {0, 0, "MidSolo", 1, {{kMidSolo, 1}}},  // the other is already off
        {1, 1, "MidSolo", 0, {{kMidSolo, 0}}},  // switching off leaves the other
        {0, 1, "SideSolo", 0, {{kSideSolo, 0}}},
    };
    for (const Case& c : cases) {
        VLMProductEditorRig rig(2, 2, {{kMidSolo, c.midSolo}, {kSideSolo, c.sideSolo}});
        rig.set(c.moved, c.to);
        EXPECT_EQ(rig.takeSets(), c.sent) << c.moved << " " << c.to;
    }
}

TEST(SumdiffEditor, TiltRangeCornersStayAnOctaveApartWithinTheirRange) {
    VLMExpectSentForMoves({
        {{{kMidHigh, 1500}}, "MidTiltRangeLow", 1000, {{kMidLow, 1000}, {kMidHigh, 2000}}},
        {{}, "MidTiltRangeLow", 500, {{kMidLow, 500}}},  // High 20000 is far enough
        {{}, "SideTiltRangeHigh", 300, {{kSideHigh, 300}, {kSideLow, 150}}},
        {{}, "MidTiltRangeHigh", 5000, {{kMidHigh, 5000}}},
        // A typed value passes the slider's limit: High stops at the range's top.
        {{}, "MidTiltRangeLow", 15000, {{kMidLow, 15000}, {kMidHigh, 24000}}},
        {{{kSideLow, 100}}, "SideTiltRangeHigh", 10, {{kSideHigh, 10}, {kSideLow, 10}}},
    });
    // Dragged, Low stops at its limit of 12000 Hz and pushes High to 24000.
    VLMProductEditorRig rig;
    rig.dragToEnd("MidTiltRangeLow", true);
    EXPECT_EQ(rig.value("MidTiltRangeLow"), 12000);
    EXPECT_EQ(rig.value("MidTiltRangeHigh"), 24000);
    for (const auto& s : rig.takeSets())
        EXPECT_LE(s.value, 24000) << s.pid;
}

TEST(SumdiffEditor, LinksCopyTheMidSettingsOnlyWhenSwitchedOff) {
    VLMProductEditorRig rig;
    // The tilt link starts on: the side tilt controls are blocked and a mid
    // change stays on the mid side.
    EXPECT_TRUE(rig.control("SideTiltRangeLow").primaryControl()->preventInteraction());
    rig.set("MidTiltRangeLow", 1000);
    rig.set("MidTiltRangeHigh", 8000);
    rig.set("MidTiltLoudnessMode", 0);
    rig.effectFollowsHost();
    for (const auto& s : rig.takeSets())
        EXPECT_TRUE(s.pid == kMidLow || s.pid == kMidHigh || s.pid == kMidLoudness) << s.pid;

    // Switched off: the side takes the mid values (the two hidden link
    // parameters without controls are not copied) and is free again.
    rig.set("AdvancedTiltLink", 0);
    EXPECT_EQ(rig.takeSets(), (Sets{{kTiltLink, 0}}));
    rig.effectFollowsHost();
    EXPECT_EQ(rig.takeSets(), (Sets{{kSideLow, 1000}, {kSideHigh, 8000}, {kSideLoudness, 0}}));
    EXPECT_FALSE(rig.control("SideTiltRangeLow").primaryControl()->preventInteraction());

    // Switched on again: blocked, nothing copied.
    rig.set("AdvancedTiltLink", 1);
    rig.effectFollowsHost();
    EXPECT_EQ(rig.takeSets(), (Sets{{kTiltLink, 1}}));
    EXPECT_TRUE(rig.control("SideTiltRangeHigh").primaryControl()->preventInteraction());

    // The pan link, switched on and off by the host (automation), copies too.
    rig.set("MidPan", -40);
    rig.effectFollowsHost();
    rig.takeSets();
    rig.effect[kPanLink] = 1;
    rig.frame();
    rig.effect[kPanLink] = 0;
    rig.frame();
    EXPECT_EQ(rig.takeSets(), (Sets{{kSidePan, -40}}));
}

TEST(SumdiffEditor, LinkOffInTheOpeningFrameCopiesNothing) {
    // The host's state has the pan link off and differing pans: the editor
    // opens on it without touching Side Pan.
    VLMProductEditorRig rig(2, 2, {{kPanLink, 0}, {kMidPan, 30}, {kSidePan, -10}});
    rig.effect[kPanLink] = 0;
    rig.frame();
    rig.frame();
    EXPECT_TRUE(rig.takeSets().empty());
    // The hook itself answers only mid pids of a link.
    for (unsigned pid : {kSidePan, kPanLink, kFlip, 99u})
        rig.ui->propagateLinkForPid(pid, true);
    EXPECT_TRUE(rig.takeSets().empty());
}

TEST(SumdiffEditor, RoutingIndicatorsToggleInputAndOutputMode) {
    VLMProductEditorRig rig;
    ASSERT_NE(rig.ui->hud(), nullptr);
    EXPECT_EQ(rig.ui->hud()->frame(), (vlm::kit::Rect{6, 312, 50, 29}));
    ASSERT_EQ(rig.ui->hud()->indicators().size(), 2u);
    const auto& input = rig.ui->hud()->indicators()[0];
    EXPECT_EQ(input->toolTip(), "Input Mode — Left | Right");

    ASSERT_TRUE(rig.tapHUD(kInputMode));
    EXPECT_EQ(rig.takeSets(), (Sets{{kInputMode, 1}}));
    EXPECT_EQ(input->toolTip(), "Input Mode — Mid | Side");
    ASSERT_TRUE(rig.tapHUD(kInputMode));
    EXPECT_EQ(rig.takeSets(), (Sets{{kInputMode, 0}}));

    // Any whole part but 0 goes back to Left | Right.
    for (float value : {1.7f, 2.0f, -3.0f}) {
        rig.ui->setMemoizedPValueDirectly(kOutputMode, value);
        ASSERT_TRUE(rig.tapHUD(kOutputMode));
        EXPECT_EQ(rig.takeSets(), (Sets{{kOutputMode, 0}})) << value;
    }
    // Other pids do nothing.
    rig.ui->hudWantsToUpdatePid(*rig.ui->hud(), kFlip);
    rig.ui->hudWantsToUpdatePid(*rig.ui->hud(), 1000);
    EXPECT_TRUE(rig.takeSets().empty());
}

TEST(SumdiffEditor, PresetNamesAndIndicesTowardsTheHost) {
    VLMProductEditorRig rig;
    // A name of no preset leaves the selector as it is.
    VLMExpectPresetsShownForNames(*rig.ui, 5, {{"Wide", 1}, {"Default", 0}, {"wide", 5}, {"N/A", 5}});
    VLMExpectPresetsAnnounced(*rig.ui, rig.host, {25.9f, 26}, {{"Side Only", 25}, {"N/A", 26}});
}

TEST(SumdiffEditor, PresetBelowTheRangeIsNotModifiedOnceTheHostClampedIt) {
    // The tilt range link parameters start at 0 in every preset while the
    // host holds them at their minimum of 10.
    constexpr unsigned belowRange[] = {24, 25, 29, 30};
    std::vector<std::pair<unsigned, float>> seeds;
    for (unsigned pid : belowRange)
        seeds.push_back({pid, 10});
    VLMProductEditorRig rig(2, 2, seeds);
    ASSERT_TRUE(rig.ui->requestPresetKeyed(0));
    for (unsigned pid : belowRange)
        rig.effect[pid] = 10;
    rig.frame();
    rig.ui->checkPresetDirtyState();
    EXPECT_FALSE(rig.ui->presetDirty());
    rig.set("MidGain", -3);
    rig.ui->checkPresetDirtyState();
    EXPECT_TRUE(rig.ui->presetDirty());
}
