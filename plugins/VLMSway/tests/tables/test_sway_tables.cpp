// Swayfield's generated tables: defaults across every layer, texts and the
// value mapping, the layout-bound level mode, metadata, clumps, presets and
// the sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMLabelImage.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"
#include "VLMSwayDescription.h"

namespace {

using D = VLMSwayDescription;
// Two expectations use it: the text lookup of pid 1 gives an empty text, and castValue of pid 7
// gives 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The pairs read inputs, then outputs, the order in which offered compares chanIn and chanOut with
// a preset's restriction pairs.
constexpr VLMChannelLayout kMonoIn{1, 2}, kStereo{2, 2};

using vlm::testing::param;

// One default is held in four tables (preset 0, the engine table, kDefaults and the QK rows), and
// all must equal the parameter's initialValue exactly, without a tolerance.
TEST(SwayParameters, InitialValueIsPresetZeroIsTheEngineDefaultForEveryPid) {
    const VLMPlist preset = PresetIndexToPresetValues(0);
    // Stops the test on a wrong count, since the loop below indexes the list by pid.
    ASSERT_EQ(preset.count(), D::kParameterCount);
    EXPECT_EQ(GetPresets()->stringValues[0], "Default");
    for (unsigned pid = 0; pid < D::kParameterCount; ++pid) {
        SCOPED_TRACE(pid);
        const float initial = param(pid).initialValue;
        EXPECT_EQ(preset[pid], VLMPlist(initial));
        EXPECT_EQ(GetEngineTable().defaultValues[pid], initial);
        EXPECT_EQ(D::kDefaults[pid], initial);
        EXPECT_EQ(QK_Parameters[pid].defaultValue, initial);
        // A default has to survive coercion unchanged; one that lies off its parameter's allowed
        // values would fail here.
        EXPECT_EQ(CoerceValue(pid, initial), initial);
    }
    EXPECT_EQ(GetEngineTable().hqModePid, -1);
    // Pids run from 0 to 24, so 25 is the first index without a parameter and the lookup answers
    // null.
    EXPECT_EQ(GetParameter(25), nullptr);
}

TEST(SwayTexts, ValueTextsAndSuffixes) {
    // Rows read pid, value, text, suffix. A list index is cut, not rounded: pid 4 at 0.9 still
    // shows the text of index 0. Indices below 0 or past the end give an empty text, as 2 does for
    // pid 4 and -1 or 6 for pid 7. Pid 20 reads Min a little above its minimum too (10.005), and
    // then carries an empty suffix instead of ms.
    const vlm::testing::ValueText cases[] = {
        {4, 0.9f, "L | R", std::nullopt},
        {4, 1.0f, "R | L", std::nullopt},
        {4, 2.0f, "", std::nullopt},
        {7, 5.0f, "32x", std::nullopt},
        {7, 6.0f, "", std::nullopt},
        {7, -1.0f, "", std::nullopt},
        {0, 0.0f, "\uE101", std::nullopt},
        {0, 1.0f, "\uE101", std::nullopt},
        {0, 2.0f, "", std::nullopt},
        {1, 0.0f, "\uE905", std::nullopt},
        {1, 1.0f, "\uE904", std::nullopt},
        {1, kNaN, "", std::nullopt},
        {20, 10.0f, "Min", ""},
        {20, 10.005f, "Min", ""},
        {20, 25.0f, "25", "ms"},
        {2, -100.0f, "-100", "%"},
        {3, 50.0f, "50", "%"},
        {13, -24.0f, "-24.0", "dB"},
        {18, 2.0f, "-3 dB", std::nullopt},
        {18, 0.0f, "Stereo Balancer", std::nullopt},
        {15, 1.0f, "Inv.", std::nullopt},
        {17, 0.0f, "Left | Right", std::nullopt},
        {19, 0.0f, "Off", std::nullopt},
        {12, 1.0f, "2x", std::nullopt},
        {21, 0.0f, "LEVEL", std::nullopt},
        {22, 1.0f, "DELAY", std::nullopt},
        {23, 0.0f, "SPECTRAL", std::nullopt},
        {24, 1.0f, "PHASE", std::nullopt},
        {25, 1.0f, "", std::nullopt},
    };
    vlm::testing::expectValueTexts(cases);
    std::string text;
    std::optional<std::string> suffix;
    // The table above expects an empty text for this same pid and value; the direct call expects
    // the glyph, so the two expectations must not be merged.
    param(0).valueStringSuffixFromValue(&text, &suffix, 2.0f);
    EXPECT_EQ(text, "\uE101") << "the cue glyph stands for every value";
    // Plain number formatting would print a negative zero as "-0"; the sign has to be dropped.
    param(2).valueStringSuffixFromValue(&text, &suffix, -0.0f);
    EXPECT_EQ(text, "0");
    EXPECT_EQ(suffix, "%");
}

TEST(SwayMapping, TravelCastAndTheLevelModeAtOneInput) {
    // The scale is not linear: 250 sits at the middle of 10 to 2500, where a linear scale would
    // have 1255.
    EXPECT_EQ(param(20).percentageFromFloatValue(250), 0.5f);
    EXPECT_EQ(param(20).percentageFromFloatValue(10), 0.0f);
    EXPECT_EQ(param(20).percentageFromFloatValue(2500), 1.0f);
    // Results land on multiples of 25, the granularity the sketch rows test expects for pid 20:
    // 950 here and 25 at a quarter of the travel. The minimum of 10 is no multiple of 25 and is
    // still reached at 0.
    EXPECT_EQ(param(20).normalizedFloatValueFromPercentGranularity(0.75f, VLMGranularityType::Normal),
              950.0f);
    EXPECT_EQ(param(20).normalizedFloatValueFromPercentGranularity(0.25f, VLMGranularityType::Normal), 25.0f);
    EXPECT_EQ(param(20).normalizedFloatValueFromPercentGranularity(0.0f, VLMGranularityType::Normal), 10.0f);
    EXPECT_EQ(param(2).percentageFromFloatValue(0), 0.5f);
    EXPECT_EQ(param(18).percentageFromFloatValue(4), 1.0f);
    EXPECT_EQ(param(13).percentageFromFloatValue(-6), 0.5f);

    // Pid 1 has a layout rule that pulls 1 back to 0 at one input. Pid 4 has the same value and
    // layout below but keeps its 1, so the rule belongs to the parameter and not to the layout.
    EXPECT_EQ(param(1).restrictValue(1, kMonoIn), 0.0f);
    EXPECT_EQ(param(1).restrictValue(1, kStereo), 1.0f);
    EXPECT_EQ(param(4).restrictValue(1, kMonoIn), 1.0f);
    EXPECT_EQ(param(1).floatValueAfterCyclingForward(0, true, kMonoIn), 0.0f) << "Stereo only at one input";
    EXPECT_EQ(param(1).floatValueAfterCyclingForward(0, true, kStereo), 1.0f);
    // A switch takes 0.3 as on. Rounding or cutting the value would both give 0, so the cast has
    // to test for a value other than zero.
    EXPECT_EQ(param(19).castValue(0.3f, kStereo), 1.0f);
    EXPECT_EQ(param(7).castValue(3.7f, kStereo), 3.0f);
    // -1 as a 32-bit unsigned index is 4294967295, which a float cannot hold; the nearest float is
    // 4294967296, or 2 to the power 32.
    EXPECT_EQ(param(7).castValue(-1.0f, kStereo), 4294967296.0f) << "the unsigned index, not clamped";
    EXPECT_EQ(param(7).castValue(kNaN, kStereo), 0.0f);
    EXPECT_EQ(param(13).castValue(-3.25f, kStereo), -3.25f);
    ASSERT_EQ(param(1).channelLayoutRules.count(), 1u);
    EXPECT_EQ(param(1).channelLayoutRules[0].objectForKey("map"), VLMPlist(VLMPlist::Array{1, 2}));
    // The lists at value 0 have as many names as the clump has members beside its switch: three
    // next to pid 24 in PhasePan, two next to pid 23 in SpectralPan.
    EXPECT_EQ(param(24).dims.objectForKey(VLMPlist(0)),
              VLMPlist(VLMPlist::Array{"PhasePanAmt", "PhasePanFlip", "PhasePanMult"}));
    EXPECT_EQ(param(23).dims.objectForKey(VLMPlist(0)),
              VLMPlist(VLMPlist::Array{"SpectralPanAmt", "SpectralPanFlip"}));
}

TEST(SwayMetadata, SizesOrdersEdgesAndImages) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Swayfield");
    EXPECT_EQ(m.pluginPackageName, "vlm2-Swayfield-SF2X");
    EXPECT_EQ(m.width, 452.0f);
    EXPECT_EQ(m.height, 388.0f);
    EXPECT_TRUE(m.hasAdvancedControls);
    EXPECT_FALSE(m.hasGenericHQMode);
    EXPECT_TRUE(m.numericMeter.isNull());
    EXPECT_TRUE(m.sketch.isNull());
    // Colour channels are 8-bit levels divided by 255, which have no exact binary form, hence the
    // tolerance.
    EXPECT_NEAR(m.color.red, 72 / 255.0, 1e-6);
    EXPECT_NEAR(m.color.blue, 139 / 255.0, 1e-6);
    ASSERT_EQ(m.parameterOrder.size(), 25u);
    EXPECT_EQ(m.parameterOrder[5], "LevelPanMode");
    // Sizes are asserted before front, back and indexed reads, because those are undefined on a
    // vector that is too short. The tab order has one name fewer than parameterOrder.
    ASSERT_EQ(m.tabOrder.size(), 24u);
    EXPECT_EQ(m.tabOrder.front(), "MasterPan");
    EXPECT_EQ(m.tabOrder.back(), "PanGlideTime");
    ASSERT_EQ(m.layoutEdges.size(), 2u);
    EXPECT_EQ(m.layoutEdges[0].size(), 7u);
    // These coordinates tie in with the sketch rows: 293 is the left edge of the last indicator
    // and 390 its right edge (293 + 97). The vertical line at 195 starts at 40, where the
    // indicators start, and ends at 388, the view's height.
    EXPECT_EQ(m.layoutEdges[0][6], (VLMLine{{293, 299}, {390, 299}}));
    EXPECT_EQ(m.layoutEdges[1][0], (VLMLine{{195, 40}, {195, 388}}));
    EXPECT_EQ(VLMPNGPixelSize(NewBase64Decode(m.logo)), (VLMSize{120, 120}));
    auto banner = VLMPNGDataFromBase64String(m.advBanner);
    ASSERT_TRUE(banner);
    EXPECT_EQ(VLMPNGPixelSize(*banner), (VLMSize{191, 35}));
}

TEST(SwayClumps, EightClumpsWithMembersCaptionsAndIndicators) {
    EXPECT_EQ(GetClump(8), nullptr);
    struct Row {
        const char* codesafe;
        std::vector<unsigned> pids;
        double captionWidth;  // 0: plain text
        const char* sketch;
    };
    // Together the pid lists name each of the 25 parameters exactly once, so a new parameter needs
    // a place in one of these rows. A null sketch leaves that clump's sketches unchecked.
    const Row rows[] = {
        {"MasterOnOff", {0}, 0, nullptr},
        {"MasterPan", {2}, 0, nullptr},
        {"LevelPan", {1, 3, 4, 21}, 102, "LevelIndicator"},
        {"DelayPan", {5, 6, 7, 22}, 105, "DelayIndicator"},
        {"SpectralPan", {8, 9, 23}, 162, "SpectralIndicator"},
        {"PhasePan", {10, 11, 12, 24}, 107, "PhaseIndicator"},
        {"PrePanning", {13, 14, 15, 16, 17}, 208, nullptr},
        {"PanOptions", {18, 19, 20}, 208, nullptr},
    };
    for (unsigned cid = 0; cid < 8; ++cid) {
        const Row& row = rows[cid];
        const VLMClump& c = *GetClump(cid);
        SCOPED_TRACE(row.codesafe);
        EXPECT_EQ(c.codesafeName, row.codesafe);
        ASSERT_EQ(c.parameters.size(), row.pids.size());
        // Pointers are compared, so a clump must refer to the very object GetParameter returns and
        // not to an equal copy.
        for (std::size_t i = 0; i < row.pids.size(); ++i)
            EXPECT_EQ(c.parameters[i], GetParameter(row.pids[i]));
        auto image = VLMPNGDataFromBase64String(c.label);
        // A label that is plain text yields no image, which is how a caption width of 0 is told
        // apart from a drawn caption.
        EXPECT_EQ(bool(image), row.captionWidth > 0);
        if (image) {
            EXPECT_EQ(VLMPNGPixelSize(*image), (VLMSize{row.captionWidth, 41}));
        }
        if (row.sketch) {
            ASSERT_EQ(c.sketches.count(), 1u);
            EXPECT_EQ(c.sketches[0].objectForKey("id"), VLMPlist(row.sketch));
            EXPECT_EQ(c.sketches[0].objectForKey("parameterSketch"), VLMPlist(true));
        }
    }
    // Widths are indexed by pid - 13, so pid 13 has 114 and pid 20 has 181. These images are 40
    // high, those of the clumps 41.
    const double captions[] = {114, 128, 146, 161, 96, 173, 238, 181};
    for (unsigned pid = 13; pid <= 20; ++pid) {
        auto image = VLMPNGDataFromBase64String(param(pid).label);
        ASSERT_TRUE(image) << pid;
        EXPECT_EQ(VLMPNGPixelSize(*image), (VLMSize{captions[pid - 13], 40})) << pid;
    }
    EXPECT_EQ(param(0).label, "Power");
    // Checks the link back from parameter to clump: pid 3 is listed in the third row above,
    // LevelPan.
    EXPECT_EQ(param(3).clump, GetClump(2));
}

// Which presets the drawer offers in a layout: those without restriction
// and those with a pair equal to the layout.
int offered(const VLMPlist& presets, VLMChannelLayout layout) {
    int count = 0;
    for (std::size_t i = 0; i < presets.count(); ++i) {
        const VLMPlist& pairs = presets[i].objectForKey("channelRestrictions");
        // A null restriction admits the preset at once and skips the pair loop. A list that is
        // present but empty would match nothing and leave the preset out.
        bool ok = pairs.isNull();
        for (std::size_t k = 0; !ok && k < pairs.count(); ++k)
            ok = pairs[k] == VLMPlist(VLMPlist::Array{int(layout.chanIn), int(layout.chanOut)});
        count += ok;
    }
    return count;
}

TEST(SwayPresets, FortyThreeInTwoSectionsWithKeepMarkersAndLayouts) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 43u);
    // The preset control holds an index, so its maximum is one below the 43 names.
    EXPECT_EQ(presets.maxValue, 42.0f);
    EXPECT_EQ(presets.stringValues[5], "Dual Mono (-50%)");
    EXPECT_EQ(presets.stringValues[34], "Dual Mono(X)");
    EXPECT_EQ(presets.stringValues[42], "Phase Only, Wide (X)");
    const VLMPlist x = PresetIndexToPresetValues(33);
    ASSERT_EQ(x.count(), 25u);
    // The string "x" stands in a value's place and marks a parameter the preset leaves alone.
    // Preset 33 has it for pid 2 and equals preset 0 in the other 24 slots, which is why the loop
    // passes over 2.
    EXPECT_EQ(x[2], VLMPlist("x"));
    const VLMPlist defaults = PresetIndexToPresetValues(0);
    for (unsigned pid = 0; pid < 25; ++pid)
        if (pid != 2) {
            EXPECT_EQ(x[pid], defaults[pid]) << pid;
        }
    const VLMPlist wide = PresetIndexToPresetValues(42);
    EXPECT_EQ(wide[3], VLMPlist(0.0f));
    EXPECT_EQ(wide[10], VLMPlist(100.0f));
    EXPECT_EQ(wide[12], VLMPlist(1.0f));
    EXPECT_EQ(PresetIndexToPresetValues(30)[7], VLMPlist(4.0f));
    EXPECT_TRUE(PresetIndexToPresetValues(43).isNull());
    // Keys are preset indices written as text. The count of 5 below makes sure that no other
    // preset is restricted.
    for (const char* key : {"5", "6", "7", "8", "34"})
        EXPECT_EQ(presets.channelRestrictions.objectForKey(key),
                  VLMPlist(VLMPlist::Array{VLMPlist::Array{2, 2}}))
            << key;
    EXPECT_EQ(presets.channelRestrictions.count(), 5u);

    const VLMPlist sections = GetCategorizedPresets().objectForKey("sections");
    ASSERT_EQ(sections.count(), 2u);
    EXPECT_EQ(sections[0].objectForKey("section"), VLMPlist("Panned"));
    EXPECT_EQ(sections[1].objectForKey("section"), VLMPlist("Use Current Master Pan"));
    const VLMPlist& panned = sections[0].objectForKey("presets");
    const VLMPlist& current = sections[1].objectForKey("presets");
    // Presets 5 to 8 are in the first section and 34 is in the second, so one input loses four of
    // 33 and one of 10, leaving 29 and 9.
    EXPECT_EQ(offered(panned, kMonoIn), 29);
    EXPECT_EQ(offered(current, kMonoIn), 9);
    EXPECT_EQ(offered(panned, kStereo), 33);
    EXPECT_EQ(offered(current, kStereo), 10);
    EXPECT_EQ(current[0].objectForKey("presetID"), VLMPlist(33));

    // The preset control's arrows pass over the Dual Mono presets at 1 in / 2 out.
    EXPECT_EQ(presets.floatValueAfterCyclingForward(4, true, kMonoIn), 9.0f);
    // Stepping back from 35 would reach 34, which needs two inputs, so the arrow goes on to 33.
    EXPECT_EQ(presets.floatValueAfterCyclingForward(35, false, kMonoIn), 33.0f);
    EXPECT_EQ(presets.floatValueAfterCyclingForward(4, true, kStereo), 5.0f);
    EXPECT_EQ(presets.floatValueAfterCyclingForward(42, true, kMonoIn), 0.0f);
    EXPECT_EQ(VLMPresetIndexForName(presets, VLMPlist("Dual Mono(X)")), 34);
    EXPECT_EQ(VLMPresetIndexForName(presets, VLMPlist("Default")), 0);
    // Names must match exactly: preset 34 is spelled without a space before the bracket, although
    // preset 42 has one.
    EXPECT_EQ(VLMPresetIndexForName(presets, VLMPlist("Dual Mono (X)")), -1);
    EXPECT_EQ(VLMPresetIndexForName(presets, VLMPlist("N/A")), -1);
    EXPECT_EQ(GetAAXPresetRow().steps, 42u);
    EXPECT_EQ(GetAAXPresetRow().count, 43u);
}

TEST(SwaySketchRows, GoniometerAndFourIndicatorsOverTheAmountSliders) {
    ASSERT_EQ(QK_SketchCount, 5u);
    struct Row {
        int pid;
        QKRect outer;
        bool parameterSketch;
    };
    // The indicators stand side by side: each x is the sum of the widths before it (0, 97, 195,
    // 293), and they end at 390. A pid of -1 marks the goniometer, which belongs to no parameter.
    const Row rows[] = {{-1, {4, 268, 54, 54}, false},
                        {3, {0, 40, 97, 217}, true},
                        {5, {97, 40, 98, 217}, true},
                        {8, {195, 40, 98, 217}, true},
                        {10, {293, 40, 97, 217}, true}};
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QK_Sketches[i].sid, i);
        EXPECT_EQ(QK_Sketches[i].pid, rows[i].pid);
        EXPECT_EQ(QK_Sketches[i].outer.x, rows[i].outer.x);
        EXPECT_EQ(QK_Sketches[i].outer.y, rows[i].outer.y);
        EXPECT_EQ(QK_Sketches[i].outer.w, rows[i].outer.w);
        EXPECT_EQ(QK_Sketches[i].outer.h, rows[i].outer.h);
        EXPECT_EQ(QK_Sketches[i].parameterSketch, rows[i].parameterSketch);
        EXPECT_FALSE(QK_Sketches[i].advanced);
        EXPECT_NEAR(QK_Sketches[i].color.g, 61 / 255.0, 1e-6);
    }
    ASSERT_EQ(QK_ParameterCount, 25u);
    const QKParameterRow& level = QK_Parameters[3];
    // This is 131, the room below the slider: frameY counts from the bottom edge, while the 40 in
    // the sketch row counts from the top.
    EXPECT_EQ(level.frameY, 388.0f - 40 - 217);
    EXPECT_EQ(level.indicatorW, 6.0f);
    EXPECT_EQ(level.indicatorH, 165.0f);
    EXPECT_EQ(QK_Parameters[5].indicatorW, 6.5f);
    EXPECT_EQ(QK_Parameters[0].r, 1.0f);
    EXPECT_EQ(QK_Parameters[13].flags[1], 1) << "advanced panel";
    EXPECT_EQ(QK_Parameters[13].granularity, 0.5f);
    EXPECT_EQ(QK_Parameters[20].granularity, 25.0f);
    EXPECT_EQ(QK_Parameters[18].controlType, 3);
    EXPECT_EQ(QK_Parameters[19].controlType, 5);
    EXPECT_EQ(QK_Parameters[2].flags[0], 1) << "horizontal";
}

TEST(SwayConfig, EachCallIsANewConfigurationOverTheSameObjects) {
    const VLMConfig a = VLMConfig::inlinedConfig();
    const VLMConfig b = VLMConfig::inlinedConfig();
    EXPECT_EQ(a.numParameters, 25u);
    EXPECT_EQ(a.metadata, b.metadata);
    ASSERT_EQ(a.clumps.size(), 8u);
    EXPECT_EQ(a.clumps, b.clumps);
    // Comparing with the pointer from GetPresets asks for the same object, so building a
    // configuration must not copy the tables.
    EXPECT_EQ(a.presets, GetPresets());
}

}  // namespace
