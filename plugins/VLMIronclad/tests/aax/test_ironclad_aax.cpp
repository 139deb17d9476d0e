// Ironclad Limiter's AAX registration, in-process: description with the
// side-chain input, parameters with their steps, host texts and coercion.
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

// Looks up each component by its channel counts (mono, mono to stereo, stereo) and compares the
// identifiers that sessions and hosts know it by.
TEST(IroncladAAX, DescriptionHasThreeComponentsEachWithASideChain) {
    const AAXEffect& effect = LinkedProduct()->effect();
    EXPECT_EQ(effect.names, (std::vector<std::string>{"Vlm Ironclad Limiter (IC2X)",
                                                      "Ironclad Limiter (IC2X)", "IC2X", "IC", "I"}));
    EXPECT_EQ(effect.effectID, "com.VELM.IC2X");
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{2, 64}));
    ASSERT_EQ(effect.components.size(), 3u);
    struct Row {
        int in, out;
        uint32_t native, offline;
    };
    // An offline id of 0 means that the row makes no AudioSuite check, as for mono to stereo.
    for (const Row& r : {Row{1, 1, AAX_FourCC("IC2a"), AAX_FourCC("IC2d")}, Row{1, 2, AAX_FourCC("IC2b"), 0},
                         Row{2, 2, AAX_FourCC("IC2c"), AAX_FourCC("IC2f")}}) {
        const AAXComponent* c = LinkedProduct()->component(r.in, r.out);
        // Has to be an ASSERT: the lines below dereference c.
        ASSERT_NE(c, nullptr) << r.in << "-" << r.out;
        // The ids are compared as unsigned 32-bit values, the type the rows hold.
        EXPECT_EQ(uint32_t(c->property(AAX_eProperty_PlugInID_Native)), r.native);
        if (r.offline != 0) {
            EXPECT_EQ(uint32_t(c->property(AAX_eProperty_PlugInID_AudioSuite)), r.offline);
        }
        EXPECT_EQ(c->property(AAX_eProperty_SupportsSideChainInput), 1);
    }
    // The side-chain field right after the latency word.
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    EXPECT_EQ(layout.sideChain, layout.latency + 1);
}

// The 20 parameters are the bypass at index 0, the product's own at 1 to 18 and the preset
// selector at 19, so adding one to the product moves the last index and the count together.
TEST(IroncladAAX, ParametersWithTheirStepsAndThePresetParameter) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    const AAX_IEffectParameters& parameters = instance.parameters();
    // Stops the test on a wrong count, before the lookups by fixed index are dereferenced.
    ASSERT_EQ(parameters.GetNumberOfParameters(), 20);
    EXPECT_STREQ(parameters.GetParameterByIndex(0)->Identifier(), "MasterBypassID");
    EXPECT_STREQ(parameters.GetParameterByIndex(1)->Identifier(), "Master On/Off");
    EXPECT_STREQ(parameters.GetParameterByIndex(18)->Identifier(), "Sidechain Trim");
    const AAX_IParameter& preset = *parameters.GetParameterByIndex(19);
    EXPECT_STREQ(preset.Identifier(), "Preset");
    EXPECT_EQ(preset.GetNumberOfSteps(), 11u);  // 11 steps for 12 presets, as registered before
    EXPECT_FALSE(preset.Automatable());
    struct Steps {
        const char* id;
        uint32_t steps;
    };
    // For a continuous parameter such as Output Gain the count is that of the intervals: -36 to 18
    // dB is 54 dB, or 540 steps of 0.1 dB. For Ratio it is that of the choices, four from 2:1 to
    // 20:1.
    for (const Steps& s : {Steps{"Sidechain HPF", 2300}, Steps{"Link Side Gain", 73},
                           Steps{"Output Gain", 540}, Steps{"Sidechain Trim", 600}, Steps{"Ratio", 4}})
        EXPECT_EQ(instance.parameter(s.id).GetNumberOfSteps(), s.steps) << s.id;
    // The top of the normalized range must reach the last of the 12 presets, index 11 counted from
    // 0, whatever the step count says.
    instance.parameter("Preset").SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 11.0f);
}

TEST(IroncladAAX, HostTextsCarryTheUnitAfterOff) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // The unit is appended to the value's text even where that text is a word, hence "Off dB" at
    // the bottom of Auto Gain, while one step up gives "-19 dB". Choices such as Ratio are set by
    // index and carry no unit.
    expectHostTexts(instance, {{"Auto Gain", -20.0f, "Off dB"},
                               {"Auto Gain", -19.0f, "-19 dB"},
                               {"Sidechain HPF", 20.0f, "Off Hz"},
                               {"Sidechain HPF", 120.0f, "120.0 Hz"},
                               {"Ratio", 3.0f, "20:1"},
                               {"Link Mode", 1.0f, "Mid/Side"},
                               {"Sidechain Source", 1.0f, "Ext."},
                               {"Threshold", -6.0f, "-6.0 dB"},
                               {"Link Side Gain", 6.0f, "6 dB"}});
    // Coercion on the way in: rounded to the fine step, then clamped.
    struct In {
        const char* id;
        float value, stored;
    };
    // The order shows at 0.13: rounding to 0.1 falls below the minimum, and the clamp lifts it to
    // 0.125; clamping first would leave 0.1. Side gain goes to the nearest 0.5, so 6.3 gives 6.5
    // and 6.2 gives 6.0. Ratio is cut instead: 2.7 gives choice 2, not 3.
    for (const In& c : {In{"Attack Time Constant", 0.13f, 0.125f}, In{"Attack Time Constant", 0.16f, 0.2f},
                        In{"Attack Time Constant", 9.0f, 8.0f}, In{"Link Side Gain", 6.3f, 6.5f},
                        In{"Link Side Gain", 6.2f, 6.0f}, In{"Ratio", 2.7f, 2.0f}}) {
        instance.parameter(c.id).SetValueWithFloat(c.value);
        // Compared with a float tolerance, as a value such as 0.2 has no exact binary form and may
        // come out of the rounding a last bit away.
        EXPECT_FLOAT_EQ(ParameterValue(instance, c.id), c.stored) << c.id << " " << c.value;
    }
}
