// Shade Engine's HUD: the processing-mode indicator in the power box, its
// glyph, brightness and tooltip per mode, and a tap that steps the mode
// through the editor's value path (held at Stereo with one input).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

using Sets = std::vector<VLMRecordingEditorHost::Set>;
// Parameter ids: they index the rig's effect values and stand first in each recorded Set.
constexpr unsigned kProcessingMode = 16, kBassGain = 5;

// Dereferences the HUD unchecked, so each test asserts that it is not null first; at(0) throws if
// there is no indicator.
const VLMSymbolButton& indicator(const VLMProductEditorRig& rig) {
    return *rig.ui->hud()->indicators().at(0);
}
// Brightness is read as the foreground alpha of the glyph's first text run; at(0) throws if the
// string has no runs.
float alpha(const VLMSymbolButton& b) { return b.glyph()->string().runs().at(0).attributes.foreground.a; }

}  // namespace

TEST(ShadeHUD, EachTapStepsToTheNextModeAndTheGlyphFollows) {
    VLMProductEditorRig rig;
    ASSERT_NE(rig.ui->hud(), nullptr);
    EXPECT_EQ(rig.ui->hud()->frame(), (vlm::kit::Rect{6, 291, 50, 29}));
    ASSERT_EQ(rig.ui->hud()->indicators().size(), 1u);
    EXPECT_EQ(indicator(rig).frame(), (vlm::kit::Rect{4, 0, 42, 29}));
    EXPECT_EQ(indicator(rig).size(), 20);

    struct Mode {
        const char* glyph;
        float alpha;
        const char* tooltip;
    };
    const std::vector<Mode> modes{
        {"\uE220", 0.3f, "Processing Mode — Stereo"},     {"\uE221", 0.8f, "Processing Mode — Left Only"},
        {"\uE222", 0.8f, "Processing Mode — Right Only"}, {"\uE223", 0.8f, "Processing Mode — Mid Only"},
        {"\uE224", 0.8f, "Processing Mode — Side Only"},
    };
    // Each pass checks mode m as shown, then taps. The tap must record exactly one set, and
    // effectFollowsHost() has to run before the next pass, which expects the glyph of the new
    // mode.
    for (std::size_t m = 0; m < modes.size(); ++m) {
        EXPECT_EQ(indicator(rig).text(), modes[m].glyph) << "mode " << m;
        EXPECT_FLOAT_EQ(alpha(indicator(rig)), modes[m].alpha) << "mode " << m;
        EXPECT_EQ(indicator(rig).toolTip(), modes[m].tooltip);
        ASSERT_TRUE(rig.tapHUD(kProcessingMode));
        // The last mode wraps round: m = 3 expects 4, while m = 4 expects 0 because 5 is not below
        // the size of 5.
        const float next = m + 1 < modes.size() ? static_cast<float>(m + 1) : 0.0f;
        EXPECT_EQ(rig.takeSets(), (Sets{{kProcessingMode, next}}));
        rig.effectFollowsHost();
    }
    EXPECT_EQ(indicator(rig).text(), modes[0].glyph);

    // Another parameter's change leaves the indicator as it is.
    rig.effect[kBassGain] = 6;
    // The gain was written straight into the effect, with no tap or host set, so a frame runs
    // before the tooltip is read again.
    rig.frame();
    EXPECT_EQ(indicator(rig).toolTip(), modes[0].tooltip);
}

TEST(ShadeHUD, OneInputHoldsTheModeAtStereo) {
    for (unsigned outputs : {1u, 2u}) {
        VLMProductEditorRig rig(1, outputs);
        ASSERT_NE(rig.ui->hud(), nullptr);
        // Drops whatever was recorded while the editor opened, so the comparison below sees the
        // tap's set alone.
        rig.takeSets();
        ASSERT_TRUE(rig.tapHUD(kProcessingMode));
        // The tap still sends a set, but with 0 where two inputs would step to 1.
        EXPECT_EQ(rig.takeSets(), (Sets{{kProcessingMode, 0}}));
        rig.effectFollowsHost();
        EXPECT_EQ(rig.value("ProcessingMode"), 0);
        EXPECT_EQ(indicator(rig).toolTip(), "Processing Mode — Stereo");
    }
}

TEST(ShadeHUD, AModeOutsideTheFiveShowsNothingAndATapStartsOver) {
    VLMProductEditorRig rig(2, 2, {{kProcessingMode, 7}});
    ASSERT_NE(rig.ui->hud(), nullptr);
    EXPECT_EQ(indicator(rig).frame(), vlm::kit::Rect{});
    EXPECT_EQ(indicator(rig).text(), "");
    EXPECT_EQ(indicator(rig).toolTip(), "");
    ASSERT_TRUE(rig.tapHUD(kProcessingMode));
    // Only the last set counts here; earlier ones are not ruled out. From 7 the tap goes to 0, not
    // to 8.
    EXPECT_EQ(rig.takeSets().back(), (VLMRecordingEditorHost::Set{kProcessingMode, 0}));
    rig.effectFollowsHost();
    // The glyph follows, in the frame it was made with.
    EXPECT_EQ(indicator(rig).toolTip(), "Processing Mode — Stereo");
    EXPECT_EQ(indicator(rig).frame(), vlm::kit::Rect{});
}
