// Swayfield's AAX registration, in-process: description and context fields,
// parameters with their steps, tapers and texts, and the host coercion.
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

TEST(SwayAAX, DescriptionIsMonoAndStereoInToStereoOutInTheSoundFieldCategory) {
    const AAXEffect& effect = LinkedProduct()->effect();
    EXPECT_EQ(effect.names,
              (std::vector<std::string>{"Vlm Swayfield (SF2X)", "Swayfield (SF2X)", "SF2X", "SF", "S"}));
    EXPECT_EQ(effect.effectID, "com.VELM.SF2X");
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{512}));
    ASSERT_EQ(effect.components.size(), 2u);
    // The output is stereo for either input width, so a lookup for one in and one out has to come
    // back null.
    EXPECT_EQ(LinkedProduct()->component(1, 1), nullptr);
    ASSERT_NE(LinkedProduct()->component(1, 2), nullptr);
    ASSERT_NE(LinkedProduct()->component(2, 2), nullptr);
    const AAXComponent& mono = *LinkedProduct()->component(1, 2);
    EXPECT_EQ(uint32_t(mono.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC("SF2b"));
    // The second argument is the value returned when the property is absent, so -1 here means that
    // the mono-input component registers no such id.
    EXPECT_EQ(mono.property(AAX_eProperty_PlugInID_AudioSuite, -1), -1) << "no offline id";
    const AAXComponent& stereo = *LinkedProduct()->component(2, 2);
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC("SF2c"));
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC("SF2f"));
    // Parameters on ports 2 to 26, then the reserved block at P + 7 before
    // the latency, and the engine last.
    EXPECT_EQ(stereo.fields.size(), 38u);
    // With 25 parameters, P + 7 is 32. The six fields checked here run on without a gap to 37,
    // which agrees with the 38 fields counted above.
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    EXPECT_EQ(layout.reserved4, 32);
    EXPECT_EQ(layout.latency, 33);
    EXPECT_EQ(layout.reserved8, 34);
    EXPECT_EQ(layout.inputView, 35);
    EXPECT_EQ(layout.outputView, 36);
    EXPECT_EQ(layout.engine, 37);
}

TEST(SwayAAX, ParametersWithTheirStepsTypesAndDefaults) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    const AAX_IEffectParameters& parameters = instance.parameters();
    // The bypass at index 0, the 25 product parameters at 1 to 25 and the preset at 26. The loop
    // below therefore looks up pid + 1 on the AAX side and pid in the product's own table.
    ASSERT_EQ(parameters.GetNumberOfParameters(), 27);
    EXPECT_STREQ(parameters.GetParameterByIndex(0)->Identifier(), "MasterBypassID");
    for (uint32_t pid = 0; pid < 25; ++pid) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(int32_t(pid + 1));
        const VLMParameter& d = *GetParameter(pid);
        SCOPED_TRACE(d.name);
        EXPECT_EQ(p.Identifier(), d.name);
        EXPECT_TRUE(p.Automatable());
        // A parameter is discrete exactly when the product gives it a list of texts; the numeric
        // ones must report another type.
        EXPECT_EQ(p.GetType() == AAX_eParameterType_Discrete, !d.stringValues.empty());
        EXPECT_EQ(ParameterValue(instance, d.name.c_str()), d.initialValue)
            << "the AAX default is the initial value";
    }
    // Both ends of a range count as steps: -100 to +100 by 1 is 201, and 10 to 2500 ms by 5 is
    // (2500 - 10) / 5 + 1 = 499.
    const struct {
        const char* id;
        uint32_t steps;
    } steps[] = {{"Master Pan", 201},  {"Level Pan Amt", 101},  {"Delay Pan Mult", 6},   {"Left Trim", 360},
                 {"Level Pan Law", 5}, {"Pan Glide Time", 499}, {"Phase Pan On/Off", 2}, {"Preset", 42}};
    for (const auto& s : steps)
        EXPECT_EQ(instance.parameter(s.id).GetNumberOfSteps(), s.steps) << s.id;
    AAX_IParameter& preset = instance.parameter("Preset");
    EXPECT_FALSE(preset.Automatable());
    preset.SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 42.0f);
}

TEST(SwayAAX, HostTextsTapersAndCoercion) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // The lowest glide time has a text of its own, "Min ms", where the next step reads as a plain
    // number; a switch shows its label and the multiplier its factor instead of the index.
    expectHostTexts(instance, {{"Pan Glide Time", 10.0f, "Min ms"},
                               {"Pan Glide Time", 15.0f, "15 ms"},
                               {"Pan Glide Time", 250.0f, "250 ms"},
                               {"Level Pan On/Off", 0.0f, "LEVEL"},
                               {"Master Pan", -100.0f, "-100 %"},
                               {"Left Trim", -6.0f, "-6.0 dB"},
                               {"Delay Pan Mult", 5.0f, "32x"},
                               {"Level Pan Law", 2.0f, "-3 dB"},
                               {"Level Pan Mode", 1.0f, "Dual Mono"}});

    // Each row is pid, value from the host, value stored. Glide times go to the nearest 5 ms, so
    // 12.4 falls to 10 and 12.5 rises to 15, and then stay within 10 to 2500. Indices lose their
    // fraction (4.9 gives 4), and -1 gives the highest choice. Pid 25 lies past the product's
    // parameters, 0 to 24, and reads 0.
    expectCoercion({{20, 12.4f, 10},
                    {20, 12.5f, 15},
                    {20, 9, 10},
                    {20, 3000, 2500},
                    {13, -24.04f, -24},
                    {13, 0.05f, 0.1f},
                    {7, 4.9f, 4},
                    {7, -1, 5},
                    {1, 0.99f, 0},
                    {19, 0.01f, 1},
                    {2, NAN, -100},
                    {25, 3, 0},
                    {18, -1, 4},
                    {4, -0.7f, 0}});

    // The glide taper is not linear: halfway is 250 ms, where a straight line from 10 to 2500
    // would give 1255. The pan rounds, as 0.5025 is +0.5 and becomes 1, while an index is cut off,
    // as 0.99 x 5 = 4.95 becomes 4.
    expectPositions(instance, {{"Pan Glide Time", 0.0, 10},
                               {"Pan Glide Time", 0.5, 250},
                               {"Pan Glide Time", 1.0, 2500},
                               {"Master Pan", 0.5025, 1},
                               {"Delay Pan Mult", 0.99, 4},
                               {"Level Pan Flip", 0.99, 0}});
    // The inverse direction: setting the real value must find the same midpoint.
    AAX_IParameter& glide = instance.parameter("Pan Glide Time");
    glide.SetValueWithFloat(250.0f);
    EXPECT_NEAR(glide.GetNormalizedValue(), 0.5, 1e-6);
}
