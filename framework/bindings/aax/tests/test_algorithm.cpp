/*
 * Checks what running a block does to the context fields, the host buffers and the recording
 * engine. Parameter values set on an instance reach the engine when a block is processed, while
 * bypass skips the engine and copies input to output. Latency travels the other way, from the
 * engine into a private field. Engine::last() gives the engine made most recently, so a test must
 * fetch it before it creates another instance.
 */
#include "BindingFixture.h"

#include <cmath>

using namespace vlm::aax;

namespace {

const VLMAAXContextLayout& L() { return VLMAAXProductLayout(); }

void SetBypass(vlm::host::AAXInstance& instance, bool on) {
    instance.parameter(cDefaultMasterBypassID).SetValueWithBool(on);
}

}  // namespace

TEST(AAXAlgorithm, AddingAnInstancePreparesTheEngineAndViews) {
    VLMAAXRecordingEngine::initialLatency = 7;
    auto instance = NewInstance(1, 2, 44100);
    // The value is static and is picked up while the instance is built. Putting back 0 keeps it
    // out of engines made by later tests.
    VLMAAXRecordingEngine::initialLatency = 0;
    Engine& engine = Engine::last();
    EXPECT_EQ(engine.maxFrames, 1024u);
    EXPECT_EQ(engine.sampleRate, 44100.0);
    EXPECT_EQ(engine.inputs, 1u);
    EXPECT_EQ(engine.outputs, 2u);
    EXPECT_EQ(engine.sideChains, 0u);
    EXPECT_NE(engine.hook, nullptr);
    EXPECT_EQ(FieldValue<int32_t>(*instance, L().latency), 7);
    auto* input = FieldValue<VLMAudioBuffer<float>*>(*instance, L().inputView);
    auto* output = FieldValue<VLMAudioBuffer<float>*>(*instance, L().outputView);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->numChannels, 1u);
    // No block has run yet, so the view knows its channels but has no frames.
    EXPECT_EQ(input->numFrames, 0u);
    EXPECT_EQ(output->numChannels, 2u);
}

TEST(AAXAlgorithm, ParametersReachTheEngineEveryBlock) {
    auto instance = NewInstance(2, 2);
    Engine& engine = Engine::last();
    instance->parameter("Gain").SetValueWithFloat(-6.0f);
    Bus in(2, 64, 1.0f), out(2, 64);
    Process(*instance, in, out, 64);
    EXPECT_EQ(engine.values[Product::kGain], -6.0f);
    EXPECT_EQ(engine.values[Product::kTempo], 120.0f);
    // -6 dB is a factor of 10^(-0.3), about 0.501, applied to an input of 1.0.
    EXPECT_NEAR(out.samples[1][10], std::pow(10.0f, -6.0f / 20.0f), 1e-6);
}

TEST(AAXAlgorithm, BypassCopiesInputAndWritesLatencyOnTransitionsOnly) {
    VLMAAXRecordingEngine::initialLatency = 8;
    auto instance = NewInstance(1, 2);
    VLMAAXRecordingEngine::initialLatency = 0;
    Engine& engine = Engine::last();
    instance->parameter("Gain").SetValueWithFloat(-6.0f);
    Bus in(1, 32), out(2, 32);
    // A ramp makes every sample different, so a shifted or repeated copy would show.
    for (int i = 0; i < 32; ++i)
        in.samples[0][std::size_t(i)] = float(i);

    SetBypass(*instance, true);
    Process(*instance, in, out, 32);
    // The mono input goes to both outputs unscaled, although Gain is at -6 dB, and the empty block
    // list below confirms that the engine did not run.
    EXPECT_EQ(out.samples[0], in.samples[0]);
    EXPECT_EQ(out.samples[1], in.samples[0]);
    EXPECT_EQ(FieldValue<int32_t>(*instance, L().latency), 0);
    EXPECT_TRUE(engine.blockSizes.empty());

    // While bypassed, a latency change of the engine is not reported.
    engine.announceLatency(12);
    EXPECT_EQ(FieldValue<int32_t>(*instance, L().latency), 0);

    SetBypass(*instance, false);
    Process(*instance, in, out, 32);
    // Leaving bypass writes the engine's current latency, so the 12 announced during bypass
    // appears now and not the initial 8.
    EXPECT_EQ(FieldValue<int32_t>(*instance, L().latency), 12);
    EXPECT_EQ(engine.blockSizes.size(), 1u);
    // Outside bypass an announcement reaches the field at once, without another block.
    engine.announceLatency(20);
    EXPECT_EQ(FieldValue<int32_t>(*instance, L().latency), 20);
}

TEST(AAXAlgorithm, BypassInPlaceLeavesTheBufferAlone) {
    auto instance = NewInstance(2, 2);
    SetBypass(*instance, true);
    Bus io(2, 16, 0.25f);
    const auto inputs = io.in();
    instance->process(inputs, io.pointers, 16);  // same buffers in and out
    EXPECT_EQ(io.samples[0][5], 0.25f);
    EXPECT_EQ(io.samples[1][15], 0.25f);
}

// The engine splits blocks longer than its maximum (VLMPublicDSP, tested
// there); the binding hands over the whole host block.
TEST(AAXAlgorithm, LongBlocksGoToTheEngineWhole) {
    auto instance = NewInstance(1, 1);
    Engine& engine = Engine::last();
    // 4196 frames exceed the 1024 the engine was prepared with, and the samples checked below lie
    // past that limit.
    Bus in(1, 4096 + 100, 0.5f), out(1, 4096 + 100);
    Process(*instance, in, out, 4196);
    EXPECT_EQ(engine.blockSizes, (std::vector<unsigned>{4196}));
    EXPECT_EQ(out.samples[0].back(), 0.5f);
    EXPECT_EQ(out.samples[0][3000], 0.5f);
}

TEST(AAXAlgorithm, MeterResetFieldResetsOnceAndReadsZeroAfter) {
    auto instance = NewInstance(1, 1);
    Engine& engine = Engine::last();
    Bus in(1, 8), out(1, 8);
    // NaN counts as a request too, and it must also be cleared to 0, or the second block would
    // reset again.
    for (float request : {1.0f, NAN}) {
        std::memcpy(instance->field(L().meterReset), &request, 4);
        // The counter runs on across both requests, so each pass compares with its own starting
        // value.
        const int before = engine.meterResets;
        Process(*instance, in, out, 8);
        Process(*instance, in, out, 8);
        EXPECT_EQ(engine.meterResets, before + 1);
        EXPECT_EQ(FieldValue<float>(*instance, L().meterReset), 0.0f);
    }
}

TEST(AAXAlgorithm, BatchRunsEachInstanceWithItsOwnParametersAndEngine) {
    auto a = NewInstance(1, 1);
    Engine& engineA = Engine::last();
    auto b = NewInstance(1, 1);
    Engine& engineB = Engine::last();
    a->parameter("Gain").SetValueWithFloat(-12.0f);
    b->parameter("Gain").SetValueWithFloat(6.0f);
    Bus inA(1, 16, 1.0f), outA(1, 16), inB(1, 16, 2.0f), outB(1, 16);
    // Point each instance's host buffers, then run both in one call.
    Process(*a, inA, outA, 16);
    Process(*b, inB, outB, 16);
    vlm::host::AAXInstance* batch[] = {a.get(), b.get()};
    // The single calls above have already filled the outputs. Clearing them proves that the values
    // checked below come from the batch call.
    std::fill(outA.samples[0].begin(), outA.samples[0].end(), 0.0f);
    std::fill(outB.samples[0].begin(), outB.samples[0].end(), 0.0f);
    vlm::host::AAXInstance::processBatch(batch, 16);
    EXPECT_EQ(engineA.values[Product::kGain], -12.0f);
    EXPECT_EQ(engineB.values[Product::kGain], 6.0f);
    EXPECT_NEAR(outA.samples[0][3], std::pow(10.0f, -12.0f / 20.0f), 1e-6);
    // The factors are 10^(-0.6), about 0.251, for the first instance and 10^0.3, about 1.995, for
    // the second, whose input of 2.0 gives about 3.99. Swapped parameters or buffers would fail
    // both checks.
    EXPECT_NEAR(outB.samples[0][3], 2.0f * std::pow(10.0f, 6.0f / 20.0f), 1e-5);
}

TEST(AAXAlgorithm, TransportFeedsTempoOnlyWhileSynced) {
    auto instance = NewInstance(2, 2);
    Engine& engine = Engine::last();
    auto& transport = instance->transport();
    transport.tempo = 90.0;
    transport.playing = true;
    transport.sampleLocation = 48000;  // one second: 1.5 beats at 90 BPM
    Bus in(2, 8), out(2, 8);
    Process(*instance, in, out, 8);
    EXPECT_EQ(engine.tempoCalls, 0);
    EXPECT_TRUE(engine.playing);

    instance->parameter("Tempo Sync").SetValueWithFloat(1.0f);
    Process(*instance, in, out, 8);  // the engine sees sync on from this block's values
    Process(*instance, in, out, 8);
    EXPECT_GE(engine.tempoCalls, 1);
    EXPECT_EQ(engine.tempo, 90.0);
    // The transport moves on by the length of each block. Two blocks of 8 frames came before this
    // one, so it starts at sample 48016, or about 1.5005 beats.
    EXPECT_NEAR(engine.beatPosition, (48000.0 + 16) / 48000.0 * 1.5, 1e-6);

    // Without a transport the engine is told that playback has stopped and gets no new tempo, even
    // though sync is still on and playing is still set.
    transport.available = false;
    const int calls = engine.tempoCalls;
    Process(*instance, in, out, 8);
    EXPECT_EQ(engine.tempoCalls, calls);
    EXPECT_FALSE(engine.playing);
}

TEST(AAXAlgorithm, ResetKeepsTheEngineAndRemovalFreesItOnce) {
    auto instance = NewInstance(2, 2);
    Engine* engine = &Engine::last();
    const std::size_t alive = Engine::all().size();
    // Set directly and not announced, so the 5 found in the field below can only have been fetched
    // by the reset.
    engine->latency = 5;
    instance->reset();
    EXPECT_EQ(engine->resets, 1);
    EXPECT_EQ(FieldValue<int32_t>(*instance, L().latency), 5);
    EXPECT_EQ(FieldValue<int32_t>(*instance, L().previousBypass), 0);
    EXPECT_EQ(FieldValue<Engine*>(*instance, L().engine), engine);
    // This resets the smart pointer and destroys the instance, unlike the call through the arrow
    // above. The engine pointer dangles from here on, so only the number of live engines is
    // checked.
    instance.reset();
    EXPECT_EQ(Engine::all().size(), alive - 1);
}
