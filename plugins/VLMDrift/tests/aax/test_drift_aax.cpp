/*
 * Checks the AAX build of the product as a host sees it: the registered description, the parameter
 * list, value texts, rounding, tapers, saved state and tempo following. Most tests create an
 * instance of the linked product in the test host, move its parameters by normalized position or
 * by value, and read the results back. Comparisons are mostly exact, float for float, so a change
 * in rounding or in the order of float operations can fail them.
 */
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/model/VLMProductTables.h"
#include "VLMDriftDescription.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

TEST(DriftAAX, Description) {
    const AAXEffect& effect = LinkedProduct()->effect();
    EXPECT_EQ(effect.names, (std::vector<std::string>{"Vlm Drift Engine (DE2X)", "Drift Engine (DE2X)",
                                                      "DE2X", "DE", "D"}));
    EXPECT_EQ(effect.effectID, "com.VELM.DE2X");
    EXPECT_EQ(effect.manufacturer, "Velmora");
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{32, 64, 8192}));
    ASSERT_EQ(effect.components.size(), 3u);
    EXPECT_NE(LinkedProduct()->component(1, 1), nullptr);
    EXPECT_NE(LinkedProduct()->component(1, 2), nullptr);
    EXPECT_NE(LinkedProduct()->component(2, 2), nullptr);
    const AAXComponent& stereo = *LinkedProduct()->component(2, 2);
    EXPECT_EQ(stereo.fields.size(), 39u);  // indices 0 to 38, the engine last
    EXPECT_EQ(stereo.property(AAX_eProperty_UsesTransport), 1);
    // The property is read as a signed number, so it is cast before comparison with the unsigned
    // four-character code.
    EXPECT_EQ(uint32_t(stereo.property(AAX_eProperty_PlugInID_AudioSuite)), AAX_FourCC("DE2f"));
    // These are field indices. The engine's 38 must stay the last of the 39 fields counted above.
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    EXPECT_EQ(layout.latency, 33);
    EXPECT_EQ(layout.transportNode, 37);
    EXPECT_EQ(layout.engine, 38);
}

TEST(DriftAAX, ParametersWithTheirStepsAndTypes) {
    // Each row is name, step count and whether the parameter is discrete. Speed counts both ends:
    // 0.1 to 20 in steps of 0.01 is 1990 + 1. BPM does not: 30 to 300 in steps of 0.1 is 2700. The
    // bypass comes first, so a parameter's row index is its pid plus 1.
    const HostParameterRow rows[] = {
        {"MasterBypassID", 2, true},
        {"Master On/Off", 2, true},
        {"Rate Mode", 2, true},
        {"Speed", 1991, false},
        {"Note", 16, true},
        {"BPM", 2700, false},
        {"Tempo Sync", 2, true},
        {"Amount", 1000, false},
        {"Amount Multiplier", 9, true},
        {"Shape", 101, false},
        {"Wet/Dry", 101, false},
        {"Analog On/Off", 2, true},
        {"Analog Color", 201, false},
        {"Analog Saturation", 201, false},
        {"Analog Mode", 3, true},
        {"Input Gain", 360, false},
        {"Output Gain", 360, false},
        {"Stereo Phase", 361, false},
        {"Phase Offset", 361, false},
        {"Flutter Amount", 101, false},
        {"Analog Noise Gain", 1200, false},
        {"HQ Mode", 2, true},
        {"Random Mode", 7, true},
        {"Random Speed", 991, false},
        {"Random Amount", 201, false},
        {"Random Smoothing", 176, false},
        {"Preset", 45, false},
    };
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostParameters(instance, rows);
    // The preset parameter holds every preset index as a step of its own.
    AAX_IParameter& preset = instance.parameter("Preset");
    // 45 presets leave 44 intervals, so preset 11 sits at 0.25. Each index is tried because the
    // division can round, and a result just below a whole number must not turn into the preset
    // before.
    for (int index = 0; index <= 44; ++index) {
        preset.SetNormalizedValue(index / 44.0);
        EXPECT_EQ(ParameterValue(instance, "Preset"), float(index));
    }
}

// The fractional inputs show how text follows coercion: Analog Mode 1.9 reads as entry 1, while
// Master On/Off 0.2 already reads as On. Noise gain has a text of its own at -96 only; one step
// higher it shows the number.
TEST(DriftAAX, HostTexts) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostTexts(instance, {{"Analog Noise Gain", -96.0f, "Off dB"},
                               {"Analog Noise Gain", -95.9f, "-95.9 dB"},
                               {"Speed", 0.55f, "0.55 Hz"},
                               {"BPM", 120.0f, "120.0 BPM"},
                               {"Stereo Phase", 180.0f, "180 \u00b0"},
                               {"Rate Mode", 1.0f, "BPM"},
                               {"Analog Mode", 1.9f, "7.5 IPS"},
                               {"Note", 4.0f, "1/4 D"},
                               {"Random Mode", 6.0f, "Amount + Speed"},
                               {"Master On/Off", 0.2f, "On"},
                               {"Wet/Dry", 37.4f, "37 %"}});
}

// Rows are pid, input and expected value. Continuous values round to their step and stop at their
// range, as BPM (4) does with 97.34, 29.5 and 300.06. Lists truncate, so 1.9 becomes 1. For the
// switch at pid 0 both 0.2 and NaN count as on.
TEST(DriftAAX, CoerceValueRules) {
    expectCoercion({{4, 97.34f, 97.3f},
                    {4, 29.5f, 30.0f},
                    {4, 300.06f, 300.0f},
                    {13, 1.9f, 1.0f},
                    {1, -3.0f, 0.0f},
                    {0, 0.2f, 1.0f},
                    {0, NAN, 1.0f},
                    {2, 0.555f, 0.56f},
                    {14, -30.0f, -24.0f},
                    {25, 3.0f, 0.0f}});
    // NaN for a continuous pid gives its minimum.
    EXPECT_EQ(CoerceValue(VLMDriftDescription::kInputGain, NAN),
              GetParameter(VLMDriftDescription::kInputGain)->minValue);
    // Pid 25 yields 0 here and in the last row above, while the Preset parameter keeps its index.
    // Passing a preset index through these functions would therefore lose it.
    EXPECT_EQ(RoundValueToFineGranularity(25, 1.0f), 0.0f);
}

// Both ends of each taper must hit the table's limits exactly. In between, Note at 0.5 is 7.5 of
// 15 and gives 7, but Master On/Off at 0.5 gives 1, since a switch does not truncate.
TEST(DriftAAX, TapersFollowTheProductsMapping) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    for (uint32_t pid = 0; pid < 25; ++pid) {
        // Host index 0 is the bypass, hence the offset of 1. The loop stops before pid 25, the
        // preset.
        AAX_IParameter& p = *instance.parameters().GetParameterByIndex(int32_t(pid) + 1);
        SCOPED_TRACE(p.Identifier());
        p.SetNormalizedValue(0.0);
        EXPECT_EQ(ParameterValue(instance, p.Identifier()), GetParameter(pid)->minValue);
        p.SetNormalizedValue(1.0);
        EXPECT_EQ(ParameterValue(instance, p.Identifier()), GetParameter(pid)->maxValue);
        // A value far above the range must end at the top position, not beyond it.
        p.SetValueWithFloat(1e9f);
        EXPECT_EQ(p.GetNormalizedValue(), 1.0);
    }
    // Index positions between two values truncate, as CoerceValue casts.
    expectPositions(instance, {{"Note", 0.5, 7.0f},
                               {"Analog Mode", 0.75, 1.0f},
                               {"Random Mode", 0.99, 5.0f},
                               {"Master On/Off", 0.5, 1.0f},
                               {"Master On/Off", 0.0, 0.0f}});
    AAX_IParameter& randomSpeed = instance.parameter("Random Speed");
    randomSpeed.SetNormalizedValue(0.5);
    // The exponent is log2(11), so the half-way position gives 1/11 of 9.9 plus 0.1, which is 1.0.
    // The curve is computed in float and rounded to 0.01 to allow an exact comparison.
    const float curve = std::pow(0.5f, 3.4594316f) * 9.9f + 0.1f;
    EXPECT_EQ(ParameterValue(instance, "Random Speed"), std::round(curve / 0.01f) * 0.01f);
}

TEST(DriftAAX, StateChunkOfANewInstanceAndItsRestore) {
    AAXInstance instance(LinkedProduct(), 1, 2, 48000);
    uint32_t size = 0;
    instance.parameters().GetChunkSize(kVLMAAXStateChunkID, &size);
    // GetChunkSize reports the payload only, so room for the header is added.
    std::vector<char> storage(AAX_ChunkHeaderSize + size);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    instance.parameters().GetChunk(kVLMAAXStateChunkID, chunk);
    // The text is taken by its length, as nothing here relies on a terminating zero. It has three
    // fields joined by plus signs, 7 characters in all.
    EXPECT_EQ(std::string(chunk->fData, std::size_t(chunk->fSize)), "2+NAH+0");
    EXPECT_EQ(chunk->fSize, 7);
    EXPECT_EQ(chunk->fVersion, 2);

    // The same three fields with other values: 1 is the A/B state, the middle part the A/B
    // settings, which keep their semicolons, and 2 the size state.
    const std::string text = "1+0.5;0;3+2";
    std::vector<char> restore(AAX_ChunkHeaderSize + text.size());
    auto* restored = reinterpret_cast<AAX_SPlugInChunk*>(restore.data());
    restored->fChunkID = kVLMAAXStateChunkID;
    restored->fVersion = 2;
    restored->fSize = int32_t(text.size());
    std::memcpy(restored->fData, text.data(), text.size());
    // The accessors below belong to the product's own class. On a reference the cast throws if the
    // instance is of another type.
    auto& effect = dynamic_cast<VLMAAX_Parameters&>(instance.parameters());
    effect.SetChunk(kVLMAAXStateChunkID, restored);
    EXPECT_EQ(effect.abState(), 1);
    EXPECT_EQ(*effect.abSettings(), "0.5;0;3");
    EXPECT_EQ(effect.sizeState(), 2);
}

TEST(DriftAAX, SavedStateRestoresEveryParameterIntoAFreshInstance) {
    AAXInstance saved(LinkedProduct(), 2, 2, 48000);
    for (int32_t i = 1; i < saved.parameters().GetNumberOfParameters(); ++i) {
        AAX_IParameter& p = *saved.parameters().GetParameterByIndex(i);
        // Moves each position at least a quarter from its default: a default of 0.6 goes to 0.25,
        // one of 0.4 to 0.75.
        p.SetNormalizedValue(p.GetNormalizedDefaultValue() > 0.5 ? 0.25 : 0.75);  // away from the default
    }
    const auto state = saved.saveState();
    AAXInstance fresh(LinkedProduct(), 2, 2, 48000);
    fresh.loadState(state);
    for (int32_t i = 1; i < saved.parameters().GetNumberOfParameters(); ++i) {
        const char* id = saved.parameters().GetParameterByIndex(i)->Identifier();
        // Compared with the saved instance rather than with 0.25 or 0.75, because setting a
        // position may already have rounded the value.
        EXPECT_EQ(ParameterValue(fresh, id), ParameterValue(saved, id)) << id;
    }
}

TEST(DriftAAX, BPMFollowsTheHostTempoWhileSynced) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    instance.transport().tempo = 97.3;
    instance.parameter("Tempo Sync").SetValueWithFloat(1.0f);
    instance.stepTimers(0.05);
    EXPECT_EQ(ParameterValue(instance, "BPM"), 97.3f);
    instance.transport().tempo = 97.35;
    instance.stepTimers(0.05);
    // The tempo is rounded to BPM's step of 0.1.
    EXPECT_EQ(ParameterValue(instance, "BPM"), 97.4f);
    // Sends the pending BPM change first, so that it is not counted below.
    instance.parameters().GenerateCoefficients();
    const int packets = instance.packetCount();
    for (int i = 0; i < 10; ++i)
        instance.stepTimers(0.05);
    // After ten timer steps at the same tempo there must be nothing new to send. Following the
    // host may only cause a packet when the tempo changes.
    instance.parameters().GenerateCoefficients();
    EXPECT_EQ(instance.packetCount(), packets);
}
