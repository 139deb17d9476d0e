/*
 * Checks the timer side of the binding, which links the host, the parameters object and the engine
 * outside the audio callback. Custom data set on the parameters object is only noted there; the
 * next timer tick passes it to a context field or to the engine. In the other direction a tick
 * reads the latency field and the engine's counters and makes them visible to the host. Tests
 * therefore call stepTimers between a request and its check, and also process a block where the
 * algorithm has to act.
 */
#include "BindingFixture.h"

#include "framework/bindings/aax/VLMAAX_DirectData.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"

using namespace vlm::aax;
using testproduct::Engine;

namespace {

const VLMAAXContextLayout& L() { return VLMAAXProductLayout(); }

VLMAAX_Parameters& Effect(vlm::host::AAXInstance& instance) {
    // The reference form of dynamic_cast throws std::bad_cast if the instance holds another type,
    // so a wrong setup fails here.
    return dynamic_cast<VLMAAX_Parameters&>(instance.parameters());
}

}  // namespace

TEST(AAXDirectData, ReportsLatencyChangesOnceEach) {
    auto instance = NewInstance(1, 2);
    Engine& engine = Engine::last();
    instance->stepTimers(0.02);
    EXPECT_EQ(instance->latencyReports(), 0);  // 0 is never reported

    engine.announceLatency(8);
    instance->stepTimers(0.02);
    // The second tick sees the same 8 and must not report it again.
    instance->stepTimers(0.02);
    EXPECT_EQ(instance->latencyReports(), 1);
    EXPECT_EQ(instance->reportedLatency(), 8);

    Bus in(1, 16), out(2, 16);
    instance->parameter(cDefaultMasterBypassID).SetValueWithBool(true);
    // The algorithm writes the latency field when bypass changes, so a block has to run before the
    // tick can see the 0.
    Process(*instance, in, out, 16);
    instance->stepTimers(0.02);
    // After 8 has been reported, 0 is a change like any other and goes to the host.
    EXPECT_EQ(instance->reportedLatency(), 0);
    instance->parameter(cDefaultMasterBypassID).SetValueWithBool(false);
    Process(*instance, in, out, 16);
    instance->stepTimers(0.02);
    EXPECT_EQ(instance->reportedLatency(), 8);
    // The three reports are 8, 0 and 8 again.
    EXPECT_EQ(instance->latencyReports(), 3);
}

TEST(AAXDirectData, TwoMeterResetRequestsBeforeATickResetOnce) {
    auto instance = NewInstance(1, 1);
    Engine& engine = Engine::last();
    // No data is needed; the selector alone makes the request.
    instance->parameters().SetCustomData(kVLMAAXSelectorMeterReset, 4, nullptr);
    instance->parameters().SetCustomData(kVLMAAXSelectorMeterReset, 4, nullptr);
    instance->stepTimers(0.02);
    EXPECT_EQ(FieldValue<float>(*instance, L().meterReset), 1.0f);
    // This tick comes before any block has used up the request, and it must not add a second
    // reset.
    instance->stepTimers(0.02);
    Bus in(1, 8), out(1, 8);
    Process(*instance, in, out, 8);
    Process(*instance, in, out, 8);
    // The first block resets and clears the field, so the second finds nothing to do.
    EXPECT_EQ(engine.meterResets, 1);
}

TEST(AAXDirectData, HandsTheLastVizRefToTheEngineAndSkipsRepeats) {
    auto instance = NewInstance(1, 1);
    Engine& engine = Engine::last();
    // Only the addresses matter; the engine check compares pointers and the values are not read.
    int first = 0, second = 0;
    VLMAAXRegisterVizRef(&first);
    VLMAAXRegisterVizRef(&second);
    instance->parameters().SetCustomData(kVLMAAXSelectorVizRef, 8, &first);
    instance->parameters().SetCustomData(kVLMAAXSelectorVizRef, 8, &second);
    instance->stepTimers(0.02);
    EXPECT_EQ(engine.sketch, &second);
    // The first reference was replaced before the tick, so the engine never hears of it.
    EXPECT_EQ(engine.vizRefCalls, 1);
    instance->parameters().SetCustomData(kVLMAAXSelectorVizRef, 8, &second);
    instance->stepTimers(0.02);
    EXPECT_EQ(engine.vizRefCalls, 1);
    // Null is a valid request that takes the reference away from the engine.
    instance->parameters().SetCustomData(kVLMAAXSelectorVizRef, 8, nullptr);
    instance->stepTimers(0.02);
    EXPECT_EQ(engine.sketch, nullptr);
    // The registry must not keep addresses of locals that are about to go out of scope. By now the
    // engine holds neither.
    VLMAAXUnregisterVizRef(&first);
    VLMAAXUnregisterVizRef(&second);
}

// The host's render mode reaches the engine at the next tick, both ways.
TEST(AAXDirectData, TellsTheEngineWhetherTheHostRendersOffline) {
    auto instance = NewInstance(1, 2);
    Engine& engine = Engine::last();
    instance->stepTimers(0.02);
    // Online is the state after a first tick, so the true below comes from the switch.
    EXPECT_FALSE(engine.offline.load());
    instance->setAudioSuite(true);
    EXPECT_FALSE(engine.offline.load());  // not before the timer runs
    instance->stepTimers(0.02);
    EXPECT_TRUE(engine.offline.load());
    instance->setAudioSuite(false);
    instance->stepTimers(0.02);
    EXPECT_FALSE(engine.offline.load());
}

// The engine's count of late design adoptions reaches the host's custom-data
// reader at the next tick.
TEST(AAXDirectData, ReportsTheEnginesLateDesignAdoptions) {
    auto instance = NewInstance(1, 2);
    Engine& engine = Engine::last();
    auto read = [&] {
        // Starts at 99, so a read that wrote nothing could not pass for a count of 0.
        std::uint64_t late = 99;
        std::uint32_t written = 0;
        instance->parameters().GetCustomData(kVLMAAXSelectorLateDesigns, sizeof late, &late, &written);
        EXPECT_EQ(written, sizeof late);
        return late;
    };
    instance->stepTimers(0.02);
    EXPECT_EQ(read(), 0u);
    // Changes the engine's count only; the reader sees the parameters object's copy until a tick
    // refreshes it.
    engine.late = 3;
    EXPECT_EQ(read(), 0u);  // not before the timer runs
    instance->stepTimers(0.02);
    EXPECT_EQ(read(), 3u);
}

namespace {

// Context fields without an engine: before the instance is added or after its
// removal.
struct NoEngineAccess final : AAX_IPrivateDataAccess {
    float meterReset = 0;
    int32_t latency = 0;
    AAX_Result ReadPortDirect(AAX_CFieldIndex field, uint32_t, uint32_t size, void* buffer) override {
        // Zero bytes read back as a null engine pointer. Reads of fields other than this and the
        // latency succeed but leave the buffer untouched.
        if (field == L().engine)
            std::memset(buffer, 0, size);
        else if (field == L().latency)
            std::memcpy(buffer, &latency, size);
        return AAX_SUCCESS;
    }
    AAX_Result WritePortDirect(AAX_CFieldIndex field, uint32_t, uint32_t size, const void* buffer) override {
        // Keeps only a meter reset write; writes to other fields are accepted and dropped.
        if (field == L().meterReset)
            std::memcpy(&meterReset, buffer, size);
        return AAX_SUCCESS;
    }
};

}  // namespace

TEST(AAXDirectData, WithoutAnEngineTheVizRefWaits) {
    auto instance = NewInstance(1, 1);
    VLMAAX_Parameters& effect = Effect(*instance);
    // A separate object driven by hand with its own field access. The instance's own timer is not
    // stepped, because that could use up the pending mark first.
    std::unique_ptr<AAX_IEffectDirectData> direct(VLMAAX_DirectData::Create());
    // Accepts everything and offers no transport. The getters succeed without writing their
    // result.
    struct NullController final : AAX_IController {
        AAX_Result SetSignalLatency(int32_t) override { return AAX_SUCCESS; }
        AAX_Result GetSampleRate(float*) const override { return AAX_SUCCESS; }
        AAX_Result GetCurrentHostTime(double*) const override { return AAX_SUCCESS; }
        AAX_ITransport* GetTransport() override { return nullptr; }
        AAX_Result PostPacket(AAX_CFieldIndex, const void*, uint32_t) override { return AAX_SUCCESS; }
        AAX_Result GetInputStemFormat(AAX_EStemFormat*) const override { return AAX_SUCCESS; }
        AAX_Result GetOutputStemFormat(AAX_EStemFormat*) const override { return AAX_SUCCESS; }
        AAX_Result TouchParameter(AAX_CParamID) override { return AAX_SUCCESS; }
        AAX_Result ReleaseParameter(AAX_CParamID) override { return AAX_SUCCESS; }
    } controller;
    direct->Initialize(&controller, &effect);
    effect.SetCustomData(kVLMAAXSelectorVizRef, 8, nullptr);
    NoEngineAccess access;
    direct->TimerWakeup(&access);
    // Had the tick used up the mark without an engine, an engine added later would never get the
    // reference. The mark is separate from the pointer, so even a null reference waits.
    EXPECT_TRUE(effect.takeVizRefPending());  // still pending for the engine to come
}
