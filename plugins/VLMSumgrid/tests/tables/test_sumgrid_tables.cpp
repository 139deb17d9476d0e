// Sumdiff Grid's generated tables: texts, the gain taper, metadata, clumps,
// presets, the configuration and the sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMLabelImage.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"

namespace {

using vlm::testing::param;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SumgridTexts, ValueTextsAndSuffixes) {
    // Each row is pid, value, text and suffix. An empty suffix differs from nullopt, which marks
    // texts that have no suffix at all. -95.995 rounds to -96.0 at one decimal and so reads
    // "-Inf", while -95.9 stays a number. Mode values drop their fraction, so 0.7 is still the
    // first text. Values past the list, NaN on a mode and unknown pids give an empty text.
    const vlm::testing::ValueText cases[] = {
        {5, -96.0f, "-Inf", ""},           {5, -95.995f, "-Inf", ""},
        {5, -95.9f, "-95.9", "dB"},        {7, -12.34f, "-12.3", "dB"},
        {5, -0.04f, "-0.0", "dB"},         {7, 12.0f, "12.0", "dB"},
        {1, 0.7f, "L | R", std::nullopt},  {1, 1.0f, "M | S", std::nullopt},
        {2, 2.0f, "", std::nullopt},       {2, -1.0f, "", std::nullopt},
        {1, kNaN, "", std::nullopt},       {3, 1.0f, "R | L", std::nullopt},
        {3, 0.0f, "L | R", std::nullopt},  {4, 0.0f, "MID", std::nullopt},
        {4, 1.0f, "MID", std::nullopt},    {4, kNaN, "MID", std::nullopt},
        {6, 0.0f, "SIDE", std::nullopt},   {6, 1.0f, "SIDE", std::nullopt},
        {0, 0.0f, "\uE101", std::nullopt}, {0, 1.0f, "\uE101", std::nullopt},
        {0, 2.0f, "", std::nullopt},       {8, 0.0f, "", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
}

TEST(SumgridTexts, EditorTextsLoseTheSignOfAnExactZeroOnlyAndClampTheGlyphIndex) {
    struct Case {
        unsigned pid;
        float value;
        const char* text;
        std::optional<std::string> suffix;
    };
    // Only a value that is exactly -0 loses its sign; -0.04 rounds to zero in print yet keeps it.
    // The power glyph also appears for 7, where the value texts above give nothing for 2.
    const Case cases[] = {
        {5, -96.0f, "-Inf", ""},
        {5, -95.9f, "-95.9", "dB"},
        {5, -0.04f, "-0.0", "dB"},
        {5, -0.0f, "0.0", "dB"},
        {4, 0.0f, "MID", std::nullopt},
        {4, 1.0f, "MID", std::nullopt},
        {6, 0.0f, "SIDE", std::nullopt},
        // The power switch shows its glyph for any value, NaN and infinity too.
        {0, 0.0f, "\uE101", std::nullopt},
        {0, 7.0f, "\uE101", std::nullopt},
        {0, kNaN, "\uE101", std::nullopt},
        {0, -std::numeric_limits<float>::infinity(), "\uE101", std::nullopt},
    };
    for (const Case& c : cases) {
        // Both strings are fresh for each case, so a call that leaves one untouched cannot pass on
        // the previous result.
        std::string text;
        std::optional<std::string> suffix;
        param(c.pid).valueStringSuffixFromValue(&text, &suffix, c.value);
        EXPECT_EQ(text, c.text) << "pid " << c.pid << " value " << c.value;
        EXPECT_EQ(suffix, c.suffix) << "pid " << c.pid << " value " << c.value;
    }
}

TEST(SumgridTaper, GainSlidersFollowTheDecibelPowerTaper) {
    // The taper is far from linear: over a span of 108 dB, 0 dB would sit at 96 / 108 = 0.889 on a
    // straight scale but stands at 0.6933 here, which gives the upper range more travel.
    const std::pair<float, float> points[] = {{-96, 0},       {-60, 0.0844f}, {-48, 0.1385f},
                                              {-24, 0.3233f}, {-12, 0.4765f}, {-6, 0.5755f},
                                              {0, 0.6933f},   {6, 0.8334f},   {12, 1}};
    for (unsigned pid : {5u, 7u}) {
        for (auto [db, position] : points) {
            EXPECT_NEAR(ParameterFloatValueToPercentage(pid, db), position, 1e-4) << pid << " " << db;
            // Going to a position and back must return the same gain within 0.002 dB, so the two
            // functions have to change together.
            EXPECT_NEAR(PercentageToParameterFloatValue(pid, ParameterFloatValueToPercentage(pid, db)), db,
                        2e-3)
                << pid << " " << db;
            // The parameter's own method must agree with the free function used above.
            EXPECT_NEAR(param(pid).percentageFromFloatValue(db), position, 1e-4);
        }
        EXPECT_NEAR(ParameterFloatValueToPercentage(pid, -96), 0.0f, 1e-6);
        EXPECT_NEAR(ParameterFloatValueToPercentage(pid, 12), 1.0f, 1e-6);
        const VLMParameter& gain = param(pid);
        // 0.6933 is only a rounded position for 0 dB, so a result of exactly 0 shows that the
        // value is snapped to a step.
        EXPECT_EQ(gain.normalizedFloatValueFromPercentGranularity(0.6933f, VLMGranularityType::Normal), 0.0f);
        EXPECT_EQ(gain.normalizedFloatValueFromPercentGranularity(0.0f, VLMGranularityType::Normal), -96.0f);
        EXPECT_EQ(gain.normalizedFloatValueFromPercentGranularity(1.0f, VLMGranularityType::Normal), 12.0f);
    }
    // The other parameters travel linearly over 0..1; unknown pids sit at 0.
    EXPECT_EQ(ParameterFloatValueToPercentage(2, 1), 1.0f);
    EXPECT_EQ(ParameterFloatValueToPercentage(4, 0), 0.0f);
    // Pid 9 does not exist; the lookup answers 0 instead of failing.
    EXPECT_EQ(ParameterFloatValueToPercentage(9, 3), 0.0f);
}

TEST(SumgridParameters, ValuesLooksAndIdentity) {
    // Pids run from 0 to 7, and the first one past the end gives null.
    EXPECT_EQ(GetParameter(8), nullptr);
    // Repeated lookups return the same object, which the clump test depends on when it compares
    // parameters by pointer.
    EXPECT_EQ(GetParameter(3), GetParameter(3));
    const char* names[] = {"Master On/Off", "Input Mode", "Output Mode", "Flip L/R",
                           "Mid On/Off",    "Mid Gain",   "Side On/Off", "Side Gain"};
    const char* clumps[] = {"MasterOnOff", "Input", "Output", "FlipLR", "Mid", "Mid", "Side", "Side"};
    const float defaults[] = {1, 0, 0, 0, 1, 0, 1, 0};
    // The arrays above are indexed by pid, so adding or reordering a parameter means changing all
    // of them together.
    for (unsigned pid = 0; pid < 8; ++pid) {
        const VLMParameter& p = param(pid);
        EXPECT_EQ(p.name, names[pid]);
        EXPECT_EQ(p.clumpName, clumps[pid]);
        EXPECT_EQ(p.initialValue, defaults[pid]);
        EXPECT_EQ(p.label, pid == 0 ? "Power" : names[pid]);
        EXPECT_EQ(p.scope, pid == 0 ? 1 : 0);
        EXPECT_TRUE(p.automatesSmoothly);
        EXPECT_FALSE(p.includeCrementers);
        // The engine table carries its own copy of the defaults, and it has to match the
        // parameter's initial value.
        EXPECT_EQ(GetEngineTable().defaultValues[pid], defaults[pid]);
    }
    // No parameter has pid -1, so the table names no HQ switch, in line with hasGenericHQMode
    // being false in the metadata.
    EXPECT_EQ(GetEngineTable().hqModePid, -1);
    EXPECT_EQ(param(4).stringValues, (std::vector<std::string>{"MID"}));
    // The entry is keyed by the switch's value: at 0, with the mid off, it lists the Mid Gain
    // control.
    EXPECT_EQ(param(4).dims.objectForKey(VLMPlist(0)), VLMPlist(VLMPlist::Array{"MidGain"}));
    // The key is the printed text with one decimal, not the number, so a change of the number
    // format would break the "-Inf" replacement.
    EXPECT_EQ(param(7).substituteStringsForValues.objectForKey("-96.0"), VLMPlist("-Inf"));
    EXPECT_EQ(param(5).displayTickmarks.size(), 10u);
    EXPECT_EQ(param(5).minorTickmarks, (std::vector<float>{-24, -12, 6}));
    EXPECT_EQ(param(7).controlFrame, (VLMRect{22, 6, 48, 197}));
}

TEST(SumgridMetadata, SizesOrdersAndImages) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Sumdiff Grid");
    EXPECT_EQ(m.pluginPackageName, "vlm2-SumdiffGrid-SG2X");
    EXPECT_EQ(m.pluginURLSlug, "sumdiff-grid");
    EXPECT_EQ(m.width, 453.0f);
    EXPECT_EQ(m.height, 280.0f);
    EXPECT_FALSE(m.hasAdvancedControls);
    EXPECT_FALSE(m.hasGenericHQMode);
    EXPECT_TRUE(m.numericMeter.isNull());
    EXPECT_EQ(m.sketch.objectForKey("color"), VLMPlist("#4260a5"));
    // The tab order has one entry fewer than the parameter order and starts at InputMode, whereas
    // the parameter order starts at MasterOnOff.
    ASSERT_EQ(m.tabOrder.size(), 7u);
    EXPECT_EQ(m.tabOrder.front(), "InputMode");
    ASSERT_EQ(m.parameterOrder.size(), 8u);
    EXPECT_EQ(m.parameterOrder.front(), "MasterOnOff");
    ASSERT_EQ(m.layoutEdges.size(), 2u);
    ASSERT_EQ(m.layoutEdges[0].size(), 8u);
    // A vertical line at x = 299, the same x at which the canvas for pid 7 begins in the sketch
    // rows below.
    EXPECT_EQ(m.layoutEdges[0][6], (VLMLine{{299, 0}, {299, 250}}));
    EXPECT_TRUE(m.layoutEdges[1].empty());
    EXPECT_EQ(VLMPNGPixelSize(NewBase64Decode(m.logo)), (VLMSize{120, 120}));
    auto banner = VLMPNGDataFromBase64String(m.advBanner);
    // The decoder can come back empty, so this must hold before the banner is dereferenced.
    ASSERT_TRUE(banner);
    EXPECT_EQ(VLMPNGPixelSize(*banner), (VLMSize{125, 32}));
}

TEST(SumgridClumps, SevenClumpsWithMembersCaptionsAndSketches) {
    EXPECT_EQ(GetClump(7), nullptr);
    struct Row {
        const char* codesafe;
        std::vector<unsigned> pids;
        double captionWidth;  // 0: plain text caption
        const char* sketch;   // id of its one sketch, or null
    };
    // Rows stand in clump id order. Matrix has no parameters, only a sketch, while Mid and Side
    // each hold a switch, a gain and a level sketch.
    const Row rows[] = {
        {"MasterOnOff", {0}, 0, nullptr}, {"Matrix", {}, 0, "Goniometer"}, {"Input", {1}, 94, nullptr},
        {"Output", {2}, 125, nullptr},    {"FlipLR", {3}, 68, nullptr},    {"Mid", {4, 5}, 0, "MidLevel"},
        {"Side", {6, 7}, 0, "SideLevel"},
    };
    for (unsigned cid = 0; cid < 7; ++cid) {
        const Row& row = rows[cid];
        const VLMClump& c = *GetClump(cid);
        SCOPED_TRACE(row.codesafe);
        EXPECT_EQ(c.codesafeName, row.codesafe);
        ASSERT_EQ(c.parameters.size(), row.pids.size());
        for (std::size_t i = 0; i < row.pids.size(); ++i) {
            EXPECT_EQ(c.parameters[i], GetParameter(row.pids[i]));
            // The link runs both ways: each member must point back to the very clump that lists
            // it.
            EXPECT_EQ(c.parameters[i]->clump, &c);
        }
        // A label holds either a base64 PNG or plain caption text. Decoding yields nothing for
        // plain text, which is how the two are told apart.
        auto image = VLMPNGDataFromBase64String(c.label);
        EXPECT_EQ(bool(image), row.captionWidth > 0);
        if (image) {
            EXPECT_EQ(VLMPNGPixelSize(*image), (VLMSize{row.captionWidth, 40}));
        }
        if (row.sketch) {
            ASSERT_EQ(c.sketches.count(), 1u);
            EXPECT_EQ(c.sketches[0].objectForKey("id"), VLMPlist(row.sketch));
        }
    }
    EXPECT_EQ(GetClump(1)->sketches[0].objectForKey("layoutKey"), VLMPlist("z"));
}

TEST(SumgridPresets, EightPresetsWithNotesInOneSection) {
    // The preset list is itself a parameter whose texts are the preset names, so with 8 presets
    // its highest value is 7.
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 8u);
    EXPECT_EQ(presets.maxValue, 7.0f);
    EXPECT_EQ(presets.stringValues[7], "L/R to R/L");
    // Values are in pid order. This preset differs from the defaults only in the last one, Side
    // Gain at -6 dB.
    EXPECT_EQ(PresetIndexToPresetValues(2),
              VLMPlist(VLMPlist::Array{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, -6.0f}));
    // An index past either end gives a null value, not a clamped preset.
    EXPECT_TRUE(PresetIndexToPresetValues(8).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // The drawer is kept in a local because the references taken below point into it.
    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 1u);
    EXPECT_EQ(sections[0].objectForKey("section"), VLMPlist("General"));
    const VLMPlist& list = sections[0].objectForKey("presets");
    ASSERT_EQ(list.count(), 8u);
    EXPECT_TRUE(list[2].objectForKey("note").isNull());
    EXPECT_EQ(list[3].objectForKey("note"), VLMPlist("Sum to mono"));
    EXPECT_EQ(list[5].objectForKey("note"), VLMPlist("Convert a left/right signal to mid/side"));
    EXPECT_EQ(list[7].objectForKey("presetID"), VLMPlist(7));
    EXPECT_TRUE(list[7].objectForKey("channelRestrictions").isNull());
    // Steps count the intervals between presets, so 8 presets make 7 steps.
    EXPECT_EQ(GetAAXPresetRow().steps, 7u);
    EXPECT_EQ(GetAAXPresetRow().count, 8u);
}

TEST(SumgridConfig, EachCallIsANewConfigurationOverTheSameObjects) {
    const VLMConfig a = VLMConfig::inlinedConfig();
    const VLMConfig b = VLMConfig::inlinedConfig();
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.numParameters, 8u);
    // Separate configurations share their metadata and clumps, so neither call builds its own set.
    EXPECT_EQ(a.metadata, b.metadata);
    ASSERT_EQ(a.clumps.size(), 7u);
    EXPECT_EQ(a.clumps, b.clumps);
    EXPECT_EQ(a.presets, GetPresets());
}

TEST(SumgridSketchRows, FourCanvasesAndTheParameterRows) {
    ASSERT_EQ(QK_SketchCount, 4u);
    struct Row {
        int pid;
        QKRect outer;
    };
    // A pid of -1 marks a canvas tied to no parameter. The two gain canvases sit side by side: 207
    // + 92 = 299, where the second starts.
    const Row rows[] = {
        {-1, {4, 160, 54, 54}}, {-1, {0, 84, 207, 166}}, {5, {207, 0, 92, 209}}, {7, {299, 0, 92, 209}}};
    for (unsigned i = 0; i < 4; ++i) {
        // The sid equals the row's index, so the order of the rows matters.
        EXPECT_EQ(QK_Sketches[i].sid, i);
        EXPECT_EQ(QK_Sketches[i].pid, rows[i].pid);
        EXPECT_EQ(QK_Sketches[i].outer.x, rows[i].outer.x);
        EXPECT_EQ(QK_Sketches[i].outer.y, rows[i].outer.y);
        EXPECT_EQ(QK_Sketches[i].outer.w, rows[i].outer.w);
        EXPECT_EQ(QK_Sketches[i].outer.h, rows[i].outer.h);
        EXPECT_FALSE(QK_Sketches[i].advanced);
    }
    // The expected red is 74 / 255, about 0.29, since channels are stored as fractions of 1.
    EXPECT_NEAR(QK_Sketches[1].color.r, 0x4A / 255.0, 1e-6);
    ASSERT_EQ(QK_ParameterCount, 8u);
    const QKParameterRow& gain = QK_Parameters[5];
    EXPECT_EQ(gain.minimum, -96.0f);
    // Sliders move in steps of 0.5 dB, coarser than the 0.1 dB to which the DSP rounds gains.
    EXPECT_EQ(gain.granularity, 0.5f);
    EXPECT_EQ(gain.frameY, 71.0f);
    EXPECT_EQ(gain.indicatorW, 6.5f);
    EXPECT_EQ(gain.indicatorH, 157.0f);
    EXPECT_EQ(QK_Parameters[0].frameY, 136.0f);
    EXPECT_EQ(QK_Parameters[1].frameY, 238.0f);
    EXPECT_EQ(QK_Parameters[1].flags[0], 1);
    EXPECT_EQ(QK_Parameters[4].frameY, 30.0f);
    EXPECT_EQ(QK_Parameters[4].indicatorH, -11.0f);
}

}  // namespace
