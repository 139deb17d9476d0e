// Swoopline in the family suite (framework/testing/VLMFamilySuite.h).
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMSwoop/src/VLMSwoopDSP.h"

template <>
struct vlm::testing::FamilyTraits<VLMSwoopDSP> : FamilyTraitsDefaults {
    using P = VLMSwoopDescription;
    // The dry path: Master Mix 0 turns the filter flat and the limiters,
    // saturation and clips dry.
    static constexpr ParameterSetting kDry[] = {{P::kMasterMix, 0}};
    static std::span<const ParameterSetting> impulseSettings() { return kDry; }
};

VLM_FAMILY_SUITE(VLMSwoopDSP);
