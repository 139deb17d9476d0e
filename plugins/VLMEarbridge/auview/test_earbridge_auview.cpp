// Earbridge Studio's tables as the Audio Unit view builds them: the host holds
// Bass Freq and Treble Freq on a linear scale between their limits, and the
// view casts host values into frequencies and back.

#include <gtest/gtest.h>

#include "framework/model/VLMProductTables.h"

namespace {

constexpr VLMChannelLayout kStereo{2, 2};

TEST(EarbridgeAudioUnitView, FrequenciesWarpedInOctaves) {
    const VLMParameter& bass = *GetParameter(12);
    const VLMParameter& treble = *GetParameter(13);
    EXPECT_NEAR(bass.castValue(510.0f, kStereo), 141.42f, 0.01f);
    EXPECT_NEAR(bass.reverseCastValue(141.42f), 510.0f, 0.01f);
    EXPECT_NEAR(bass.castValue(20.0f, kStereo), 20.0f, 1e-4f);
    EXPECT_NEAR(treble.reverseCastValue(1000.0f), 1000.0f, 1e-3f);
    EXPECT_NEAR(treble.reverseCastValue(20000.0f), 20000.0f, 0.05f);
    EXPECT_NEAR(treble.castValue(10500.0f, kStereo), 4472.136f, 0.05f);
    // May land a few thousandths above the maximum; the caller clamps.
    EXPECT_NEAR(treble.castValue(20000.0f, kStereo), 20000.0f, 0.05f);
    // Other parameters and the presets pass unchanged.
    EXPECT_EQ(GetParameter(1)->castValue(75.0f, kStereo), 75.0f);
    EXPECT_EQ(GetParameter(1)->reverseCastValue(75.0f), 75.0f);
    EXPECT_EQ(GetPresets()->reverseCastValue(12.0f), 12.0f);
}

}  // namespace
