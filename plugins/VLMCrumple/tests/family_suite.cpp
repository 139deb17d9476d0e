// Crumple Box in the family suite (framework/testing/VLMFamilySuite.h).
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"

template <>
struct vlm::testing::FamilyTraits<VLMCrumpleDSP> : FamilyTraitsDefaults {
    using P = VLMCrumpleDescription;
    // The dry path: Master Mix 0 scales every stage to nothing.
    static constexpr ParameterSetting kDry[] = {{P::kMasterMix, 0}};
    static std::span<const ParameterSetting> impulseSettings() { return kDry; }
    // No hiss (it is seeded from the shared generator) and no wow or flutter
    // (the oscillators' phases run on through a reset, by design).
    static constexpr ParameterSetting kSteady[] = {{P::kLoFiNoiseGain, -96}, {P::kWowFlutterAmount, 0}};
    static std::span<const ParameterSetting> deterministicSettings() { return kSteady; }
    static constexpr float blockPartitionTolerance = 2e-6f;  // the equaliser's float round-off
    // At -96 dB the noise is practically, not exactly, off (about -144 dB), and
    // the hum's position and the hiss run on through a reset: a last-bit
    // difference of the float output remains.
    static constexpr float resetTolerance = 1e-7f;
};

VLM_FAMILY_SUITE(VLMCrumpleDSP);
