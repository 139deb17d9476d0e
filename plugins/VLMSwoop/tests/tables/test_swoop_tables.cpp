// Swoopline's generated tables: the editor's value texts and suffixes, the
// Stereo Link restriction for a mono input, casts and the travel mappings.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"
#include "VLMSwoopDescription.h"

namespace {

using P = VLMSwoopDescription;
constexpr VLMChannelLayout kStereo{2, 2};
constexpr VLMChannelLayout kMono{1, 1};
// One input, two outputs: tells a rule that goes by the input count from one that goes by the
// output count.
constexpr VLMChannelLayout kMonoToStereo{1, 2};

using vlm::testing::param;

}  // namespace

TEST(SwoopTexts, ValueTextsAndSuffixes) {
    // The cases sit on both sides of each format switch. 999 stays in Hz and 1000 turns to kHz
    // with two decimals; 9999 is still below the 10000 switch to one decimal, so 9.999 rounds up
    // to "10.00".
    const vlm::testing::ValueText cases[] = {
        {P::kFilterFreq, 999, "999", "Hz"},       {P::kFilterFreq, 1000, "1.00", "kHz"},
        {P::kFilterFreq, 9999, "10.00", "kHz"},   {P::kFilterFreq, 10000, "10.0", "kHz"},
        {P::kFilterGlideTime, 10, "Min", ""},     {P::kFilterGlideTime, 25, "25", "ms"},
        {P::kFilterType, 3, "Off", std::nullopt}, {P::kFilterType, 0, "LO", std::nullopt},
        {P::kLimSatAutoGain, -20, "Off", ""},     {P::kLimSatAutoGain, -3, "-3.0", "dB"},
        {P::kHQMode, 1, "\uE206", std::nullopt},  {15, 1, "", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
}

TEST(SwoopMapping, StereoLinkIsHeldAtZeroForAMonoInput) {
    EXPECT_EQ(param(P::kLimSatStereoLink).restrictValue(1, kMono), 0.0f);
    // Two outputs do not lift the restriction: 1 still comes back as 0, as in plain mono.
    EXPECT_EQ(param(P::kLimSatStereoLink).restrictValue(1, kMonoToStereo), 0.0f);
    EXPECT_EQ(param(P::kLimSatStereoLink).restrictValue(1, kStereo), 1.0f);
}

TEST(SwoopMapping, CastAndTravel) {
    // A switch does not round: 0.2 would round to 0, yet it casts to on.
    EXPECT_EQ(param(P::kMasterOnOff).castValue(0.2f, kStereo), 1.0f);
    // A choice drops its fraction, so 3.9 stays at 3, where rounding would give 4.
    EXPECT_EQ(param(P::kFilterType).castValue(3.9f, kStereo), 3.0f);
    // The glide's travel puts 500 ms at its middle; Filter Freq is 20 Hz x 1000^n.
    EXPECT_NEAR(ParameterFloatValueToPercentage(P::kFilterGlideTime, 500), 0.5f, 1e-4f);
    // Solved for n, the travel is log(f / 20) / log(1000): 0 at 20 Hz, 1 at 20000 Hz.
    EXPECT_NEAR(ParameterFloatValueToPercentage(P::kFilterFreq, 20), 0.0f, 1e-6f);
    EXPECT_NEAR(ParameterFloatValueToPercentage(P::kFilterFreq, 20000), 1.0f, 1e-5f);
    EXPECT_NEAR(ParameterFloatValueToPercentage(P::kOutputGain, 12), 1.0f, 1e-6f);
}
