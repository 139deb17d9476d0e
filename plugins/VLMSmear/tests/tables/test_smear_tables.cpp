// Smearline's generated tables: texts and suffixes, the value mapping, the
// channel restriction of Stereo Mode, metadata, clumps (the DRY label),
// presets, host registration rows and sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"

namespace {

// Inputs come first, then outputs, so the {1, 2} used in the mapping test is a mono input feeding
// two outputs.
constexpr VLMChannelLayout kStereo{2, 2};

using vlm::testing::param;

TEST(SmearTexts, ValueTextsAndSuffixes) {
    // Each row is pid, value, text and suffix, mostly at an edge. The kHz decimals follow the
    // value before rounding: 9999.9 still gets two and reads "10.00", while 12500 gets one and
    // reads "12.5". "Off" belongs to the end of the range, so 19990 rounds to "20.0" and keeps its
    // unit. List values drop their fraction (2.7 reads entry 2), and an index outside the list,
    // NaN or the unknown pid 14 gives an empty text.
    const vlm::testing::ValueText cases[] = {
        {4, 20.0f, "Off", ""},
        {4, 20.005f, "Off", ""},
        {4, 999.0f, "999", "Hz"},
        {4, 1000.0f, "1.00", "kHz"},
        {4, 9999.9f, "10.00", "kHz"},
        {4, 12500.0f, "12.5", "kHz"},
        {5, 20000.0f, "Off", ""},
        {5, 19990.0f, "20.0", "kHz"},
        {9, -96.0f, "Off", ""},
        {9, -95.5f, "-95.5", "dB"},
        {11, 0.0f, "Off", ""},
        {11, 1.0f, "1", "%"},
        {3, 0.0f, "0.0", "dB"},
        {6, 24.0f, "24.0", "dB/Oct"},
        {1, 50.0f, "50", "%"},
        {7, 100.0f, "100", "%"},
        {0, 0.0f, "\uE101", std::nullopt},
        {0, 1.0f, "\uE101", std::nullopt},
        {0, 2.0f, "", std::nullopt},
        {8, 2.7f, "Mono", std::nullopt},
        {8, 1.0f, "Joint Stereo", std::nullopt},
        {10, 1.0f, "Flat", std::nullopt},
        {12, 6.0f, "Std. + Packet Repeat", std::nullopt},
        {12, 7.0f, "", std::nullopt},
        {12, -1.0f, "", std::nullopt},
        {12, std::numeric_limits<float>::quiet_NaN(), "", std::nullopt},
        {13, 1.0f, "Invert", std::nullopt},
        {14, 1.0f, "", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
    // Pids run from 0 to 13, so 14 is the first without a parameter. Repeated lookups must return
    // the same object, because the clump test compares addresses.
    EXPECT_EQ(GetParameter(14), nullptr);
    EXPECT_EQ(GetParameter(4), GetParameter(4));
}

TEST(SmearMapping, RestrictCastTravelAndNormalisation) {
    // A mono input has no side: Stereo Mode is Mono there, in both mono layouts.
    EXPECT_EQ(param(8).restrictValue(0.0f, {1, 2}), 2.0f);
    EXPECT_EQ(param(8).restrictValue(1.0f, {1, 1}), 2.0f);
    EXPECT_EQ(param(8).restrictValue(0.0f, kStereo), 0.0f);
    // The layout restricts Stereo Mode; the threshold passes through unchanged even with a mono
    // input.
    EXPECT_EQ(param(9).restrictValue(-40.0f, {1, 1}), -40.0f);

    // A switch turns on for 0.3 already, so it isn't rounded to nearest. A list index is
    // truncated, 3.9 to 3, and a continuous value keeps its fraction.
    EXPECT_EQ(param(0).castValue(0.3f, kStereo), 1.0f);
    EXPECT_EQ(param(12).castValue(3.9f, kStereo), 3.0f);
    EXPECT_EQ(param(3).castValue(0.37f, kStereo), 0.37f);
    // Without the Audio Unit view the frequencies pass as they are.
    EXPECT_EQ(param(4).castValue(510.0f, kStereo), 510.0f);
    EXPECT_EQ(param(5).reverseCastValue(10010.0f), 10010.0f);

    // The cut frequencies are placed logarithmically: 1000 Hz in 20 to 20000 is ln(50) / ln(1000)
    // = 0.5663. The others are linear: a slope of 24 in 6 to 96 is 18 / 90 = 0.2.
    struct Position {
        unsigned pid;
        float value, position;
    };
    for (const Position& c : {Position{4, 1000, 0.566323f}, Position{6, 24, 0.2f}, Position{9, -48, 0.5f},
                              Position{8, 1, 0.5f}, Position{4, 20, 0}, Position{5, 20000, 1},
                              Position{3, 0, 0.5f}, Position{12, 3, 0.5f}, Position{14, 5, 0}}) {
        EXPECT_NEAR(ParameterFloatValueToPercentage(c.pid, c.value), c.position, 2e-5f) << "pid " << c.pid;
        // Pid 14 has no parameter object to ask, so only the free function is checked there, and
        // it must answer 0.
        if (c.pid < 14) {
            EXPECT_NEAR(param(c.pid).percentageFromFloatValue(c.value), c.position, 2e-5f) << c.pid;
        }
    }
    // The way back from a position: halfway along the logarithmic cut is sqrt(20 * 20000) =
    // 632.46, which Normal granularity brings to 632. The linear slope gives (6 + 96) / 2 = 51.
    struct Normal {
        unsigned pid;
        float position, value;
    };
    for (const Normal& c :
         {Normal{4, 0.5f, 632}, Normal{6, 0.5f, 51}, Normal{12, 0.5f, 3}, Normal{3, 0.5f, 0}}) {
        EXPECT_EQ(
            param(c.pid).normalizedFloatValueFromPercentGranularity(c.position, VLMGranularityType::Normal),
            c.value)
            << "pid " << c.pid;
    }
}

TEST(SmearLayout, MetadataClumpsAndTheDryLabel) {
    const VLMMetadata& meta = *GetMetadata();
    EXPECT_EQ(meta.pluginName, "Smearline");
    EXPECT_EQ(meta.width, 480.0f);
    EXPECT_EQ(meta.height, 354.0f);
    EXPECT_TRUE(meta.hasAdvancedControls);
    EXPECT_EQ(meta.parameterOrder[4], "LossMode");
    EXPECT_EQ(meta.tabOrder.front(), "LossAmount");
    EXPECT_EQ(meta.tabOrder.back(), "AutoGain");
    EXPECT_EQ(GetClump(5), nullptr);
    EXPECT_EQ(GetClump(1), GetClump(1));
    // Pids in display order, not a contiguous run. The clump must point at the very objects
    // GetParameter returns, not at copies.
    const unsigned loss[] = {1, 2, 3, 12};
    ASSERT_EQ(GetClump(1)->parameters.size(), 4u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(GetClump(1)->parameters[i], GetParameter(loss[i]));
    EXPECT_EQ(GetClump(4)->clumpType, VLMClumpType::Advanced);
    EXPECT_FALSE(GetClump(3)->showInteriorBorders);
    // The Master Mix bar reads DRY at its left end: an image in its frame.
    const VLMPlist& dry = GetClump(3)->taggedLabels.objectForKey("y");
    EXPECT_EQ(dry.objectForKey("text"), VLMPlist("DRY"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(dry.objectForKey("base64").stringValue().rfind("base64,iVBORw0KGgo", 0), 0u);
    EXPECT_EQ(dry.objectForKey("frame")[2], VLMPlist(83));
    EXPECT_EQ(GetClump(1)->sketches[0].objectForKey("parameter"), VLMPlist("LossGain"));
    // The cut pair: each slider's limit, and the partner the editor couples.
    EXPECT_EQ(param(4).range.objectForKey("limit").floatValue(), 10000.0f);
    // The limit bounds the slider, not the parameter: pid 4 stops at 10000 here, yet CoerceValue
    // lets it reach 20000.
    EXPECT_TRUE(param(4).range.objectForKey("low").boolValue());
    EXPECT_EQ(param(5).range.objectForKey("limit").floatValue(), 40.0f);
    EXPECT_EQ(param(5).rangeWith, "LowCutFreq");
    EXPECT_EQ(param(12).dims.objectForKey(VLMPlist(2))[0], VLMPlist("AutoGain"));
}

TEST(SmearPresets, NamesSectionAndValues) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 19u);
    // The highest value is the last index, one less than the 19 names; indices on either side of 0
    // to 18 must give a null row.
    EXPECT_EQ(presets.maxValue, 18.0f);
    EXPECT_EQ(VLMPresetIndexForName(presets, "Static"), 12);
    EXPECT_EQ(VLMPresetIndexForName(presets, "Digital Raindrops"), 18);
    EXPECT_TRUE(PresetIndexToPresetValues(19).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // One value per pid, in pid order: entry 3 is the gain of -4.5, entries 4 and 5 the cuts at
    // the outer ends of their range.
    const float infiniteHold[] = {1, 100, 100, -4.5f, 20, 20000, 24, 100, 1, -96, 0, 0, 4, 0};
    const VLMPlist row = PresetIndexToPresetValues(16);
    ASSERT_EQ(row.count(), 14u);
    for (unsigned pid = 0; pid < 14; ++pid)
        EXPECT_EQ(row[pid], VLMPlist(infiniteHold[pid])) << pid;
    // Preset 0 must repeat each parameter's initial value, so a changed default has to be changed
    // in both tables.
    const VLMPlist defaults = PresetIndexToPresetValues(0);
    for (unsigned pid = 0; pid < 14; ++pid)
        EXPECT_EQ(defaults[pid], VLMPlist(param(pid).initialValue)) << pid;

    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 1u);
    EXPECT_EQ(sections[0].objectForKey("section"), VLMPlist("General"));
    ASSERT_EQ(sections[0].objectForKey("presets").count(), 19u);
    EXPECT_EQ(sections[0].objectForKey("presets")[18].objectForKey("presetID"), VLMPlist(18));
}

TEST(SmearHost, CoercionAndAAXRows) {
    // Coercion clamps to the range (19 becomes 20) and rounds continuous values to tenths (1.26
    // becomes 1.3), but truncates list indices (5.9 becomes 5). An unknown pid gives 0.
    struct Coerce {
        unsigned pid;
        float in, out;
    };
    for (const Coerce& c : {Coerce{0, 0.04f, 1}, Coerce{0, 0, 0}, Coerce{12, 5.9f, 5}, Coerce{3, 1.26f, 1.3f},
                            Coerce{4, 19, 20}, Coerce{4, 25000, 20000}, Coerce{6, 24.37f, 24.4f},
                            Coerce{9, -96.04f, -96}, Coerce{5, 19999, 19999}, Coerce{14, 3, 0}}) {
        EXPECT_FLOAT_EQ(CoerceValue(c.pid, c.in), c.out) << "pid " << c.pid << " value " << c.in;
    }
    const auto& rows = GetAAXParameterRows();
    ASSERT_EQ(rows.size(), 14u);
    // Switches, lists and whole percentages count their values, so 0 to 100 makes 101. Values in
    // tenths count the intervals instead: -24 to 24 makes 480, and 20 to 20000 makes 199800.
    const unsigned steps[] = {2, 101, 101, 480, 199800, 199800, 900, 101, 3, 960, 2, 101, 7, 2};
    for (unsigned pid = 0; pid < 14; ++pid) {
        EXPECT_EQ(rows[pid].steps, steps[pid]) << pid;
        EXPECT_STREQ(rows[pid].name, param(pid).name.c_str()) << pid;
    }
    EXPECT_EQ(rows[4].decimals, 1u);
    EXPECT_STREQ(rows[4].unit, "Hz");
    EXPECT_TRUE(rows[12].discrete);
    EXPECT_EQ(GetAAXPresetRow().count, 19u);
    // Steps between presets, hence one less than the count.
    EXPECT_EQ(GetAAXPresetRow().steps, 18u);
    EXPECT_EQ(GetEngineTable().hqModePid, -1);
}

TEST(SmearSketchTables, TwoSketchesAndTheirParameterRows) {
    ASSERT_EQ(QK_SketchCount, 2u);
    // No parameter has pid -1, so the grid stands alone, while the second sketch belongs to pid 3,
    // the gain.
    EXPECT_EQ(QK_Sketches[0].pid, -1);
    EXPECT_EQ(QK_Sketches[0].outer.x, 1.0f);
    EXPECT_EQ(QK_Sketches[0].outer.y, 230.0f);
    EXPECT_EQ(QK_Sketches[0].outer.w, 60.0f);
    EXPECT_EQ(QK_Sketches[1].pid, 3);
    EXPECT_EQ(QK_Sketches[1].outer.x, 346.0f);
    EXPECT_EQ(QK_Sketches[1].outer.h, 185.0f);
    EXPECT_NEAR(QK_Sketches[1].color.r, 119 / 255.0f, 1e-6f);
    // The cut rows as they have always stood, half a point off the layout.
    EXPECT_EQ(QK_Parameters[4].frameY, 169.0f);
    EXPECT_EQ(QK_Parameters[4].frameH, 47.5f);
    // The rows adjoin: 169 + 47.5 = 216.5, and another 47.5 gives 264. Changing one height moves
    // the rows below it.
    EXPECT_EQ(QK_Parameters[5].frameY, 216.5f);
    EXPECT_EQ(QK_Parameters[6].frameY, 264.0f);
    const QKParameterRow& gain = QK_Parameters[3];
    EXPECT_EQ(gain.minimum, -24.0f);
    EXPECT_EQ(gain.indicatorX, 32.5f);
    EXPECT_EQ(gain.indicatorH, 123.0f);
}

}  // namespace
