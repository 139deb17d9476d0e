// Swoopline's tables as the Audio Unit view builds them: the host holds Filter
// Freq on a linear scale from 20 to 20000 that is linear in log frequency, and
// the view casts host values into hertz and back.

#include <gtest/gtest.h>

#include "framework/model/VLMProductTables.h"
#include "VLMSwoopDescription.h"

namespace {

using P = VLMSwoopDescription;
constexpr VLMChannelLayout kStereo{2, 2};

TEST(SwoopAudioUnitView, FilterFreqWarpedInLogFrequency) {
    const VLMParameter& freq = *GetParameter(P::kFilterFreq);
    EXPECT_NEAR(freq.reverseCastValue(2000.0f), 13340.0f, 0.5f);
    EXPECT_NEAR(freq.castValue(13340.0f, kStereo), 2000.0f, 0.1f);
    EXPECT_NEAR(freq.castValue(20.0f, kStereo), 20.0f, 1e-3f);
    EXPECT_NEAR(freq.castValue(20000.0f, kStereo), 20000.0f, 0.5f);
    // Other parameters pass unchanged.
    EXPECT_EQ(GetParameter(P::kFilterSlope)->castValue(18.0f, kStereo), 18.0f);
    EXPECT_EQ(GetParameter(P::kFilterSlope)->reverseCastValue(18.0f), 18.0f);
}

}  // namespace
