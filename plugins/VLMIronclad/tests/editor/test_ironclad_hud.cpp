// Ironclad Limiter's HUD: the side-chain source indicator in the power box,
// its glyph, brightness and tooltip per source, and a tap that toggles the
// source through the editor's value path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

using Sets = std::vector<VLMRecordingEditorHost::Set>;
constexpr unsigned kSidechainSource = 16;

// Dereferences hud() unchecked, so a test must assert that it is not null before calling this.
const VLMSymbolButton& indicator(const VLMProductEditorRig& rig) {
    return *rig.ui->hud()->indicators().at(0);
}
// Reads the brightness from the foreground colour of the glyph string's first run.
float alpha(const VLMSymbolButton& b) { return b.glyph()->string().runs().at(0).attributes.foreground.a; }

}  // namespace

TEST(IroncladEditorHUD, TheSourceIndicatorShowsAndTogglesTheSidechainSource) {
    VLMProductEditorRig rig;
    ASSERT_NE(rig.ui->hud(), nullptr);
    EXPECT_EQ(rig.ui->hud()->frame(), (vlm::kit::Rect{6, 202, 50, 29}));
    EXPECT_EQ(rig.ui->hud()->superview(), rig.ui->powerBox().get());
    ASSERT_EQ(rig.ui->hud()->indicators().size(), 1u);
    EXPECT_EQ(indicator(rig).nid(), kSidechainSource);
    EXPECT_EQ(indicator(rig).frame(), (vlm::kit::Rect{4, 0, 42, 29}));
    EXPECT_EQ(indicator(rig).size(), 14);

    // Each tap sends the other source; the effect's value brings the glyph.
    struct Shown {
        const char* glyph;
        float alpha;
        const char* tooltip;
        float tapSends;
    };
    const Shown internal{"\uE218", 0.7f, "Sidechain Source — Int.", 1},
        external{"\uE217", 1.0f, "Sidechain Source — Ext.", 0};
    // The third pass repeats the first, which proves that the second tap brought the editor back
    // to its starting state.
    for (const Shown& expected : {internal, external, internal}) {
        EXPECT_EQ(indicator(rig).text(), expected.glyph);
        EXPECT_FLOAT_EQ(alpha(indicator(rig)), expected.alpha);
        EXPECT_EQ(indicator(rig).toolTip(), expected.tooltip);
        ASSERT_TRUE(rig.tapHUD(kSidechainSource));
        EXPECT_EQ(rig.takeSets(), (Sets{{kSidechainSource, expected.tapSends}}));
        // Hands the sent value back as the effect's own; the next pass expects the glyph, alpha
        // and tooltip that belong to it.
        rig.effectFollowsHost();
    }
}

TEST(IroncladEditorHUD, ATapTruncatesTheSourceAndSetsExtOnlyFromInt) {
    struct Case {
        float held, sent;
    };
    // The held value is truncated toward zero and 1 is sent only when that gives 0: 0.7 and -0.5
    // both become 0, where rounding down would make -0.5 into -1. 1.9 becomes 1, while 5 and NAN
    // are not Int. either, so these three send 0.
    for (const Case& c : {Case{0.7f, 1}, Case{-0.5f, 1}, Case{1.9f, 0}, Case{5, 0}, Case{NAN, 0}}) {
        VLMProductEditorRig rig(2, 2, {{kSidechainSource, c.held}});
        ASSERT_NE(rig.ui->hud(), nullptr);
        // Drops whatever was recorded while the editor was set up, so that the comparison below
        // sees the tap's set alone.
        rig.takeSets();
        ASSERT_TRUE(rig.tapHUD(kSidechainSource));
        EXPECT_EQ(rig.takeSets(), (Sets{{kSidechainSource, c.sent}})) << "held " << c.held;
    }
}
