// Pulse Engine in the family suite (framework/testing/VLMFamilySuite.h).
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMPulse/src/VLMPulseDSP.h"

template <>
struct vlm::testing::FamilyTraits<VLMPulseDSP> : FamilyTraitsDefaults {
    using P = VLMPulseDSP;
    // The plain path: no modulation, no tube colour (its 30 Hz high-pass still
    // runs, with nothing to pass) and no noise.
    static constexpr ParameterSetting kPlain[] = {
        {P::kDepth, 0}, {P::kTubeColor, 0}, {P::kTubeNoiseGain, -96}};
    static std::span<const ParameterSetting> impulseSettings() { return kPlain; }
    static std::span<const ParameterSetting> deterministicSettings() { return kPlain; }
    // The first block after init is silent and the output fades in over the
    // next 50 ms; after that, and after a reset (which keeps the fade and the
    // smoothers where they are), the plain path is the same bit for bit.
    static constexpr std::size_t settleFrames = 4800;
    // The level test: the tremolo at no depth; its first block (512 frames
    // there) is silent and the output then fades in over 50 ms.
    static constexpr ParameterSetting kNoTremolo[] = {{P::kDepth, 0}};
    static std::span<const ParameterSetting> steadyLevelSettings() { return kNoTremolo; }
    static constexpr double startSettleMs = 512 / 48.0 + 50;
};

VLM_FAMILY_SUITE(VLMPulseDSP);
