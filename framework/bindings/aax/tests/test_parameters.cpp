/*
 * Drives the AAX parameter object the way a host and an editor would: it lists parameters, runs a
 * block and reads the fields the algorithm sees, restores chunks, and passes editor state in and
 * out as custom data. The state chunk under test is plain text, an A/B number, settings and a size
 * number joined by "+". A new instance is made for each test, and for each row of the restore
 * table, so state cannot leak between cases.
 */
#include "BindingFixture.h"

#include "framework/bindings/aax/VLMAAX_Parameters.h"

#include <cmath>

using namespace vlm::aax;

namespace {

// The vector owns the bytes, so a chunk pointer cast from it is good only while the vector lives.
// Storage starts zeroed and one byte longer than the text, which leaves a zero after it that fSize
// leaves out: for "1+0.5" fSize is 5 and the data area holds 6 bytes.
std::vector<char> MakeChunk(AAX_CTypeID id, std::string_view text, int32_t version = 2) {
    std::vector<char> storage(AAX_ChunkHeaderSize + text.size() + 1);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    chunk->fChunkID = id;
    chunk->fVersion = version;
    chunk->fSize = int32_t(text.size());
    std::memcpy(chunk->fData, text.data(), text.size());
    return storage;
}

// Saves in two steps: ask for the size, then hand over a buffer of header plus that size. The size
// counts text bytes alone, and the returned string is cut by fSize, not by a terminator.
std::string StateText(const AAX_IEffectParameters& parameters, int32_t* version = nullptr) {
    uint32_t size = 0;
    EXPECT_EQ(parameters.GetChunkSize(kVLMAAXStateChunkID, &size), AAX_SUCCESS);
    std::vector<char> storage(AAX_ChunkHeaderSize + size);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    EXPECT_EQ(parameters.GetChunk(kVLMAAXStateChunkID, chunk), AAX_SUCCESS);
    EXPECT_EQ(uint32_t(chunk->fSize), size);
    if (version)
        *version = chunk->fVersion;
    return std::string(chunk->fData, std::size_t(chunk->fSize));
}

VLMAAX_Parameters& Effect(vlm::host::AAXInstance& instance) {
    return dynamic_cast<VLMAAX_Parameters&>(instance.parameters());
}

float Value(vlm::host::AAXInstance& instance, const char* id) {
    // NaN equals nothing, itself included, so a read that leaves this untouched fails the
    // EXPECT_EQ that uses it.
    float value = NAN;
    instance.parameter(id).GetValueAsFloat(&value);
    return value;
}

}  // namespace

TEST(AAXParameters, HostParametersInOrderWithBypassFirstAndPresetLast) {
    auto instance = NewInstance(2, 2);
    const AAX_IEffectParameters& p = instance->parameters();
    ASSERT_EQ(p.GetNumberOfParameters(), 6);
    const char* ids[] = {"MasterBypassID", "On/Off", "Gain", "Tempo Sync", "Tempo", "Preset"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(p.GetParameterByIndex(i)->Identifier(), ids[i]);
    const AAX_IParameter& bypass = *p.GetParameterByIndex(0);
    EXPECT_STREQ(bypass.Name().Get(), "Master Bypass");
    EXPECT_EQ(bypass.GetNumberOfSteps(), 2u);
    EXPECT_EQ(bypass.GetType(), AAX_eParameterType_Discrete);
    AAX_CString text;
    bypass.GetValueString(&text);
    EXPECT_STREQ(text.Get(), "bypass");
    EXPECT_FALSE(p.GetParameterByIndex(5)->Automatable());
}

TEST(AAXParameters, PortsCarryEachPidAndPresetHasNone) {
    auto instance = NewInstance(2, 2);
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    // Tempo moves on a grid of tenths: 97.34 becomes 97.3, the value its field is expected to
    // carry after the block below.
    instance->parameter("Tempo").SetValueWithFloat(97.34f);
    instance->parameter("Preset").SetValueWithFloat(3.0f);
    instance->parameter(cDefaultMasterBypassID).SetValueWithBool(true);
    Bus in(2, 4), out(2, 4);
    Process(*instance, in, out, 4);
    EXPECT_EQ(FieldValue<float>(*instance, layout.firstParameter + Product::kTempo), 97.3f);
    EXPECT_EQ(FieldValue<int32_t>(*instance, layout.bypass), 1);
    EXPECT_EQ(FieldValue<float>(*instance, layout.firstParameter + Product::kMasterOnOff), 1.0f);
}

TEST(AAXParameters, ResetFieldDataLeavesPointerFieldsAlone) {
    auto instance = NewInstance(1, 1);
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    for (int32_t field : {layout.reserved8, layout.inputView, layout.outputView, layout.engine,
                          layout.latency, layout.meterReset, layout.firstParameter}) {
        // Non-zero filler tells a cleared field from an untouched one. Byte 3 is checked below
        // because it lies inside a 4-byte value as well as inside an 8-byte pointer.
        char data[8];
        std::memset(data, 0x5A, sizeof data);
        EXPECT_EQ(instance->parameters().ResetFieldData(field, data, sizeof data), AAX_SUCCESS);
        const bool kept = field == layout.reserved8 || field == layout.inputView ||
                          field == layout.outputView || field == layout.engine;
        EXPECT_EQ(data[3], kept ? 0x5A : 0) << field;
    }
}

TEST(AAXParameters, ChunksAreTheParameterChunkThenVlms) {
    auto instance = NewInstance(1, 1);
    int32_t count = 0;
    instance->parameters().GetNumberOfChunks(&count);
    EXPECT_EQ(count, 2);
    AAX_CTypeID id = 0;
    instance->parameters().GetChunkIDFromIndex(0, &id);
    EXPECT_EQ(id, AAX_FourCC("elck"));
    instance->parameters().GetChunkIDFromIndex(1, &id);
    EXPECT_EQ(id, AAX_FourCC("vlms"));
    int32_t version = 0;
    // A fresh instance saves A/B 2, the settings text NAH and size 0. On restore, A/B 2 leaves the
    // A/B fields as they are, so NAH does not replace existing settings.
    EXPECT_EQ(StateText(instance->parameters(), &version), "2+NAH+0");
    EXPECT_EQ(version, 2);
}

TEST(AAXParameters, VlmsRestoreFollowsTheTextRules) {
    struct Case {
        const char* text;
        int32_t ab;
        const char* settings;
        int32_t size;
    };
    // Each restore starts from A/B 0 with "1;2" and size state 1.
    const Case cases[] = {
        {"1+0.5;0;3+2", 1, "0.5;0;3", 2},
        {"2+NAH+0", 0, "1;2", 0},  // 2 keeps the A/B fields
        {"2+whatever+1", 0, "1;2", 1},
        {"1+0.5", 1, "0.5", 1},        // no size field: size kept
        {"x+0.5;1+2", 0, "0.5;1", 2},  // not a number reads 0
        {"7+0.5+2", 0, "1;2", 2},      // A/B outside 0..2 keeps
        {"-1+0.5+2", 0, "1;2", 2},
        {"1+0.5+9", 1, "0.5", 0},  // size outside 0..2 reads 0
        {"1+0.5+99999999999", 1, "0.5", 0},
        {"1", 0, "1;2", 1},  // no settings: nothing changes
        {"", 0, "1;2", 1},
        {"1+a+b+2", 1, "a+b", 2},  // settings between the first and the last "+"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto instance = NewInstance(1, 1);
        VLMAAX_Parameters& effect = Effect(*instance);
        // The starting values differ from a fresh instance's A/B 2 and size 0, so a field that was
        // kept cannot be mistaken for one reset to its default.
        VLMAAX_ABRecord record{0, std::make_shared<const std::string>("1;2")};
        effect.SetCustomData(kVLMAAXSelectorABState, sizeof record, &record);
        const int32_t size = 1;
        effect.SetCustomData(kVLMAAXSelectorUIState, 4, &size);
        const auto chunk = MakeChunk(kVLMAAXStateChunkID, c.text);
        EXPECT_EQ(
            effect.SetChunk(kVLMAAXStateChunkID, reinterpret_cast<const AAX_SPlugInChunk*>(chunk.data())),
            AAX_SUCCESS);
        EXPECT_EQ(effect.abState(), c.ab);
        EXPECT_EQ(*effect.abSettings(), c.settings);
        EXPECT_EQ(effect.sizeState(), c.size);
    }
}

TEST(AAXParameters, VlmsReadsOnlyTheChunksLengthAndRefusesBadText) {
    auto instance = NewInstance(1, 1);
    VLMAAX_Parameters& effect = Effect(*instance);
    // The bytes after fSize are not part of the chunk.
    auto chunk = MakeChunk(kVLMAAXStateChunkID, "1+0.5+2");
    reinterpret_cast<AAX_SPlugInChunk*>(chunk.data())->fSize = 5;  // "1+0.5"
    effect.SetChunk(kVLMAAXStateChunkID, reinterpret_cast<const AAX_SPlugInChunk*>(chunk.data()));
    EXPECT_EQ(*effect.abSettings(), "0.5");
    EXPECT_EQ(effect.sizeState(), 0);

    // The first text holds bytes that are not valid UTF-8. The second has a zero inside, so its
    // length of 7 is given; otherwise the view would end after "0+a".
    for (std::string_view bad : {std::string_view("0+\xff\xfe+1"), std::string_view("0+a\0b+1", 7)}) {
        const auto badChunk = MakeChunk(kVLMAAXStateChunkID, bad);
        EXPECT_EQ(
            effect.SetChunk(kVLMAAXStateChunkID, reinterpret_cast<const AAX_SPlugInChunk*>(badChunk.data())),
            AAX_ERROR_MALFORMED_CHUNK);
    }
    auto negative = MakeChunk(kVLMAAXStateChunkID, "0+x+1");
    // A negative length has to be refused before it is used as a size, where -4 would turn into a
    // huge unsigned count.
    reinterpret_cast<AAX_SPlugInChunk*>(negative.data())->fSize = -4;
    EXPECT_EQ(
        effect.SetChunk(kVLMAAXStateChunkID, reinterpret_cast<const AAX_SPlugInChunk*>(negative.data())),
        AAX_ERROR_MALFORMED_CHUNK);
    // The refused chunks all began with A/B 0; still finding 1 and "0.5" from the first restore
    // shows that a refusal changes nothing.
    EXPECT_EQ(effect.abState(), 1);
    EXPECT_EQ(*effect.abSettings(), "0.5");
}

TEST(AAXParameters, SavedStateRestoresEveryParameterAndTheEditorState) {
    auto saved = NewInstance(2, 2);
    saved->parameter("Gain").SetValueWithFloat(-3.3f);
    saved->parameter("Tempo").SetValueWithFloat(140.0f);
    saved->parameter("Preset").SetValueWithFloat(2.0f);
    saved->parameter("On/Off").SetValueWithFloat(0.0f);
    VLMAAX_ABRecord record{1, std::make_shared<const std::string>("0;-3.3")};
    Effect(*saved).SetCustomData(kVLMAAXSelectorABState, sizeof record, &record);
    const auto state = saved->saveState();

    auto restored = NewInstance(2, 2);
    restored->loadState(state);
    // Compared with what the saved instance holds rather than with the numbers set above, so any
    // rounding to a grid applies to both sides.
    for (const char* id : {"On/Off", "Gain", "Tempo Sync", "Tempo", "Preset"})
        EXPECT_EQ(Value(*restored, id), Value(*saved, id)) << id;
    EXPECT_EQ(Effect(*restored).abState(), 1);
    EXPECT_EQ(*Effect(*restored).abSettings(), "0;-3.3");
}

TEST(AAXParameters, CustomDataChecksSizesAndOnlyAcceptsRegisteredSketches) {
    auto instance = NewInstance(1, 1);
    VLMAAX_Parameters& effect = Effect(*instance);

    VLMAAX_ABRecord record{1, std::make_shared<const std::string>("0.5")};
    // A record one byte short is ignored, so A/B keeps the 2 of a fresh instance.
    effect.SetCustomData(kVLMAAXSelectorABState, sizeof record - 1, &record);
    EXPECT_EQ(effect.abState(), 2);
    effect.SetCustomData(kVLMAAXSelectorABState, sizeof record, &record);
    EXPECT_EQ(effect.abState(), 1);
    VLMAAX_ABRecord back;
    uint32_t written = 0;
    effect.GetCustomData(kVLMAAXSelectorABState, sizeof back, &back, &written);
    EXPECT_EQ(written, sizeof back);
    EXPECT_EQ(back.state, 1);
    EXPECT_EQ(*back.settings, "0.5");

    const int16_t shortSize = 1;
    effect.SetCustomData(kVLMAAXSelectorUIState, sizeof shortSize, &shortSize);
    EXPECT_EQ(effect.sizeState(), 0);
    const int32_t size = 2;
    effect.SetCustomData(kVLMAAXSelectorUIState, sizeof size, &size);
    EXPECT_EQ(effect.sizeState(), 2);
    int32_t readSize = -1;
    effect.GetCustomData(kVLMAAXSelectorUIState, 2, &readSize, &written);  // too small: nothing written
    EXPECT_EQ(readSize, -1);
    EXPECT_EQ(written, 0u);

    int stranger = 0, sketch = 0;
    // For this selector the data pointer is itself the sketch, not the address of one. An
    // unregistered pointer is dropped and raises no pending mark; a registered one, and null, are
    // taken and do raise it.
    effect.SetCustomData(kVLMAAXSelectorVizRef, 8, &stranger);
    EXPECT_FALSE(effect.takeVizRefPending());
    ASSERT_TRUE(VLMAAXRegisterVizRef(&sketch));
    effect.SetCustomData(kVLMAAXSelectorVizRef, 8, &sketch);
    EXPECT_EQ(effect.vizRef(), &sketch);
    EXPECT_TRUE(effect.takeVizRefPending());
    effect.SetCustomData(kVLMAAXSelectorVizRef, 8, nullptr);  // the editor closed
    EXPECT_EQ(effect.vizRef(), nullptr);
    EXPECT_TRUE(effect.takeVizRefPending());
    VLMAAXUnregisterVizRef(&sketch);
    EXPECT_FALSE(VLMAAXIsRegisteredVizRef(&sketch));

    EXPECT_EQ(effect.SetCustomData(AAX_FourCC("zzzz"), 4, &size), AAX_SUCCESS);
}

TEST(AAXParameters, TempoFollowsTheHostOnceItsGridValueDiffers) {
    auto instance = NewInstance(2, 2);
    instance->transport().tempo = 97.3;
    // 0.05 s is longer than the 1/30 s (about 0.033 s) between tempo actions, so such a step lets
    // one run, while the 0.01 s step further down does not.
    instance->stepTimers(0.05);
    EXPECT_EQ(Value(*instance, "Tempo"), 120.0f);  // sync off: untouched

    instance->parameter("Tempo Sync").SetValueWithFloat(1.0f);
    instance->stepTimers(0.01);  // within 1/30 s of the last action
    EXPECT_EQ(Value(*instance, "Tempo"), 120.0f);
    instance->stepTimers(0.05);
    EXPECT_EQ(Value(*instance, "Tempo"), 97.3f);

    // Off the grid: set once to the nearest tenth, then left alone.
    instance->transport().tempo = 97.35;
    instance->stepTimers(0.05);
    EXPECT_EQ(Value(*instance, "Tempo"), 97.4f);
    // Sends the change to 97.4 first, so the count taken next is a baseline to which the five idle
    // steps must add nothing. Comparing 97.35 with the stored 97.4 directly would find a
    // difference at each step.
    instance->parameters().GenerateCoefficients();
    const int packets = instance->packetCount();
    for (int i = 0; i < 5; ++i)
        instance->stepTimers(0.05);
    instance->parameters().GenerateCoefficients();
    EXPECT_EQ(instance->packetCount(), packets);  // no change sent to the algorithm

    for (double bad : {NAN, INFINITY}) {
        instance->transport().tempo = bad;
        instance->stepTimers(0.05);
        EXPECT_EQ(Value(*instance, "Tempo"), 97.4f);
    }
    // 150 would show up as a change if the tempo were read, so the unchanged 97.4 proves that an
    // unavailable transport is skipped.
    instance->transport().tempo = 150;
    instance->transport().available = false;
    instance->stepTimers(0.05);
    EXPECT_EQ(Value(*instance, "Tempo"), 97.4f);
}
