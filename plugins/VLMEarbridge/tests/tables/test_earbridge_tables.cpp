// Earbridge Studio's generated tables: texts and suffixes, metadata, clumps,
// presets, value mapping, host registration rows and sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"

namespace {

// The channel layout handed to the castValue calls in the mapping test.
constexpr VLMChannelLayout kStereo{2, 2};

using vlm::testing::param;

TEST(EarbridgeTexts, ValueTextsAndSuffixes) {
    // A row is parameter id, value, expected text and expected suffix. The suffix "" means one is
    // present but empty, while nullopt means the parameter gives none. Parameter 14 reads "Off"
    // within 0.005 of zero on both sides, and parameters 12 and 13 pass from "Hz" to "kHz" at
    // 1000, with two decimals for 1.00 and 2.00 but one for 12.5.
    const vlm::testing::ValueText cases[] = {
        {14, 0.0f, "Off", ""},
        {14, 0.005f, "Off", ""},
        {14, -0.005f, "Off", ""},
        {14, 50.0f, "50", "ms"},
        {12, 999.0f, "999", "Hz"},
        {12, 1000.0f, "1.00", "kHz"},
        {13, 2000.0f, "2.00", "kHz"},
        {13, 12500.0f, "12.5", "kHz"},
        {13, 20000.0f, "20.0", "kHz"},
        {11, 1.7f, "More Realistic", std::nullopt},
        {11, 2.0f, "Standard", std::nullopt},
        {11, 3.0f, "", std::nullopt},
        {11, -1.0f, "", std::nullopt},
        // The buttons show their caption at every value.
        {5, 0.0f, "Mono", std::nullopt},
        {5, 1.0f, "Mono", std::nullopt},
        {6, 1.0f, "Flip L/R", std::nullopt},
        {7, 0.0f, "Polarity", std::nullopt},
        {8, 1.0f, "Dim", std::nullopt},
        {0, 0.0f, "\uE101", std::nullopt},
        {0, 1.0f, "\uE101", std::nullopt},
        {0, 2.0f, "", std::nullopt},
        {1, 100.0f, "100", "%"},
        {2, 60.0f, "60", "\u00B0"},
        {3, 1.3f, "1.3", "dB"},
        {9, -50.0f, "-50", "%"},
        {10, -36.0f, "-36.0", "dB"},
        {15, -20.0f, "-20.0", "dB"},
        {16, 1.0f, "", std::nullopt},
        // Values that are no index fall to the "other" text.
        {11, std::numeric_limits<float>::quiet_NaN(), "", std::nullopt},
        {0, std::numeric_limits<float>::infinity(), "", std::nullopt},
        {5, std::numeric_limits<float>::quiet_NaN(), "Mono", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
    std::string text;
    std::optional<std::string> suffix;
    // Negative zero has to print without its minus sign.
    param(3).valueStringSuffixFromValue(&text, &suffix, -0.0f);
    EXPECT_EQ(text, "0.0");
    EXPECT_EQ(suffix, "dB");
    // Balance has cue letters but no value texts: it keeps its number.
    param(9).valueStringSuffixFromValue(&text, &suffix, 30.0f);
    EXPECT_EQ(text, "30");
    EXPECT_EQ(suffix, "%");
    param(0).valueStringSuffixFromValue(&text, &suffix, 1.0f);
    EXPECT_EQ(text, "\uE101");
    // NaN on parameter 0 is expected to give its glyph, unlike NaN on parameter 11 or infinity on
    // parameter 0, which give empty text in the table above.
    param(0).valueStringSuffixFromValue(&text, &suffix, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(text, "\uE101");
    // The suffix object held "%" after the parameter 9 call, so nullopt here shows that a
    // parameter without a suffix resets it and doesn't leave the old one standing.
    EXPECT_EQ(suffix, std::nullopt);
}

TEST(EarbridgeMetadata, NamesSizesOrdersAndEdges) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Earbridge Studio");
    EXPECT_EQ(m.pluginPackageName, "vlm2-EarbridgeStudio-EB2X");
    EXPECT_EQ(m.pluginURLSlug, "earbridge-studio");
    EXPECT_EQ(m.width, 542.0f);
    EXPECT_EQ(m.height, 400.0f);
    EXPECT_EQ(m.color, VLMColorFromHexText("#246bb3"));
    // Hex 6b is 107, so the green channel is 107 / 255, compared in double precision.
    EXPECT_DOUBLE_EQ(m.color.green, 107.0 / 255.0);
    // Hex 77, 88 and 99 are 119, 136 and 153. A text with six digits gets alpha 1.
    EXPECT_EQ(VLMColorFromHexText("#778899"), (VLMColor{119.0 / 255, 136.0 / 255, 153.0 / 255, 1}));
    EXPECT_TRUE(m.hasAdvancedControls);
    EXPECT_FALSE(m.hasGenericHQMode);
    EXPECT_FALSE(m.canSidechain);
    // The sizes are asserted, not just expected, because front() and back() on an empty list would
    // be undefined. The tab order has one entry less than the parameter order and starts at
    // "Amount".
    ASSERT_EQ(m.parameterOrder.size(), 16u);
    EXPECT_EQ(m.parameterOrder.front(), "MasterOnOff");
    ASSERT_EQ(m.tabOrder.size(), 15u);
    EXPECT_EQ(m.tabOrder.front(), "Amount");
    EXPECT_EQ(m.tabOrder.back(), "DimLevel");
    EXPECT_TRUE(m.advBanner.starts_with("base64,"));
    EXPECT_FALSE(m.logo.empty());
}

TEST(EarbridgeClumps, SevenClumpsTileTheMainArea) {
    // Clump ids run from 0 to 6, and the first id past the end gives a null pointer, as parameter
    // id 16 does below.
    EXPECT_EQ(GetClump(7), nullptr);
    // Two lookups must give the same address, so callers can compare clumps and parameters by
    // pointer.
    EXPECT_EQ(GetClump(4), GetClump(4));
    ASSERT_EQ(GetClump(4)->parameters.size(), 1u);
    EXPECT_EQ(GetClump(4)->parameters[0], GetParameter(9));
    EXPECT_EQ(GetParameter(16), nullptr);
    EXPECT_EQ(GetParameter(3), GetParameter(3));
    // The main panels cover 480 x 370 exactly once.
    double area = 0;
    // Clumps 1 to 5 make up the main area. Clump 0 (Master) and clump 6 (Advanced) stay out of the
    // sum. Each frame must end inside 480 x 370, and the areas must add up to 177600 with no
    // tolerance.
    for (unsigned cid = 1; cid <= 5; ++cid) {
        const VLMRect f = GetClump(cid)->frame;
        EXPECT_LE(f.x + f.width, 480.0);
        EXPECT_LE(f.y + f.height, 370.0);
        area += f.width * f.height;
    }
    EXPECT_EQ(area, 480.0 * 370.0);
    EXPECT_EQ(GetClump(6)->frame.y, 40.0);
    EXPECT_EQ(GetClump(0)->clumpType, VLMClumpType::Master);
    EXPECT_EQ(GetClump(6)->clumpType, VLMClumpType::Advanced);
    EXPECT_FALSE(GetClump(3)->showInteriorBorders);
    // The stereo field's rectangle places its sketch row, not the clump's entry.
    const VLMPlist& field = GetClump(4)->sketches[0];
    EXPECT_EQ(field.objectForKey("id"), VLMPlist("StereoField"));
    EXPECT_EQ(field.objectForKey("layoutKey"), VLMPlist("z"));
    EXPECT_TRUE(field.objectForKey("rect").isNull());
    EXPECT_EQ(GetClump(5)->sketches[0].objectForKey("parameter"), VLMPlist("OutputGain"));
    const VLMConfig a = VLMConfig::inlinedConfig();
    const VLMConfig b = VLMConfig::inlinedConfig();
    EXPECT_EQ(a.metadata, b.metadata);
    EXPECT_EQ(a.numParameters, 16u);
    ASSERT_EQ(a.clumps.size(), 7u);
}

TEST(EarbridgePresets, NamesSectionsAndValues) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 21u);
    // The presets act as one indexed parameter, so its maximum is the last index: 21 names give
    // 20.
    EXPECT_EQ(presets.maxValue, 20.0f);
    EXPECT_EQ(presets.stringValues[20], "Sides Only");
    EXPECT_EQ(VLMPresetIndexForName(presets, "Sides Only"), 20);
    // The lookup by name is case-sensitive: "Default" is preset 0, while "default" isn't found and
    // gives -1.
    EXPECT_EQ(VLMPresetIndexForName(presets, "default"), -1);
    EXPECT_EQ(VLMPresetIndexForName(presets, "Default"), 0);

    // An index just past either end gives a null list, which callers can tell from a real preset.
    EXPECT_TRUE(PresetIndexToPresetValues(21).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    const VLMPlist init = PresetIndexToPresetValues(0);
    ASSERT_EQ(init.count(), 16u);
    // Preset 0 must hold the initial value of each parameter, so choosing it equals a reset. A
    // changed initial value has to change here too.
    for (unsigned pid = 0; pid < 16; ++pid)
        EXPECT_EQ(init[pid], VLMPlist(param(pid).initialValue)) << pid;
    // "Sides Only" switches on parameters 5 (Mono) and 7 (Polarity).
    const VLMPlist sides = PresetIndexToPresetValues(20);
    EXPECT_EQ(sides[5], VLMPlist(1.0f));
    EXPECT_EQ(sides[7], VLMPlist(1.0f));
    EXPECT_EQ(PresetIndexToPresetValues(9)[3], VLMPlist(4.5f));
    EXPECT_EQ(PresetIndexToPresetValues(15)[9], VLMPlist(-100.0f));

    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 3u);
    const char* titles[] = {"Crossfeed", "Equalization", "Monitoring"};
    // The sections hold 7 + 8 + 6 = 21 presets, the same count as the preset names.
    const std::size_t sizes[] = {7, 8, 6};
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(sections[s].objectForKey("section"), VLMPlist(titles[s]));
        EXPECT_EQ(sections[s].objectForKey("presets").count(), sizes[s]);
    }
    // The presetID counts through all sections: the sixth entry of the third section is 7 + 8 + 5
    // = 20.
    EXPECT_EQ(sections[2].objectForKey("presets")[5].objectForKey("presetID"), VLMPlist(20));
}

TEST(EarbridgeMapping, CastTravelAndNormalisation) {
    // A switch takes a value such as 0.3 as on, while the indexed parameter 11 drops the fraction:
    // 1.9 becomes 1, not 2.
    EXPECT_EQ(param(7).castValue(0.3f, kStereo), 1.0f);
    EXPECT_EQ(param(7).castValue(0.0f, kStereo), 0.0f);
    EXPECT_EQ(param(11).castValue(1.9f, kStereo), 1.0f);
    // Without the Audio Unit view the frequencies pass as they are.
    EXPECT_EQ(param(12).castValue(510.0f, kStereo), 510.0f);
    EXPECT_EQ(param(12).reverseCastValue(141.42f), 141.42f);

    struct Position {
        unsigned pid;
        float value, position;
    };
    // Frequencies travel logarithmically: 250 in 20 .. 1000 lies at ln(12.5) / ln(50) = 0.64563.
    // Decibels travel linearly: -20 in -36 .. 0 lies at 16 / 36 = 0.44444.
    for (const Position& c : {Position{12, 250, 0.64563f}, Position{13, 2000, 0.23138f}, Position{1, 150, 1},
                              Position{9, 0, 0.5f}, Position{15, -20, 0.44444f}, Position{10, 0, 0.75f},
                              Position{12, 20, 0}, Position{12, 1000, 1}}) {
        // The parameter's method and the free function must agree. The tolerance allows for
        // expected positions written with five decimals.
        EXPECT_NEAR(param(c.pid).percentageFromFloatValue(c.value), c.position, 2e-5f) << "pid " << c.pid;
        EXPECT_NEAR(ParameterFloatValueToPercentage(c.pid, c.value), c.position, 2e-5f) << "pid " << c.pid;
    }
    // An id without a parameter gives position 0.
    EXPECT_EQ(ParameterFloatValueToPercentage(16, 5), 0.0f);
    struct Normal {
        unsigned pid;
        float position, value;
    };
    // The way back also rounds to the parameter's step. Halfway along 20 .. 1000 is sqrt(20 *
    // 1000) = 141.42, which gives 141; halfway along 1000 .. 20000 is 4472.1, which gives 4470 in
    // steps of 10.
    for (const Normal& c :
         {Normal{12, 0.5f, 141}, Normal{13, 0.5f, 4470}, Normal{9, 0.5f, 0}, Normal{14, 0.5f, 500}}) {
        EXPECT_EQ(
            param(c.pid).normalizedFloatValueFromPercentGranularity(c.position, VLMGranularityType::Normal),
            c.value)
            << "pid " << c.pid;
    }
}

TEST(EarbridgeHost, CoercionAndAAXRows) {
    struct Coerce {
        unsigned pid;
        float in, out;
    };
    // Coercion rounds to the step (1234 becomes 1230), clamps to the range (-40 becomes -36),
    // truncates an index (2.7 becomes 2) and turns a small nonzero switch value into 1. The
    // unknown id 16 gives 0.
    for (const Coerce& c :
         {Coerce{3, 1.26f, 1.3f}, Coerce{13, 1234, 1230}, Coerce{14, 249.6f, 250}, Coerce{5, 0.04f, 1},
          Coerce{5, 0, 0}, Coerce{11, 2.7f, 2}, Coerce{11, -0.5f, 0}, Coerce{11, 7, 2}, Coerce{10, -40, -36},
          Coerce{12, 1000.4f, 1000}, Coerce{16, 3, 0}}) {
        EXPECT_FLOAT_EQ(CoerceValue(c.pid, c.in), c.out) << "pid " << c.pid << " value " << c.in;
    }
    // NaN must not pass through: it ends as an ordinary value that differs by parameter.
    EXPECT_EQ(CoerceValue(0, std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(CoerceValue(1, std::numeric_limits<float>::quiet_NaN()), 0.0f);

    const auto& rows = GetAAXParameterRows();
    ASSERT_EQ(rows.size(), 16u);
    // Parameters in whole steps count both ends: 20 .. 1000 has 981 values, and 1000 .. 20000 by
    // tens has 1901. Those in tenths leave out the end point: -36 .. 0 gives 360.
    const unsigned steps[] = {2, 151, 76, 300, 300, 2, 2, 2, 2, 201, 480, 3, 981, 1901, 1001, 360};
    for (unsigned pid = 0; pid < 16; ++pid)
        EXPECT_EQ(rows[pid].steps, steps[pid]) << pid;
    EXPECT_STREQ(rows[9].name, "L/R Balance");
    EXPECT_EQ(rows[10].decimals, 1u);
    EXPECT_STREQ(rows[12].unit, "Hz");
    EXPECT_TRUE(rows[5].discrete);
    EXPECT_EQ(GetAAXPresetRow().count, 21u);
    // The preset row has 20 steps for its 21 presets, the intervals between them and not the
    // entries.
    EXPECT_EQ(GetAAXPresetRow().steps, 20u);
    EXPECT_EQ(GetEngineTable().hqModePid, -1);
}

TEST(EarbridgeSketchTables, ThreeSketchesAndSixteenParameterRows) {
    ASSERT_EQ(QK_SketchCount, 3u);
    struct Row {
        int pid;
        QKRect outer;
        float red;
    };
    // A pid of -1 marks a sketch tied to no parameter. The second sketch ends at x = 384, where
    // the third begins, and the third ends at 480, the right edge of the main area. Red is written
    // as 0 .. 255 and divided below.
    const Row rows[] = {
        {-1, {4, 280, 54, 54}, 36}, {-1, {144, 66, 240, 304}, 27}, {10, {384, 0, 96, 185}, 119}};
    for (unsigned sid = 0; sid < 3; ++sid) {
        const QKSketch& s = QK_Sketches[sid];
        EXPECT_EQ(s.sid, sid);
        EXPECT_EQ(s.pid, rows[sid].pid);
        EXPECT_EQ(s.outer.x, rows[sid].outer.x);
        EXPECT_EQ(s.outer.y, rows[sid].outer.y);
        EXPECT_EQ(s.outer.w, rows[sid].outer.w);
        EXPECT_EQ(s.outer.h, rows[sid].outer.h);
        EXPECT_FLOAT_EQ(s.color.r, rows[sid].red / 255.0f);
        EXPECT_FALSE(s.advanced);
        EXPECT_FALSE(s.parameterSketch);
    }
    ASSERT_EQ(QK_ParameterCount, 16u);
    EXPECT_EQ(QK_Parameters[0].frameY, 222.0f);
    EXPECT_EQ(QK_Parameters[8].frameY, 353.0f);
    EXPECT_EQ(QK_Parameters[11].frameY, 40.0f);
    EXPECT_EQ(QK_Parameters[15].frameY, 328.0f);
    EXPECT_EQ(QK_Parameters[9].flags[0], 1);
    EXPECT_EQ(QK_Parameters[12].flags[1], 1);
    EXPECT_EQ(QK_Parameters[11].controlType, 3);
    EXPECT_EQ(QK_Parameters[14].controlType, 4);
    // This step of 10 is the one behind 1234 becoming 1230 and the 1901 steps of the host row.
    EXPECT_EQ(QK_Parameters[13].granularity, 10.0f);
}

}  // namespace
