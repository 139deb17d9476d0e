// Shade Engine's generated tables: editor texts, the channel restriction,
// travel positions, coarse snapping, the host-value loading rule, presets,
// layout and sketch rows.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMConfig.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"
#include "VLMShadeDescription.h"

namespace {

using D = VLMShadeDescription;

using vlm::testing::param;

// Each case pairs a parameter and a value with the text and suffix its editor shows. The frequency
// cases sit on both sides of the format's limits: 999 stays in whole Hz, 1000 gets two decimals in
// kHz, 10000 gets one. The format is chosen from the value before rounding, so 9999 (9.999 kHz)
// reads 10.00 and not 10.0. Master Gain reads -Inf slightly above its minimum too, at -95.995.
TEST(ShadeTexts, EditorTextsAndSuffixes) {
    const vlm::testing::ValueText cases[] = {
        {D::kLowCutFreq, 999, "999", "Hz"},
        {D::kLowCutFreq, 1000, "1.00", "kHz"},
        {D::kLowCutFreq, 9999, "10.00", "kHz"},
        {D::kLowCutFreq, 10000, "10.0", "kHz"},
        {D::kHighCutFreq, 24000, "24.0", "kHz"},
        {D::kTrebleFreq, 2000, "2.00", "kHz"},
        {D::kTrebleFreq, 12000, "12.0", "kHz"},
        {D::kMasterGain, -96, "-Inf", ""},
        {D::kMasterGain, -95.995f, "-Inf", ""},
        {D::kMasterGain, -95.5f, "-95.5", "dB"},
        {D::kMasterAir, -100, "-100", "%"},
        {D::kMasterMix, 200, "200", "%"},
        {D::kLowCutSlope, 9, "9.0", "dB/Oct"},
        {D::kBassGain, 4.5f, "4.5", "dB"},
        {D::kHQMode, 0, "\uE205", std::nullopt},
        {D::kHQMode, 1, "\uE206", std::nullopt},
        {D::kProcessingModeListen, 0, "\uE20A", std::nullopt},
        {D::kProcessingModeListen, 1, "\uE20A", std::nullopt},
        {D::kMasterOnOff, 0, "\uE101", std::nullopt},
        {D::kMasterOnOff, 1, "\uE101", std::nullopt},
        {D::kProcessingMode, 3, "Mid Only", std::nullopt},
        {D::kProcessingMode, 5, "", std::nullopt},
        {D::kLowCutOnOff, 1, "On", std::nullopt},
        {D::kHighCutOnOff, 0, "Off", std::nullopt},
        {20, 1, "", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
    // The parameters are numbered 0 to 19, so 20 is the first id past the end and its lookup
    // returns null; the text case for id 20 above expects an empty string for the same reason.
    EXPECT_EQ(GetParameter(20), nullptr);
    // Repeated lookups return the same object, so tables can be compared by address, as the layout
    // test does with clumps.
    EXPECT_EQ(GetParameter(2), GetParameter(2));
}

// The layout pair is inputs, then outputs. Mode 3 falls back to 0 whenever there is one input,
// even with two outputs. Casting a mode drops the fraction (2.7 becomes 2), while a switch counts
// 0.3 as on, where rounding would turn it off. A parameter without a channel restriction passes
// unchanged.
TEST(ShadeMapping, ProcessingModeIsStereoWithOneInput) {
    const VLMParameter& mode = param(D::kProcessingMode);
    EXPECT_EQ(mode.restrictValue(3, {1, 1}), 0.0f);
    EXPECT_EQ(mode.restrictValue(3, {1, 2}), 0.0f);
    EXPECT_EQ(mode.restrictValue(3, {2, 2}), 3.0f);
    EXPECT_EQ(mode.castValue(2.7f, {2, 2}), 2.0f);
    EXPECT_EQ(param(D::kLowCutOnOff).castValue(0.3f, {2, 2}), 1.0f);
    EXPECT_EQ(param(D::kBassFreq).restrictValue(3, {1, 1}), 3.0f);
}

TEST(ShadeMapping, TravelPositionsAndCoarseSnapping) {
    // Master Gain's travel is not linear in dB: a straight line from -96 to 12 would put 0 dB at
    // 96 / 108 = 0.889, but the table expects 0.693. Its two inner positions are written to three
    // decimals, hence their wider tolerance.
    struct Case {
        unsigned pid;
        float value, position, tolerance;
    } cases[] = {
        {D::kTrebleFreq, 2000, 0.5f, 1e-6f},  {D::kBassFreq, 200, 0.5f, 1e-6f},
        {D::kMasterGain, -96, 0.0f, 1e-6f},   {D::kMasterGain, 12, 1.0f, 1e-6f},
        {D::kMasterGain, -24, 0.323f, 1e-3f}, {D::kMasterGain, 0, 0.693f, 1e-3f},
        {D::kLowCutSlope, 27, 0.5f, 1e-6f},   {D::kMasterMix, 0, 0.5f, 1e-6f},
        {D::kProcessingMode, 2, 0.5f, 1e-6f}, {D::kHighCutFreq, 24000, 1.0f, 1e-6f},
        {D::kLowCutFreq, 10, 0.0f, 1e-6f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(param(c.pid).percentageFromFloatValue(c.value), c.position, c.tolerance)
            << "pid " << c.pid;
    // An unknown id yields position 0 instead of failing.
    EXPECT_EQ(ParameterFloatValueToPercentage(20, 5), 0.0f);
    EXPECT_EQ(
        param(D::kBassGain).normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Normal),
        0.0f);
    // A coarse step of Low Cut at the position worth 70 Hz snaps to 63 (the
    // nearer of 63 and 80).
    const VLMParameter& lowCut = param(D::kLowCutFreq);
    // The position comes from the parameter's own mapping, so the two checks below differ in
    // granularity alone and hold no second copy of the travel curve.
    const float at70 = lowCut.percentageFromFloatValue(70);
    EXPECT_EQ(lowCut.normalizedFloatValueFromPercentGranularity(at70, VLMGranularityType::Coarse), 63.0f);
    EXPECT_EQ(lowCut.normalizedFloatValueFromPercentGranularity(at70, VLMGranularityType::Normal), 70.0f);
}

TEST(ShadeMapping, HostValuesLoadedIntoTheEditor) {
    // The tables' coercion of a host value (after the view's unwarp of the
    // frequencies): cast, fine granularity, range.
    struct Case {
        // 0.26 switches Low Cut on, 3.9 drops to mode 3 instead of rounding to 4, 4.449 lands on
        // the 0.1 dB step at 4.4, and 3.04 and -200 are raised to the lowest value of their
        // ranges, 6 and -96.
        unsigned pid;
        float host, value;
    } cases[] = {{D::kLowCutOnOff, 0.26f, 1}, {D::kLowCutSlope, 3.04f, 6},   {D::kBassGain, 4.449f, 4.4f},
                 {D::kMasterGain, -200, -96}, {D::kProcessingMode, 3.9f, 3}, {D::kHQMode, -0.5f, 0},
                 {D::kBassSlope, 49.5f, 50}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CoerceValue(c.pid, c.host), c.value) << "pid " << c.pid;
}

// The drawer keeps a section or preset whose channel restrictions, if any,
// list the editor's [inputs, outputs] pair.
bool allowed(const VLMPlist& item, int inputs, int outputs) {
    // A null list means no restriction.
    const VLMPlist& pairs = item.objectForKey("channelRestrictions");
    if (pairs.isNull())
        return true;
    for (std::size_t i = 0; i < pairs.count(); ++i)
        if (pairs[i][0].doubleValue() == inputs && pairs[i][1].doubleValue() == outputs)
            return true;
    // A list that is there but holds no matching pair hides the item, so an empty list would hide
    // it for every layout.
    return false;
}

TEST(ShadePresets, TwentyNineInSixSectionsAndTheMidSideOnesNeedStereo) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 29u);
    // The preset parameter's value is an index, so its maximum is one less than the number of
    // names.
    EXPECT_EQ(presets.maxValue, 28.0f);
    EXPECT_EQ(presets.stringValues[24], "Warm & Wide Sides (M/S)");
    EXPECT_EQ(VLMPresetIndex<D>("Warm & Wide Sides (M/S)"), 24);
    // Restrictions are keyed by the preset index written as a string. Index 20 is checked as the
    // neighbour just before the restricted run.
    for (const char* key : {"21", "22", "23", "24"})
        EXPECT_FALSE(presets.channelRestrictions.objectForKey(key).isNull()) << key;
    EXPECT_TRUE(presets.channelRestrictions.objectForKey("20").isNull());

    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    // The section sizes add up to 29, the number of preset names checked above.
    const std::pair<const char*, std::size_t> expected[] = {{"General", 5},   {"Air", 4},
                                                            {"Bass", 5},      {"Treble", 4},
                                                            {"Mastering", 7}, {"Individual Instruments", 4}};
    // The fatal check comes first because the loops below index the sections directly.
    ASSERT_EQ(sections.count(), 6u);
    for (std::size_t s = 0; s < 6; ++s) {
        EXPECT_EQ(sections[s].objectForKey("section").stringValue(), expected[s].first);
        EXPECT_EQ(sections[s].objectForKey("presets").count(), expected[s].second);
    }
    for (const auto& [inputs, outputs] : {std::pair{1, 1}, {1, 2}, {2, 2}}) {
        std::vector<std::string> mastering;
        const VLMPlist& list = sections[4].objectForKey("presets");
        for (std::size_t i = 0; i < list.count(); ++i)
            if (allowed(list[i], inputs, outputs))
                mastering.push_back(list[i].objectForKey("name").stringValue());
        // With one input the four restricted presets drop out of Mastering's seven and three
        // remain, whether there are one or two outputs.
        if (inputs == 1) {
            EXPECT_EQ(mastering,
                      (std::vector<std::string>{"Gentle Slope Up", "Less Low End Mud", "Presence Boost"}));
        } else {
            EXPECT_EQ(mastering.size(), 7u);
        }
    }
    // Row 0 is the initial values; out-of-range indices give nothing.
    const VLMPlist first = PresetIndexToPresetValues(0);
    // A preset row holds one value for each parameter, indexed by parameter id.
    ASSERT_EQ(first.count(), 20u);
    for (unsigned pid = 0; pid < 20; ++pid)
        EXPECT_EQ(first[pid].floatValue(), D::kDefaults[pid]) << pid;
    EXPECT_TRUE(PresetIndexToPresetValues(29).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // The row is found by name, so this check does not depend on the preset's place in the list.
    const VLMPlist oldSchool = PresetIndexToPresetValues(VLMPresetIndex<D>("Old School"));
    EXPECT_EQ(oldSchool[D::kMasterAir].floatValue(), -100.0f);
    EXPECT_EQ(oldSchool[D::kMasterMix].floatValue(), 200.0f);
}

TEST(ShadeLayout, MetadataClumpsAndSketchRows) {
    const VLMMetadata& meta = *GetMetadata();
    EXPECT_EQ(meta.pluginURLSlug, "shade-eng");
    EXPECT_EQ(meta.width, 560.0f);
    EXPECT_EQ(meta.height, 451.0f);
    EXPECT_EQ(meta.genericHQParameter, "HQMode");
    const char* names[] = {"MasterOn/Off", "Low Cut", "Bass", "Treble",
                           "High Cut",     "Master",  "Mode", "EQ Style"};
    for (unsigned cid = 0; cid < 8; ++cid)
        EXPECT_EQ(GetClump(cid)->name, names[cid]);
    EXPECT_EQ(GetClump(8), nullptr);
    EXPECT_EQ(param(D::kLowCutFreq).clump, GetClump(1));
    // Main panel 498 x 421: Low Cut, Master, High Cut below y 211, Bass and
    // Treble above; the advanced panel from y 40 to 451.
    EXPECT_EQ(GetClump(5)->frame.x + GetClump(5)->frame.width, 373.0);
    // Treble's right edge is the right edge of the 498-wide main panel.
    EXPECT_EQ(GetClump(3)->frame.x + GetClump(3)->frame.width, 498.0);
    // Unlike the main panel's, this frame ends at 451, the full height given in the metadata.
    EXPECT_EQ(GetClump(6)->frame.y + GetClump(6)->frame.height, 451.0);

    // A pid of -1 marks a sketch tied to no parameter. The parameterSketch flag does not follow
    // from it: row 0 has no parameter but sets the flag, and row 3 has parameter 15 but does not.
    struct Row {
        unsigned sid;
        int pid;
        float x, y, w, h;
        bool parameterSketch, advanced;
    } rows[] = {{0, -1, 4, 327, 54, 62, true, false},   {1, 5, 180, 211, 69, 175, true, false},
                {2, 8, 249, 211, 72, 175, true, false}, {3, 15, 291, 0, 82, 172, false, false},
                {4, 13, 125, 0, 83, 172, true, false},  {5, -1, 0, 40, 170, 93, false, true}};
    // Guards the direct indexing below; a new sketch needs both a new count here and a new row
    // above.
    ASSERT_EQ(QK_SketchCount, 6u);
    for (const Row& r : rows) {
        const QKSketch& s = QK_Sketches[r.sid];
        EXPECT_EQ(s.pid, r.pid) << r.sid;
        EXPECT_EQ(s.outer.x, r.x) << r.sid;
        EXPECT_EQ(s.outer.y, r.y) << r.sid;
        EXPECT_EQ(s.outer.w, r.w) << r.sid;
        EXPECT_EQ(s.outer.h, r.h) << r.sid;
        EXPECT_EQ(s.parameterSketch, r.parameterSketch) << r.sid;
        EXPECT_EQ(s.advanced, r.advanced) << r.sid;
    }
    // QK_Parameters: the control frames with y from the top (451 - y - h).
    EXPECT_EQ(QK_Parameters[D::kLowCutFreq].frameY, 321.0f);
    // 397 is 451 - 54, where 54 is the frame's y plus its height. The total height enters each of
    // these values, so changing it shifts them all.
    EXPECT_EQ(QK_Parameters[D::kHQMode].frameY, 397.0f);
    EXPECT_EQ(QK_Parameters[D::kProcessingModeListen].frameY, 2.0f);
}

}  // namespace
