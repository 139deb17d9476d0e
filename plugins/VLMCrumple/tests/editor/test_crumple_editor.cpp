// Crumple Box's editor: the HUD's noise indicator, preset names and indices
// both ways (a name that names no preset changes nothing), the presets
// drawer, and a preset just applied in a mono editor (whose Comp Stereo Link
// is forced to 0) is not shown as changed.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"

using vlm::kit::Rect;

namespace {

// Crumple Box's editor as the AAX binding opens it, its first half second run.
struct Crumple : VLMProductEditorRig {
    explicit Crumple(unsigned in = 2, unsigned out = 2) : VLMProductEditorRig(in, out) {
        vlm::kit::RunLoop::main().runFor(0.5);
    }
};

}  // namespace

TEST(CrumpleEditorPresets, NamesAndIndicesBothWays) {
    Crumple c;
    // Exact names only; any other text leaves the selector where it was.
    VLMExpectPresetsShownForNames(*c.ui, 5,
                                  {{"Default", 0},
                                   {"Bad 1990's Digital", 17},
                                   {"Slam", 8},
                                   {"slam", 5},
                                   {"Slam ", 5},
                                   {"N/A", 5},
                                   {"", 5}});
    EXPECT_TRUE(c.host.sets.empty());
    VLMExpectPresetsAnnounced(*c.ui, c.host, {4.7f, 17, 18, -1, std::numeric_limits<float>::quiet_NaN()},
                              {{"2-Bus Glue (Parallel)", 4},
                               {"Bad 1990's Digital", 17},
                               {"N/A", 18},
                               {"N/A", 4294967295},
                               {"N/A", 4294967295}});
}

TEST(CrumpleEditorPresets, AnUnknownRequestedNameChangesNothing) {
    Crumple c;
    c.ui->requestPresetNamed("Slam");
    c.set("OutputGain", 3);
    c.host.presets.clear();
    EXPECT_FALSE(c.ui->requestPresetNamed("slam"));
    EXPECT_EQ(c.ui->presetControl()->floatValue(), 8);
    EXPECT_EQ(c.value("OutputGain"), 3);
    EXPECT_TRUE(c.host.presets.empty());
}

TEST(CrumpleEditorPresets, TheDrawerListsFourSectionsUnderEveryLayoutAndAppliesTheChosenPreset) {
    for (auto [in, out] : {std::pair{1u, 1u}, std::pair{1u, 2u}, std::pair{2u, 2u}}) {
        SCOPED_TRACE(testing::Message() << in << " -> " << out);
        Crumple c(in, out);
        ASSERT_TRUE(c.ui->presetsDrawer());
        std::vector<std::pair<std::string, std::size_t>> shown;
        for (const VLMPlist& section : c.ui->presetsDrawer()->sections())
            shown.emplace_back(section.objectForKey("section").stringValue(),
                               section.objectForKey("presets").count());
        EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::size_t>>{
                             {"General", 1}, {"Signature", 3}, {"HOUSE COMP", 8}, {"HOUSE FX", 6}}));

        vlm::kit::OutlineView& outline = *c.ui->presetsDrawer()->outline();
        int slam = -1;
        for (int r = 0; r < outline.numberOfRows(); ++r)
            if (outline.textOfRow(r) == "Slam")
                slam = r;
        ASSERT_GE(slam, 0);
        outline.selectRow(slam);
        EXPECT_EQ(c.ui->presetControl()->floatValue(), 8);
        EXPECT_EQ(c.value("OutputGain"), 6);
        ASSERT_FALSE(c.host.presets.empty());
        EXPECT_EQ(c.host.presets.back(), (std::pair<std::string, std::int64_t>{"Slam", 8}));
    }
}

TEST(CrumpleEditorPresets, APresetJustAppliedIsCleanInEveryLayout) {
    for (auto [in, out] : {std::pair{1u, 1u}, std::pair{1u, 2u}, std::pair{2u, 2u}}) {
        SCOPED_TRACE(testing::Message() << in << " -> " << out);
        Crumple c(in, out);
        for (std::int64_t preset : {8, 13, 0}) {
            ASSERT_TRUE(c.ui->requestPresetKeyed(preset));
            c.ui->checkPresetDirtyState();
            EXPECT_FALSE(c.ui->presetDirty()) << preset;
        }
        // Stored as the layout forces it: 0 in mono, 1 from one input to two outputs.
        if (in == 1) {
            EXPECT_EQ(c.value("CompStereoLink"), out == 1 ? 0 : 1);
        }
        c.set("MasterMix", 50);
        c.ui->checkPresetDirtyState();
        EXPECT_TRUE(c.ui->presetDirty());
    }
}

TEST(CrumpleEditorHUD, TheNoiseIndicatorShowsAndSwitchesTheLoFiNoise) {
    Crumple c;
    ASSERT_TRUE(c.ui->hud());
    ASSERT_EQ(c.ui->hud()->indicators().size(), 1u);
    VLMSymbolButton& button = *c.ui->hud()->indicators()[0];
    const unsigned noise = c.parameter("LoFiNoiseGain").pid;
    EXPECT_EQ(button.nid(), noise);
    EXPECT_EQ(button.frame(), (Rect{4, 0, 42, 29}));
    // Off only at exactly -96 (-95.995 shows the text "Off" but the noise is
    // on); a tap turns it on at 0 dB, any other level off.
    VLMExpectHUDTaps(c, button, "LoFiNoiseGain", noise, 0xE213,
                     {{-96, 0.2, "Noise Off", 0},
                      {0, 1, "Noise On", -96},
                      {-95.9f, 1, "Noise On", -96},
                      {-95.995f, 1, "Noise On", -96},
                      {12, 1, "Noise On", -96}});
    // After the tap from -96 the indicator is lit again.
    c.set("LoFiNoiseGain", -96);
    c.ui->hud()->indicatorTapped(button);
    EXPECT_FLOAT_EQ(button.glyph()->string().runs()[0].attributes.foreground.a, 1);
    EXPECT_EQ(button.toolTip(), "Noise On");
    // A value that is no number switches the noise off.
    c.ui->setMemoizedPValueDirectly(noise, std::numeric_limits<float>::quiet_NaN());
    c.ui->hud()->indicatorTapped(button);
    EXPECT_EQ(c.value("LoFiNoiseGain"), -96);
    // Any other pid is not the indicator's.
    const std::size_t sent = c.host.sets.size();
    c.ui->hudWantsToUpdatePid(*c.ui->hud(), c.parameter("LoFiType").pid);
    EXPECT_EQ(c.host.sets.size(), sent);
}

// The Master Mix bar's "DRY" at its left end.
TEST(CrumpleEditor, TheDryCaptionIsDrawnInBothThemes) { VLMExpectTaggedCaptionsInked(1); }
