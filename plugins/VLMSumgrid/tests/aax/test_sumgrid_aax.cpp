// Sumdiff Grid's AAX registration, in-process: description,
// parameters with their tapers and texts, host text entry and coercion.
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

TEST(SumgridAAX, DescriptionIsOneStereoComponentInTheSoundFieldCategory) {
    const AAXEffect& effect = LinkedProduct()->effect();
    // The names run from longest to shortest, so a host can pick one that fits its display.
    EXPECT_EQ(effect.names, (std::vector<std::string>{"Vlm Sumdiff Grid (SG2X)", "Sumdiff Grid (SG2X)",
                                                      "SG2X", "SG", "S"}));
    EXPECT_EQ(effect.effectID, "com.VELM.SG2X");
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{512}));
    ASSERT_EQ(effect.components.size(), 1u);
    // Both mono layouts must be absent because the registration sets monoToMono and monoToStereo
    // to false; only two channels in and two out is offered.
    EXPECT_EQ(LinkedProduct()->component(1, 1), nullptr);
    EXPECT_EQ(LinkedProduct()->component(1, 2), nullptr);
    ASSERT_NE(LinkedProduct()->component(2, 2), nullptr);
    const AAXComponent& stereo = *LinkedProduct()->component(2, 2);
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC("SG2c"));
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC("SG2f"));
    EXPECT_EQ(stereo.fields.size(), 21u);  // indices 0 to 20, the engine last
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    // The engine's index is the field count less one (21 - 1 = 20), so a field added ahead of it
    // moves both numbers.
    EXPECT_EQ(layout.latency, 16);
    EXPECT_EQ(layout.engine, 20);
}

TEST(SumgridAAX, ParametersWithTheirStepsTypesAndAutomation) {
    struct Row {
        const char* id;
        uint32_t steps;
        bool discrete;
        float min, max, def;
    };
    // Rows stand in the order of the parameter indices, since the loop looks parameters up by
    // position. A gain's 1080 steps are its 108 dB range (-96 to 12) in steps of 0.1 dB.
    const Row rows[] = {
        {"MasterBypassID", 2, true, 0, 1, 0},   {"Master On/Off", 2, true, 0, 1, 1},
        {"Input Mode", 2, true, 0, 1, 0},       {"Output Mode", 2, true, 0, 1, 0},
        {"Flip L/R", 2, true, 0, 1, 0},         {"Mid On/Off", 2, true, 0, 1, 1},
        {"Mid Gain", 1080, false, -96, 12, 0},  {"Side On/Off", 2, true, 0, 1, 1},
        {"Side Gain", 1080, false, -96, 12, 0}, {"Preset", 7, false, 0, 7, 0},
    };
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    const AAX_IEffectParameters& parameters = instance.parameters();
    // Fatal on a mismatch, because the loop indexes both the rows and the parameters up to 10.
    ASSERT_EQ(parameters.GetNumberOfParameters(), 10);
    for (int32_t i = 0; i < 10; ++i) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(i);
        SCOPED_TRACE(rows[i].id);
        EXPECT_STREQ(p.Identifier(), rows[i].id);
        EXPECT_EQ(p.GetNumberOfSteps(), rows[i].steps);
        EXPECT_EQ(p.GetType() == AAX_eParameterType_Discrete, rows[i].discrete);
        // Only the last row, Preset at index 9, is closed to automation.
        EXPECT_EQ(p.Automatable(), i < 9);
        if (i > 0) {  // the master bypass holds no float value
            EXPECT_EQ(ParameterValue(instance, rows[i].id), rows[i].def);
        }
    }
    // The loop saw only the default of 0; the top of the normalized range has to reach the last
    // preset, 7.
    AAX_IParameter& preset = instance.parameter("Preset");
    preset.SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 7.0f);
}

TEST(SumgridAAX, HostTextsAndTextEntry) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // The -Inf text comes from the registration's special value at exactly -96 dB, so -95.9 still
    // shows as a number. Other gains show one decimal (-12.34 gives -12.3), and the Mid On/Off
    // switch reads MID in both states.
    expectHostTexts(instance, {{"Mid Gain", -96.0f, "-Inf dB"},
                               {"Mid Gain", -12.34f, "-12.3 dB"},
                               {"Side Gain", 0.0f, "0.0 dB"},
                               {"Side Gain", -95.9f, "-95.9 dB"},
                               {"Mid On/Off", 0.0f, "MID"},
                               {"Mid On/Off", 1.0f, "MID"},
                               {"Side On/Off", 0.0f, "SIDE"},
                               {"Input Mode", 1.0f, "M | S"},
                               {"Flip L/R", 1.0f, "R | L"},
                               {"Output Mode", 0.0f, "L | R"},
                               {"Master On/Off", 0.0f, "Off"}});

    for (const char* typed : {"-6 dB", "-6"}) {
        AAX_IParameter& side = instance.parameter("Side Gain");
        // Back to 0 dB before each entry, so the second text cannot pass on the value the first
        // one left.
        side.SetValueWithFloat(0.0f);
        ASSERT_TRUE(side.SetValueFromString(AAX_CString(typed))) << typed;
        EXPECT_EQ(ParameterValue(instance, "Side Gain"), -6.0f) << typed;
    }
}

TEST(SumgridAAX, CoercionTruncatesModesWhileTheTaperFollowsTheSliders) {
    // Each row gives a parameter number, the value sent and the value held. The numbers are one
    // below the indices in the parameter list, which starts with the master bypass: Mid Gain is 5
    // here and 6 there. Modes truncate (0.7 becomes 0), switches turn on for anything but 0, NaN
    // included, and a NaN gain falls to the minimum of -96.
    expectCoercion({{1, 0.7f, 0.0f},
                    {2, 1.0f, 1.0f},
                    {3, 0.99f, 0.0f},
                    {4, 0.2f, 1.0f},
                    {6, NAN, 1.0f},
                    {0, 0.0f, 0.0f},
                    {5, -3.04f, -3.0f},
                    {7, 20.0f, 12.0f},
                    {5, NAN, -96.0f},
                    {8, 1.0f, 0.0f}});

    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // Positions go through the taper first and coercion after it, so a mode changes only at the
    // very end of its travel while a switch is on from 0.01. The gain taper is not linear: 0 dB
    // sits at 0.6933, where a straight line from -96 to 12 would put it at 96 / 108 = 0.889.
    expectPositions(instance, {{"Input Mode", 0.4, 0.0f},
                               {"Input Mode", 0.99, 0.0f},
                               {"Input Mode", 1.0, 1.0f},
                               {"Mid On/Off", 0.01, 1.0f},
                               {"Mid Gain", 0.0, -96.0f},
                               {"Mid Gain", 1.0, 12.0f},
                               {"Side Gain", 0.6933, 0.0f}});
    // The opposite direction, from decibels to position, must agree with the same taper: 0 dB
    // gives 0.6933 again. The tolerance matches the four decimals of the expected positions.
    AAX_IParameter& mid = instance.parameter("Mid Gain");
    for (auto [db, position] : {std::pair{-24.0f, 0.3233}, {0.0f, 0.6933}, {6.0f, 0.8334}, {-96.0f, 0.0}}) {
        mid.SetValueWithFloat(db);
        EXPECT_NEAR(mid.GetNormalizedValue(), position, 1e-4) << db;
    }
}
