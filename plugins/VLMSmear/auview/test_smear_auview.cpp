// Smearline's tables as the Audio Unit view builds them: the host holds Low
// Cut Freq and High Cut Freq on a linear scale from 20 to 20000 that stands
// for 20 x 1000^((h - 20) / 19980), and the view casts host values into
// frequencies and back.

#include <gtest/gtest.h>

#include "framework/model/VLMProductTables.h"

namespace {

constexpr VLMChannelLayout kStereo{2, 2};

TEST(SmearAudioUnitView, CutFrequenciesWarpedInOctaves) {
    for (unsigned pid : {4u, 5u}) {
        const VLMParameter& cut = *GetParameter(pid);
        EXPECT_NEAR(cut.castValue(10010.0f, kStereo), 632.455f, 0.01f) << pid;
        EXPECT_NEAR(cut.reverseCastValue(632.456f), 10010.0f, 0.05f) << pid;
        // The warp keeps the ends; 20000 may come back a few thousandths above
        // the maximum, which the view's own fill rounds and clamps.
        EXPECT_NEAR(cut.reverseCastValue(20.0f), 20.0f, 1e-3f) << pid;
        EXPECT_NEAR(cut.reverseCastValue(20000.0f), 20000.0f, 0.05f) << pid;
        EXPECT_NEAR(cut.castValue(20000.0f, kStereo), 20000.0f, 0.05f) << pid;
    }
    EXPECT_EQ(GetParameter(6)->castValue(24.37f, kStereo), 24.37f);
    EXPECT_EQ(GetParameter(6)->reverseCastValue(24.0f), 24.0f);
    EXPECT_EQ(GetPresets()->reverseCastValue(12.0f), 12.0f);
}

}  // namespace
