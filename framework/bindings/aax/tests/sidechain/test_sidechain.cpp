// The test product with a side-chain input and a playing-state-only transport.
#include "../BindingFixture.h"

using namespace vlm::aax;

// Runs a product with four parameters, a side-chain input and a transport against the recording
// engine. With p parameters the side-chain field sits at p + 9, which moves the transport node to
// p + 13. The side-chain reaches the engine as one channel after the main ones, so a stereo
// instance sees three.
TEST(AAXSideChain, DescribesTheSideChainAndItsExtraInput) {
    const auto& effect = TestPlugin()->effect();
    for (const auto& component : effect.components) {
        EXPECT_EQ(component.property(AAX_eProperty_SupportsSideChainInput), 1);
        EXPECT_EQ(component.property(AAX_eProperty_UsesTransport), 1);
    }
    const VLMAAXContextLayout& layout = VLMAAXProductLayout();
    EXPECT_EQ(layout.sideChain, 4 + 9);
    EXPECT_EQ(layout.transportNode, 4 + 13);
    auto instance = NewInstance(2, 2);
    EXPECT_EQ(Engine::last().sideChains, 1u);
    EXPECT_EQ(FieldValue<VLMAudioBuffer<float>*>(*instance, layout.inputView)->numChannels, 3u);
}

TEST(AAXSideChain, IndexZeroRunsWithoutAndAConnectedOnePointsTheExtraChannel) {
    auto instance = NewInstance(1, 1);
    Engine& engine = Engine::last();
    Bus in(1, 16, 1.0f), out(1, 16);
    Process(*instance, in, out, 16);
    EXPECT_EQ(out.samples[0][3], 1.0f);

    // The index selects an entry of the inputs passed to process, so 1 is the key buffer below.
    instance->setSideChainIndex(1);
    Bus key(1, 16, 0.25f);
    const std::vector<const float*> inputs = {in.pointers[0], key.pointers[0]};
    instance->process(inputs, out.pointers, 16);
    // 1.0 from the input plus 0.25 from the key.
    EXPECT_EQ(out.samples[0][3], 1.25f);
    EXPECT_EQ(engine.sideChainFlags, (std::vector<bool>{false, true}));
}

TEST(AAXSideChain, PlayingStateWithoutTempo) {
    auto instance = NewInstance(2, 2);
    Engine& engine = Engine::last();
    instance->transport().playing = true;
    instance->parameter("Tempo Sync").SetValueWithFloat(1.0f);
    Bus in(2, 8), out(2, 8);
    Process(*instance, in, out, 8);
    Process(*instance, in, out, 8);
    EXPECT_TRUE(engine.playing);
    // Sync is on and a second block has run, so the zero does not come from sync being off.
    EXPECT_EQ(engine.tempoCalls, 0);
    instance->stepTimers(0.1);  // no tempo timer either
    float tempo = 0;
    instance->parameter("Tempo").GetValueAsFloat(&tempo);
    EXPECT_EQ(tempo, 120.0f);
}
