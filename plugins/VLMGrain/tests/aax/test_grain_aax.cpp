// Grain Floor's AAX registration on the stand-in host (recording engine).
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/bindings/aax/testing/VLMAAXRecordingEngine.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

TEST(GrainAAX, Description) {
    const AAXEffect& effect = LinkedProduct()->effect();
    EXPECT_EQ(effect.names,
              (std::vector<std::string>{"Vlm Grain Floor (GF2X)", "Grain Floor (GF2X)", "GF2X", "GF", "G"}));
    EXPECT_EQ(effect.effectID, "com.VELM.GF2X");
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{256}));
    // ASSERT rather than EXPECT, here and for the two lookups below, because the components are
    // dereferenced further on.
    ASSERT_EQ(effect.components.size(), 2u);
    ASSERT_NE(LinkedProduct()->component(1, 1), nullptr);
    ASSERT_NE(LinkedProduct()->component(2, 2), nullptr);
    // Only matching channel counts are registered: a mono input with a stereo output has no
    // component.
    EXPECT_EQ(LinkedProduct()->component(1, 2), nullptr);
    const AAXComponent& mono = *LinkedProduct()->component(1, 1);
    const AAXComponent& stereo = *LinkedProduct()->component(2, 2);
    // The mono and stereo components carry different IDs, and each has separate ones for native
    // and AudioSuite use.
    EXPECT_EQ(uint32_t(mono.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC("GF2a"));
    EXPECT_EQ(uint32_t(mono.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC("GF2d"));
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC("GF2c"));
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC("GF2f"));
    EXPECT_EQ(stereo.fields.size(), 18u);  // indices 0 to 17, the engine last
    // The engine's index, 17, has to agree with the 18 fields counted above.
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    EXPECT_EQ(layout.latency, 13);
    EXPECT_EQ(layout.engine, 17);
}

TEST(GrainAAX, ParametersWithTheirStepsAndTypes) {
    const HostParameterRow rows[] = {
        {"MasterBypassID", 2, true},   {"Master On/Off", 2, true, 1}, {"Bit Depth", 7, true, 6},
        {"Dither Amount", 4, true, 2}, {"Auto Blanking", 2, true, 1}, {"Noise Shaping", 5, true, 0},
        {"Preset", 6, false, 0},
    };
    AAXInstance instance(LinkedProduct(), 2, 2, 44100);
    expectHostParameters(instance, rows);
    // Preset reads 0 on a new instance, and its top position gives 6.
    EXPECT_EQ(ParameterValue(instance, "Preset"), 0.0f);
    instance.parameter("Preset").SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 6.0f);
}

TEST(GrainAAX, HostTextsAndCoercion) {
    AAXInstance instance(LinkedProduct(), 2, 2, 44100);
    struct Case {
        const char* id;
        float value;
        const char* text;
        float stored;
    };
    // Each case gives the value sent, the text expected and the value expected to be stored.
    // Fractions are cut off (2.7 is stored as 2), values out of range go to the nearest end (9
    // becomes 4, -3 becomes 0), and a switch turns on for anything above 0, even 0.04.
    const Case cases[] = {
        {"Bit Depth", 2, "16 Bit", 2},    {"Bit Depth", 6, "Pass Thru", 6},
        {"Bit Depth", 2.7f, "16 Bit", 2}, {"Noise Shaping", 0, "Optimal", 0},
        {"Noise Shaping", 1, "None", 1},  {"Noise Shaping", 9, "High", 4},
        {"Auto Blanking", 0.2f, "On", 1}, {"Auto Blanking", 0.04f, "On", 1},
        {"Auto Blanking", 0, "Off", 0},   {"Dither Amount", -3, "None", 0},
        {"Master On/Off", 0.5f, "On", 1},
    };
    for (const Case& c : cases) {
        // Names the parameter and value in a failure message, since all cases share the same two
        // checks.
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
        // The text check comes first because the value read after it is the one this case stored.
        EXPECT_EQ(ParameterText(instance, c.id, c.value), c.text);
        EXPECT_EQ(ParameterValue(instance, c.id), c.stored);
    }
}

TEST(GrainAAX, TaperTruncatesPositions) {
    AAXInstance instance(LinkedProduct(), 2, 2, 44100);
    // A position is multiplied by the highest value and cut off, not rounded: Bit Depth at 0.99 is
    // 5.94, so 5, and Dither Amount at 0.5 is 1.5, so 1. Auto Blanking differs: 0.01 already
    // switches it on.
    expectPositions(instance, {{"Bit Depth", 0.5, 3},
                               {"Dither Amount", 0.5, 1},
                               {"Noise Shaping", 0.5, 2},
                               {"Bit Depth", 0.99, 5},
                               {"Bit Depth", 1.0, 6},
                               {"Auto Blanking", 0.01, 1},
                               {"Auto Blanking", 0.0, 0}});
    // The way back from value to position divides by the highest value, so 4 of 4 is exactly 1.
    instance.parameter("Noise Shaping").SetValueWithFloat(4);
    EXPECT_EQ(instance.parameter("Noise Shaping").GetNormalizedValue(), 1.0);
    instance.parameter("Dither Amount").SetValueWithFloat(2);
    // Two thirds has no exact binary form, hence the tolerance.
    EXPECT_NEAR(instance.parameter("Dither Amount").GetNormalizedValue(), 2.0 / 3.0, 1e-6);
}
