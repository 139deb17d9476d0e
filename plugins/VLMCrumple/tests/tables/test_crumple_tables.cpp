// Crumple Box's generated tables: texts, travel curves, the stereo-link
// forcing, metadata, clumps, presets and the sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "VLMCrumpleDescription.h"
#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMLabelImage.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"

namespace {

using P = VLMCrumpleDescription;
// A NaN fails every ordered comparison, so the cases that use it show which branch of a range test
// or clamp an unordered value ends in.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using vlm::testing::param;

// Each row gives a parameter, a value, the text expected and the suffix expected. An empty suffix
// ("" beside "Off") and no suffix at all (nullopt) are told apart.
TEST(CrumpleTexts, ValueTextsAndSuffixes) {
    // U+200D is invisible, so the time-constant rows expect a suffix that is present but shows
    // nothing. A named constant makes it visible in the rows below.
    const std::string zwj = "\u200D";
    // The rows sit on the edges. -95.995 still reads "Off" while -95.9 prints a number, 1.7 picks
    // entry 1 of a list by truncation, and 3.0 lies past a three-entry list and gives an empty
    // text. -3.25 is exact in binary, so its tie pins the rounding to "-3.2". Id 18 is one past
    // the last parameter.
    const vlm::testing::ValueText cases[] = {
        {P::kLoFiNoiseGain, -96.0f, "Off", ""},
        {P::kLoFiNoiseGain, -95.995f, "Off", ""},
        {P::kLoFiNoiseGain, -95.9f, "-95.9", "dB"},
        {P::kLoFiNoiseGain, -12.5f, "-12.5", "dB"},
        {P::kWowFlutterSpeed, 1.7f, "45", std::nullopt},
        {P::kWowFlutterSpeed, 2.0f, "78", std::nullopt},
        {P::kWowFlutterSpeed, 0.0f, "33.3", std::nullopt},
        {P::kWowFlutterSpeed, 3.0f, "", std::nullopt},
        {P::kWowFlutterSpeed, kNaN, "", std::nullopt},
        {P::kLoFiType, 1.0f, "1990's Digital", std::nullopt},
        {P::kLoFiType, 2.0f, "1980's Digital", std::nullopt},
        {P::kLoFiType, -5.0f, "", std::nullopt},
        {P::kCompAttackTimeConstant, 1.0f, "1.0x", zwj},
        {P::kCompReleaseTimeConstant, 0.1f, "0.1x", zwj},
        {P::kMasterOnOff, 0.0f, "\uE101", std::nullopt},
        {P::kMasterOnOff, 1.0f, "\uE101", std::nullopt},
        {P::kCompStereoLink, 0.0f, "Off", std::nullopt},
        {P::kCompStereoLink, 1.0f, "On", std::nullopt},
        {P::kHQMode, 0.0f, "\uE205", std::nullopt},
        {P::kHQMode, 1.0f, "\uE206", std::nullopt},
        {P::kInputGain, -3.25f, "-3.2", "dB"},
        {P::kWowFlutterPhase, 180.0f, "180", "\u00B0"},
        {P::kCompressionAmount, 50.0f, "50", "%"},
        {P::kDigitalRefLevel, -18.0f, "-18.0", "dB"},
        {18, 1.0f, "", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
    // Through the editor's path a negative zero reads as zero.
    std::string text;
    std::optional<std::string> suffix;
    // Negative zero compares equal to zero as a number, so a sign left in the output shows up in
    // the text alone.
    param(P::kInputGain).valueStringSuffixFromValue(&text, &suffix, -0.0f);
    EXPECT_EQ(text, "0.0");
}

// Checks both directions of the travel curves: from a value to a position in 0..1, and from a
// position back to a value, with and without the snap to the parameter's step.
TEST(CrumpleCurves, PositionsOnTheControlsAndTheMeters) {
    struct Case {
        unsigned pid;
        float value, position;
    };
    // The attack constant runs logarithmically from 0.1 to 8, so 1.0 sits at ln(10) / ln(80) =
    // 0.52546 of the travel. The phase is linear over 360 degrees, which puts 90 at 0.25. An
    // unknown id reports position 0 whatever its value.
    const Case cases[] = {
        {P::kCompAttackTimeConstant, 0.1f, 0.0f},
        {P::kCompAttackTimeConstant, 8.0f, 1.0f},
        {P::kCompAttackTimeConstant, 1.0f, 0.52546f},
        {P::kLoFiNoiseGain, -96.0f, 0.0f},
        {P::kLoFiNoiseGain, 12.0f, 1.0f},
        {P::kDigitalRefLevel, -18.0f, 0.5f},
        {P::kDigitalRefLevel, 0.0f, 1.0f},
        {P::kWowFlutterSpeed, 2.0f, 1.0f},
        {P::kInputGain, -24.0f, 0.0f},
        {P::kOutputGain, 12.0f, 1.0f},
        {P::kWowFlutterPhase, 90.0f, 0.25f},
        {P::kHQMode, 1.0f, 1.0f},
        {18, 5.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ParameterFloatValueToPercentage(c.pid, c.value), c.position, 1e-5)
            << c.pid << " " << c.value;
    const VLMParameter& attack = param(P::kCompAttackTimeConstant);
    // Halfway along a logarithmic curve lies the geometric mean of its ends: sqrt(0.1 * 8) =
    // 0.8944.
    EXPECT_NEAR(PercentageToParameterFloatValue(P::kCompAttackTimeConstant, 0.5f), 0.8944f, 1e-4);
    // The same half-way position snapped to the normal step: 0.8944 becomes 0.9.
    EXPECT_FLOAT_EQ(attack.normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Normal),
                    0.9f);
    // The snap must keep the bottom of the travel at the minimum 0.1 and not round it down to 0,
    // which is outside the range.
    EXPECT_FLOAT_EQ(attack.normalizedFloatValueFromPercentGranularity(0.0f, VLMGranularityType::Normal),
                    0.1f);
}

// The link depends on the layout: one channel in and out forces it off, one in and two out forces
// it on, and two in leaves the user's value alone. The description, the engine's table and the
// coercion are each checked here, since each carries these rules separately.
TEST(CrumpleParameters, StereoLinkIsForcedByTheLayoutAndCastsAreThisProductsOwn) {
    const VLMParameter& link = param(P::kCompStereoLink);
    const VLMChannelLayout mono{1, 1}, monoToStereo{1, 2}, stereo{2, 2};
    // The request is the opposite of the forced value in this and the next three checks, so a
    // parameter that merely passed its input through would fail.
    EXPECT_EQ(link.restrictValue(1, mono), 0.0f);
    EXPECT_EQ(link.castValue(1, mono), 0.0f);
    EXPECT_EQ(link.restrictValue(0, monoToStereo), 1.0f);
    EXPECT_EQ(link.castValue(0, monoToStereo), 1.0f);
    EXPECT_EQ(link.restrictValue(0, stereo), 0.0f);
    EXPECT_EQ(link.restrictValue(1, stereo), 1.0f);
    // A parameter without layout rules keeps its value even in the mono layout.
    EXPECT_EQ(param(P::kInputGain).restrictValue(5, mono), 5.0f);
    // A switch counts any non-zero value as on, so 0.3 becomes 1, where a list such as the speed
    // truncates and takes 1.9 to 1.
    EXPECT_EQ(param(P::kMasterOnOff).castValue(0.3f, stereo), 1.0f);
    EXPECT_EQ(param(P::kMasterOnOff).castValue(0.0f, stereo), 0.0f);
    EXPECT_EQ(param(P::kWowFlutterSpeed).castValue(1.9f, stereo), 1.0f);
    EXPECT_EQ(param(P::kWowFlutterPhase).reverseCastValue(123.0f), 123.0f);

    // The engine forces the same values.
    const VLMProductEngineTable& engine = GetEngineTable();
    // The last two arguments are the input and output channel counts. The lookup returns a null
    // pointer where the engine forces nothing, as the 2, 2 case below expects.
    const VLMMonoInputOverride* off = VLMFindMonoInputOverride(engine, P::kCompStereoLink, 1, 1);
    const VLMMonoInputOverride* on = VLMFindMonoInputOverride(engine, P::kCompStereoLink, 1, 2);
    // These two stop the test on failure, because the pointers are dereferenced right after.
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(off->value, 0.0f);
    EXPECT_EQ(on->value, 1.0f);
    EXPECT_EQ(VLMFindMonoInputOverride(engine, P::kCompStereoLink, 2, 2), nullptr);
    EXPECT_EQ(engine.hqModePid, int(P::kHQMode));
    // The factor is 4 at 44.1 and 96 kHz and drops to 2 at 176.4 kHz.
    EXPECT_EQ(VLMOversamplingForRate(engine, 96000), 4u);
    EXPECT_EQ(VLMOversamplingForRate(engine, 176400), 2u);
    EXPECT_EQ(VLMOversamplingForRate(engine, 44100), 4u);

    // Truncation toward zero, then the clamp: -1 is 0, 7 is 2.
    struct Case {
        int pid;
        float value, stored;
    };
    // HQ Mode truncates, so 0.99 is still off, while the master switch takes 0.3 as on. A NaN is
    // non-zero to the switch and stores 1, but on the noise gain it ends at the minimum, -96.
    // 12.07 is held to the maximum 12, 3.14159 snaps to the 0.1 step, and the unknown id 18 stores
    // 0.
    const Case cases[] = {
        {P::kWowFlutterSpeed, -1, 0},   {P::kWowFlutterSpeed, 1.9f, 1},
        {P::kWowFlutterSpeed, 7, 2},    {P::kLoFiType, -3, 0},
        {P::kMasterOnOff, 0.3f, 1},     {P::kMasterOnOff, kNaN, 1},
        {P::kInputGain, 12.07f, 12},    {P::kInputGain, 3.14159f, 3.1f},
        {P::kInputGain, -30, -24},      {P::kCompAttackTimeConstant, 0.04f, 0.1f},
        {P::kHQMode, 0.99f, 0},         {P::kHQMode, 1, 1},
        {P::kLoFiNoiseGain, kNaN, -96}, {18, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(VLMCoerceParameter<P>(c.pid, c.value), c.stored) << c.pid << " " << c.value;
}

// Covers the metadata that hosts and the editor read, then the two-way links between clumps and
// parameters.
TEST(CrumpleMetadata, SizesOrdersAndClumps) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Crumple Box");
    EXPECT_EQ(m.pluginPackageName, "vlm2-Crumplebox-CB2X");
    EXPECT_EQ(m.pluginURLSlug, "crumple-box");
    EXPECT_EQ(m.width, 462.0f);
    EXPECT_EQ(m.height, 400.0f);
    EXPECT_TRUE(m.hasAdvancedControls);
    EXPECT_TRUE(m.hasGenericHQMode);
    EXPECT_TRUE(m.numericMeter.isNull());
    // The size checks that stop the test guard the indexing that follows them.
    ASSERT_EQ(m.tabOrder.size(), 17u);
    EXPECT_EQ(m.tabOrder[10], "WowFlutterPhase");
    EXPECT_EQ(m.tabOrder[13], "LoFiCrunch");
    ASSERT_EQ(m.parameterOrder.size(), 18u);
    ASSERT_EQ(m.layoutEdges.size(), 2u);
    EXPECT_EQ(m.layoutEdges[0].size(), 5u);
    EXPECT_EQ(m.layoutEdges[1].size(), 6u);
    EXPECT_TRUE(VLMPNGDataFromBase64String(m.advBanner));

    EXPECT_EQ(GetClump(11), nullptr);
    // Parameter ids by clump. Together the eleven rows hold the ids 0 to 17 once each, and so
    // clump 11 must not exist.
    const std::vector<std::vector<unsigned>> members = {
        {0}, {1}, {2}, {3}, {4}, {5}, {6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17}};
    for (unsigned cid = 0; cid < 11; ++cid) {
        const VLMClump& c = *GetClump(cid);
        // The sizes must agree before the inner loop indexes both lists.
        ASSERT_EQ(c.parameters.size(), members[cid].size()) << cid;
        for (std::size_t i = 0; i < members[cid].size(); ++i) {
            // The addresses are compared, not the contents: a clump must point at the shared
            // parameter object, and that object must point back at the clump.
            EXPECT_EQ(c.parameters[i], GetParameter(members[cid][i]));
            EXPECT_EQ(c.parameters[i]->clump, &c);
        }
    }
    // This label is a picture with a text beside it. Both are checked, and the picture must decode
    // as a PNG.
    const VLMPlist& dry = GetClump(6)->taggedLabels.objectForKey("y");
    EXPECT_EQ(dry.objectForKey("text"), VLMPlist("DRY"));
    EXPECT_TRUE(VLMPNGDataFromBase64String(dry.objectForKey("base64").stringValue()));
    EXPECT_EQ(param(P::kHQMode).isDisplaced, true);
    // Two rules are expected, as many as the layouts in which the stereo-link test sees a forced
    // value.
    EXPECT_EQ(param(P::kCompStereoLink).channelLayoutRules.count(), 2u);
}

// The preset list is itself a parameter whose values are the preset indices, so 18 names go with a
// maximum of 17.
TEST(CrumplePresets, EighteenPresetsInFourSections) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 18u);
    EXPECT_EQ(presets.maxValue, 17.0f);
    EXPECT_EQ(presets.stringValues[4], "2-Bus Glue (Parallel)");
    EXPECT_EQ(presets.stringValues[8], "Slam");
    EXPECT_EQ(presets.stringValues[17], "Bad 1990's Digital");
    // A preset stores 17 values in parameter order, with HQ Mode left out of the row.
    EXPECT_EQ(PresetIndexToPresetValues(9),
              VLMPlist(VLMPlist::Array{1.0f, 0.0f, 70.0f, 0.0f, 50.0f, -4.5f, 100.0f, 1.0f, 0.1f, 1.0f,
                                       100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -12.0f}));
    // Preset 0 holds the initial value of every parameter but HQ Mode.
    const VLMPlist first = PresetIndexToPresetValues(0);
    ASSERT_EQ(first.count(), 17u);
    // Two indices run here: pid visits every parameter, while i moves on for the stored ones
    // alone. From the skipped HQ Mode onward, i would be one behind pid.
    for (unsigned i = 0, pid = 0; pid < P::kParameterCount; ++pid) {
        if (pid == P::kHQMode)
            continue;
        EXPECT_EQ(first[i++], VLMPlist(P::kDefaults[pid])) << pid;
    }
    // One past the end, a negative index and the largest int must all give a null list and not
    // read outside the table.
    for (int outside : {18, -1, std::numeric_limits<int>::max()})
        EXPECT_TRUE(PresetIndexToPresetValues(outside).isNull());

    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 4u);
    const char* titles[] = {"General", "Signature", "HOUSE COMP", "HOUSE FX"};
    // The sizes add up to the 18 presets: 1 + 3 + 8 + 6. The sections therefore start at presets
    // 0, 1, 4 and 12.
    const std::size_t sizes[] = {1, 3, 8, 6};
    // Runs on across the sections, so the test also proves that the drawer lists the presets in
    // index order with no gap or repeat.
    int id = 0;
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(sections[s].objectForKey("section"), VLMPlist(titles[s]));
        const VLMPlist& list = sections[s].objectForKey("presets");
        ASSERT_EQ(list.count(), sizes[s]);
        for (std::size_t i = 0; i < list.count(); ++i) {
            EXPECT_EQ(list[i].objectForKey("presetID"), VLMPlist(id++));
            EXPECT_TRUE(list[i].objectForKey("channelRestrictions").isNull());
        }
    }
    EXPECT_EQ(sections[1].objectForKey("presets")[0].objectForKey("note"), VLMPlist("So sad"));
    // The number of steps is one less than the number of entries, 17 intervals between 18 presets.
    EXPECT_EQ(GetAAXPresetRow().steps, 17u);
    EXPECT_EQ(GetAAXPresetRow().count, 18u);
}

// Row 0 belongs to no parameter (pid -1). Rows 1 and 2 both hang on the output gain and differ in
// their x alone.
TEST(CrumpleSketchRows, ThePowerBoxSketchAndTwoMetersOnTheOutputGainRow) {
    ASSERT_EQ(QK_SketchCount, 3u);
    EXPECT_EQ(QK_Sketches[0].pid, -1);
    EXPECT_EQ(QK_Sketches[0].outer.x, 4.0f);
    EXPECT_EQ(QK_Sketches[0].outer.y, 280.0f);
    for (unsigned row = 1; row < 3; ++row) {
        const QKSketch& s = QK_Sketches[row];
        EXPECT_EQ(s.sid, row);
        EXPECT_EQ(s.pid, int(P::kOutputGain));
        // The two meters are 80 wide and sit at the two ends of a 400-wide panel: 0 to 80 and 320
        // to 400.
        EXPECT_EQ(s.outer.x, row == 1 ? 0.0f : 320.0f);
        EXPECT_EQ(s.outer.y, 55.0f);
        EXPECT_EQ(s.outer.w, 80.0f);
        EXPECT_EQ(s.outer.h, 276.0f);
        EXPECT_NEAR(s.color.r, 206 / 255.0, 1e-6);
        EXPECT_FALSE(s.advanced);
    }
    ASSERT_EQ(QK_ParameterCount, 18u);
    const QKParameterRow& out = QK_Parameters[P::kOutputGain];
    // The expected numbers follow the order of the fields gathered in the array below, and a
    // failure prints the index into both. A field added to one must be added at the same place in
    // the other.
    const float expected[] = {0, -24, 12, 0.5f, 0.4f, 0.4f, 0.4f, 0, 124, 80, 276, 36.5f, 26, 6.5f, 224};
    const float actual[] = {out.defaultValue,
                            out.minimum,
                            out.maximum,
                            out.granularity,
                            out.r,
                            out.g,
                            out.b,
                            out.frameX,
                            out.frameY,
                            out.frameW,
                            out.frameH,
                            out.indicatorX,
                            out.indicatorY,
                            out.indicatorW,
                            out.indicatorH};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
    EXPECT_EQ(out.flags[0], 0);
    EXPECT_EQ(out.controlType, 0);
    EXPECT_EQ(QK_Parameters[P::kHQMode].flags[1], 1);  // on the advanced panel
}

}  // namespace
