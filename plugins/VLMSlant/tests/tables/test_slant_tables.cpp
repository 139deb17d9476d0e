// Slantwise's generated tables: value texts and suffixes, travel positions,
// metadata, clumps and parameters, presets and their drawer sections, host
// registration rows and sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "VLMSlantDescription.h"
#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"

namespace {

using D = VLMSlantDescription;
// Passed to castValue, which takes a channel layout; reverseCastValue is called without one.
constexpr VLMChannelLayout kStereo{2, 2};

using vlm::testing::param;

// Every row names a pid, a value and the text and suffix expected for it. The rows sit on either
// side of the points where the format changes, so a shifted threshold or a lost decimal shows up
// here.
TEST(SlantTexts, ValueTextsAndSuffixes) {
    // NaN is unordered in every comparison, so it can slip past range checks. The row that uses it
    // expects a printable text and the plain "Hz" unit.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The unit follows the value, not its rounded text: for pid 2, 999.6 reads "1000" and stays in
    // Hz, while 1000 becomes "1.00" kHz. Likewise 9999 keeps two decimals and reads "10.00", and
    // one decimal starts at 10000. List parameters cut the fraction off, so 2.7 picks entry 2,
    // "Treble"; an index outside the list, such as 4 or -1 for pid 6, gives an empty text.
    const vlm::testing::ValueText cases[] = {
        {9, 4.0f, "Off", ""},
        {9, 3.995f, "Off", ""},
        {9, 5.0f, "5", "Hz"},
        {10, 24000.0f, "Off", ""},
        {10, 23999.0f, "24.0", "kHz"},
        {2, 999.6f, "1000", "Hz"},
        {2, 1000.0f, "1.00", "kHz"},
        {2, 9999.0f, "10.00", "kHz"},
        {2, 10000.0f, "10.0", "kHz"},
        {3, 1250.0f, "1.25", "kHz"},
        {3, 12500.0f, "12.5", "kHz"},
        {3, 20.0f, "20", "Hz"},
        {3, nan, "nan", "Hz"},
        {7, -96.0f, "-Inf", ""},
        {7, -95.5f, "-95.5", "dB"},
        {7, 0.0f, "0.0", "dB"},
        {1, -7.5f, "-7.5", "dB"},
        {14, 12.0f, "12.0", "dB/Oct"},
        {22, 9.0f, "9.0", "dB"},
        {5, 40.0f, "40", "%"},
        {4, 1.0f, "1", std::nullopt},
        {6, 2.7f, "Treble", std::nullopt},
        {6, 0.0f, "Auto", std::nullopt},
        {6, 4.0f, "", std::nullopt},
        {6, -1.0f, "", std::nullopt},
        {8, 2.0f, "Diff", std::nullopt},
        {23, 0.0f, "\uE205", std::nullopt},
        {23, 1.0f, "\uE206", std::nullopt},
        {0, 0.0f, "\uE101", std::nullopt},
        {0, 1.0f, "\uE101", std::nullopt},
        {0, 2.0f, "", std::nullopt},
        {13, 1.0f, "\uE219", std::nullopt},
        {20, 0.0f, "\uE20B", std::nullopt},
        {24, 1.0f, "", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
}

// Checks the travel in both directions, value to position and position to value, and then the
// rounding and casting applied to values.
TEST(SlantMapping, TravelPositionsAndNormalisation) {
    struct Position {
        unsigned pid;
        float value, position;
    };
    // Frequencies travel logarithmically: pid 2 runs from 10 to 24000, so 1000 sits at ln(100) /
    // ln(2400) = 0.5917. Pid 7 is not linear in dB: a straight line from -96 to 12 would put 0 at
    // 96 / 108 = 0.889, not at 0.6933. List entries are evenly spaced, so entry 2 of 0 to 3 is at
    // 0.6667.
    for (const Position& c :
         {Position{7, -96, 0}, Position{7, 0, 0.6933f}, Position{7, 12, 1}, Position{7, -60, 0.0844f},
          Position{7, -24, 0.3233f}, Position{7, -12, 0.4765f}, Position{7, 6, 0.8334f},
          Position{2, 1000, 0.5917f}, Position{3, 10, 0}, Position{3, 24000, 1}, Position{9, 1000, 0.6347f},
          Position{10, 4, 0}, Position{1, 0, 0.5f}, Position{6, 2, 0.6667f}, Position{8, 1, 0.5f},
          Position{14, 27, 0.5f}, Position{15, 9, 0.5f}, Position{19, 25, 0.25f}, Position{23, 1, 1}}) {
        EXPECT_NEAR(param(c.pid).percentageFromFloatValue(c.value), c.position, 1e-4f) << "pid " << c.pid;
        // The free function looks the parameter up by pid and has to agree with the parameter's
        // own method.
        EXPECT_NEAR(ParameterFloatValueToPercentage(c.pid, c.value), c.position, 1e-4f) << "pid " << c.pid;
    }
    // Pid 24 is one past the last parameter and yields 0.
    EXPECT_EQ(ParameterFloatValueToPercentage(24, 5), 0.0f);
    // Half travel on a logarithmic range is the geometric mean of its ends: sqrt(10 x 24000) =
    // 489.90 here, and sqrt(4 x 24000) = 309.84 for pid 9.
    EXPECT_NEAR(PercentageToParameterFloatValue(2, 0.5f), 489.90f, 0.01f);
    EXPECT_NEAR(PercentageToParameterFloatValue(9, 0.5f), 309.84f, 0.01f);
    EXPECT_NEAR(PercentageToParameterFloatValue(7, 0.5f), -10.5f, 0.05f);
    // The same half travel as above, 489.90, after rounding to the normal step.
    EXPECT_EQ(param(2).normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Normal), 490.0f);
    // The coarse travel snaps to the nearest frequency option (315 Hz), then to
    // the coarse step of 10 Hz.
    EXPECT_EQ(param(9).normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Coarse), 320.0f);
    // Outside the Audio Unit view the frequencies are the host's values.
    EXPECT_EQ(param(3).castValue(20.0f, kStereo), 20.0f);
    EXPECT_EQ(param(3).reverseCastValue(20.0f), 20.0f);
    // A switch counts a value above zero as on, so 0.3 becomes 1 instead of rounding down to 0;
    // the list parameter below truncates instead, 2.9 to 2.
    EXPECT_EQ(param(13).castValue(0.3f, kStereo), 1.0f);
    EXPECT_EQ(param(6).castValue(2.9f, kStereo), 2.0f);
}

TEST(SlantMetadata, NamesSizesOrdersAndTheHQBanner) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Slantwise");
    EXPECT_EQ(m.pluginPackageName, "vlm2-Slantwise-SW2X");
    EXPECT_EQ(m.pluginURLSlug, "slantwise");
    EXPECT_EQ(m.width, 480);
    EXPECT_EQ(m.height, 320);
    EXPECT_DOUBLE_EQ(m.color.red, 165 / 255.0);
    EXPECT_TRUE(m.hasGenericHQMode);
    EXPECT_EQ(m.genericHQParameter, "HQMode");
    EXPECT_EQ(m.sketch.objectForKey("parameterSketch"), VLMPlist(true));
    EXPECT_EQ(m.sketch.objectForKey("inset")[0], VLMPlist(4));
    // The size is asserted, not just expected, because the next line indexes the list and a short
    // one would be read past its end.
    ASSERT_EQ(m.parameterOrder.size(), 24u);
    EXPECT_EQ(m.parameterOrder[14], "FilterListenHigh");
    // One entry fewer than the parameter order, so one of the 24 parameters is not reached by
    // tabbing.
    ASSERT_EQ(m.tabOrder.size(), 23u);
    EXPECT_EQ(m.tabOrder.front(), "TiltGain");
    EXPECT_EQ(m.tabOrder.back(), "HQMode");
    // rfind with position 0 can only match at the very start, which makes this a prefix test.
    EXPECT_EQ(m.advBanner.rfind("base64,", 0), 0u);
    ASSERT_EQ(m.layoutEdges.size(), 2u);
    EXPECT_EQ(m.layoutEdges[0].size(), 3u);
}

// Clumps and parameters refer to each other by pointer, so identity is tested here as well as
// content.
TEST(SlantClumps, FiveClumpsTheirMembersAndTaggedLabels) {
    EXPECT_EQ(GetClump(5), nullptr);
    const std::vector<std::vector<unsigned>> members = {
        {0}, {1, 2, 3, 4, 5}, {6, 7, 8}, {9, 10, 11, 12, 13, 20}, {14, 15, 16, 17, 18, 19, 21, 22, 23}};
    // The members are not one unbroken run of pids: 20 belongs to clump 3, and clump 4 goes from
    // 19 to 21.
    for (unsigned cid = 0; cid < 5; ++cid) {
        const VLMClump& clump = *GetClump(cid);
        ASSERT_EQ(clump.parameters.size(), members[cid].size()) << cid;
        for (std::size_t i = 0; i < members[cid].size(); ++i) {
            // Addresses are compared: a clump has to hold the very objects GetParameter returns,
            // and each of them has to point back to that clump.
            EXPECT_EQ(clump.parameters[i], GetParameter(members[cid][i])) << cid;
            EXPECT_EQ(clump.parameters[i]->clump, &clump);
        }
    }
    EXPECT_EQ(GetClump(4)->clumpType, VLMClumpType::Advanced);
    const VLMPlist& tilt = GetClump(1)->taggedLabels;
    EXPECT_EQ(tilt.objectForKey("z").objectForKey("text"), VLMPlist("GAIN"));
    EXPECT_EQ(tilt.objectForKey("y").objectForKey("frame")[3], VLMPlist(70));
    EXPECT_EQ(tilt.objectForKey("z").objectForKey("base64").stringValue().rfind("base64,", 0), 0u);
    // The two clumps use the same image for these labels, under different keys.
    EXPECT_EQ(GetClump(3)->taggedLabels.objectForKey("z").objectForKey("base64"),
              tilt.objectForKey("y").objectForKey("base64"));
    EXPECT_EQ(GetClump(4)->taggedLabels.objectForKey("y").objectForKey("text"), VLMPlist("LOW"));
    EXPECT_TRUE(GetClump(0)->taggedLabels.isNull());
    EXPECT_EQ(GetClump(2)->sketches[0].objectForKey("id"), VLMPlist("InputOutputMeter"));
}

TEST(SlantParameters, RangesRelationsAndControls) {
    EXPECT_EQ(GetParameter(24), nullptr);
    // Repeated calls return the same object, so pointers to parameters can be compared, as the
    // clump test does.
    EXPECT_EQ(GetParameter(23), GetParameter(23));
    EXPECT_TRUE(param(8).hidden);
    EXPECT_TRUE(param(23).presetWildcard);
    EXPECT_FLOAT_EQ(param(23).controlScale, 1.3f);
    EXPECT_EQ(param(3).rangeWith, "TiltRangeLow");
    EXPECT_EQ(param(10).rangeWith, "FilterRangeLow");
    // Each limit leaves an octave to the partner corner: 12000 is half of the top, 24000, and 8 on
    // pid 10 is twice the bottom, 4.
    EXPECT_EQ(param(2).range.objectForKey("limit"), VLMPlist(12000.0));
    EXPECT_EQ(param(10).range.objectForKey("limit"), VLMPlist(8.0));
    EXPECT_EQ(param(9).coarseGranularityOptions.size(), 32u);
    // The keys of dims are parameter values: 4.0 is the bottom of pid 9, where its text reads
    // "Off".
    EXPECT_EQ(param(9).dims.objectForKey(VLMPlist(4.0)).count(), 2u);
    EXPECT_EQ(param(20).dims.objectForKey(VLMPlist(1))[0], VLMPlist("FilterResonanceHigh"));
    // The key is the value written with one decimal, not a number, so "-96" would not find it.
    EXPECT_EQ(param(7).substituteStringsForValues.objectForKey("-96.0"), VLMPlist("-Inf"));
    // These parameters have a zero-width frame and start at 0.
    for (unsigned pid : {4u, 5u, 8u, 11u, 12u, 16u, 17u, 18u, 19u}) {
        EXPECT_EQ(param(pid).frame.width, 0) << pid;
        EXPECT_EQ(param(pid).initialValue, 0.0f) << pid;
    }
    // The initial values are the first preset's.
    const VLMPlist init = PresetIndexToPresetValues(0);
    // Preset values are indexed by pid and cover 0 to 22. HQ Mode, pid 23, lies just past them,
    // hence 23 values for 24 parameters.
    ASSERT_EQ(init.count(), 23u);
    for (unsigned pid = 0; pid < 23; ++pid)
        EXPECT_EQ(init[pid], VLMPlist(param(pid).initialValue)) << pid;
}

TEST(SlantPresets, TwentyThreeInFourSectionsWithNotesAndHQLeftAlone) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 23u);
    // The highest index, one less than the number of names.
    EXPECT_EQ(presets.maxValue, 22.0f);
    EXPECT_EQ(presets.stringValues[21], "Grotbox");
    EXPECT_EQ(VLMPresetIndexForName(presets, "Cellphone"), 22);
    // The lookup is case-sensitive and reports a missing name as -1.
    EXPECT_EQ(VLMPresetIndexForName(presets, "cellphone"), -1);
    // An index past either end gives a null list, so callers can test for it before indexing.
    EXPECT_TRUE(PresetIndexToPresetValues(23).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // HQ Mode is no preset value: every preset leaves it as it is.
    for (int pid : D::kPresetPids)
        EXPECT_NE(pid, D::kHQMode);
    // Brighter and Darker differ from Default only in the tilt gain.
    const VLMPlist base = PresetIndexToPresetValues(0), brighter = PresetIndexToPresetValues(1),
                   darker = PresetIndexToPresetValues(2);
    // The tilt gain is skipped here and checked on its own after the loop.
    for (unsigned pid = 0; pid < 23; ++pid) {
        if (pid == D::kTiltGain)
            continue;
        EXPECT_EQ(brighter[pid], base[pid]) << pid;
        EXPECT_EQ(darker[pid], base[pid]) << pid;
    }
    EXPECT_EQ(brighter[D::kTiltGain], VLMPlist(6.0f));
    EXPECT_EQ(darker[D::kTiltGain], VLMPlist(-6.0f));
    EXPECT_EQ(PresetIndexToPresetValues(19)[D::kFilterResonanceHigh], VLMPlist(9.0f));
    // Every preset keeps each corner pair at least an octave wide.
    for (int i = 0; i < 23; ++i) {
        const VLMPlist v = PresetIndexToPresetValues(i);
        EXPECT_GE(v[D::kTiltRangeHigh].floatValue(), 2 * v[D::kTiltRangeLow].floatValue()) << i;
        EXPECT_GE(v[D::kFilterRangeHigh].floatValue(), 2 * v[D::kFilterRangeLow].floatValue()) << i;
    }

    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 4u);
    const char* titles[] = {"General", "Filter Only", "Mics", "Speakers"};
    const std::size_t sizes[] = {11, 3, 4, 5};
    // The ID runs on across the sections without restarting, so the drawer has to list presets in
    // index order: 11 + 3 + 4 + 5 = 23.
    int id = 0;
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(sections[s].objectForKey("section"), VLMPlist(titles[s]));
        EXPECT_TRUE(sections[s].objectForKey("channelRestrictions").isNull());
        const VLMPlist& list = sections[s].objectForKey("presets");
        ASSERT_EQ(list.count(), sizes[s]);
        for (std::size_t i = 0; i < list.count(); ++i, ++id) {
            EXPECT_EQ(list[i].objectForKey("presetID"), VLMPlist(id));
            // Notes start with the third section: the first two hold 11 + 3 = 14 presets, IDs 0 to
            // 13, which have none.
            EXPECT_EQ(list[i].objectForKey("note").isNull(), id < 14) << id;
            EXPECT_TRUE(list[i].objectForKey("channelRestrictions").isNull());
        }
    }
    EXPECT_EQ(sections[3].objectForKey("presets")[0].objectForKey("note"),
              VLMPlist("Vintage 12\u201D guitar cab"));
    EXPECT_EQ(sections[3].objectForKey("presets")[3].objectForKey("note"),
              VLMPlist("Small, low-quality \u201Cstudio monitor\u201D"));
}

TEST(SlantHost, CoercionAndAAXRows) {
    struct Coerce {
        unsigned pid;
        float in, out;
    };
    // Continuous values are clamped and rounded to 0.1, so -95.96 becomes -96 and -95.95 becomes
    // -95.9. For list pid 6 both 3.7 and -1 end on entry 3. The switches differ: pid 23 takes 0.5
    // as off, pid 4 takes 0.3 as on. The unknown pid 24 gives 0.
    for (const Coerce& c :
         {Coerce{2, 5, 10}, Coerce{2, 30000, 24000}, Coerce{2, 123.45f, 123.5f}, Coerce{7, -100, -96},
          Coerce{7, -95.96f, -96}, Coerce{7, -95.95f, -95.9f}, Coerce{6, 3.7f, 3}, Coerce{6, -1, 3},
          Coerce{23, 0.5f, 0}, Coerce{4, 0.3f, 1}, Coerce{5, 150, 100}, Coerce{10, 23999.96f, 24000},
          Coerce{10, 23999.94f, 23999.9f}, Coerce{24, 3, 0}}) {
        EXPECT_EQ(CoerceValue(c.pid, c.in), c.out) << "pid " << c.pid << " value " << c.in;
    }
    const auto& rows = GetAAXParameterRows();
    ASSERT_EQ(rows.size(), 24u);
    // Continuous parameters count the 0.1 intervals in their range: (24000 - 10) x 10 = 239900,
    // (24000 - 4) x 10 = 239960 and (12 + 96) x 10 = 1080. Switches, lists and percentages count
    // their values instead, so 0 to 100 % gives 101.
    const unsigned steps[] = {2,   360, 239900, 239900, 2, 101, 4, 1080, 3, 239960, 239960, 2,
                              101, 2,   420,    180,    2, 101, 2, 101,  2, 420,    180,    2};
    for (unsigned pid = 0; pid < 24; ++pid) {
        EXPECT_EQ(rows[pid].steps, steps[pid]) << pid;
        // Names are compared by content, since equal C strings may live at different addresses.
        EXPECT_STREQ(rows[pid].name, D::kParameterNames[pid]);
        EXPECT_EQ(rows[pid].automatable, pid != D::kMeterMode) << pid;
    }
    EXPECT_EQ(rows[7].decimals, 1u);
    EXPECT_STREQ(rows[9].unit, "Hz");
    EXPECT_STREQ(rows[14].unit, "dB/Oct");
    EXPECT_STREQ(rows[5].unit, "%");
    EXPECT_EQ(GetAAXPresetRow().count, 23u);
    // The intervals between 23 presets, one less than the count.
    EXPECT_EQ(GetAAXPresetRow().steps, 22u);
    EXPECT_EQ(GetEngineTable().hqModePid, 23);
    EXPECT_EQ(GetEngineTable().oversampling, 1u);
}

TEST(SlantSketchTables, TheResponsePlotTheMeterAndTheParameterRows) {
    ASSERT_EQ(QK_SketchCount, 2u);
    const QKSketch& plot = QK_Sketches[0];
    // The plot belongs to no parameter, hence -1; the meter below is tied to pid 7.
    EXPECT_EQ(plot.pid, -1);
    EXPECT_TRUE(plot.parameterSketch);
    EXPECT_EQ(plot.outer.x, 4);
    EXPECT_EQ(plot.outer.y, 196);
    EXPECT_EQ(plot.color.g, 1.0f);
    const QKSketch& meter = QK_Sketches[1];
    EXPECT_EQ(meter.pid, 7);
    EXPECT_FALSE(meter.parameterSketch);
    EXPECT_EQ(meter.outer.x, 321);
    EXPECT_EQ(meter.outer.y, 0);
    EXPECT_EQ(meter.outer.w, 97);
    EXPECT_EQ(meter.outer.h, 217);
    EXPECT_FLOAT_EQ(meter.color.r, 0x93 / 255.0f);

    ASSERT_EQ(QK_ParameterCount, 24u);
    struct Frame {
        unsigned pid;
        float x, y, w, h;
    };
    // Pids 9 and 10 stack without a gap, 247 + 36.5 = 283.5, and the lower one ends at 283.5 +
    // 36.5 = 320, the editor's height. Halves are exact in binary, so plain equality holds. Pids 4
    // and 19 have empty frames.
    for (const Frame& f :
         {Frame{1, 40, 185, 281, 65}, Frame{7, 0, 103, 97, 217}, Frame{9, 40, 247, 281, 36.5f},
          Frame{10, 40, 283.5f, 281, 36.5f}, Frame{13, 50, 206, 36, 39}, Frame{23, 142, 266, 54, 54},
          Frame{4, 0, 0, 0, 0}, Frame{19, 0, 0, 0, 0}}) {
        const QKParameterRow& row = QK_Parameters[f.pid];
        EXPECT_EQ(row.frameX, f.x) << f.pid;
        EXPECT_EQ(row.frameY, f.y) << f.pid;
        EXPECT_EQ(row.frameW, f.w) << f.pid;
        EXPECT_EQ(row.frameH, f.h) << f.pid;
    }
    EXPECT_EQ(QK_Parameters[7].indicatorH, 165.0f);
    EXPECT_EQ(QK_Parameters[23].flags[0], 1);
    EXPECT_EQ(QK_Parameters[14].flags[1], 1);
    EXPECT_EQ(QK_Parameters[6].controlType, 3);
    EXPECT_EQ(QK_Parameters[15].controlType, 4);
    EXPECT_EQ(QK_Parameters[1].granularity, 0.5f);
}

}  // namespace
