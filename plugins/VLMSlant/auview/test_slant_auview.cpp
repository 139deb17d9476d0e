// Slantwise's tables as the Audio Unit view builds them: the host holds the
// four frequencies on a linear scale over their own ranges, spread evenly
// over the logarithm of the frequency, and the view casts between the two.

#include <gtest/gtest.h>

#include <cmath>

#include "framework/model/VLMProductTables.h"

namespace {

constexpr VLMChannelLayout kStereo{2, 2};

TEST(SlantAudioUnitView, FrequenciesOnALogarithmicHostScale) {
    const VLMParameter& tiltHigh = *GetParameter(3);
    const float host = tiltHigh.reverseCastValue(20.0f);
    EXPECT_NEAR(host, 10 + 3082.2703 * std::log(2.0), 0.01);  // about 2146.47
    EXPECT_NEAR(tiltHigh.castValue(host, kStereo), 20.0f, 1e-4f);
    EXPECT_NEAR(tiltHigh.reverseCastValue(10.0f), 10.0f, 1e-3f);
    EXPECT_NEAR(tiltHigh.reverseCastValue(24000.0f), 24000.0f, 0.05f);
    // 1000 Hz lies at 59 % of the tilt range's host scale and 63 % of the filter range's.
    EXPECT_NEAR((GetParameter(2)->reverseCastValue(1000.0f) - 10) / 23990, std::log(100.0) / std::log(2400.0),
                1e-5);
    EXPECT_NEAR((GetParameter(9)->reverseCastValue(1000.0f) - 4) / 23996, std::log(250.0) / std::log(6000.0),
                1e-5);
    EXPECT_NEAR(GetParameter(10)->castValue(4.0f, kStereo), 4.0f, 1e-4f);
    // Every other parameter passes unchanged.
    EXPECT_EQ(GetParameter(1)->castValue(7.5f, kStereo), 7.5f);
    EXPECT_EQ(GetParameter(1)->reverseCastValue(7.5f), 7.5f);
    EXPECT_EQ(GetParameter(7)->reverseCastValue(-96.0f), -96.0f);
}

}  // namespace
