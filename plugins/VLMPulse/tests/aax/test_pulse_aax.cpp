// Pulse Engine's AAX registration, host texts, coercion and tempo path.
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/model/VLMProductTables.h"
#include "VLMPulseDescription.h"
#include "hosts/VLMAAXHost.h"
#include "hosts/testing/VLMAAXProductTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm::aax;
using namespace vlm::host;
using namespace vlm::hosttesting;

// Pins the registration that a host sees: the names, categories, plug-in ids per channel layout,
// and the positions of the context fields.
TEST(PulseAAX, DescriptionComponentsAndTransport) {
    const AAXEffect& effect = LinkedProduct()->effect();
    EXPECT_EQ(effect.names, (std::vector<std::string>{"Vlm Pulse Engine (PE2X)", "Pulse Engine (PE2X)",
                                                      "PE2X", "PE", "P"}));
    EXPECT_EQ(effect.categories, (std::vector<uint32_t>{32, 64, 8192}));
    ASSERT_EQ(effect.components.size(), 3u);
    // One row per channel layout; an offline id of 0 means that the AudioSuite property is not
    // checked for it.
    struct Layout {
        int in, out;
        AAX_CTypeID native, offline;
    };
    for (const Layout& l :
         {Layout{1, 1, AAX_FourCC("PE2a"), AAX_FourCC("PE2d")}, Layout{1, 2, AAX_FourCC("PE2b"), 0},
          Layout{2, 2, AAX_FourCC("PE2c"), AAX_FourCC("PE2f")}}) {
        SCOPED_TRACE(testing::Message() << l.in << " -> " << l.out);
        const AAXComponent* c = LinkedProduct()->component(l.in, l.out);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->property(AAX_eProperty_UsesTransport), 1);
        EXPECT_EQ(uint32_t(c->property(AAX_eProperty_PlugInID_Native)), l.native);
        if (l.offline) {
            EXPECT_EQ(uint32_t(c->property(AAX_eProperty_PlugInID_AudioSuite)), l.offline);
        }
        // The transport arrives through a MIDI node field. Its index must agree with transportNode
        // in the context layout below, so the two expectations of 33 belong together.
        const AAXFieldDeclaration* node = c->field(AAXFieldDeclaration::Kind::MIDINode);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->index, 33);
        EXPECT_EQ(node->name, "DemoMIDITrnsprt");
        EXPECT_EQ(node->channelMask, 65535u);
    }
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    EXPECT_EQ(layout.transportNode, 33);
    EXPECT_EQ(layout.engine, 34);
    // The binding's own pointer fields survive a host's reset of field data.
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    char block[256] = {1};
    // The first byte is a marker: a reset that cleared the block would turn it to 0. It is set
    // again for each field, so one failure does not carry over to the next.
    for (AAX_CFieldIndex field : {layout.reserved8, layout.inputView, layout.outputView, layout.engine}) {
        block[0] = 1;
        EXPECT_EQ(instance.parameters().ResetFieldData(field, block, sizeof block), AAX_SUCCESS);
        EXPECT_EQ(block[0], 1) << field;
    }
}

// The step counts follow from range and resolution. Tempo runs from 30 to 300 in tenths, which
// gives 2700, while whole-number ranges count both ends, so Swing from -100 to 100 has 201. At the
// middle, Note lands on 7.5 and is stored as 8.
TEST(PulseAAX, ParametersWithTheirStepsAndTypes) {
    const HostParameterRow rows[] = {
        {"MasterBypassID", 2, true},  {"Master On/Off", 2, true},   {"Rate Mode", 2, true},
        {"Note", 16, false},          {"Tempo", 2700, false},       {"Tempo Sync", 2, true},
        {"Rate", 200, false},         {"Rate Multiplier", 8, true}, {"Depth", 101, false},
        {"Wave", 101, false},         {"Symmetry", 101, false},     {"Bias", 101, false},
        {"Tube Color", 201, false},   {"Trem Type", 9, true},       {"Swing", 201, false},
        {"Phase Offset", 361, false}, {"Stereo Phase", 361, false}, {"Input Trim", 360, false},
        {"Output Trim", 360, false},  {"Volume Comp", 2, true},     {"Tube Noise Gain", 1200, false},
        {"HQ Mode", 2, true},         {"Preset", 64, false},
    };
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostParameters(instance, rows);
    // Normalised 0.5: the middle of each range, cast and rounded as stored.
    expectPositions(instance, {{"Tempo", 0.5, 165}, {"Swing", 0.5, 0}, {"Rate", 0.5, 10}, {"Note", 0.5, 8}});
}

// Texts show the value after coercion, so a Tempo of 97.5 reads 97.0. The lowest Tube Noise Gain
// reads Off, while one tenth above it is already a number.
TEST(PulseAAX, HostTextsAndCoercion) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    expectHostTexts(instance, {{"Tempo", 120, "120.0 BPM"},
                               {"Tempo", 97.5f, "97.0 BPM"},
                               {"Phase Offset", 45, "45 \u00b0"},
                               {"Tube Noise Gain", -96, "Off dB"},
                               {"Tube Noise Gain", -95.9f, "-95.9 dB"},
                               {"Note", 8, "1/4 T"},
                               {"Trem Type", 2, "Deep Harm."},
                               {"Rate Multiplier", 0, "1/4x"},
                               {"Depth", 50, "50 %"},
                               {"Rate", 4, "4.0 Hz"}});
    // A tempo the host gets is stored as a whole number of BPM: typed, or
    // tapped in the editor (127.7).
    for (auto [sent, stored] : {std::pair{97.9f, 97.0f}, std::pair{127.7f, 127.0f}}) {
        instance.parameter("Tempo").SetValueWithFloat(sent);
        EXPECT_EQ(ParameterValue(instance, "Tempo"), stored) << sent;
    }
    // Fine rounding alone keeps tenths and does not cut to whole BPM, unlike the stored values
    // above.
    EXPECT_EQ(RoundValueToFineGranularity(VLMPulseDescription::kTempo, 97.94f), 97.9f);
    // The product's ids run from 0 to 20, so 21 is the first unknown one and coerces to 0.
    EXPECT_EQ(CoerceValue(21, 3.0f), 0.0f);
}

// The host tempo reaches the parameter during a timer step, and is cut to whole BPM like a typed
// one.
TEST(PulseAAX, TempoFollowsTheHostTempoWhileSynced) {
    AAXInstance instance(LinkedProduct(), 2, 2, 48000);
    instance.transport().tempo = 127.7;
    instance.parameter("Tempo Sync").SetValueWithFloat(1.0f);
    instance.stepTimers(0.05);
    EXPECT_EQ(ParameterValue(instance, "Tempo"), 127.0f);
    // Sync goes off before the host tempo changes, so the next timer step has to leave 127 in
    // place; the other order would not prove that.
    instance.parameter("Tempo Sync").SetValueWithFloat(0.0f);
    instance.transport().tempo = 90.0;
    instance.stepTimers(0.05);
    EXPECT_EQ(ParameterValue(instance, "Tempo"), 127.0f);
}

// Moves the parameters from index 1 up away from their defaults, saves, and loads the state into a
// second instance.
TEST(PulseAAX, SavedStateRestoresEveryParameterIntoAFreshInstance) {
    AAXInstance saved(LinkedProduct(), 2, 2, 48000);
    for (int32_t i = 1; i < saved.parameters().GetNumberOfParameters(); ++i) {
        AAX_IParameter& p = *saved.parameters().GetParameterByIndex(i);
        // The new position is at least 0.25 from the default: a default of 1 moves to 0.25, one of
        // 0.5 to 0.75. A parameter that the state left out would therefore show up as a
        // difference.
        p.SetNormalizedValue(p.GetNormalizedDefaultValue() > 0.5 ? 0.25 : 0.75);
    }
    const auto state = saved.saveState();
    AAXInstance fresh(LinkedProduct(), 2, 2, 48000);
    fresh.loadState(state);
    for (int32_t i = 1; i < saved.parameters().GetNumberOfParameters(); ++i) {
        const char* id = saved.parameters().GetParameterByIndex(i)->Identifier();
        // Compared by identifier and for exact equality, so a restored value may not drift even by
        // rounding.
        EXPECT_EQ(ParameterValue(fresh, id), ParameterValue(saved, id)) << id;
    }
}
