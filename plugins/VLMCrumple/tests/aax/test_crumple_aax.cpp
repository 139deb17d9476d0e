// Crumple Box's AAX registration, in-process: description, parameters with
// their steps and types, host texts, coercion and the tapers.
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

// Components are looked up by their input and output counts, so their order in the effect doesn't
// matter here; the size check rules out extra ones.
TEST(CrumpleAAX, DescriptionHasThreeComponentsInThreeCategories) {
    const AAXEffect& effect = LinkedProduct()->effect();
    EXPECT_EQ(effect.names,
              (std::vector<std::string>{"Vlm Crumple Box (CB2X)", "Crumple Box (CB2X)", "CB2X", "CB", "C"}));
    EXPECT_EQ(effect.effectID, "com.VELM.CB2X");
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{32, 2, 64}));
    ASSERT_EQ(effect.components.size(), 3u);
    struct Ids {
        int in, out;
        AAX_CTypeID native, offline;
    };
    // An offline ID of 0 marks a layout whose AudioSuite property is left unchecked, here one
    // input to two outputs.
    const Ids all[] = {{1, 1, AAX_FourCC("CB2a"), AAX_FourCC("CB2d")},
                       {1, 2, AAX_FourCC("CB2b"), 0},
                       {2, 2, AAX_FourCC("CB2c"), AAX_FourCC("CB2f")}};
    for (const Ids& ids : all) {
        const AAXComponent* c = LinkedProduct()->component(ids.in, ids.out);
        // Must be an ASSERT: the lines below dereference the pointer.
        ASSERT_NE(c, nullptr) << ids.in << "-" << ids.out;
        EXPECT_EQ(uint32_t(c->property(AAX_eProperty_PlugInID_Native)), ids.native);
        if (ids.offline) {
            EXPECT_EQ(uint32_t(c->property(AAX_eProperty_PlugInID_AudioSuite)), ids.offline);
        }
    }
}

// The host's list is the bypass at index 0, the product's pids 0 to 17 at indices 1 to 18, and
// Preset at 19, which makes twenty.
TEST(CrumpleAAX, TwentyParametersWithTheirStepsAndTypes) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    const AAX_IEffectParameters& parameters = instance.parameters();
    ASSERT_EQ(parameters.GetNumberOfParameters(), 20);
    struct Row {
        int index;
        const char* id;
        uint32_t steps;
        bool discrete;
    };
    // A sample of rows, not the whole list. Discrete rows count their values: Wow/Flutter Speed
    // takes 0, 1 and 2, so 3. Comp Attack counts the moves between values: from 0.1 to 8 in tenths
    // is 7.9 / 0.1 = 79.
    const Row rows[] = {
        {0, "MasterBypassID", 2, true},        {2, "Input Gain", 360, false},
        {3, "Compression Amount", 101, false}, {8, "Comp Attack Time Constant", 79, false},
        {12, "Wow/Flutter Speed", 3, true},    {13, "Wow/Flutter Phase", 361, false},
        {14, "Lo-Fi Noise Gain", 1080, false}, {17, "HQ Mode", 2, true},
        {18, "Digital Ref Level", 360, false}, {19, "Preset", 17, false},
    };
    for (const Row& r : rows) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(r.index);
        SCOPED_TRACE(r.id);
        EXPECT_STREQ(p.Identifier(), r.id);
        EXPECT_EQ(p.GetNumberOfSteps(), r.steps);
        // Preset's type is not checked, and it is the one row expected not to be automatable.
        if (r.index != 19) {
            EXPECT_EQ(p.GetType() == AAX_eParameterType_Discrete, r.discrete);
        }
        EXPECT_EQ(p.Automatable(), r.index != 19);
    }
    // The bypass takes index 0, so each pid sits one place later in the host's list: pid 1, Input
    // Gain, is at index 2.
    for (uint32_t pid = 0; pid < 18; ++pid)
        EXPECT_STREQ(parameters.GetParameterByIndex(int32_t(pid) + 1)->Identifier(),
                     GetParameter(pid)->name.c_str());
    AAX_IParameter& preset = instance.parameter("Preset");
    // The top position must reach the last preset value, 17, the same number as its step count.
    preset.SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 17.0f);
}

// The unit follows the text even when the value reads Off, but a plain switch such as Comp Stereo
// Link has no unit to add. Choices show their label, not their index: Wow/Flutter Speed 1 reads
// 45. A noise gain of -95.995 is still Off, while -95.9, a full tenth above the floor, shows as a
// number.
TEST(CrumpleAAX, HostTextsKeepTheUnitAfterOff) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostTexts(instance, {{"Lo-Fi Noise Gain", -96.0f, "Off dB"},
                               {"Lo-Fi Noise Gain", -95.995f, "Off dB"},
                               {"Lo-Fi Noise Gain", -95.9f, "-95.9 dB"},
                               {"Lo-Fi Noise Gain", -12.5f, "-12.5 dB"},
                               {"Wow/Flutter Speed", 1.0f, "45"},
                               {"Lo-Fi Type", 2.0f, "1980's Digital"},
                               {"Comp Stereo Link", 0.0f, "Off"},
                               {"Compression Amount", 50.0f, "50 %"}});
}

TEST(CrumpleAAX, CoercionTruncatesThenClampsAndTheTimeConstantsTravelLogarithmically) {
    struct Case {
        uint32_t pid;
        float value, coerced;
    };
    // For pid 11, 1.9 drops to 1 rather than rounding to 2, and 7 and -1 are held to its ends, 2
    // and 0. The switch at pid 0 differs: 0.3 becomes 1, not 0.
    const Case cases[] = {
        {0, 0.3f, 1}, {0, 0, 0},       {11, 1.9f, 1}, {11, 7, 2},       {11, -1, 0},
        {14, -3, 0},  {1, 12.07f, 12}, {1, -30, -24}, {7, 0.04f, 0.1f}, {18, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CoerceValue(c.pid, c.value), c.coerced) << c.pid << " " << c.value;
    EXPECT_FLOAT_EQ(CoerceValue(1, 3.14159f), 3.1f);

    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    AAX_IParameter& attack = instance.parameter("Comp Attack Time Constant");
    struct Position {
        double position;
        float value;
    };
    // The middle position tells the taper: on a logarithmic one it is sqrt(0.1 * 8), about 0.894,
    // which reads back as 0.9, where a linear one would give 4.05.
    for (const Position& p : {Position{0, 0.1f}, Position{1, 8}, Position{0.5, 0.9f}}) {
        attack.SetNormalizedValue(p.position);
        EXPECT_FLOAT_EQ(ParameterValue(instance, "Comp Attack Time Constant"), p.value) << p.position;
    }
    // Input Gain ends at 12, so 13 must land exactly on the top position, not beyond it.
    instance.parameter("Input Gain").SetValueWithFloat(13);
    EXPECT_EQ(instance.parameter("Input Gain").GetNormalizedValue(), 1.0);
}
