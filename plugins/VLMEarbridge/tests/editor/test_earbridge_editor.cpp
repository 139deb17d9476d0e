// Earbridge Studio's editor: the preset names and indices, and the three
// sections of the presets drawer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/VLMProductEditorTestKit.h"

TEST(EarbridgeEditor, PresetNamesAndIndices) {
    VLMProductEditorRig rig;
    VLMGenericUI& ui = *rig.ui;
    struct Named {
        const char* name;
        float shown;
    };
    // "Default" selects 0 like every other name; an unknown name selects the first.
    for (const Named& n :
         {Named{"Sides Only", 20}, Named{"Default", 0}, Named{"Hear the Mix (Over the Drummer)", 13},
          Named{"default", 0}, Named{"Sides Only ", 0}}) {
        ui.lastSavedPresetWasKeyed(9);
        ui.lastSavedPresetWasNamed(n.name);
        EXPECT_EQ(ui.presetControl()->floatValue(), n.shown) << n.name;
    }
    for (float index : {20.9f, 21.0f, -0.5f})
        ui.notifyPresetChange(index);
    EXPECT_EQ(rig.host.presets, (std::vector<std::pair<std::string, std::int64_t>>{
                                    {"Sides Only", 20}, {"N/A", 21}, {"Default", 0}}));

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
