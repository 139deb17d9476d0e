// Slantwise's AAX registration, in-process: description and components,
// context fields, the 26 host parameters with their steps, tapers and texts.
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

TEST(SlantAAX, DescriptionThreeComponentsInTheEqualiserCategory) {
    const AAXEffect& effect = LinkedProduct()->effect();
    // Compared with its order, from the longest name to the shortest, so that a host can take one
    // that fits its display.
    EXPECT_EQ(effect.names,
              (std::vector<std::string>{"Vlm Slantwise (SW2X)", "Slantwise (SW2X)", "SW2X", "SW", "S"}));
    EXPECT_EQ(effect.effectID, "com.VELM.SW2X");
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{1}));
    ASSERT_EQ(effect.components.size(), 3u);
    // An `offline` of 0 marks a layout without an expected AudioSuite ID; for it the check below
    // is skipped, not turned into a test that there is none.
    struct Component {
        int in, out;
        uint32_t native, offline;
    };
    for (const Component& c :
         {Component{1, 1, AAX_FourCC("SW2a"), AAX_FourCC("SW2d")}, Component{1, 2, AAX_FourCC("SW2b"), 0},
          Component{2, 2, AAX_FourCC("SW2c"), AAX_FourCC("SW2f")}}) {
        const AAXComponent* component = LinkedProduct()->component(c.in, c.out);
        // Stops the test here on a missing layout, since the pointer is followed next.
        ASSERT_NE(component, nullptr) << c.in << "-" << c.out;
        EXPECT_EQ(uint32_t(component->property(AAX_eProperty_PlugInID_Native)), c.native);
        if (c.offline) {
            EXPECT_EQ(uint32_t(component->property(AAX_eProperty_PlugInID_AudioSuite)), c.offline);
        }
        EXPECT_EQ(component->fields.size(), 37u);  // indices 0 to 36, the engine last
    }
    // Stereo to mono is not offered; with the count of three above, the list of layouts is
    // complete.
    EXPECT_EQ(LinkedProduct()->component(2, 1), nullptr);
    // The reserved block before the buffer views, as every product has it.
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    // The five indices from 32 to 36 close the context and agree with the 37 fields counted for
    // each component. A field added before them would shift them all.
    EXPECT_EQ(layout.latency, 32);
    EXPECT_EQ(layout.reserved8, 33);
    EXPECT_EQ(layout.inputView, 34);
    EXPECT_EQ(layout.outputView, 35);
    EXPECT_EQ(layout.engine, 36);
}

// Checks the parameter list a host sees: its order at a few fixed indices, which parameters can be
// automated, and the step counts.
TEST(SlantAAX, TwentySixParametersOnlyMeterModeAndPresetNotAutomatable) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    const AAX_IEffectParameters& parameters = instance.parameters();
    ASSERT_EQ(parameters.GetNumberOfParameters(), 26);
    EXPECT_STREQ(parameters.GetParameterByIndex(1)->Identifier(), "Master On/Off");
    EXPECT_STREQ(parameters.GetParameterByIndex(24)->Identifier(), "HQ Mode");
    const AAX_IParameter& preset = *parameters.GetParameterByIndex(25);
    EXPECT_STREQ(preset.Identifier(), "Preset");
    EXPECT_EQ(preset.GetNumberOfSteps(), 22u);
    for (int32_t i = 0; i < 26; ++i) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(i);
        // Compared for every parameter in both directions, so one that wrongly loses automation
        // fails just like one that wrongly gains it.
        const bool notAutomatable =
            std::string(p.Identifier()) == "Meter Mode" || std::string(p.Identifier()) == "Preset";
        EXPECT_EQ(p.Automatable(), !notAutomatable) << p.Identifier();
    }
    struct Row {
        const char* id;
        uint32_t steps;
        bool discrete;
    };
    // The 0.1 steps of a continuous parameter are counted as intervals: -18 to 18 dB gives 360, 4
    // to 24000 Hz gives 239960, and 6 to 48 dB/oct gives 420. Discrete ones count their values, 4
    // modes or 2 switch states.
    for (const Row& r : {Row{"Tilt Gain", 360, false}, Row{"Tilt Range Low", 239900, false},
                         Row{"Filter Range High", 239960, false}, Row{"Output Gain", 1080, false},
                         Row{"Filter Slope Low", 420, false}, Row{"Filter Resonance High", 180, false},
                         Row{"Tilt Loudness Mode", 4, true}, Row{"HQ Mode", 2, true},
                         Row{"Tilt Range Link Ratio", 101, false}}) {
        const AAX_IParameter& p = instance.parameter(r.id);
        EXPECT_EQ(p.GetNumberOfSteps(), r.steps) << r.id;
        EXPECT_EQ(p.GetType() == AAX_eParameterType_Discrete, r.discrete) << r.id;
    }
    // The top position reads back as 22, the step count itself, not as a zero-based 21.
    instance.parameter("Preset").SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 22.0f);
}

TEST(SlantAAX, HostTextsWithOffAndInf) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // "Off" and "-Inf" belong to the exact end of a range; one step inside, the number is shown
    // again. The -Inf is a matter of text: the DSP still passes the signal at -96 dB. The link's
    // "1 " is compared with its trailing space.
    expectHostTexts(instance, {{"Filter Range Low", 4, "Off Hz"},
                               {"Filter Range High", 24000, "Off Hz"},
                               {"Filter Range High", 23999.9f, "23999.9 Hz"},
                               {"Output Gain", -96, "-Inf dB"},
                               {"Output Gain", -95.9f, "-95.9 dB"},
                               {"Tilt Range Low", 1000, "1000.0 Hz"},
                               {"Tilt Loudness Mode", 2, "Treble"},
                               {"Meter Mode", 1, "Post"},
                               {"HQ Mode", 1, "On"},
                               {"Filter Listen Low", 0, "Off"},
                               {"Filter Slope High", 12, "12.0 dB/Oct"},
                               {"Tilt Range Link", 1, "1 "},
                               {"Filter Range Link Ratio", 40, "40 %"}});
}

// Maps slider positions to values and back, including how positions between two choices are
// resolved.
TEST(SlantAAX, TapersFollowTheSlidersAndCoerce) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    struct Position {
        const char* id;
        double position;
        float value, tolerance;
    };
    // A tolerance of 0 asks for the exact stored value. Frequencies run logarithmically, so the
    // middle of 10 to 24000 is sqrt(10 * 24000) = 489.9; Tilt Gain is linear, -18 + 0.25 * 36 =
    // -9. Loudness Mode cuts 0.99 * 3 = 2.97 down to 2 and HQ Mode cuts 0.99 to 0, while a listen
    // is on from 0.01.
    for (const Position& p :
         {Position{"Tilt Range Low", 0, 10, 0}, Position{"Tilt Range Low", 0.5, 489.9f, 0},
          Position{"Tilt Range Low", 1, 24000, 0}, Position{"Filter Range Low", 0, 4, 0},
          Position{"Filter Range High", 1, 24000, 0}, Position{"Output Gain", 0, -96, 0},
          Position{"Output Gain", 0.5, -10.5f, 0.05f}, Position{"Output Gain", 1, 12, 0},
          Position{"Tilt Loudness Mode", 0.99, 2, 0}, Position{"HQ Mode", 0.99, 0, 0},
          Position{"Filter Listen High", 0.01, 1, 0}, Position{"Tilt Gain", 0.25, -9, 0}}) {
        instance.parameter(p.id).SetNormalizedValue(p.position);
        EXPECT_NEAR(ParameterValue(instance, p.id), p.value, p.tolerance) << p.id << " at " << p.position;
    }
    AAX_IParameter& gain = instance.parameter("Output Gain");
    // The way back, from value to position. The Output Gain taper puts 0 dB at about 0.69, where a
    // straight line over -96 to 12 would have it at 0.89.
    for (auto [db, position] : {std::pair{12.0f, 1.0}, {0.0f, 0.6933}, {-96.0f, 0.0}}) {
        gain.SetValueWithFloat(db);
        EXPECT_NEAR(gain.GetNormalizedValue(), position, 1e-4) << db;
    }
    AAX_IParameter& low = instance.parameter("Tilt Range Low");
    low.SetValueWithFloat(1000);
    // ln(1000 / 10) / ln(24000 / 10) = 4.605 / 7.783 = 0.5917.
    EXPECT_NEAR(low.GetNormalizedValue(), 0.5917, 1e-4);
}
