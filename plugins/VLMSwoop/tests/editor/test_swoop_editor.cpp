// Swoopline's editor: Lim/Sat Stereo Link held off by each editor's own
// channel layout, and the preset names and indices (a name of no preset
// changes nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"

namespace {
constexpr unsigned kStereoLink = 12;
using Sets = std::vector<VLMRecordingEditorHost::Set>;
}  // namespace

TEST(SwoopEditor, StereoLinkIsHeldOffByEachEditorsOwnLayout) {
    // Mono editors first, a stereo one last: each decides by its own counts.
    VLMProductEditorRig mono11(1, 1), mono12(1, 2), stereo(2, 2);
    for (VLMProductEditorRig* rig : {&mono11, &mono12, &stereo}) {
        const bool mono = rig != &stereo;
        VLMParameterControl& link = rig->control("LimSatStereoLink");
        EXPECT_EQ(link.isDimmed(), mono);
        EXPECT_EQ(link.primaryControl()->isDisabled(), mono);
        rig->set("LimSatStereoLink", 1);
        EXPECT_EQ(rig->takeSets(), (Sets{{kStereoLink, mono ? 0.0f : 1.0f}}));
    }
}

TEST(SwoopEditor, PresetNamesAndIndices) {
    VLMProductEditorRig rig;
    VLMGenericUI& ui = *rig.ui;
    // A name of no preset ("Default" among them) leaves the selector as it was.
    VLMExpectPresetsShownForNames(ui, 9,
                                  {{"Analog 4-Pole LP", 0},
                                   {"Round Low End", 21},
                                   {"Siney", 17},
                                   {"Siney ", 9},
                                   {"siney", 9},
                                   {"Default", 9}});
    VLMExpectPresetsAnnounced(ui, rig.host, {4.0f, 22.0f}, {{"Dimed LP", 4}, {"N/A", 22}});

    // A host asking for an unknown name changes nothing.
    ui.lastSavedPresetWasKeyed(16);
    rig.takeSets();
    rig.host.presets.clear();
    EXPECT_FALSE(ui.requestPresetNamed("Tiny Radio"));
    EXPECT_EQ(ui.presetControl()->floatValue(), 16);
    EXPECT_TRUE(rig.takeSets().empty());
    EXPECT_TRUE(rig.host.presets.empty());

    // Four sections of 7, 7, 4 and 4 in every layout; a preset applied in a
    // mono editor is clean.
    VLMProductEditorRig mono(1, 1);
    for (VLMProductEditorRig* r : {&rig, &mono}) {
        std::vector<std::size_t> sizes;
        for (const VLMPlist& s : r->ui->presetsDrawer()->sections())
            sizes.push_back(s.objectForKey("presets").count());
        EXPECT_EQ(sizes, (std::vector<std::size_t>{7, 7, 4, 4}));
    }
    ASSERT_TRUE(mono.ui->requestPresetNamed("Dimed HP"));
    mono.effectFollowsHost();
    mono.ui->checkPresetDirtyState();
    EXPECT_FALSE(mono.ui->presetDirty());
}

TEST(SwoopEditor, VersionOneSettingsURLsReadAsToday) {
    struct Case {
        const char* path;
        float autoGain;
    };
    // Version 1's "lt" became the Lim/Sat Auto Gain switch; later versions'
    // URLs read as they stand.
    for (const Case& c : {Case{"/swoopline/1.2/?lt:-12", -20}, Case{"/swoopline/1.0/?lt:0", 0},
                          Case{"/swoopline/2.0.1/?lt:-12", 0}}) {
        VLMProductEditorRig rig;
        ASSERT_TRUE(
            rig.ui->keyboard()->applyURLEncodedPreset(std::string("https://www.velmora.example") + c.path));
        EXPECT_EQ(rig.value("LimSatAutoGain"), c.autoGain) << c.path;
    }
}

// The Master Mix bar's "DRY" at its left end.
TEST(SwoopEditor, TheDryCaptionIsDrawnInBothThemes) { VLMExpectTaggedCaptionsInked(1); }
