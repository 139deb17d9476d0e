// Pulse Engine's generated tables: texts, mapping, clumps, metadata, presets
// and their drawer sections, sketch rows, and the measured tube curve.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"
#include "plugins/VLMPulse/src/VLMPulseTubeTable.h"
#include "VLMPulseDescription.h"

namespace {

using D = VLMPulseDescription;
// Channels in come first, then channels out, the same order as the pairs in the preset tables.
constexpr VLMChannelLayout kMono{1, 1};
constexpr VLMChannelLayout kMonoToStereo{1, 2};
constexpr VLMChannelLayout kStereo{2, 2};

using vlm::testing::param;

// The drawer's rule: an entry without layouts is offered everywhere, one with
// layouts only in those.
bool offered(const VLMPlist& entry, VLMChannelLayout layout) {
    // A missing key reads as null, which means no restriction. Otherwise each element is an [in,
    // out] pair and both numbers must match, so [2, 2] does not admit 1 -> 2.
    const VLMPlist& layouts = entry.objectForKey("channelRestrictions");
    if (layouts.isNull())
        return true;
    for (const VLMPlist& pair : layouts.arrayValue())
        if (pair[0].doubleValue() == layout.chanIn && pair[1].doubleValue() == layout.chanOut)
            return true;
    return false;
}

// Section title -> the preset ids the drawer lists for a layout.
std::vector<std::pair<std::string, std::vector<int>>> drawer(VLMChannelLayout layout) {
    std::vector<std::pair<std::string, std::vector<int>>> shown;
    const VLMPlist all = GetCategorizedPresets();
    for (const VLMPlist& section : all.objectForKey("sections").arrayValue()) {
        // The section's own restriction is tested before its presets: a section that is not
        // offered vanishes whole, while an offered one is listed even if no preset in it passes.
        if (!offered(section, layout))
            continue;
        std::vector<int> ids;
        for (const VLMPlist& preset : section.objectForKey("presets").arrayValue())
            if (offered(preset, layout))
                ids.push_back(int(preset.objectForKey("presetID").doubleValue()));
        shown.emplace_back(section.objectForKey("section").stringValue(), ids);
    }
    return shown;
}

// Both ends are included: range(5, 8) gives 5, 6, 7, 8. A first above last gives an empty list.
std::vector<int> range(int first, int last) {
    std::vector<int> r;
    for (int i = first; i <= last; ++i)
        r.push_back(i);
    return r;
}

}  // namespace

TEST(PulseTexts, ValueTextsAndSuffixes) {
    struct Case {
        unsigned pid;
        float value;
        const char* text;
        // nullptr expects no suffix at all, "" expects one that is present but empty; the loop
        // below tells the two apart.
        const char* suffix;
    };
    // The rows probe the edges. Rate Mode 0.7 truncates to choice 0, "BPM", where rounding would
    // pick 1. Choices outside the list (Rate Mode 2, Note 16 and -1) give an empty text, as does
    // pid 21, the first past the last parameter. The noise gain already reads "Off" at -95.995 but
    // shows its number at -95.5.
    const Case cases[] = {
        {D::kTubeNoiseGain, -96, "Off", ""},
        {D::kTubeNoiseGain, -95.995f, "Off", ""},
        {D::kTubeNoiseGain, -95.5f, "-95.5", "dB"},
        {D::kTubeNoiseGain, 0, "0.0", "dB"},
        {D::kRateMode, 0.7f, "BPM", nullptr},
        {D::kRateMode, 2, "", nullptr},
        {D::kNote, 6, "\uE302", nullptr},
        {D::kNote, 16, "", nullptr},
        {D::kNote, -1, "", nullptr},
        {D::kRate, 4, "4.0", "Hz"},
        {D::kTempo, 120, "120.0", "BPM"},
        {D::kWave, 50, "50", "%"},
        {D::kRateMultiplier, 2, "1x", nullptr},
        {D::kTremType, 7, "Mid Only", nullptr},
        {D::kMasterOnOff, 0, "\uE101", nullptr},
        {D::kMasterOnOff, 1, "\uE101", nullptr},
        {D::kHQMode, 1, "\uE206", nullptr},
        {D::kPhaseOffset, 45, "45", "\u00b0"},
        {21, 3, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pid " << c.pid << " at " << c.value);
        EXPECT_EQ(ParameterValueToString(c.pid, c.value), c.text);
        const auto suffix = ParameterValueToSuffix(c.pid, c.value);
        if (c.suffix) {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(suffix.has_value());
            EXPECT_EQ(*suffix, c.suffix);
        } else {
            EXPECT_FALSE(suffix.has_value());
        }
    }
}

TEST(PulseMapping, RestrictCastAndTravel) {
    // Stereo Phase needs two outputs: 90 becomes 0 in mono and stays 90 in both layouts with
    // stereo out. Phase Offset, checked next, keeps its 90 in mono too.
    for (auto [layout, expected] :
         {std::pair{kMono, 0.0f}, std::pair{kMonoToStereo, 90.0f}, std::pair{kStereo, 90.0f}})
        EXPECT_EQ(param(D::kStereoPhase).restrictValue(90, layout), expected);
    EXPECT_EQ(param(D::kPhaseOffset).restrictValue(90, kMono), 90.0f);
    // Casting depends on the parameter: this switch turns 0.3 into 1 instead of truncating it to
    // 0, the Trem Type list drops the fraction (7.9 to 7), and Tempo keeps it.
    EXPECT_EQ(param(D::kVolumeComp).castValue(0.3f, kStereo), 1.0f);
    EXPECT_EQ(param(D::kTremType).castValue(7.9f, kStereo), 7.0f);
    EXPECT_EQ(param(D::kTempo).castValue(120.5f, kStereo), 120.5f);
    // Position along the travel is linear: Tempo runs from 30 to 300, so 120 sits at 90 / 270. For
    // the noise gain, 0 dB lies 96 above the bottom of a 120 dB span from -96 to 24, hence 0.8.
    EXPECT_FLOAT_EQ(param(D::kTempo).percentageFromFloatValue(120), 1.0f / 3);
    EXPECT_FLOAT_EQ(param(D::kTubeNoiseGain).percentageFromFloatValue(0), 0.8f);
    EXPECT_FLOAT_EQ(param(D::kSwing).percentageFromFloatValue(0), 0.5f);
    EXPECT_FLOAT_EQ(param(D::kTremType).percentageFromFloatValue(6), 0.75f);
    EXPECT_FLOAT_EQ(
        param(D::kInputTrim).normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Normal),
        -6);
    EXPECT_FLOAT_EQ(
        param(D::kRate).normalizedFloatValueFromPercentGranularity(0.123f, VLMGranularityType::Normal), 2.5f);
    // The result is snapped to a step: 0.3 of a full 360 degrees would be 108, and coarse
    // granularity yields 105.
    EXPECT_FLOAT_EQ(
        param(D::kPhaseOffset).normalizedFloatValueFromPercentGranularity(0.3f, VLMGranularityType::Coarse),
        105);
}

TEST(PulseDescription, ClumpsMetadataAndSketchRows) {
    EXPECT_EQ(GetClump(8), nullptr);
    EXPECT_EQ(GetParameter(21), nullptr);
    const VLMParameter& swing = param(D::kSwing);
    ASSERT_NE(swing.clump, nullptr);
    // Compares addresses, not contents: the parameter must point at the very clump the lookup
    // returns, and the clump's list below must point back at the same parameter objects.
    EXPECT_EQ(swing.clump, GetClump(4));
    ASSERT_EQ(GetClump(1)->parameters.size(), 6u);
    EXPECT_EQ(GetClump(1)->parameters[2], &param(D::kTempo));
    const VLMMetadata& meta = *GetMetadata();
    EXPECT_EQ(meta.width, 608.0f);
    EXPECT_EQ(meta.height, 404.0f);
    EXPECT_EQ(meta.color, VLMColorFromHexText("#20B2AA"));
    // One entry fewer than the 21 in the parameter order.
    EXPECT_EQ(meta.tabOrder.size(), 20u);
    EXPECT_EQ(meta.tabOrder.back(), "HQMode");
    EXPECT_EQ(meta.parameterOrder.size(), 21u);
    ASSERT_EQ(QK_SketchCount, 1u);
    // Matches no parameter, as pids run from 0 to 20.
    EXPECT_EQ(QK_Sketches[0].pid, -1);
    // Rows of Rate and Swing.
    const QKParameterRow& rate = QK_Parameters[D::kRate];
    EXPECT_EQ(rate.frameY, 259.0f);
    EXPECT_EQ(rate.indicatorW, 165.0f);
    const QKParameterRow& swingRow = QK_Parameters[D::kSwing];
    EXPECT_EQ(swingRow.flags[1], 1);
    EXPECT_EQ(swingRow.frameY, 284.0f);
    // The x is the number of seconds between two taps: 0.5 s gives 60 / 0.5 = 120 BPM on Tempo,
    // and 0.25 s gives 1 / 0.25 = 4 Hz on Rate.
    EXPECT_EQ(param(D::kTempo).tap, "60.0 / x");
    EXPECT_EQ(param(D::kRate).tap, "1.0 / x");
    ASSERT_EQ(param(D::kRateMode).staticConversions.count(), 2u);
    // The order matters: the sketch's static conversion is chosen by number, with 0 going from
    // note to Hz and 1 going back.
    EXPECT_EQ(param(D::kRateMode).staticConversions[0].objectForKey("text"), VLMPlist("Copy BPM to Hz"));
    EXPECT_EQ(param(D::kRateMode).staticConversions[1].objectForKey("text"), VLMPlist("Copy Hz to BPM"));
}

TEST(PulsePresets, NamesValuesAndLayouts) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 65u);
    EXPECT_EQ(presets.maxValue, 64.0f);
    EXPECT_EQ(presets.stringValues[9], "Keyboard Shimmer");
    // A mono twin directly follows its stereo preset and repeats its name with a suffix.
    EXPECT_EQ(presets.stringValues[14], presets.stringValues[13] + " (Mono)");
    EXPECT_EQ(presets.stringValues[16], presets.stringValues[15] + " (Mono)");
    EXPECT_EQ(presets.stringValues[25], presets.stringValues[24] + " (Mono)");
    // 30 restricted presets: 15 with stereo out, 8 mono twins, 7 mid/side.
    ASSERT_EQ(presets.channelRestrictions.count(), 30u);
    int a = 0, m = 0, s = 0;
    for (int i = 0; i < 65; ++i) {
        // Restrictions are keyed by the preset index written as decimal text; a preset open to
        // every layout has no entry.
        const VLMPlist& layouts = presets.channelRestrictions.objectForKey(std::to_string(i));
        if (layouts.isNull())
            continue;
        // Each comparison adds 0 or 1. The three shapes exclude each other, so 15 + 8 + 7 = 30
        // also shows that no restricted preset has a fourth shape.
        a += layouts.count() == 2;
        m += layouts == VLMPlist::array({VLMPlist::array({1, 1})});
        s += layouts == VLMPlist::array({VLMPlist::array({2, 2})});
    }
    EXPECT_EQ(a, 15);
    EXPECT_EQ(m, 8);
    EXPECT_EQ(s, 7);

    // Indices 0 to 64 each carry 20 values, addressed by pid as the noise check below does; an
    // index on either side of that range gives null.
    for (std::int32_t i = 0; i < 65; ++i)
        EXPECT_EQ(PresetIndexToPresetValues(i).count(), 20u) << i;
    EXPECT_TRUE(PresetIndexToPresetValues(65).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // The stereo preset and its mono twin differ in name and layout only, not in values.
    EXPECT_EQ(PresetIndexToPresetValues(24), PresetIndexToPresetValues(25));
    const VLMPlist first = PresetIndexToPresetValues(0);
    // A column can hold the text "x" in place of a number. Preset 0 has it in columns 2 to 4,
    // whereas preset 44 has a number in column 2.
    for (int column : {2, 3, 4})
        EXPECT_EQ(first[column], VLMPlist("x"));
    const VLMPlist pump = PresetIndexToPresetValues(44);
    EXPECT_EQ(pump[2], VLMPlist(6.0f));
    EXPECT_EQ(pump[3], VLMPlist("x"));
    EXPECT_EQ(pump[4], VLMPlist("x"));
    // Only "Keyboard Shimmer" switches the tube noise off.
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(PresetIndexToPresetValues(i)[D::kTubeNoiseGain], VLMPlist(i == 9 ? -96.0f : 0.0f)) << i;
}

TEST(PulsePresets, TheDrawerFollowsTheChannelLayout) {
    using Shown = std::vector<std::pair<std::string, std::vector<int>>>;
    const Shown mono = {{"Basic", range(0, 4)},        {"Historical", {9, 10, 11, 12, 14, 16}},
                        {"Vibraphonists", {17, 18}},   {"Harmonic", {19, 20, 21, 23, 25}},
                        {"Bizarre", {37, 39, 41, 43}}, {"Beat Synced", range(44, 64)}};
    // With stereo out, the mono twins give way to their originals (13 for 14, 22 for 23, 36 for
    // 37) and the Stereo section appears.
    const Shown monoToStereo = {{"Basic", range(0, 4)},
                                {"Stereo", range(5, 8)},
                                {"Historical", {9, 10, 11, 12, 13, 15}},
                                {"Vibraphonists", {17, 18}},
                                {"Harmonic", {19, 20, 21, 22, 24, 26, 27, 28}},
                                {"Bizarre", {36, 38, 40, 42}},
                                {"Beat Synced", range(44, 64)}};
    Shown stereo = monoToStereo;
    // Stereo input only adds the Mid/Side section; position 5 puts it between Harmonic and
    // Bizarre.
    stereo.insert(stereo.begin() + 5, {"Mid/Side", range(29, 35)});
    EXPECT_EQ(drawer(kMono), mono);
    EXPECT_EQ(drawer(kMonoToStereo), monoToStereo);
    EXPECT_EQ(drawer(kStereo), stereo);

    // Every index once, under its own name; the notes and the one zero URL.
    const VLMPlist all = GetCategorizedPresets();
    // Walks the drawer without a layout filter, so twins and originals both count. Ids index this
    // vector and the preset names, so they must stay within 0 to 64.
    std::vector<int> seen(65, 0);
    for (const VLMPlist& section : all.objectForKey("sections").arrayValue())
        for (const VLMPlist& preset : section.objectForKey("presets").arrayValue()) {
            const int id = int(preset.objectForKey("presetID").doubleValue());
            ++seen[id];
            EXPECT_EQ(preset.objectForKey("name").stringValue(), GetPresets()->stringValues[id]);
            EXPECT_EQ(preset.objectForKey("zeroURL").isNull(), id != 19) << id;
            if (id == 23 || id == 43) {
                EXPECT_EQ(preset.objectForKey("note"), VLMPlist("(Mono)"));
            }
            if (id == 14) {
                // rfind from position 0 is a prefix test: this note starts with "(Mono) " and may
                // go on, while the two above must match exactly.
                EXPECT_EQ(preset.objectForKey("note").stringValue().rfind("(Mono) ", 0), 0u);
            }
        }
    EXPECT_EQ(seen, std::vector<int>(65, 1));
}

TEST(PulseTubeTable, TellingEntriesAndShape) {
    const double* t = VLMPulseTubeTable::tubeTable;
    struct Entry {
        int index;
        double value;
    };
    // Compared exactly, without tolerance, so a table regenerated with different rounding fails
    // here.
    for (const Entry& e :
         {Entry{0, -0.374720827527738}, Entry{502, -0.587725499746253}, Entry{2047, -0.500939906955805},
          Entry{4095, -0.000480893954420913}, Entry{4096, 0.000480527117487278},
          Entry{4709, 0.313690006686442}, Entry{4751, 0.3150175}})
        EXPECT_EQ(t[e.index], e.value) << e.index;
    // The curve falls strictly to its minimum at entry 502, then rises strictly to the end. The
    // second loop stops one short of kEntries because it reads i + 1.
    for (int i = 0; i < 502; ++i)
        ASSERT_GT(t[i], t[i + 1]) << i;
    for (int i = 502; i < VLMPulseTubeTable::kEntries - 1; ++i)
        ASSERT_LT(t[i], t[i + 1]) << i;
    // The slope across the sign change between entries 4095 and 4096: their difference, about
    // 0.000961, times kScale comes to nearly 1.
    EXPECT_NEAR((t[4096] - t[4095]) * VLMPulseTubeTable::kScale, 0.985, 0.002);
    // The constant must equal the table's entry at the whole part of kOffset exactly, so change
    // the two together.
    EXPECT_EQ(t[int(VLMPulseTubeTable::kOffset)], VLMPulseTubeTable::kTubeOffsetAtZero);
}
