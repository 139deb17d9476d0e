// Ironclad Limiter's generated tables: value texts, the link restriction for a
// mono input, travel, coercion, metadata, clumps, presets and sketch rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"
#include "VLMIroncladDescription.h"

namespace {

using P = VLMIroncladDescription;
// Input channels come first, then output channels; the mono-to-stereo layout is therefore {1, 2}.
constexpr VLMChannelLayout kStereo{2, 2};
constexpr VLMChannelLayout kMono{1, 1};
constexpr VLMChannelLayout kMonoToStereo{1, 2};

using vlm::testing::param;

TEST(IroncladTexts, ValueTextsAndSuffixes) {
    // Named values are looked up by truncated index: Ratio 2.7 reads as index 2, "8:1", while 4
    // and -1 fall outside the four names and give an empty text. "Off" replaces the number at the
    // bottom of a range and drops the unit; for Auto Gain it also covers -19.995, which would
    // round to -20.0, but not -19.9. Time constants show one decimal, so 0.125 reads "0.1".
    const vlm::testing::ValueText cases[] = {
        {P::kRatio, 0, "2:1", std::nullopt},
        {P::kRatio, 1, "4:1", std::nullopt},
        {P::kRatio, 2, "8:1", std::nullopt},
        {P::kRatio, 3, "20:1", std::nullopt},
        {P::kRatio, 2.7f, "8:1", std::nullopt},
        {P::kRatio, 4, "", std::nullopt},
        {P::kRatio, -1, "", std::nullopt},
        {P::kSidechainHPF, 20, "Off", ""},
        {P::kSidechainHPF, 21, "21", "Hz"},
        {P::kSidechainHPF, 250, "250", "Hz"},
        {P::kAutoGain, -20, "Off", ""},
        {P::kAutoGain, -19.995f, "Off", ""},
        {P::kAutoGain, -19.9f, "-19.9", "dB"},
        {P::kAutoGain, 0, "0.0", "dB"},
        {P::kSidechainSource, 0, "Int.", std::nullopt},
        {P::kSidechainSource, 1, "Ext.", std::nullopt},
        {P::kLinkMode, 0, "Left/Right", std::nullopt},
        {P::kLinkMode, 1, "Mid/Side", std::nullopt},
        {P::kMasterOnOff, 0, "\uE101", std::nullopt},
        {P::kMasterOnOff, 1, "\uE101", std::nullopt},
        {P::kSidechainListen, 0, "\uE20A", std::nullopt},
        {P::kSidechainListen, 1, "\uE20A", std::nullopt},
        {P::kHQMode, 0, "\uE205", std::nullopt},
        {P::kHQMode, 1, "\uE206", std::nullopt},
        {P::kAttackTimeConstant, 1, "1.0", "x"},
        {P::kReleaseTimeConstant, 0.125f, "0.1", "x"},
        {P::kThreshold, -6, "-6.0", "dB"},
        {P::kMasterMix, 100, "100", "%"},
        {P::kWarmth, -100, "-100", "%"},
        {P::kLinkSideGain, 6.5f, "6.5", "dB"},
        {P::kSidechainTrim, 24, "24.0", "dB"},
        {P::kOutputGain, -0.6f, "-0.6", "dB"},
        {18, 1, "", std::nullopt},
    };
    // The last row's id, 18, is one past the last parameter (ids run from 0 to 17) and must yield
    // an empty text.
    vlm::testing::expectValueTexts(cases);
}

TEST(IroncladMapping, TheLinkControlsAreHeldAtZeroForAMonoInput) {
    for (unsigned pid : {P::kLinkMode, P::kLinkSideGain, P::kLinkAmount}) {
        // Both inputs are nonzero, so a result of 0 can only come from the restriction.
        const float v = pid == P::kLinkMode ? 1.0f : 12.0f;
        EXPECT_EQ(param(pid).restrictValue(v, kMono), 0.0f) << pid;
        // The mono-to-stereo layout is restricted too: the input count decides, not the output
        // count.
        EXPECT_EQ(param(pid).restrictValue(v, kMonoToStereo), 0.0f) << pid;
        // castValue applies the same restriction, so a value that takes that path cannot bring the
        // link back on a mono input.
        EXPECT_EQ(param(pid).castValue(v, kMonoToStereo), 0.0f) << pid;
        EXPECT_EQ(param(pid).restrictValue(v, kStereo), v) << pid;
    }
    // A parameter outside the link group keeps its value on a mono input.
    EXPECT_EQ(param(P::kThreshold).restrictValue(-12, kMono), -12.0f);
    // The preset values the editor compares go through the same restriction:
    // on a mono instance "Super Wide" reads back as 0 for the three.
    EXPECT_EQ(param(P::kLinkSideGain).restrictValue(-12, kMono), 0.0f);
    // Link Mode at Left/Right dims Link Side Gain.
    EXPECT_EQ(param(P::kLinkMode).dims.objectForKey(VLMPlist(0))[0], VLMPlist("LinkSideGain"));
}

TEST(IroncladMapping, CastTravelAndNormalisation) {
    // A switch counts 0.3 as on, where truncation would give 0; a named choice such as Ratio is
    // truncated, so 2.7 becomes 2.
    EXPECT_EQ(param(P::kMasterOnOff).castValue(0.3f, kStereo), 1.0f);
    EXPECT_EQ(param(P::kSidechainListen).castValue(0.0f, kStereo), 0.0f);
    EXPECT_EQ(param(P::kRatio).castValue(2.7f, kStereo), 2.0f);
    // Without the Audio Unit view the side-chain filter passes as it is.
    EXPECT_EQ(param(P::kSidechainHPF).castValue(135.0f, kStereo), 135.0f);
    EXPECT_EQ(param(P::kSidechainHPF).reverseCastValue(70.71f), 70.71f);
    struct Position {
        unsigned pid;
        float value, position;
    };
    // Travel is linear for the dB and percent values: Output Gain has 36 of its 54 dB below zero,
    // so 0 dB sits at 36/54. The filter and the time constants travel by ratio: the middle of 20
    // to 250 Hz is the square root of 20 * 250, about 70.71, and 1 is the middle of 0.125 to 8,
    // three doublings from either end.
    for (const Position& c :
         {Position{P::kAutoGain, -20, 0}, Position{P::kAutoGain, 0, 1}, Position{P::kSidechainHPF, 20, 0},
          Position{P::kSidechainHPF, 250, 1}, Position{P::kSidechainHPF, 70.7107f, 0.5f},
          Position{P::kAttackTimeConstant, 0.125f, 0}, Position{P::kAttackTimeConstant, 8, 1},
          Position{P::kAttackTimeConstant, 1, 0.5f}, Position{P::kWarmth, 0, 0.5f},
          Position{P::kColor, 100, 0.5f}, Position{P::kRatio, 3, 1}, Position{P::kOutputGain, 0, 36.0f / 54},
          Position{P::kSidechainTrim, 0, 0.6f}, Position{P::kLinkSideGain, 0, 0.5f}}) {
        EXPECT_NEAR(param(c.pid).percentageFromFloatValue(c.value), c.position, 2e-5f) << "pid " << c.pid;
        // The free function takes a bare id and must agree with the method on the parameter.
        EXPECT_NEAR(ParameterFloatValueToPercentage(c.pid, c.value), c.position, 2e-5f) << "pid " << c.pid;
    }
    // An id past the last parameter gives position 0.
    EXPECT_EQ(ParameterFloatValueToPercentage(18, 5), 0.0f);
    // Half travel is about 70.71 Hz, which normal granularity rounds to a whole 71.
    EXPECT_EQ(
        param(P::kSidechainHPF).normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Normal),
        71.0f);
    // A quarter of the travel from 0.125 to 8 is 0.125 * 64^0.25, about 0.354, which rounds to 0.4
    // in steps of 0.1.
    EXPECT_NEAR(param(P::kAttackTimeConstant)
                    .normalizedFloatValueFromPercentGranularity(0.25f, VLMGranularityType::Normal),
                0.4f, 1e-6f);
}

// The order shows at the low end of the attack constant: 0.13 rounds to 0.1 and is then clamped up
// to 0.125. Clamping first would let 0.1 through, below the range.
TEST(IroncladHost, CoercionRoundsThenClamps) {
    struct Coerce {
        unsigned pid;
        float in, out;
    };
    // Link Side Gain moves in halves, so 6.3 goes up to 6.5 and 6.2 down to 6. Choices truncate
    // before the clamp: Ratio 2.7 gives 2 and 7 gives 3, and a source of 0.9 stays 0. A switch
    // turns on for 0.5.
    for (const Coerce& c :
         {Coerce{P::kAttackTimeConstant, 0.13f, 0.125f}, Coerce{P::kAttackTimeConstant, 0.16f, 0.2f},
          Coerce{P::kAttackTimeConstant, 9, 8}, Coerce{P::kLinkSideGain, 6.3f, 6.5f},
          Coerce{P::kLinkSideGain, 6.2f, 6}, Coerce{P::kRatio, 2.7f, 2}, Coerce{P::kRatio, -1, 0},
          Coerce{P::kRatio, 7, 3}, Coerce{P::kSidechainListen, 0.5f, 1}, Coerce{P::kThreshold, -6.04f, -6},
          Coerce{P::kAutoGain, -7.4f, -7}, Coerce{P::kSidechainHPF, 70.71f, 70.7f},
          Coerce{P::kSidechainSource, 0.9f, 0}, Coerce{P::kHQMode, -0.5f, 0}}) {
        EXPECT_FLOAT_EQ(CoerceValue(c.pid, c.in), c.out) << "pid " << c.pid << " value " << c.in;
        // The template over the description must give the same result as the table-driven
        // function.
        EXPECT_FLOAT_EQ(VLMCoerceParameter<P>(int(c.pid), c.in), c.out) << "pid " << c.pid;
    }
    // NaN must not reach the effect: the master switch resolves to on, and the trim to its minimum
    // of -36.
    EXPECT_EQ(CoerceValue(P::kMasterOnOff, std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(CoerceValue(P::kSidechainTrim, std::numeric_limits<float>::quiet_NaN()), -36.0f);
    EXPECT_EQ(CoerceValue(18, 1), 0.0f);

    const auto& rows = GetAAXParameterRows();
    ASSERT_EQ(rows.size(), 18u);
    // Indexed by parameter id. Auto Gain has 21 whole values from -20 to 0, and the side-chain
    // filter 2300 steps of 0.1 Hz across its 230 Hz.
    const unsigned steps[] = {2, 21, 101, 360, 4, 201, 201, 79, 79, 540, 2, 73, 101, 2300, 2, 2, 2, 600};
    for (unsigned pid = 0; pid < 18; ++pid)
        EXPECT_EQ(rows[pid].steps, steps[pid]) << pid;
    EXPECT_EQ(rows[P::kLinkSideGain].decimals, 0u);  // 0.5 dB steps shown without decimals
    EXPECT_EQ(rows[P::kThreshold].decimals, 1u);
    EXPECT_EQ(GetAAXPresetRow().count, 12u);
    // Here steps counts the moves between presets, one fewer than the 12 presets themselves.
    EXPECT_EQ(GetAAXPresetRow().steps, 11u);
    EXPECT_EQ(GetEngineTable().hqModePid, int(P::kHQMode));
}

TEST(IroncladMetadata, NamesSizesOrdersAndTheNumericMeter) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Ironclad Limiter");
    EXPECT_EQ(m.pluginPackageName, "vlm2-IroncladLimiter-IC2X");
    EXPECT_EQ(m.pluginURLSlug, "ironclad-lim");
    EXPECT_EQ(m.width, 502.0f);
    EXPECT_EQ(m.height, 392.0f);
    EXPECT_TRUE(m.hasAdvancedControls);
    EXPECT_TRUE(m.hasGenericHQMode);
    EXPECT_TRUE(m.canSidechain);
    EXPECT_EQ(m.numericMeter.objectForKey("tooltip"), VLMPlist("Maximum Gain Reduction"));
    // The tab order is a list of its own, two entries shorter than the parameter order and
    // arranged differently: Master Mix opens this one and closes the other.
    ASSERT_EQ(m.tabOrder.size(), 16u);
    EXPECT_EQ(m.tabOrder.front(), "MasterMix");
    EXPECT_EQ(m.tabOrder.back(), "LinkAmount");
    ASSERT_EQ(m.parameterOrder.size(), 18u);
    EXPECT_EQ(m.parameterOrder.back(), "MasterMix");
    EXPECT_TRUE(m.advBanner.starts_with("base64,"));
    EXPECT_FALSE(m.logo.empty());
}

TEST(IroncladClumps, NineClumpsReferEachOther) {
    // Clump 5 first: its parameters are Auto Gain and Output Gain, whose clump
    // is that same clump.
    const VLMClump* output = GetClump(5);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->parameters.size(), 2u);
    EXPECT_EQ(output->parameters[0]->name, "Auto Gain");
    EXPECT_EQ(output->parameters[1]->name, "Output Gain");
    // Compares addresses: the parameter must point back at the very clump object that lists it,
    // not at an equal copy.
    EXPECT_EQ(output->parameters[0]->clump, output);
    // Clump ids run from 0 to 8, so 9 is the first that yields null.
    EXPECT_EQ(GetClump(9), nullptr);
    EXPECT_EQ(GetClump(7)->parameters.size(), 5u);
    EXPECT_EQ(GetClump(0)->clumpType, VLMClumpType::Master);
    EXPECT_EQ(GetClump(6)->clumpType, VLMClumpType::Advanced);
}

TEST(IroncladPresets, TwelveInOneSectionWithFourWildcards) {
    const VLMParameter* presets = GetPresets();
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->stringValues.size(), 12u);
    EXPECT_EQ(presets->stringValues[7], "Big Kick");
    // The highest preset value is the last index, 12 - 1.
    EXPECT_EQ(presets->maxValue, 11.0f);
    const VLMPlist sections = GetCategorizedPresets().objectForKey("sections");
    ASSERT_EQ(sections.count(), 1u);
    EXPECT_EQ(sections[0].objectForKey("section"), VLMPlist("General"));
    EXPECT_EQ(sections[0].objectForKey("presets").count(), 12u);
    // Preset 0 holds the initial values of the 14 parameters it sets.
    const VLMPlist zero = PresetIndexToPresetValues(0);
    // Fourteen is the 18 parameters less the four wildcards, which a preset leaves alone. The
    // assertion also keeps the indexing below within the list.
    ASSERT_EQ(zero.count(), 14u);
    // Preset values are packed without gaps for wildcards, so k counts slots and moves only when a
    // parameter has one. Indexing by pid would read the wrong slot after the first wildcard.
    unsigned k = 0;
    for (unsigned pid = 0; pid < 18; ++pid) {
        if (param(pid).presetWildcard)
            continue;
        EXPECT_EQ(zero[k++].floatValue(), param(pid).initialValue) << pid;
    }
    for (unsigned pid : {P::kAutoGain, P::kThreshold, P::kHQMode, P::kSidechainSource})
        EXPECT_TRUE(param(pid).presetWildcard) << pid;
    // Indices on either side of 0 to 11 give a null list rather than the nearest preset.
    EXPECT_TRUE(PresetIndexToPresetValues(12).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
}

TEST(IroncladHUD, SidechainSourceShowsItsStateAndATapToggles) {
    ASSERT_EQ(P::kHUD.size(), 1u);
    const VLMHUDIndicator& hud = P::kHUD[0];
    EXPECT_EQ(hud.pid, int(P::kSidechainSource));
    EXPECT_EQ(hud.frame[2], 42.0f);
    EXPECT_EQ(hud.glyphSize, 14.0f);
    const VLMHUDState* in = hud.stateFor(0);
    const VLMHUDState* ext = hud.stateFor(1);
    // Both states must exist before their fields are read, because stateFor returns null for a
    // value without a state, as it does for 2 below.
    ASSERT_TRUE(in && ext);
    EXPECT_STREQ(in->glyph, "\uE218");
    EXPECT_EQ(in->alpha, 0.7f);
    EXPECT_STREQ(in->tooltip, "Sidechain Source \u2014 Int.");
    EXPECT_STREQ(ext->glyph, "\uE217");
    EXPECT_EQ(ext->alpha, 1.0f);
    EXPECT_STREQ(ext->tooltip, "Sidechain Source \u2014 Ext.");
    EXPECT_EQ(hud.stateFor(2), nullptr);
    EXPECT_EQ(hud.valueAfterTap(0), 1.0f);
    EXPECT_EQ(hud.valueAfterTap(1), 0.0f);
    EXPECT_EQ(hud.valueAfterTap(0.6f), 1.0f);  // truncated: still Int.
}

TEST(IroncladSketchTables, ThreeSketchesAndEighteenParameterRows) {
    ASSERT_EQ(QK_SketchCount, 3u);
    struct Row {
        int pid;
        QKRect outer;
        float red;
    };
    // One row per sketch, in sid order: its parameter id, its outer rectangle as x, y, width and
    // height, and its red component on a 0 to 255 scale. The first sketch carries -1, which is no
    // parameter's id.
    const Row rows[] = {{-1, {4, 272, 54, 54}, 255}, {3, {0, 53, 88, 270}, 63}, {9, {352, 114, 88, 209}, 63}};
    for (unsigned sid = 0; sid < 3; ++sid) {
        const QKSketch& s = QK_Sketches[sid];
        EXPECT_EQ(s.sid, sid);
        EXPECT_EQ(s.pid, rows[sid].pid);
        EXPECT_EQ(s.outer.x, rows[sid].outer.x);
        EXPECT_EQ(s.outer.y, rows[sid].outer.y);
        EXPECT_EQ(s.outer.w, rows[sid].outer.w);
        EXPECT_EQ(s.outer.h, rows[sid].outer.h);
        // The table stores colour as a fraction, so 63 is expected as 63 / 255, about 0.247.
        EXPECT_FLOAT_EQ(s.color.r, rows[sid].red / 255.0f);
        EXPECT_FALSE(s.advanced);
    }
    ASSERT_EQ(QK_ParameterCount, 18u);
    // Threshold and Output Gain must share the same vertical position.
    EXPECT_EQ(QK_Parameters[P::kThreshold].frameY, 122.0f);
    EXPECT_EQ(QK_Parameters[P::kOutputGain].frameY, 122.0f);
    EXPECT_EQ(QK_Parameters[P::kMasterMix].frameY, 339.0f);
    EXPECT_EQ(QK_Parameters[P::kSidechainListen].frameY, 2.0f);
    EXPECT_EQ(QK_Parameters[P::kLinkMode].flags[1], 1);
    EXPECT_EQ(QK_Parameters[P::kSidechainTrim].indicatorH, -8.0f);
    EXPECT_EQ(QK_Parameters[P::kLinkMode].controlType, 5);
}

}  // namespace
