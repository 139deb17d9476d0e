// Sumdiff in the family suite (framework/testing/VLMFamilySuite.h).
#include "framework/testing/VLMFamilySuite.h"
#include "plugins/VLMSumdiff/src/VLMSumdiffDSP.h"

template <>
struct vlm::testing::FamilyTraits<VLMSumdiffDSP> : FamilyTraitsDefaults {
    // The tilt and width equalisers run in single precision.
    static constexpr float blockPartitionTolerance = 2e-6f;
};

VLM_FAMILY_SUITE(VLMSumdiffDSP);
