// Value arithmetic of VLMParameter, on the fixture product's parameters:
// 0 MasterOnOff, 1 HQMode, 2 Gain (dB, "Off" floor, own curve), 3 Mode (texts
// with glyphs), 4 Multiplier (coarse options), 5 Width (percent, forced to 0
// with one input and one output), 6 Cutoff (logarithmic hertz).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/model/VLMProductTables.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr VLMChannelLayout kMono{1, 1};
constexpr VLMChannelLayout kMonoToStereo{1, 2};
constexpr VLMChannelLayout kStereo{2, 2};

enum Pid : unsigned { kMaster = 0, kHQ = 1, kGain = 2, kMode = 3, kMultiplier = 4, kWidth = 5, kCutoff = 6 };

const VLMParameter& param(unsigned pid) {
    const VLMParameter* p = GetParameter(pid);
    EXPECT_NE(p, nullptr);
    return *p;
}

struct NormalizeCase {
    unsigned pid;
    VLMGranularityType type;
    float in;
    float out;
};

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, RoundsSnapsAndClamps) {
    const NormalizeCase& c = GetParam();
    EXPECT_EQ(param(c.pid).normalizeFloatValueGranularity(c.in, c.type), c.out)
        << "pid " << c.pid << " value " << c.in;
}

INSTANTIATE_TEST_SUITE_P(Fixture, Normalize,
                         ::testing::Values(
                             // Whole numbers for indexed values, halves away from zero.
                             NormalizeCase{kMode, VLMGranularityType::Normal, 2.5f, 3.0f},
                             NormalizeCase{kMode, VLMGranularityType::Normal, 1.49f, 1.0f},
                             // The step of the type for others.
                             NormalizeCase{kWidth, VLMGranularityType::Normal, 0.06f, 0.1f},
                             NormalizeCase{kGain, VLMGranularityType::Normal, 1.3f, 1.5f},
                             NormalizeCase{kGain, VLMGranularityType::Coarse, 4.4f, 3.0f},
                             // Clamped to the range; NaN gives the minimum.
                             NormalizeCase{kGain, VLMGranularityType::Fine, kNaN, -24.0f},
                             NormalizeCase{kGain, VLMGranularityType::Fine, 40.0f, 12.0f},
                             NormalizeCase{kWidth, VLMGranularityType::Fine, -5.0f, 0.0f},
                             // Coarse options: the first of equally near options wins.
                             NormalizeCase{kMultiplier, VLMGranularityType::Coarse, 3.0f, 2.0f},
                             NormalizeCase{kMultiplier, VLMGranularityType::Coarse, 6.1f, 8.0f},
                             NormalizeCase{kMultiplier, VLMGranularityType::Normal, 3.0f, 3.0f},
                             // Logarithmic hertz steps widen from 1 kHz and 10 kHz.
                             NormalizeCase{kCutoff, VLMGranularityType::Fine, 999.4f, 999.0f},
                             NormalizeCase{kCutoff, VLMGranularityType::Fine, 1234.0f, 1230.0f},
                             NormalizeCase{kCutoff, VLMGranularityType::Fine, 12345.0f, 12300.0f}),
                         [](const ::testing::TestParamInfo<NormalizeCase>& info) {
                             return GetParameter(info.param.pid)->codesafeName + "_" +
                                    std::to_string(info.index);
                         });

TEST(ValueMapping, RoundingIsSymmetricAndHertzStepsWiden) {
    EXPECT_EQ(param(kMode).roundFloatValueGranularity(-2.5f, VLMGranularityType::Normal), -3.0f);
    const VLMParameter& cutoff = param(kCutoff);
    for (auto [value, step] : {std::pair{999.0f, 1.0f}, {1234.0f, 10.0f}, {12345.0f, 100.0f}})
        EXPECT_EQ(cutoff.granularityValueForTypeValue(VLMGranularityType::Fine, value), step) << value;
    // The coarse step stays where it is already wider.
    EXPECT_EQ(cutoff.granularityValueForTypeValue(VLMGranularityType::Coarse, 1234.0f), 100.0f);
}

TEST(ValueMapping, ZeroGranularityLeavesTheValueUnrounded) {
    VLMParameter unstepped = param(kGain);
    unstepped.fineGranularity = 0;
    EXPECT_EQ(unstepped.roundFloatValueGranularity(1.234f, VLMGranularityType::Fine), 1.234f);
    EXPECT_EQ(unstepped.normalizeFloatValueGranularity(1.234f, VLMGranularityType::Fine), 1.234f);
}

TEST(ValueMapping, CoarseOptionLookupReportsTheIndex) {
    std::size_t index = 99;
    EXPECT_EQ(param(kMultiplier).closestCoarseGranularityOptionToValueAtIndex(7.0f, &index), 8.0f);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(param(kMode).closestCoarseGranularityOptionToValueAtIndex(7.0f, &index), 0.0f);
    EXPECT_EQ(index, 0u);
}

TEST(Cycling, WrapsAroundTheRange) {
    EXPECT_EQ(param(kMaster).floatValueAfterCyclingForward(1, true, kStereo), 0.0f);
    EXPECT_EQ(param(kMaster).floatValueAfterCyclingForward(0, true, kStereo), 1.0f);
    EXPECT_EQ(param(kMode).floatValueAfterCyclingForward(3, true, kStereo), 0.0f);
    EXPECT_EQ(param(kMode).floatValueAfterCyclingForward(0, false, kStereo), 3.0f);
    EXPECT_EQ(param(kMode).floatValueAfterCyclingForward(1, true, kStereo), 2.0f);
}

TEST(Cycling, PassesOverPresetsRestrictedToOtherLayouts) {
    // Preset 2 ("Wide") is offered only with two inputs and two outputs.
    const VLMParameter& presets = *GetPresets();
    EXPECT_EQ(presets.floatValueAfterCyclingForward(1, true, kMono), 3.0f);
    EXPECT_EQ(presets.floatValueAfterCyclingForward(3, false, kMono), 1.0f);
    EXPECT_EQ(presets.floatValueAfterCyclingForward(1, true, kMonoToStereo), 3.0f);
    EXPECT_EQ(presets.floatValueAfterCyclingForward(1, true, kStereo), 2.0f);
    EXPECT_EQ(presets.floatValueAfterCyclingForward(3, true, kMono), 0.0f);
}

TEST(Cycling, EndsWhenTheWholeCycleIsRejected) {
    VLMParameter nowhere = param(kMode);
    for (int v = 0; v <= 3; ++v)
        nowhere.channelRestrictions.set(std::to_string(v), VLMPlist(VLMPlist::Array{}));
    EXPECT_EQ(nowhere.floatValueAfterCyclingForward(2, true, kStereo), 2.0f);
    // A NaN start begins at the minimum instead of looping on NaN.
    EXPECT_EQ(param(kMode).floatValueAfterCyclingForward(kNaN, true, kStereo), 1.0f);
}

TEST(Layout, RestrictionFollowsTheCallersLayoutNotTheLastEditor) {
    // One shared parameter object; two editors with different layouts ask at
    // once and each gets the answer for its own layout.
    const VLMParameter& width = param(kWidth);
    EXPECT_EQ(width.restrictValue(70, kMono), 0.0f);
    EXPECT_EQ(width.restrictValue(70, kStereo), 70.0f);
    EXPECT_EQ(width.restrictValue(70, kMonoToStereo), 70.0f);
    EXPECT_EQ(width.restrictValue(70, kMono), 0.0f);
    // Cycling in the mono layout only accepts the forced value.
    EXPECT_EQ(width.floatValueAfterCyclingForward(50, true, kMono), 0.0f);
    EXPECT_FLOAT_EQ(width.floatValueAfterCyclingForward(50, true, kStereo), 50.1f);
    EXPECT_EQ(param(kGain).restrictValue(5, kMono), 5.0f);
}

TEST(Casting, ByUnitAfterTheRestriction) {
    struct Case {
        unsigned pid;
        VLMChannelLayout layout;
        float in, out;
    };
    for (const Case& c :
         {Case{kMaster, kStereo, 0.4f, 1}, Case{kMaster, kStereo, -0.4f, 1}, Case{kMaster, kStereo, 0, 0},
          Case{kMode, kStereo, 2.9f, 2}, Case{kMode, kStereo, -0.5f, 0}, Case{kGain, kStereo, 1.234f, 1.234f},
          Case{kWidth, kMono, 42, 0}}) {
        EXPECT_EQ(param(c.pid).castValue(c.in, c.layout), c.out) << "pid " << c.pid << " value " << c.in;
    }
    EXPECT_EQ(param(kMaster).castValue(kNaN, kStereo), 1.0f);
    EXPECT_FLOAT_EQ(param(kGain).coerceValue(1.234f, kStereo), 1.2f);
    EXPECT_EQ(param(kMode).reverseCastValue(2.5f), 2.5f);
}

TEST(Texts, NumbersTextsGlyphsAndSubstitutes) {
    struct Case {
        unsigned pid;
        float value;
        const char* text;
        std::optional<std::string> suffix;
    };
    const Case cases[] = {
        {kGain, -0.0f, "0.0", "dB"},  // no "-0"
        {kGain, 1.25f, "1.2", "dB"},  // printf rounding of 1.25 (exact in binary) to even
        {kGain, -24.0f, "Off", ""},   // substitute text, empty suffix
        {kGain, -23.995f, "Off", ""},
        {kGain, -23.98f, "-24.0", "dB"},
        {kMode, 2.7f, "\uE012", std::nullopt},  // glyphs replace the texts
        {kMode, 9.0f, "\uE013", std::nullopt},  // clamped to the last glyph
        {kMode, kNaN, "\uE010", std::nullopt},  // NaN counts as index 0
        {kMode, std::numeric_limits<float>::infinity(), "\uE013", std::nullopt},
        {kMultiplier, 8.5f, "256x", std::nullopt},
        {kMultiplier, 9.0f, "", std::nullopt},  // no text past the list
        {kCutoff, 999.0f, "999", "Hz"},
        {kCutoff, 1500.0f, "1.50", "kHz"},
        {kCutoff, 12345.0f, "12.3", "kHz"},
        {kWidth, 50.0f, "50.0", "%"},
        {30, 1.0f, "", std::nullopt},  // unknown pid
    };
    for (const Case& c : cases) {
        std::string text;
        std::optional<std::string> suffix;
        if (c.pid < GetEngineTable().parameterCount) {
            param(c.pid).valueStringSuffixFromValue(&text, &suffix, c.value);
        } else {
            text = ParameterValueToString(c.pid, c.value);
            suffix = ParameterValueToSuffix(c.pid, c.value);
        }
        EXPECT_EQ(text, c.text) << "pid " << c.pid << " value " << c.value;
        EXPECT_EQ(suffix, c.suffix) << "pid " << c.pid << " value " << c.value;
    }
    // Without the cue glyphs the product text of an index shows.
    EXPECT_EQ(ParameterValueToString(kMode, -0.5f), "\uE010");
    EXPECT_EQ(ParameterValueToString(kMode, -1.0f), "");
}

TEST(Texts, CueValues) {
    EXPECT_EQ(param(kCutoff).displayStringFromCueValue(500), "500");
    EXPECT_EQ(param(kCutoff).displayStringFromCueValue(2500), "2");
    EXPECT_EQ(param(kGain).displayStringFromCueValue(6), "+6");
    EXPECT_EQ(param(kGain).displayStringFromCueValue(-12), "-12");
    EXPECT_EQ(param(kWidth).displayStringFromCueValue(0.5f), "0.5");
}

TEST(Curves, PositionsAndValuesRoundTrip) {
    const VLMParameter& cutoff = param(kCutoff);
    EXPECT_NEAR(cutoff.percentageFromFloatValue(20), 0.0f, 1e-6f);
    EXPECT_NEAR(cutoff.percentageFromFloatValue(20000), 1.0f, 1e-6f);
    EXPECT_EQ(cutoff.normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Fine), 632.0f);
    // The hand-written gain curve: monotonic, ends at 0 and 1, inverse agrees.
    const VLMParameter& gain = param(kGain);
    EXPECT_NEAR(gain.percentageFromFloatValue(-24), 0.0f, 1e-6f);
    EXPECT_NEAR(gain.percentageFromFloatValue(12), 1.0f, 1e-6f);
    float previous = -1;
    for (float db = -24; db <= 12; db += 0.5f) {
        const float p = gain.percentageFromFloatValue(db);
        EXPECT_GT(p, previous);
        previous = p;
        EXPECT_FLOAT_EQ(gain.normalizedFloatValueFromPercentGranularity(p, VLMGranularityType::Normal), db);
    }
    // Positions outside 0..1 are clamped by the normalisation.
    EXPECT_EQ(gain.normalizedFloatValueFromPercentGranularity(1.5f, VLMGranularityType::Fine), 12.0f);
    EXPECT_EQ(gain.normalizedFloatValueFromPercentGranularity(-0.5f, VLMGranularityType::Fine), -24.0f);
}

}  // namespace
