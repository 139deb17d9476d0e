// Sumdiff's AAX registration, in-process: description, parameters with their
// steps, tapers and texts, and the coercion.
#include "VLMSumdiffDescription.h"
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

// Component lookup goes by input and output channel counts: both mono layouts must be absent, and
// the stereo one is asserted before it is dereferenced.
TEST(SumdiffAAX, DescriptionIsOneStereoComponentWithoutTransport) {
    const AAXEffect& effect = LinkedProduct()->effect();
    EXPECT_EQ(effect.names,
              (std::vector<std::string>{"Vlm Sumdiff (SD2X)", "Sumdiff (SD2X)", "SD2X", "SD", "S"}));
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{512}));
    ASSERT_EQ(effect.components.size(), 1u);
    EXPECT_EQ(LinkedProduct()->component(1, 1), nullptr);
    EXPECT_EQ(LinkedProduct()->component(1, 2), nullptr);
    ASSERT_NE(LinkedProduct()->component(2, 2), nullptr);
    const AAXComponent& stereo = *LinkedProduct()->component(2, 2);
    // Sessions refer to a plug-in by these ids, so changing one would cut saved instances off from
    // it. Native and AudioSuite each need their own.
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_Native)), AAX_FourCC("SD2c"));
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC("SD2f"));
    // The layout holds field indexes into the component's context, and -1 marks the transport as
    // not present. The engine at index 44 is the last of the 45 fields, which is why the count
    // below must match.
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    EXPECT_EQ(layout.audioIn, 35);
    EXPECT_EQ(layout.latency, 40);
    EXPECT_EQ(layout.transportNode, -1);
    EXPECT_EQ(layout.engine, 44);
    ASSERT_EQ(stereo.fields.size(), 45u);
    // Reset leaves the binding's own fields 41 to 44 alone.
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    for (int32_t field = 0; field < 45; ++field) {
        char data[8];
        // The filler differs from zero, so a field that reset cleared can be told from one it
        // never touched. Latency, at index 40, is the last that must come back zeroed.
        std::memset(data, 0x5A, sizeof data);
        EXPECT_EQ(instance.parameters().ResetFieldData(field, data, sizeof data), AAX_SUCCESS);
        EXPECT_EQ(data[3], field >= 41 ? 0x5A : 0) << field;
    }
}

// The step count follows the parameter's resolution. Mid Gain moves in tenths and counts
// intervals: (12 + 96) * 10 = 1080. Mono Below Freq moves in whole hertz and counts values: 24000
// - 4 + 1 = 23997. A list counts its entries, and its default sits at index / (entries - 1), so
// entry 2 of four is at 2/3.
TEST(SumdiffAAX, ParametersWithTheirStepsTypesAndDefaults) {
    struct Row {
        const char* id;
        uint32_t steps;
        bool discrete;
        float def;
        double normalized;
    };
    const Row rows[] = {
        {"Mid Gain", 1080, false, 0, 0.69328},
        {"Mid Tilt Gain", 240, false, 0, 0.5},
        {"Stereo Width", 201, false, 100, 0.5},
        {"Stereo Width Mode", 6, true, 0, 0},
        {"Mono Below Freq", 23997, false, 4, 0},
        {"Mid Tilt Range Low", 239900, false, 250, 0.41357},
        {"Mid Tilt Range Link", 2, true, 10, 0},
        {"Mid Tilt Range Link Ratio", 23991, false, 10, 0},
        {"Side Tilt Loudness Mode", 4, true, 2, 2.0 / 3},
        {"Input Mode", 2, true, 0, 0},
    };
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    const AAX_IEffectParameters& parameters = instance.parameters();
    // Asserted rather than expected, because the lookups by index below dereference what they get.
    ASSERT_EQ(parameters.GetNumberOfParameters(), 34);
    EXPECT_STREQ(parameters.GetParameterByIndex(0)->Identifier(), "MasterBypassID");
    EXPECT_STREQ(parameters.GetParameterByIndex(1)->Identifier(), "Master On/Off");
    EXPECT_STREQ(parameters.GetParameterByIndex(32)->Identifier(), "Side Tilt Loudness Mode");
    for (int32_t i = 0; i < 34; ++i)
        EXPECT_EQ(parameters.GetParameterByIndex(i)->Automatable(), i < 33) << i;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        AAX_IParameter& p = instance.parameter(row.id);
        EXPECT_EQ(p.GetNumberOfSteps(), row.steps);
        EXPECT_EQ(p.GetType() == AAX_eParameterType_Discrete, row.discrete);
        // Plain values must match exactly, while the tapered positions in the table are rounded to
        // five decimals and get a tolerance.
        EXPECT_EQ(ParameterValue(instance, row.id), row.def);
        EXPECT_NEAR(p.GetNormalizedValue(), row.normalized, 1e-4);
    }
    AAX_IParameter& preset = instance.parameter("Preset");
    EXPECT_EQ(preset.GetNumberOfSteps(), 25u);
    // The top position must give 25, the step count itself, and not the zero-based 24.
    preset.SetNormalizedValue(1.0);
    EXPECT_EQ(ParameterValue(instance, "Preset"), 25.0f);
}

// Covers the values shown as words as well as plain numbers. The unit still follows a word, as in
// "Off Hz". For the tilt range, off lies at the outer end of each corner: 10 Hz for Low, 24000 Hz
// for High. The decimals shown follow the parameter's resolution, so 125 has none and 250.0 has
// one.
TEST(SumdiffAAX, HostTexts) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostTexts(instance, {{"Mid Gain", -96.0f, "-Inf dB"},
                               {"Mid Gain", -3.5f, "-3.5 dB"},
                               {"Mono Below Freq", 4.0f, "Off Hz"},
                               {"Mono Below Freq", 24000.0f, "Mono Hz"},
                               {"Mono Below Freq", 125.0f, "125 Hz"},
                               {"Stereo Width", 100.0f, "100 %"},
                               {"Mid Tilt Range Low", 10.0f, "Off Hz"},
                               {"Side Tilt Range High", 24000.0f, "Off Hz"},
                               {"Mid Tilt Range Low", 250.0f, "250.0 Hz"},
                               // The solo and mute switches name their off state to the host.
                               {"Mid Solo", 0.0f, "Off"},
                               {"Mid Solo", 1.0f, "SOLO"},
                               {"Side Mute", 0.0f, "Off"},
                               {"Side Mute", 1.0f, "MUTE"},
                               {"Stereo Width Mode", 3.0f, "Shuffler B"},
                               {"Output Mode", 1.0f, "Mid | Side"},
                               {"Flip L/R", 1.0f, "Right | Left"},
                               {"Mid Tilt Loudness Mode", 0.0f, "Auto"},
                               {"Master On/Off", 0.0f, "Off"}});
}

TEST(SumdiffAAX, CoercionInSinglePrecision) {
    using D = VLMSumdiffDescription;
    // NaN fails every ordered comparison, so a plain range check could let it through; the rows
    // pin where it lands, at the bottom for the gain and at entry 0 for the list.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectCoercion({{D::kMidGain, 0.25f, 0.3f},
                    {D::kMidGain, -0.25f, -0.3f},
                    {D::kMidGain, nan, -96.0f},
                    {D::kMidGain, 12.04f, 12.0f},
                    {D::kMidGain, -200.0f, -96.0f},
                    {D::kStereoWidthMode, 2.7f, 2.0f},
                    {D::kStereoWidthMode, 9.0f, 5.0f},
                    {D::kStereoWidthMode, nan, 0.0f},
                    {D::kMonoBelowFreq, 30000.0f, 24000.0f},
                    {D::kMonoBelowFreq, 4.4f, 4.0f},
                    {D::kMidTiltRangeLow, 250.05f, 250.1f},
                    {D::kMidSolo, 0.3f, 1.0f},
                    {D::kMidSolo, -2.0f, 1.0f},
                    {D::kMidTiltRangeLink, 5000.0f, 10.0f},
                    {D::kMidTiltRangeLink, 0.0f, 10.0f},
                    {32, 3.0f, 0.0f}});
    // Puts the table's last row to the rounding function directly, so the result for id 32 is
    // pinned there too.
    EXPECT_EQ(RoundValueToFineGranularity(32, 3.0f), 0.0f);

    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    // A list position is scaled by the last index: 0.6 * 5 = 3 for the six width modes. The other
    // rows check that positions 0 and 1 reach the ends of the tapered ranges.
    expectPositions(instance, {{"Stereo Width Mode", 0.6, 3.0f},
                               {"Mono Below Freq", 1.0, 24000.0f},
                               {"Mid Tilt Range Low", 1.0, 24000.0f},
                               {"Mid Gain", 0.0, -96.0f},
                               {"Mid Gain", 1.0, 12.0f}});
}
