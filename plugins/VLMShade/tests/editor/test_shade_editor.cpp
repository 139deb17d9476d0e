// Shade Engine's editor: Processing Mode held at Stereo with one input, the
// presets drawer and arrows filtered by the editor's layout, and the preset
// names and indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

using Sets = std::vector<VLMRecordingEditorHost::Set>;
constexpr unsigned kProcessingMode = 16;

std::vector<std::pair<std::string, std::vector<std::string>>> drawer(const VLMGenericUI& ui) {
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (const VLMPlist& s : ui.presetsDrawer()->sections()) {
        std::vector<std::string> names;
        for (const VLMPlist& p : s.objectForKey("presets").arrayValue())
            names.push_back(p.objectForKey("name").stringValue());
        sections.emplace_back(s.objectForKey("section").stringValue(), names);
    }
    return sections;
}

}  // namespace

TEST(ShadeEditor, OneInputHoldsTheModeAtStereoAndLeavesOutTheMidSidePresets) {
    VLMProductEditorRig mono(1, 1), monoToStereo(1, 2), stereo(2, 2);
    for (VLMProductEditorRig* rig : {&mono, &monoToStereo, &stereo}) {
        const bool oneInput = rig != &stereo;
        EXPECT_EQ(rig->control("ProcessingMode").primaryControl()->isDisabled(), oneInput);
        rig->set("ProcessingMode", 3);
        EXPECT_EQ(rig->takeSets(), (Sets{{kProcessingMode, oneInput ? 0.0f : 3.0f}}));

        const auto sections = drawer(*rig->ui);
        std::vector<std::size_t> sizes;
        for (const auto& s : sections)
            sizes.push_back(s.second.size());
        EXPECT_EQ(sizes, oneInput ? (std::vector<std::size_t>{5, 4, 5, 4, 3, 4})
                                  : (std::vector<std::size_t>{5, 4, 5, 4, 7, 4}));
        if (oneInput) {
            EXPECT_EQ(sections[4],
                      (std::pair<std::string, std::vector<std::string>>{
                          "Mastering", {"Gentle Slope Up", "Less Low End Mud", "Presence Boost"}}));
        }
        // The arrows pass over the four mid/side presets (21 to 24) only there.
        rig->ui->lastSavedPresetWasKeyed(20);
        VLMPresetControl& selector = *rig->ui->presetBar()->presetCycleControl();
        selector.handleMouseDownEvent(VLMEvent{vlm::kit::Event::mouse(vlm::kit::EventType::LeftMouseDown, {}),
                                               {selector.bounds().size.width - 20, 15},
                                               false});
        EXPECT_EQ(rig->ui->presetControl()->floatValue(), oneInput ? 25 : 21);
    }
    // A host's request for a mid/side preset is refused with one input.
    EXPECT_FALSE(mono.ui->requestPresetNamed("Warm & Wide Sides (M/S)"));
    EXPECT_TRUE(stereo.ui->requestPresetNamed("Warm & Wide Sides (M/S)"));
}

TEST(ShadeEditor, PresetNamesAndIndices) {
    VLMProductEditorRig rig;
    VLMGenericUI& ui = *rig.ui;
    // "Default" keeps the preset shown, as a name of no preset does.
    VLMExpectPresetsShownForNames(
        ui, 7,
        {{"Warm & Wide Sides (M/S)", 24}, {"Default", 7}, {"Larger-than-life Piano", 28}, {"default", 7}});
    VLMExpectPresetsAnnounced(ui, rig.host, {28.9f, 29.0f}, {{"Larger-than-life Piano", 28}, {"N/A", 29}});
}

// Cue glyphs clear only their own rail lines.
TEST(ShadeEditor, NothingItDrawsCutsThroughTheEditor) { VLMExpectEditorPictureOpaque(); }
