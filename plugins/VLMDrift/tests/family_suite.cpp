// Drift Engine in the family suite (framework/testing/VLMFamilySuite.h).
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"

template <>
struct vlm::testing::FamilyTraits<VLMDriftDSP> : FamilyTraitsDefaults {
    using P = VLMDriftDescription;
    // The dry path: no wet signal, no tape stage.
    static constexpr ParameterSetting kDry[] = {{P::kWetDry, 0}, {P::kAnalogOnOff, 0}};
    static std::span<const ParameterSetting> impulseSettings() { return kDry; }
    // No hiss, hum or modulation noise, no random modulation, and no wow or
    // flutter (their LFO phases run on through a reset, by design).
    static constexpr ParameterSetting kSteady[] = {
        {P::kAnalogNoiseGain, -96}, {P::kRandomMode, 0}, {P::kAmount, 0}, {P::kFlutterAmount, 0}};
    static std::span<const ParameterSetting> deterministicSettings() { return kSteady; }
    static constexpr float blockPartitionTolerance = 2e-6f;  // the tape EQ's float round-off
};

VLM_FAMILY_SUITE(VLMDriftDSP);
