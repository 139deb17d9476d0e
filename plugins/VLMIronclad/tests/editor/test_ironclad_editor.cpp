// Ironclad Limiter's editor: the numeric meter button, the link controls
// held off by a mono editor's layout, and the preset names and indices (a
// name of no preset changes nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

using Sets = std::vector<VLMRecordingEditorHost::Set>;
constexpr unsigned kThreshold = 3, kLinkMode = 10, kLinkSideGain = 11, kLinkAmount = 12;

class MeterHost : public VLMRecordingEditorHost {
public:
    int resets = 0;
    void interfaceWantsToResetMetering(VLMGenericUI&) override { ++resets; }
};

}  // namespace

TEST(IroncladEditor, TheNumericMeterButtonResetsTheMetering) {
    VLMProductEditorRig rig;
    const auto& meter = rig.ui->numericMeter();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->frame(), (vlm::kit::Rect{3, 234, 56, 23}));
    EXPECT_EQ(meter->superview(), rig.ui->powerBox().get());
    EXPECT_EQ(meter->toolTip(), "Maximum Gain Reduction");
    MeterHost host;
    rig.ui->setDelegate(&host);
    meter->sendAction();
    EXPECT_EQ(host.resets, 1);
    rig.ui->setDelegate(&rig.host);
}

TEST(IroncladEditor, MonoEditorsHoldTheLinkControlsOffAndPresetsStayClean) {
    VLMProductEditorRig mono(1, 1), monoToStereo(1, 2), stereo(2, 2);
    for (VLMProductEditorRig* rig : {&mono, &monoToStereo, &stereo}) {
        const bool isMono = rig != &stereo;
        for (const char* name : {"LinkMode", "LinkSideGain", "LinkAmount"})
            EXPECT_EQ(rig->control(name).primaryControl()->isDisabled(), isMono) << name;
        rig->takeSets();
        ASSERT_TRUE(rig->ui->requestPresetNamed("Punchy Warmth"));
        Sets links;
        for (const auto& s : rig->takeSets())
            if (s.pid >= kLinkMode && s.pid <= kLinkAmount)
                links.push_back(s);
        EXPECT_EQ(links, isMono ? (Sets{{kLinkMode, 0}, {kLinkSideGain, 0}, {kLinkAmount, 0}})
                                : (Sets{{kLinkMode, 1}, {kLinkSideGain, 6}, {kLinkAmount, 100}}));
        rig->effectFollowsHost();
        rig->ui->checkPresetDirtyState();
        EXPECT_FALSE(rig->ui->presetDirty()) << (isMono ? "mono" : "stereo");
    }
}

TEST(IroncladEditor, PresetNamesAndIndices) {
    VLMProductEditorRig rig;
    VLMGenericUI& ui = *rig.ui;
    VLMExpectPresetsShownForNames(
        ui, 5,
        {{"Loud & Proud", 3}, {"Super Wide", 11}, {"Default", 0}, {"Loud & Proud ", 5}, {"super wide", 5}});
    VLMExpectPresetsAnnounced(ui, rig.host, {11.0f, 12.0f}, {{"Super Wide", 11}, {"N/A", 12}});
    ASSERT_EQ(ui.presetsDrawer()->sections().size(), 1u);
    EXPECT_EQ(ui.presetsDrawer()->sections()[0].objectForKey("presets").count(), 12u);

    // The threshold is the user's: "Big Kick" leaves it where it was set.
    rig.set("Threshold", -12);
    rig.effectFollowsHost();
    rig.takeSets();
    ASSERT_TRUE(ui.requestPresetNamed("Big Kick"));
    for (const auto& s : rig.takeSets())
        EXPECT_NE(s.pid, kThreshold);
    rig.effectFollowsHost();
    EXPECT_EQ(rig.value("Threshold"), -12);
    EXPECT_EQ(rig.value("SidechainHPF"), 200);
}

TEST(IroncladEditor, VersionOneSettingsURLsReadAsToday) {
    struct Case {
        const char* path;
        float autoGain, linkSideGain;
    };
    // Version 1's "cg" became the Auto Gain switch, and its URLs had no Link
    // Side Gain (0 then); later versions' URLs read as they stand.
    for (const Case& c :
         {Case{"/ironclad-lim/1.4/?cg:-6", -20, 0}, Case{"/ironclad-lim/1.4/?cg:0/lsg:3", 0, 3},
          Case{"/ironclad-lim/2.0.1/?cg:-6", 0, 6}}) {
        VLMProductEditorRig rig;
        ASSERT_TRUE(
            rig.ui->keyboard()->applyURLEncodedPreset(std::string("https://www.velmora.example") + c.path));
        EXPECT_EQ(rig.value("AutoGain"), c.autoGain) << c.path;
        EXPECT_EQ(rig.value("LinkSideGain"), c.linkSideGain) << c.path;
    }
}

// The Master Mix bar's "DRY" at its left end.
TEST(IroncladEditor, TheDryCaptionIsDrawnInBothThemes) { VLMExpectTaggedCaptionsInked(1); }
