// Ironclad Limiter in the family suite (framework/testing/VLMFamilySuite.h).
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMIronclad/src/VLMIroncladDSP.h"

template <>
struct vlm::testing::FamilyTraits<VLMIroncladDSP> : FamilyTraitsDefaults {
    using P = VLMIroncladDescription;
    // The dry path: no limiting, colour or drive.
    static constexpr ParameterSetting kDry[] = {{P::kMasterMix, 0}};
    static std::span<const ParameterSetting> impulseSettings() { return kDry; }
    // A reset keeps the clip split filter's state and the link mode fade, as
    // the limiter always has: without colour and in Mid/Side neither shows.
    static constexpr ParameterSetting kSteady[] = {{P::kColor, 0}, {P::kLinkMode, 1}};
    static std::span<const ParameterSetting> deterministicSettings() { return kSteady; }
    static constexpr float blockPartitionTolerance = 1e-6f;  // the band-split FIR's float round-off
};

VLM_FAMILY_SUITE(VLMIroncladDSP);
