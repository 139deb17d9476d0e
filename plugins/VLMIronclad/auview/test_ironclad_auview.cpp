// Ironclad Limiter's tables as the Audio Unit view builds them: the host holds
// Sidechain HPF on a linear scale from 20 to 250 that is linear in log
// frequency, and the view casts host values into hertz and back.

#include <gtest/gtest.h>

#include "framework/model/VLMProductTables.h"
#include "VLMIroncladDescription.h"

namespace {

using P = VLMIroncladDescription;
constexpr VLMChannelLayout kStereo{2, 2};

TEST(IroncladAudioUnitView, SidechainFilterWarpedInLogFrequency) {
    const VLMParameter& hpf = *GetParameter(P::kSidechainHPF);
    EXPECT_NEAR(hpf.castValue(135.0f, kStereo), 70.71f, 0.01f);
    EXPECT_NEAR(hpf.reverseCastValue(70.71f), 135.0f, 0.01f);
    EXPECT_NEAR(hpf.castValue(20.0f, kStereo), 20.0f, 1e-4f);
    EXPECT_NEAR(hpf.castValue(250.0f, kStereo), 250.0f, 0.01f);
    EXPECT_NEAR(hpf.reverseCastValue(250.0f), 250.0f, 0.01f);
    // Other parameters pass unchanged.
    EXPECT_EQ(GetParameter(P::kThreshold)->castValue(-12.0f, kStereo), -12.0f);
    EXPECT_EQ(GetParameter(P::kThreshold)->reverseCastValue(-12.0f), -12.0f);
}

}  // namespace
