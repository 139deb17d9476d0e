// Earbridge Studio's AAX registration on the recording engine: names, the one
// stereo component with its transport node, parameters, host texts, tapers.
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "VLMEarbridgeDescription.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

TEST(EarbridgeAAX, OneStereoComponentWithTheTransportNode) {
    const AAXEffect& effect = LinkedProduct()->effect();
    // AAX takes several names of decreasing length so that the host can show one that fits the
    // space it has.
    EXPECT_EQ(effect.names, (std::vector<std::string>{"Vlm Earbridge Studio (EB2X)",
                                                      "Earbridge Studio (EB2X)", "EB2X", "EB", "E"}));
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{512}));
    ASSERT_EQ(effect.components.size(), 1u);
    // Only two-in, two-out is registered; looking up mono-to-mono or mono-to-stereo gives null.
    EXPECT_EQ(LinkedProduct()->component(1, 1), nullptr);
    EXPECT_EQ(LinkedProduct()->component(1, 2), nullptr);
    const AAXComponent& stereo = *LinkedProduct()->component(2, 2);
    EXPECT_EQ(stereo.property(AAX_eProperty_UsesTransport), 1);
    // Hosts find a saved plug-in again by these IDs, so a changed ID would break existing
    // sessions. Real-time and AudioSuite use need separate ones.
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC("EB2c"));
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC("EB2f"));
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    // Fields count from 0, so the transport node and the engine pointer are the last two of the
    // 30.
    EXPECT_EQ(layout.transportNode, 28);
    EXPECT_EQ(layout.engine, 29);
    EXPECT_EQ(stereo.fields.size(), 30u);
    // Reset leaves the binding's own pointer fields 25, 26, 27 and 29 alone.
    AAXInstance instance(LinkedProduct(), 2, 2, 44100);
    for (int32_t field = 0; field < 30; ++field) {
        if (field == layout.transportNode)
            continue;
        char data[8];
        // The fill byte makes a reset visible: a cleared field reads 0 afterwards, while one the
        // binding keeps still holds 0x5A.
        std::memset(data, 0x5A, sizeof data);
        EXPECT_EQ(instance.parameters().ResetFieldData(field, data, sizeof data), AAX_SUCCESS);
        const bool kept = field == 25 || field == 26 || field == 27 || field == 29;
        EXPECT_EQ(data[3], kept ? 0x5A : 0) << field;
    }
}

TEST(EarbridgeAAX, ParametersWithTheirStepsAndTypes) {
    // Each row holds the parameter's name, its step count and whether it is discrete. Continuous
    // ranges count both ends: Amount 0..150 in steps of 1 gives 151, and Treble Freq 1000..20000
    // in steps of 10 gives 19000 / 10 + 1 = 1901.
    const HostParameterRow rows[] = {
        {"MasterBypassID", 2, true},
        {"Master On/Off", 2, true},
        {"Amount", 151, false},
        {"Angle", 76, false},
        {"Bass Gain", 300, false},
        {"Treble Gain", 300, false},
        {"Mono", 2, true},
        {"Flip L/R", 2, true},
        {"Polarity", 2, true},
        {"Dim", 2, true},
        {"L/R Balance", 201, false},
        {"Output Gain", 480, false},
        {"Crossfeed Realism", 3, true},
        {"Bass Freq", 981, false},
        {"Treble Freq", 1901, false},
        {"Soft Start Time", 1001, false},
        {"Dim Level", 360, false},
        {"Preset", 20, false},
    };
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostParameters(instance, rows);
    // "Preset" spans 0..20 over its 20 registered steps.
    AAX_IParameter& preset = instance.parameter("Preset");
    // The top position has to reach 20; deriving the maximum as steps minus one would stop at 19.
    preset.SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 20.0f);
    preset.SetNormalizedValue(0.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 0.0f);
}

TEST(EarbridgeAAX, HostTexts) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // The unit is appended even when a value reads as a word, hence "Off ms". Mono and Flip L/R
    // show their own name as the text, whereas Master On/Off spells out its state.
    expectHostTexts(instance, {{"Output Gain", -3.0f, "-3.0 dB"},
                               {"Amount", 100.0f, "100 %"},
                               {"Soft Start Time", 0.0f, "Off ms"},
                               {"Soft Start Time", 250.0f, "250 ms"},
                               {"Master On/Off", 1.0f, "On"},
                               {"Master On/Off", 0.0f, "Off"},
                               {"Crossfeed Realism", 2.0f, "Standard"},
                               {"Mono", 0.0f, "Mono"},
                               {"Mono", 1.0f, "Mono"},
                               {"Flip L/R", 1.0f, "Flip L/R"},
                               {"Dim Level", -20.0f, "-20.0 dB"},
                               {"Treble Freq", 12500.0f, "12500 Hz"},
                               {"Angle", 60.0f, "60 \u00b0"}});
}

TEST(EarbridgeAAX, TapersAndCoercion) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // Each row is a normalized position and the value it must give. Output Gain is linear, so the
    // middle of -36..12 is -12. Bass Freq is logarithmic: the middle of 20..1000 Hz is sqrt(20 x
    // 1000) = 141.4, which lands on the 1 Hz step 141.
    expectPositions(instance, {{"Amount", 0.5, 75.0f},
                               {"Bass Gain", 0.5, 0.0f},
                               {"Output Gain", 0.5, -12.0f},
                               {"Bass Freq", 0.5, 141.0f},
                               {"Crossfeed Realism", 0.5, 1.0f},
                               {"Treble Freq", 0.0, 1000.0f},
                               {"Treble Freq", 1.0, 20000.0f}});
    struct Coerced {
        const char* id;
        float in, out;
    };
    // Values snap to the parameter's own step: 0.1 dB for Bass Gain, 10 Hz for Treble Freq, 1 ms
    // for Soft Start Time. A switch does not round, so 0.04 turns Mono on and 0 leaves it off.
    for (const Coerced& c :
         {Coerced{"Bass Gain", 1.26f, 1.3f}, Coerced{"Treble Freq", 1234, 1230},
          Coerced{"Soft Start Time", 249.6f, 250}, Coerced{"Mono", 0.04f, 1}, Coerced{"Mono", 0, 0}}) {
        instance.parameter(c.id).SetValueWithFloat(c.in);
        EXPECT_FLOAT_EQ(ParameterValue(instance, c.id), c.out) << c.id << " " << c.in;
    }
    // Checks the logarithmic taper in the other direction: ln(2000 / 1000) / ln(20000 / 1000) =
    // 0.6931 / 2.9957 = 0.23138. A linear taper would give 1000 / 19000, about 0.053.
    instance.parameter("Treble Freq").SetValueWithFloat(2000.0f);
    EXPECT_NEAR(instance.parameter("Treble Freq").GetNormalizedValue(), 0.23138, 1e-5);
}
