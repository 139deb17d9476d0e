// Grain Floor's generated tables: texts, value mapping, dims, metadata,
// clumps, presets, host registration rows and sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMLabelImage.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"

namespace {

// Pins the plug-in's generated tables to literal expected values, so a changed table entry shows
// up as a failing row. The parameter ids 0 to 4 are the shared key: one id selects a parameter's
// texts, its value mapping, its host row and its sketch row, and preset values are indexed by it
// too. Several tests hold their expectations in a small array of cases and loop over it, naming
// the id on failure. Nothing here writes to a table, so the tests do not depend on their order.
constexpr VLMChannelLayout kStereo{2, 2};

using vlm::testing::param;

TEST(GrainTexts, ValueTextsTruncateAndUnknownValuesAreEmpty) {
    struct Case {
        unsigned pid;
        float value;
        const char* text;
    };
    // A value is cut to an index before the lookup, so 2.9 reads entry 2, "16 Bit". Bit Depth has
    // entries 0 to 6, so 7, -1 and NaN give an empty text, as does id 5, which no parameter has.
    // Id 0 shows the same private-use character for off and on.
    const Case cases[] = {
        {1, 2, "16 Bit"}, {1, 2.9f, "16 Bit"}, {1, 6, "Pass Thru"}, {1, 7, ""},
        {1, -1, ""},      {1, NAN, ""},        {2, 0, "None"},      {2, 3, "High"},
        {3, 0, "Off"},    {3, 1, "On"},        {4, 0, "Optimal"},   {4, 1, "None"},
        {4, 4, "High"},   {0, 0, "\uE101"},    {0, 1, "\uE101"},    {5, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParameterValueToString(c.pid, c.value), c.text) << "pid " << c.pid << " value " << c.value;
        // The suffix is absent for unknown ids and values as well, so the text above is all there
        // is to show.
        EXPECT_EQ(ParameterValueToSuffix(c.pid, c.value), std::nullopt);
    }
    std::string text;
    param(0).valueStringSuffixFromValue(&text, nullptr, 1.0f);
    EXPECT_EQ(text, "\uE101");
    // Negative zero must read as entry 0, although -1 has no text: a range check that looked at
    // the sign bit would fail here.
    param(4).valueStringSuffixFromValue(&text, nullptr, -0.0f);
    EXPECT_EQ(text, "Optimal");
}

TEST(GrainMapping, EditorRoundsPositionsAndHostTruncatesThem) {
    // The editor rounds a mid position to the nearest value, the host's taper
    // truncates it: Dither Amount at 0.5 is "Optimal" in one and "Low" in the other.
    struct Case {
        unsigned pid;
        float position;
        float editor;
        float host;
    };
    // Dither Amount runs from 0 to 3, so position 0.5 is 1.5: the editor rounds it to 2 and the
    // host cuts it to 1. Bit Depth at 0.99 is 5.94, giving 6 and 5. With an even top value the
    // middle is exact and both agree. Auto Blanking at 0.04 rounds to off in the editor but is on
    // for the host, which treats any nonzero value as on.
    const Case cases[] = {
        {1, 0.5f, 3, 3}, {2, 0.5f, 2, 1},  {4, 0.5f, 2, 2}, {1, 0.99f, 6, 5},
        {1, 1, 6, 6},    {3, 0.04f, 0, 1}, {0, 0.5f, 1, 1}, {2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pid " << c.pid << " position " << c.position);
        EXPECT_EQ(
            param(c.pid).normalizedFloatValueFromPercentGranularity(c.position, VLMGranularityType::Normal),
            c.editor);
        // The host's result is checked after both steps, position to value and then coercion, so
        // the test does not fix which of them drops the fraction.
        EXPECT_EQ(CoerceValue(c.pid, PercentageToParameterFloatValue(c.pid, c.position)), c.host);
    }
    EXPECT_EQ(param(4).percentageFromFloatValue(4), 1.0f);
    EXPECT_EQ(param(0).percentageFromFloatValue(1), 1.0f);
    // Value 2 in the range 0 to 3 is two thirds, which has no exact float, hence the tolerant
    // comparison; the ends of a range above must hit 1 exactly.
    EXPECT_FLOAT_EQ(ParameterFloatValueToPercentage(2, CoerceValue(2, 2)), 2.0f / 3.0f);
    // Host coercion: truncate, limit; on/off is on for anything but 0.
    EXPECT_EQ(CoerceValue(1, 2.7f), 2.0f);
    EXPECT_EQ(CoerceValue(4, 9), 4.0f);
    EXPECT_EQ(CoerceValue(3, 0.2f), 1.0f);
    EXPECT_EQ(CoerceValue(3, 0.04f), 1.0f);
    EXPECT_EQ(CoerceValue(3, 0), 0.0f);
    // NaN and an unknown id both fall back to 0 instead of passing through.
    EXPECT_EQ(CoerceValue(1, NAN), 0.0f);
    EXPECT_EQ(CoerceValue(7, 1), 0.0f);
    // These two calls leave fractions alone for every parameter, even the on/off ones. Cutting to
    // a whole value is left to castValue, which below gives the same results as the host coercion:
    // 0.3 becomes on and 5.9 becomes 5.
    for (unsigned pid = 0; pid < 5; ++pid) {
        EXPECT_EQ(param(pid).restrictValue(0.5f, kStereo), 0.5f);
        EXPECT_EQ(param(pid).reverseCastValue(2.5f), 2.5f);
    }
    EXPECT_EQ(param(3).castValue(0.3f, kStereo), 1.0f);
    EXPECT_EQ(param(1).castValue(5.9f, kStereo), 5.0f);
}

TEST(GrainParameters, DimsAndLook) {
    const VLMPlist three = VLMPlist(VLMPlist::Array{"DitherAmount", "AutoBlanking", "NoiseShaping"});
    // The dims are keyed by the parameter's own value. Bit Depth lists the three other names at 5
    // and 6 and has no entry at 4; a missing entry reads as null, not as an empty list.
    EXPECT_EQ(param(1).dims.objectForKey(VLMPlist(5)), three);
    EXPECT_EQ(param(1).dims.objectForKey(VLMPlist(6)), three);
    EXPECT_TRUE(param(1).dims.objectForKey(VLMPlist(4)).isNull());
    EXPECT_EQ(param(2).dims.objectForKey(VLMPlist(0)),
              VLMPlist(VLMPlist::Array{"AutoBlanking", "NoiseShaping"}));
    EXPECT_TRUE(param(2).dims.objectForKey(VLMPlist(1)).isNull());
    // These parameters have no map at all, which differs from a map without the requested key.
    for (unsigned pid : {0u, 3u, 4u})
        EXPECT_TRUE(param(pid).dims.isNull()) << pid;

    EXPECT_EQ(param(0).scope, 1);
    EXPECT_EQ(param(0).controlType, VLMControlType::Boolean);
    EXPECT_EQ(param(3).controlType, VLMControlType::Toggle);
    EXPECT_EQ(param(3).unit, VLMUnit::OnOff);
    EXPECT_EQ(param(3).cueSymbolDisplay, 2);
    EXPECT_FALSE(param(3).includeCrementers);
    for (unsigned pid : {1u, 2u, 4u}) {
        EXPECT_EQ(param(pid).controlType, VLMControlType::Itemized);
        EXPECT_TRUE(param(pid).includeCrementers);
        EXPECT_TRUE(param(pid).horizontal);
        EXPECT_EQ(param(pid).unit, VLMUnit::Indexed);
    }
    EXPECT_EQ(param(2).frame, (VLMRect{267, 154, 133, 154}));
    EXPECT_EQ(param(4).controlFrame, (VLMRect{6, 70, 121, 32}));
    EXPECT_EQ(param(1).labelString, "Bit Depth");
    const struct {
        unsigned pid;
        VLMSize size;
    } captions[] = {{1, {115, 40}}, {2, {176, 40}}, {3, {167, 40}}, {4, {172, 40}}};
    for (const auto& c : captions) {
        auto png = VLMPNGDataFromBase64String(param(c.pid).label);
        // Must be an ASSERT, since the next line dereferences the decoded data.
        ASSERT_TRUE(png) << c.pid;
        EXPECT_EQ(VLMPNGPixelSize(*png), c.size) << c.pid;
    }
}

TEST(GrainMetadata, SizesOrdersAndImages) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Grain Floor");
    EXPECT_EQ(m.pluginPackageName, "vlm2-GrainFloor-GF2X");
    EXPECT_EQ(m.pluginURLSlug, "grain-floor");
    EXPECT_EQ(m.width, 462.0f);
    EXPECT_EQ(m.height, 338.0f);
    EXPECT_EQ(m.color, VLMColorFromHexText("#326085"));
    EXPECT_FALSE(m.hasAdvancedControls);
    EXPECT_FALSE(m.hasGenericHQMode);
    EXPECT_TRUE(m.numericMeter.isNull());
    EXPECT_EQ(m.sketch.objectForKey("parameterSketch"), VLMPlist(true));
    // Four names against five in the parameter order: the master switch is not reached by tabbing.
    EXPECT_EQ(m.tabOrder,
              (std::vector<std::string>{"BitDepth", "DitherAmount", "AutoBlanking", "NoiseShaping"}));
    EXPECT_EQ(m.parameterOrder.size(), 5u);
    ASSERT_EQ(m.layoutEdges.size(), 2u);
    EXPECT_TRUE(m.layoutEdges[0].empty() && m.layoutEdges[1].empty());
    EXPECT_EQ(VLMPNGPixelSize(NewBase64Decode(m.logo)), (VLMSize{120, 120}));
    auto banner = VLMPNGDataFromBase64String(m.advBanner);
    ASSERT_TRUE(banner);
    EXPECT_EQ(VLMPNGPixelSize(*banner), (VLMSize{125, 32}));
}

TEST(GrainClumps, TwoClumpsWithTheirEdgesAndAreas) {
    // Index 2 is one past the last clump and must give null; 0 and 1 are dereferenced below
    // without a check.
    EXPECT_EQ(GetClump(2), nullptr);
    const VLMClump& master = *GetClump(0);
    EXPECT_EQ(master.name, "MasterOn/Off");
    ASSERT_EQ(master.parameters.size(), 1u);
    const VLMClump& dither = *GetClump(1);
    EXPECT_EQ(dither.codesafeName, "Dither");
    EXPECT_EQ(dither.frame, (VLMRect{0, 0, 400, 308}));
    ASSERT_EQ(dither.parameters.size(), 4u);
    // The clump refers to the same parameters GetParameter returns, shifted by one: position 0 is
    // id 1.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(dither.parameters[i], GetParameter(i + 1));
    ASSERT_EQ(dither.edges.size(), 5u);
    // The divider at x = 267 spans the full clump height of 308 and coincides with the left edge
    // of the Dither Amount frame.
    EXPECT_EQ(dither.edges[2], (VLMLine{{267, 0}, {267, 308}}));
    ASSERT_EQ(dither.sketches.count(), 2u);
    EXPECT_EQ(dither.sketches[0].objectForKey("id"), VLMPlist("BitScope"));
    EXPECT_EQ(dither.sketches[1].objectForKey("layoutKey"), VLMPlist("y"));
    EXPECT_TRUE(dither.sketches[0].objectForKey("rect").isNull());

    const VLMConfig a = VLMConfig::inlinedConfig();
    const VLMConfig b = VLMConfig::inlinedConfig();
    EXPECT_EQ(a.numParameters, 5);
    EXPECT_EQ(a.metadata, b.metadata);
    EXPECT_EQ(a.clumps, b.clumps);
    EXPECT_EQ(a.presets, b.presets);
}

TEST(GrainPresets, SevenPresetsInOneSection) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 7u);
    EXPECT_EQ(presets.maxValue, 6.0f);
    EXPECT_EQ(presets.stringValues[4], "CD Master, Flat Dither");
    EXPECT_EQ(VLMPresetIndexForName(presets, "CD Master, Flat Dither"), 4);
    // Only the full name matches; a lowercase beginning of one gives -1.
    EXPECT_EQ(VLMPresetIndexForName(presets, "cd master"), -1);
    EXPECT_TRUE(presets.channelRestrictions.isNull() || presets.channelRestrictions.count() == 0);

    // The index the editor reports is the truncated value; outside 0..6 there is no name.
    auto nameFor = [&](float value) -> std::string {
        // The optional is tested before it is read, so a value without an index gives "N/A". 6.9
        // is cut to 6, the last of seven names.
        const std::optional<unsigned> i = VLMTruncatedIndex(value);
        return i && *i < presets.stringValues.size() ? presets.stringValues[*i] : "N/A";
    };
    EXPECT_EQ(nameFor(6.9f), "24-bit, Flat Dither");
    EXPECT_EQ(nameFor(7), "N/A");
    EXPECT_EQ(nameFor(NAN), "N/A");
    EXPECT_EQ(nameFor(-2), "N/A");

    EXPECT_TRUE(PresetIndexToPresetValues(7).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // Preset 0 must equal the parameters' initial values, so a changed default has to be changed
    // in both tables.
    const VLMPlist init = PresetIndexToPresetValues(0);
    ASSERT_EQ(init.count(), 5u);
    for (unsigned pid = 0; pid < 5; ++pid)
        EXPECT_EQ(init[pid], VLMPlist(param(pid).initialValue)) << pid;
    EXPECT_EQ(PresetIndexToPresetValues(3)[4], VLMPlist(4.0f));
    EXPECT_EQ(PresetIndexToPresetValues(6)[1], VLMPlist(4.0f));

    // Kept in a named local because the references below are taken from it.
    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 1u);
    EXPECT_EQ(sections[0].objectForKey("section"), VLMPlist("General"));
    const VLMPlist& list = sections[0].objectForKey("presets");
    ASSERT_EQ(list.count(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list[std::size_t(i)].objectForKey("presetID"), VLMPlist(i));
        EXPECT_TRUE(list[std::size_t(i)].objectForKey("channelRestrictions").isNull());
    }
}

TEST(GrainHost, RegistrationRows) {
    const std::vector<VLMAAXParameterRow>& rows = GetAAXParameterRows();
    ASSERT_EQ(rows.size(), 5u);
    // A row's steps equal its number of values: Bit Depth's 0 to 6 make 7, an on/off switch makes
    // 2.
    const unsigned steps[] = {2, 7, 4, 2, 5};
    const char* names[] = {"Master On/Off", "Bit Depth", "Dither Amount", "Auto Blanking", "Noise Shaping"};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_STREQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].steps, steps[i]);
        EXPECT_TRUE(rows[i].discrete);
        EXPECT_TRUE(rows[i].automatable);
        EXPECT_EQ(rows[i].unit, nullptr);
    }
    // Seven presets, registered with six steps.
    EXPECT_EQ(GetAAXPresetRow().count, 7u);
    EXPECT_EQ(GetAAXPresetRow().steps, 6u);
    EXPECT_EQ(GetEngineTable().parameterCount, 5u);
    EXPECT_EQ(GetEngineTable().hqModePid, -1);
}

TEST(GrainSketchTables, RowsOfBothTables) {
    ASSERT_EQ(QK_SketchCount, 3u);
    struct Row {
        unsigned sid;
        QKRect outer;
        bool parameterSketch;
        float red;
    };
    // The two lower rows meet without a gap: 133 + 134 = 267, and 267 + 133 = 400, the clump's
    // width. Their red is 50 / 255, the 0x32 of the metadata colour #326085.
    const Row rows[] = {{0, {4, 214, 54, 62}, true, 1.0f},
                        {1, {133, 0, 134, 308}, false, 0.19607843f},
                        {2, {267, 154, 133, 154}, false, 0.19607843f}};
    for (const Row& r : rows) {
        const QKSketch& s = QK_Sketches[r.sid];
        SCOPED_TRACE(r.sid);
        EXPECT_EQ(s.sid, r.sid);
        EXPECT_EQ(s.pid, -1);
        EXPECT_EQ(s.outer.x, r.outer.x);
        EXPECT_EQ(s.outer.y, r.outer.y);
        EXPECT_EQ(s.outer.w, r.outer.w);
        EXPECT_EQ(s.outer.h, r.outer.h);
        EXPECT_EQ(s.parameterSketch, r.parameterSketch);
        EXPECT_FLOAT_EQ(s.color.r, r.red);
        EXPECT_FALSE(s.advanced);
    }
    // The green of the same colour: 0x60 is 96, and 96 / 255 is 0.3764706.
    EXPECT_FLOAT_EQ(QK_Sketches[1].color.g, 0.3764706f);
    ASSERT_EQ(QK_ParameterCount, 5u);
    struct ParamRow {
        unsigned pid;
        float frameX, frameY, indicatorX, indicatorY, indicatorW, indicatorH;
        int type;
    };
    // The type numbers follow the control types checked in DimsAndLook: 1 for Boolean, 3 for
    // Itemized, 5 for Toggle. All numbers here are exact in binary, so plain equality works, and a
    // negative height is a legal entry.
    const ParamRow prows[] = {{0, 4, 194, 16.5f, 20, 6.5f, 0, 1},
                              {1, 0, 30, 20, 83, 93, 6.5f, 3},
                              {2, 267, 30, 20, 83, 93, 6.5f, 3},
                              {3, 0, 184, 63.5f, 90, 6, -8, 5},
                              {4, 267, 184, 20, 83, 93, 6.5f, 3}};
    for (const ParamRow& r : prows) {
        const QKParameterRow& q = QK_Parameters[r.pid];
        SCOPED_TRACE(r.pid);
        EXPECT_EQ(q.frameX, r.frameX);
        EXPECT_EQ(q.frameY, r.frameY);
        EXPECT_EQ(q.indicatorX, r.indicatorX);
        EXPECT_EQ(q.indicatorY, r.indicatorY);
        EXPECT_EQ(q.indicatorW, r.indicatorW);
        EXPECT_EQ(q.indicatorH, r.indicatorH);
        EXPECT_EQ(q.controlType, r.type);
    }
    EXPECT_EQ(QK_Parameters[1].flags[0], 1);
    EXPECT_EQ(QK_Parameters[3].flags[0], 0);
    // The default 6 is "Pass Thru".
    EXPECT_EQ(QK_Parameters[1].defaultValue, 6.0f);
}

}  // namespace
