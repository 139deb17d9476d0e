// Earbridge Studio's editor: the preset names and indices, and the three
// sections of the presets drawer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/VLMProductEditorTestKit.h"

TEST(EarbridgeEditor, PresetNamesAndIndices) {
    VLMProductEditorRig rig;
    VLMGenericUI& ui = *rig.ui;
    // "Default" keeps the preset shown, as a name of no preset does.
    VLMExpectPresetsShownForNames(ui, 9,
                                  {{"Sides Only", 20},
                                   {"Default", 9},
                                   {"Hear the Mix (Over the Drummer)", 13},
                                   {"default", 9},
                                   {"Sides Only ", 9}});
    VLMExpectPresetsAnnounced(ui, rig.host, {20.9f, 21.0f, -0.5f},
                              {{"Sides Only", 20}, {"N/A", 21}, {"Default", 0}});

    std::vector<std::pair<std::string, std::size_t>> sections;
    for (const VLMPlist& s : ui.presetsDrawer()->sections())
        sections.emplace_back(s.objectForKey("section").stringValue(), s.objectForKey("presets").count());
    EXPECT_EQ(sections, (std::vector<std::pair<std::string, std::size_t>>{
                            {"Crossfeed", 7}, {"Equalization", 8}, {"Monitoring", 6}}));

    ASSERT_TRUE(ui.requestPresetNamed("Mono Sum"));
    rig.effectFollowsHost();
    EXPECT_EQ(rig.value("Mono"), 1);
    ui.checkPresetDirtyState();
    EXPECT_FALSE(ui.presetDirty());
}
