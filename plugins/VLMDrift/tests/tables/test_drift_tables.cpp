// Drift Engine's generated tables: texts, metadata, clumps, presets, value
// mapping, construction order, host registration and sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/model/VLMLabelImage.h"
#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"
#include "VLMDriftDescription.h"

namespace {

// Inputs come first, then outputs. The mono-to-stereo layout is needed beside the other two
// because pid 16 and the stereo-only presets are held back only for one input and one output, not
// for every mono input.
constexpr VLMChannelLayout kMono{1, 1};
constexpr VLMChannelLayout kMonoToStereo{1, 2};
constexpr VLMChannelLayout kStereo{2, 2};

using vlm::testing::param;

TEST(DriftTexts, ValueTextsAndSuffixes) {
    // A row holds the pid, the value, the expected text and the expected suffix. At one decimal
    // both -95.995 and -95.98 would print as -96.0, yet only the first becomes Off: the
    // substitution goes by distance from -96 (0.005 matches, 0.02 does not), and Off drops the dB
    // suffix. Indexed parameters truncate, so 1.9 still reads entry 1 and 8.5 entry 8.
    const vlm::testing::ValueText cases[] = {
        {19, -96.0f, "Off", ""},
        {19, -95.995f, "Off", ""},
        {19, -95.98f, "-96.0", "dB"},
        {19, -6.0f, "-6.0", "dB"},
        {13, 1.9f, "7.5 IPS", std::nullopt},
        {13, 2.0f, "Cassette", std::nullopt},
        {7, 8.5f, "256x", std::nullopt},
        {3, 16.0f, "", std::nullopt},
        {3, 6.0f, "\uE302", std::nullopt},
        {21, 7.0f, "", std::nullopt},
        {21, 6.0f, "Amount + Speed", std::nullopt},
        {21, -1.0f, "", std::nullopt},
        {4, 120.0f, "120.0", "BPM"},
        {2, 0.55f, "0.55", "Hz"},
        {22, 1.0f, "1.00", "Hz"},
        {16, 180.0f, "180", "\u00B0"},
        {17, 0.0f, "0", "\u00B0"},
        {9, 100.0f, "100", "%"},
        {6, 15.0f, "15.0", "%"},
        {14, -0.5f, "-0.5", "dB"},
        {0, 0.0f, "\uE101", std::nullopt},
        {0, 1.0f, "\uE101", std::nullopt},
        {0, 2.0f, "", std::nullopt},
        {1, 1.0f, "BPM", std::nullopt},
        {5, 0.0f, "Manual", std::nullopt},
        {10, 1.0f, "On", std::nullopt},
        {20, 0.0f, "\uE205", std::nullopt},
        {20, 1.0f, "\uE206", std::nullopt},
        {25, 1.0f, "", std::nullopt},
        {30, 1.0f, "", std::nullopt},
    };
    // The rows with empty texts pin the bounds: an index past the last entry (16 for pid 3, 7 for
    // pid 21), a negative index, and pids 25 and 30, which lie past the last parameter, 24, must
    // all give an empty text instead of reading outside a table.
    vlm::testing::expectValueTexts(cases);
    // The editor's text: glyphs replace the texts of pids 0, 3 and 20 only.
    std::string text;
    // The suffix pointer may be null when the caller wants the text alone. Value 15 is the last of
    // pid 3's 16 entries.
    param(3).valueStringSuffixFromValue(&text, nullptr, 15.0f);
    EXPECT_EQ(text, "\uE305");
    param(2).valueStringSuffixFromValue(&text, nullptr, 20.0f);
    EXPECT_EQ(text, "20.00");
    // A plain one-decimal print of negative zero gives "-0.0", so the sign has to be dropped
    // before the text is shown.
    param(15).valueStringSuffixFromValue(&text, nullptr, -0.0f);
    EXPECT_EQ(text, "0.0");
}

TEST(DriftMetadata, NamesSizesColourOrdersAndImages) {
    const VLMMetadata& m = *GetMetadata();
    EXPECT_EQ(m.pluginName, "Drift Engine");
    EXPECT_EQ(m.pluginPackageName, "vlm2-DriftEngine-DE2X");
    EXPECT_EQ(m.pluginURLSlug, "drift-eng");
    EXPECT_EQ(m.version, "2.0.1");
    EXPECT_EQ(m.versionHex, "0x00020001");
    // The same version as a number: 2 * 65536 + 1 = 131073, which is 0x00020001. A version change
    // has to update the text, the hex form and this integer together.
    EXPECT_EQ(m.versionInteger, 131073u);
    EXPECT_EQ(m.sha, "a6a669f");
    EXPECT_EQ(m.commits, "7804");
    EXPECT_EQ(m.width, 566.0f);
    EXPECT_EQ(m.height, 366.0f);
    // The channels are 209, 46 and 55 divided by 255. The expected decimals are rounded to six
    // places, hence the tolerance.
    EXPECT_NEAR(m.color.red, 0.819608, 1e-6);
    EXPECT_NEAR(m.color.green, 0.180392, 1e-6);
    EXPECT_NEAR(m.color.blue, 0.215686, 1e-6);
    EXPECT_EQ(m.color.alpha, 1.0);
    EXPECT_TRUE(m.hasAdvancedControls);
    EXPECT_TRUE(m.hasGenericHQMode);
    EXPECT_FALSE(m.canSidechain);
    EXPECT_EQ(m.genericHQParameter, "HQMode");
    EXPECT_TRUE(m.numericMeter.isNull());
    EXPECT_EQ(m.sketch.objectForKey("inset"), VLMPlist(VLMPlist::Array{4, 0}));
    // The two orders are separate lists: the tab order has one entry fewer than there are
    // parameters and puts HQMode last, while the parameter order holds it at index 20, its pid.
    // The size is asserted first because front() and back() need a non-empty list.
    ASSERT_EQ(m.tabOrder.size(), 24u);
    EXPECT_EQ(m.tabOrder.front(), "RateMode");
    EXPECT_EQ(m.tabOrder.back(), "HQMode");
    ASSERT_EQ(m.parameterOrder.size(), 25u);
    EXPECT_EQ(m.parameterOrder[20], "HQMode");
    ASSERT_EQ(m.layoutEdges.size(), 2u);
    EXPECT_EQ(m.layoutEdges[0].size(), 2u);
    ASSERT_EQ(m.layoutEdges[1].size(), 5u);
    EXPECT_EQ(m.layoutEdges[1][4], (VLMLine{{213, 366}, {354, 366}}));

    // The logo is bare Base64, the banner a label image text.
    EXPECT_EQ(VLMPNGPixelSize(NewBase64Decode(m.logo)), (VLMSize{120, 120}));
    // The label decoder has to refuse bare Base64, so the two decoders cannot be swapped: the logo
    // goes through NewBase64Decode and the banner through this one.
    EXPECT_FALSE(VLMPNGDataFromBase64String(m.logo));
    auto banner = VLMPNGDataFromBase64String(m.advBanner);
    ASSERT_TRUE(banner);
    EXPECT_EQ(VLMPNGPixelSize(*banner), (VLMSize{191, 35}));
}

TEST(DriftClumps, SevenClumpsWithTheirMembersAndCaptions) {
    // Ids run from 0 to 6, so 7 is the first one past the end; an unknown id gives null and
    // callers must check for it.
    EXPECT_EQ(GetClump(7), nullptr);
    EXPECT_EQ(GetClump(1000), nullptr);
    struct Row {
        unsigned cid;
        const char* codesafe;
        VLMClumpType type;
        std::vector<unsigned> pids;
        double captionWidth;  // 0: plain text caption
    };
    // Read downwards, the pid lists run from 0 to 24 without a gap or repeat, so a parameter
    // belongs to exactly one clump. Moving a parameter means changing two rows here.
    const Row rows[] = {
        {0, "MasterOnOff", VLMClumpType::Master, {0}, 0},
        {1, "Rate", VLMClumpType::Main, {1, 2, 3, 4, 5}, 154},
        {2, "Shape", VLMClumpType::Main, {6, 7, 8, 9}, 193},
        {3, "Analog", VLMClumpType::Main, {10, 11, 12, 13}, 198},
        {4, "Trim", VLMClumpType::Advanced, {14, 15}, 110},
        {5, "Misc", VLMClumpType::Advanced, {16, 17, 18, 19, 20}, 149},
        {6, "Random", VLMClumpType::Advanced, {21, 22, 23, 24}, 206},
    };
    for (const Row& row : rows) {
        const VLMClump& c = *GetClump(row.cid);
        EXPECT_EQ(c.cid, row.cid);
        EXPECT_EQ(c.codesafeName, row.codesafe);
        EXPECT_EQ(c.clumpType, row.type);
        EXPECT_TRUE(c.showInteriorBorders);
        EXPECT_EQ(c.inset.objectForKey("x"), VLMPlist(0));
        std::vector<unsigned> pids;
        // A clump holds pointers to its parameters, so the pids are collected first and compared
        // as one list, which checks the order of the members as well as the set.
        for (const VLMParameter* p : c.parameters)
            pids.push_back(p->pid);
        EXPECT_EQ(pids, row.pids) << "clump " << row.cid;
        if (row.captionWidth == 0) {
            // The caption keeps the slash that the codesafe name, MasterOnOff, has to leave out.
            EXPECT_EQ(c.label, "MasterOn/Off");
        } else {
            auto png = VLMPNGDataFromBase64String(c.label);
            ASSERT_TRUE(png) << "clump " << row.cid;
            EXPECT_EQ(VLMPNGPixelSize(*png), (VLMSize{row.captionWidth, 43}));
        }
    }
    // The frame ends at x = 71 + 142 = 213 and y = 40 + 326 = 366, which is the bottom of the
    // 366-high panel and the point where the last layout edge begins.
    EXPECT_EQ(GetClump(5)->frame, (VLMRect{71, 40, 142, 326}));
    EXPECT_EQ(GetClump(2)->sketches.count(), 2u);
    EXPECT_EQ(GetClump(2)->sketches[1].objectForKey("parameter"), VLMPlist("Shape"));
}

TEST(DriftParameters, DescriptionFields) {
    const VLMParameter& speed = param(2);
    EXPECT_EQ(speed.name, "Speed");
    EXPECT_EQ(speed.minimalName, "wfs");
    EXPECT_EQ(speed.clumpName, "Rate");
    EXPECT_EQ(speed.unit, VLMUnit::Hertz);
    EXPECT_EQ(speed.minValue, 0.1f);
    EXPECT_EQ(speed.maxValue, 20.0f);
    EXPECT_EQ(speed.initialValue, 0.55f);
    EXPECT_EQ(speed.granularity, 0.01f);
    EXPECT_EQ(speed.coarseGranularity, 1.0f);
    // The cue symbols sit at both ends of the range, so they have to move with the minimum and
    // maximum above.
    EXPECT_EQ(speed.cueSymbolValues, (std::vector<float>{0.1f, 20}));
    EXPECT_EQ(speed.tickmarks, (std::vector<float>{1, 10}));
    auto label = VLMPNGDataFromBase64String(speed.label);
    ASSERT_TRUE(label);
    EXPECT_EQ(VLMPNGPixelSize(*label), (VLMSize{80, 40}));
    EXPECT_EQ(speed.controlFrame, (VLMRect{13, 16, 162, 48}));

    // Caption images: 40 pixels high at the stated widths; the other pids
    // carry their caption as text.
    const std::pair<unsigned, double> captionWidths[] = {
        {2, 80},  {6, 99},   {7, 114},  {8, 80},   {9, 116},  {11, 69},  {12, 105}, {13, 73},  {14, 67},
        {15, 89}, {16, 159}, {17, 152}, {18, 181}, {19, 217}, {21, 143}, {22, 150}, {23, 169}, {24, 201}};
    // The 18 pids of this list and the 7 of the next loop make up all 25 parameters; a caption
    // that changes from text to image has to move from one to the other.
    for (const auto& [pid, width] : captionWidths) {
        auto png = VLMPNGDataFromBase64String(param(pid).label);
        ASSERT_TRUE(png) << "pid " << pid;
        EXPECT_EQ(VLMPNGPixelSize(*png), (VLMSize{width, 40})) << "pid " << pid;
    }
    // With a text caption, label simply repeats labelString. An image caption holds encoded PNG
    // data there instead, so label cannot be shown as text without knowing which kind it is.
    for (unsigned pid : {0u, 1u, 3u, 4u, 5u, 10u, 20u}) {
        EXPECT_EQ(param(pid).label, param(pid).labelString) << "pid " << pid;
        EXPECT_EQ(param(pid).labelDisplay, 2) << "pid " << pid;
    }

    const VLMParameter& hq = param(20);
    // HQ mode is the parameter that preset rows leave out: they have 24 columns for 25 parameters,
    // so loading a preset does not carry a value for it.
    EXPECT_TRUE(hq.presetWildcard);
    EXPECT_TRUE(hq.isDisplaced);
    EXPECT_EQ(hq.controlScale, 1.3f);
    EXPECT_EQ(hq.label, "HQ Mode");
    EXPECT_EQ(param(0).scope, 1);
    EXPECT_EQ(param(0).cueSymbolDisplay, 2);
    EXPECT_EQ(param(0).color, (VLMColor{1, 1, 1, 1}));
    EXPECT_EQ(param(12).color, VLMColorFromHexText("#6A1418"));
    // x is the time between taps in seconds and the result is in BPM: taps 0.5 s apart give 60 /
    // 0.5 = 120.
    EXPECT_EQ(param(4).tap, "60.0 / x");
    EXPECT_EQ(param(4).controlType, VLMControlType::Number);
    EXPECT_EQ(param(3).controlType, VLMControlType::NoteSlider);
    ASSERT_EQ(param(3).cueSymbolPositions.size(), 16u);
    // The 16 symbols are spread evenly over the travel, so entry 2 sits at 2 / 15 = 0.1333, the
    // same spacing that puts value 6 at 6 / 15 in the travel test.
    EXPECT_EQ(param(3).cueSymbolPositions[2], (std::array<float, 2>{0.13333333f, 1}));
    // The plain name stays in the table although the value text for 6 is a glyph.
    EXPECT_EQ(param(3).stringValues[6], "1/4");
    // The key is the parameter's value as an integer, not a text: value 0 of pid 1 dims these
    // three controls.
    EXPECT_EQ(param(1).dims.objectForKey(VLMPlist(0)), VLMPlist(VLMPlist::Array{"BPM", "TempoSync", "Note"}));
    EXPECT_EQ(param(5).disables[1], VLMPlist(VLMPlist::Array{"BPM"}));
    EXPECT_EQ(param(1).staticConversions[1].objectForKey("text"), VLMPlist("Copy BPM to Hz"));
    // The pair is the one-in, one-out layout. This rule is the description's side of what
    // DriftMapping checks by value: there pid 16 is held at 0 in that layout alone.
    EXPECT_EQ(param(16).channelLayoutRules[0].objectForKey("map"), VLMPlist(VLMPlist::Array{1, 1}));
    EXPECT_EQ(param(19).substituteStringsForValues.objectForKey("-96.0"), VLMPlist("Off"));
    EXPECT_EQ(param(24).numberOnlyPixelConstants, (std::vector<std::string>{"120", "120", "120"}));
    EXPECT_TRUE(param(24).automatesSmoothly);
    EXPECT_EQ(param(24).formatString, "%1.0f");
    EXPECT_EQ(param(19).formatString, "%0.1f");
    EXPECT_TRUE(param(24).coarseGranularityShouldPreround);
}

// Runs `body` in a fresh child process, where no description object exists
// yet, so the order of the first calls can be chosen.
template <typename Body>
void inFreshProcess(Body body) {
    // Expectations that fail in the child are not recorded in the parent, so the child turns them
    // into exit code 1 and the parent only checks for 0. The std::exit call is also what ends the
    // child; the bodies use code 2 for a wrong link, which tells the two kinds of failure apart.
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Checks the links in both directions, from clump to parameter and back, and by address: the clump
// must point at the very objects GetParameter returns, not at equal copies. A failed ASSERT leaves
// only this function, but the failure still reaches the child's exit code.
void expectLinked() {
    const VLMClump* rate = GetClump(1);
    ASSERT_NE(rate, nullptr);
    ASSERT_EQ(rate->parameters.size(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        const VLMParameter* p = rate->parameters[i];
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pid, i + 1);
        EXPECT_EQ(p, GetParameter(i + 1));
        EXPECT_EQ(p->clump, rate);
    }
}

TEST(DriftConstruction, ParameterFirstAndClumpFirstGiveTheSameLinks) {
    // In this style the child starts the test binary anew rather than forking it, so it inherits
    // no tables built by earlier tests. It runs this test body again up to its own block, so
    // nothing placed before the blocks may touch the tables, or the order of first calls is no
    // longer the one under test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    inFreshProcess([] {
        // The parameter is the first thing asked for, so its clump pointer has to be valid
        // although no one has requested a clump yet.
        const VLMParameter* speed = GetParameter(VLMDriftDescription::kSpeed);
        if (speed->clump != GetClump(1))
            std::exit(2);
        expectLinked();
    });
    inFreshProcess([] {
        // The reverse order: the clump is asked for first, and the parameter fetched afterwards
        // must point back to it.
        const VLMClump* rate = GetClump(1);
        if (GetParameter(VLMDriftDescription::kSpeed)->clump != rate)
            std::exit(2);
        expectLinked();
    });
    inFreshProcess([] {
        // The third way in builds everything through the configuration. Pid 16 is looked up as
        // well because it belongs to clump 5, outside the clump that expectLinked covers.
        const VLMConfig config = VLMConfig::inlinedConfig();
        expectLinked();
        if (config.parameterForPid(16)->clump != GetClump(5))
            std::exit(2);
    });
}

TEST(DriftConfig, ConfigurationsShareTheDescription) {
    const VLMConfig a = VLMConfig::inlinedConfig();
    const VLMConfig b = VLMConfig::inlinedConfig();
    EXPECT_EQ(a.numParameters, 25);
    EXPECT_EQ(a.clumps.size(), 7u);
    EXPECT_EQ(a.metadata, b.metadata);
    EXPECT_EQ(a.clumps, b.clumps);
    EXPECT_EQ(a.presets, b.presets);
    EXPECT_EQ(a.preferredSize(), (VLMSize{566, 366}));
    // The lookup goes by short codename, not by display name, and returns the same object as
    // GetParameter, so the addresses can be compared.
    EXPECT_EQ(a.parameterForCodename("power"), GetParameter(VLMDriftDescription::kMasterOnOff));
    EXPECT_EQ(a.parameterForCodename("hq"), GetParameter(VLMDriftDescription::kHQMode));
    EXPECT_TRUE(a.hasAdvancedControls());
}

TEST(DriftPresets, NamesValuesAndRestrictions) {
    // The preset list is itself a parameter whose value is the preset index, so 45 names mean a
    // maximum of 44; adding a preset changes both.
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 45u);
    EXPECT_EQ(presets.maxValue, 44.0f);
    EXPECT_EQ(presets.minimalName, "p");
    EXPECT_EQ(presets.labelDisplay, 2);
    // A middle grey, so the preset name reads on the light and the dark panel.
    EXPECT_EQ(presets.color, VLMColorFromHexText("#7A7A7A"));
    EXPECT_EQ(presets.channelRestrictions.count(), 12u);
    EXPECT_EQ(presets.stringValues[7], presets.stringValues[6] + " (St.)");

    EXPECT_EQ(VLMPresetIndexForName(presets, "Grungy"), 39);
    EXPECT_EQ(VLMPresetIndexForName(presets, "LCR"), 25);
    EXPECT_EQ(VLMPresetIndexForName(presets, "33.3 RPM Vinyl"), 0);
    // Names must match exactly: a different case or a trailing space gives -1. A value that is not
    // a text at all gives nullopt instead, so callers have to tell "no such preset" from "not a
    // name".
    EXPECT_EQ(VLMPresetIndexForName(presets, "lcr"), -1);
    EXPECT_EQ(VLMPresetIndexForName(presets, "Doubler "), -1);
    EXPECT_EQ(VLMPresetIndexForName(presets, VLMPlist(22)), std::nullopt);

    // Both ends are checked: 45 is one past the last preset, and an index outside the list gives a
    // null value rather than a neighbouring row.
    EXPECT_TRUE(PresetIndexToPresetValues(45).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // Preset 0 restores every initial value but the HQ mode's.
    const VLMPlist init = PresetIndexToPresetValues(0);
    ASSERT_EQ(init.count(), 24u);
    // The column advances only when a value is compared, because the rows have no column for pid
    // 20. Up to pid 19 column and pid agree; from there on the column is one less, so pid 21 is in
    // column 20 and pid 24 in column 23.
    for (unsigned pid = 0, column = 0; pid < VLMDriftDescription::kParameterCount; ++pid) {
        if (pid == VLMDriftDescription::kHQMode)
            continue;
        EXPECT_EQ(init[column++], VLMPlist(param(pid).initialValue)) << "pid " << pid;
    }
    const VLMPlist last = PresetIndexToPresetValues(44);
    EXPECT_EQ(last[2], VLMPlist(8.04f));
    EXPECT_EQ(last[11], VLMPlist(0.0f));
    const VLMPlist scream = PresetIndexToPresetValues(40);
    // Columns 14 and 15 lie before the gap, so they are pids 14 and 15; 12 is the top of pid 14's
    // range of -24 to 12.
    EXPECT_EQ(scream[14], VLMPlist(12.0f));
    EXPECT_EQ(scream[15], VLMPlist(-9.0f));
    EXPECT_EQ(PresetIndexToPresetValues(12)[21], VLMPlist(7.03f));  // pid 22 sits in column 21

    // The arrows pass over the stereo-only presets in a mono layout.
    struct Step {
        float from;
        bool forward;
        VLMChannelLayout layout;
        float to;
    };
    // In mono the step from 4 passes over 5, the one from 16 passes over 17 to 25 and lands on 26,
    // and going back from 26 returns to 16. From 44 it wraps to 0. With a stereo output nothing is
    // skipped, even when the input is mono: 4 goes to 5.
    for (const Step& s : {Step{4, true, kMono, 6}, Step{16, true, kMono, 26}, Step{31, true, kMono, 33},
                          Step{26, false, kMono, 16}, Step{44, true, kMono, 0},
                          Step{4, true, kMonoToStereo, 5}, Step{17, true, kStereo, 18}}) {
        EXPECT_EQ(presets.floatValueAfterCyclingForward(s.from, s.forward, s.layout), s.to) << s.from;
    }
}

TEST(DriftPresets, DrawerSections) {
    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 7u);
    const char* titles[] = {"Vinyl", "General", "Tape", "Stereo", "FX", "Analog Only", "Mastering"};
    const std::size_t sizes[] = {3, 5, 10, 8, 7, 8, 4};
    int offeredInMono = 0;
    for (std::size_t s = 0; s < 7; ++s) {
        EXPECT_EQ(sections[s].objectForKey("section"), VLMPlist(titles[s]));
        // The restriction sits on the single presets and never on a section, not even the one
        // titled Stereo, so code that filters the drawer has to look at the presets.
        EXPECT_TRUE(sections[s].objectForKey("channelRestrictions").isNull());
        EXPECT_EQ(sections[s].objectForKey("presets").count(), sizes[s]);
        for (const VLMPlist& preset : sections[s].objectForKey("presets").arrayValue())
            if (preset.objectForKey("channelRestrictions").isNull())
                ++offeredInMono;
    }
    // 45 presets less the 12 entries in the preset parameter's channelRestrictions leave 33; the
    // drawer and that table have to agree.
    EXPECT_EQ(offeredInMono, 33);
    const VLMPlist& stereo = sections[3].objectForKey("presets")[7];
    EXPECT_EQ(stereo.objectForKey("name"), VLMPlist("LCR"));
    // The presetID is the index into the whole list, not into the section: 3 + 5 + 10 presets come
    // before this section, and this one is at place 7, so 18 + 7 = 25.
    EXPECT_EQ(stereo.objectForKey("presetID"), VLMPlist(25));
    EXPECT_EQ(stereo.objectForKey("channelRestrictions"),
              VLMPlist(VLMPlist::Array{VLMPlist(VLMPlist::Array{1, 2}), VLMPlist(VLMPlist::Array{2, 2})}));
}

TEST(DriftMapping, RestrictCastAndCycle) {
    // Only pid 16 is forced to 0, and only with one input and one output; pid 17 keeps its value
    // in that same layout.
    for (float v : {0.0f, 90.0f, 360.0f}) {
        EXPECT_EQ(param(16).restrictValue(v, kMono), 0.0f);
        EXPECT_EQ(param(16).restrictValue(v, kMonoToStereo), v);
        EXPECT_EQ(param(16).restrictValue(v, kStereo), v);
        EXPECT_EQ(param(17).restrictValue(v, kMono), v);
    }
    // The cast depends on the kind of parameter: for a switch, anything but 0 is on, even -0.4; an
    // indexed value is truncated, so 2.9 gives 2; a continuous one passes unchanged. The channel
    // restriction applies here too, which is why 90 becomes 0 for pid 16 in mono.
    EXPECT_EQ(param(0).castValue(0.4f, kStereo), 1.0f);
    EXPECT_EQ(param(0).castValue(-0.4f, kStereo), 1.0f);
    EXPECT_EQ(param(0).castValue(0.0f, kStereo), 0.0f);
    EXPECT_EQ(param(13).castValue(2.9f, kStereo), 2.0f);
    EXPECT_EQ(param(4).castValue(121.5f, kStereo), 121.5f);
    EXPECT_EQ(param(16).castValue(90.0f, kMono), 0.0f);
    // Unlike castValue, coerceValue also rounds to the parameter's step, here 0.1.
    EXPECT_FLOAT_EQ(param(4).coerceValue(121.54f, kStereo), 121.5f);

    // Value 4 is not offered in mono, so cycling jumps from 3 to 5 and from 5 back to 3.
    EXPECT_EQ(param(21).floatValueAfterCyclingForward(3, true, kMono), 5.0f);
    EXPECT_EQ(param(21).floatValueAfterCyclingForward(3, true, kStereo), 4.0f);
    EXPECT_EQ(param(21).floatValueAfterCyclingForward(3, true, kMonoToStereo), 4.0f);
    EXPECT_EQ(param(21).floatValueAfterCyclingForward(5, false, kMono), 3.0f);
}

TEST(DriftMapping, TravelPositions) {
    const VLMParameter& randomSpeed = param(22);
    // The travel is curved: 1.0 lies only 0.9 / 9.9, about 9 percent, up the range of 0.1 to 10,
    // yet sits at half travel.
    EXPECT_NEAR(randomSpeed.percentageFromFloatValue(1.0f), 0.5f, 1e-6f);
    EXPECT_EQ(randomSpeed.percentageFromFloatValue(0.1f), 0.0f);
    EXPECT_NEAR(randomSpeed.percentageFromFloatValue(10.0f), 1.0f, 1e-6f);
    // Below the range the curve's base is held at 0 instead of giving NaN.
    EXPECT_EQ(randomSpeed.percentageFromFloatValue(0.05f), 0.0f);
    EXPECT_EQ(randomSpeed.normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Normal), 1.0f);

    EXPECT_EQ(param(4).normalizedFloatValueFromPercentGranularity(1, VLMGranularityType::Normal), 300.0f);
    EXPECT_EQ(param(4).normalizedFloatValueFromPercentGranularity(0, VLMGranularityType::Normal), 30.0f);
    // A position beyond the end of the travel is held at 1, so it cannot produce a value above the
    // maximum.
    EXPECT_EQ(param(4).normalizedFloatValueFromPercentGranularity(1.2f, VLMGranularityType::Normal), 300.0f);

    // The linear pids, in the written single-precision order.
    struct Linear {
        unsigned pid;
        float value, position;
    };
    for (const Linear& c :
         {Linear{2, 0.55f, (0.55f + (-0.1f)) / 19.9f}, Linear{3, 6, 6.0f / 15}, Linear{7, 3, 3 * 0.125f},
          Linear{13, 1, 0.5f}, Linear{14, -6, (-6.0f + 24) / 36}, Linear{19, -6, (-6.0f + 96) / 120},
          Linear{24, 100, (100.0f + (-25)) / 175}, Linear{20, 1, 1}}) {
        // The comparison is exact, so the expected values repeat the same float operations: add
        // the negated minimum, then divide by the range. For pid 19 at -6 that is (-6 + 96) / 120
        // = 0.75. Rearranging the arithmetic on either side can change the last bit and fail the
        // test.
        EXPECT_EQ(param(c.pid).percentageFromFloatValue(c.value), c.position) << "pid " << c.pid;
    }
    // Half of the 19.9 range plus the minimum 0.1 is 10.05; the fine step has to keep the
    // hundredths.
    EXPECT_EQ(param(2).normalizedFloatValueFromPercentGranularity(0.5f, VLMGranularityType::Fine), 10.05f);
}

TEST(DriftHost, EngineTableAndAAXCoercion) {
    const VLMProductEngineTable& t = GetEngineTable();
    EXPECT_EQ(t.parameterCount, 25u);
    EXPECT_EQ(t.hqModePid, 20);
    EXPECT_EQ(VLMOversamplingForRate(t, 96000), 2u);
    ASSERT_EQ(t.monoInputOverrideCount, 1u);
    // The engine's form of the pid 16 rule: an override exists for one input and one output and
    // none for one input and two outputs, matching restrictValue.
    EXPECT_NE(VLMFindMonoInputOverride(t, 16, 1, 1), nullptr);
    EXPECT_EQ(VLMFindMonoInputOverride(t, 16, 1, 2), nullptr);
    EXPECT_EQ(t.defaultValues[19], -6.0f);

    struct Coerce {
        unsigned pid;
        float in, out;
    };
    // Values are rounded to the step (97.34 to 97.3, 0.555 to 0.56), held to the range (29.5 to
    // 30, -30 to -24) and truncated for indexed parameters (1.9 to 1). A switch is on for any of
    // its non-zero inputs, such as 0.2, and pid 25, one past the table, gives 0.
    for (const Coerce& c : {Coerce{4, 97.34f, 97.3f}, Coerce{4, 29.5f, 30}, Coerce{4, 300.06f, 300},
                            Coerce{13, 1.9f, 1}, Coerce{1, -3, 0}, Coerce{0, 0.2f, 1},
                            Coerce{2, 0.555f, 0.56f}, Coerce{14, -30, -24}, Coerce{25, 5, 0}}) {
        EXPECT_FLOAT_EQ(CoerceValue(c.pid, c.in), c.out) << "pid " << c.pid << " value " << c.in;
    }
    // NaN compares false with everything, so an ordinary range check can let it through. It has to
    // come out as the range's minimum, -96, and not as the default, -6.
    EXPECT_EQ(CoerceValue(VLMDriftDescription::kAnalogNoiseGain, std::numeric_limits<float>::quiet_NaN()),
              -96.0f);
    EXPECT_EQ(RoundValueToFineGranularity(40, 1), 0.0f);

    const auto& rows = GetAAXParameterRows();
    ASSERT_EQ(rows.size(), 25u);
    // Both ends of the range count as steps: (20 - 0.1) / 0.01 + 1 = 1991. Pid 24, from 25 to 200
    // in steps of 1, has 176 in the same way. Changing a range or granularity changes these
    // counts.
    EXPECT_EQ(rows[2].steps, 1991u);
    EXPECT_EQ(rows[2].decimals, 2u);
    EXPECT_STREQ(rows[2].unit, "Hz");
    EXPECT_TRUE(rows[3].discrete);
    EXPECT_EQ(rows[3].unit, nullptr);
    EXPECT_EQ(rows[24].steps, 176u);
    EXPECT_STREQ(rows[19].name, "Analog Noise Gain");
    EXPECT_EQ(GetAAXPresetRow().steps, 45u);
}

TEST(DriftSketchTables, RowsOfBothTables) {
    ASSERT_EQ(QK_SketchCount, 9u);
    const QKSketch& main = QK_Sketches[0];
    // No parameter belongs to this sketch, so the pid is -1; code that uses it as an index into
    // the parameter table must check for that first.
    EXPECT_EQ(main.pid, -1);
    EXPECT_EQ(main.outer.x, 4.0f);
    EXPECT_EQ(main.outer.y, 242.0f);
    EXPECT_FLOAT_EQ(main.color.r, 0.819608f);
    struct SketchRow {
        unsigned sid;
        int pid;
        QKRect outer;
        bool advanced;
    };
    // The advanced flag follows the clump of the sketch's parameter: pids 2, 8 and 12 are in Main
    // clumps, 14 and 17 in Advanced ones. Area 8 starts at x = 71 and is 142 wide, exactly the
    // width of clump 5's frame.
    for (const SketchRow& r :
         {SketchRow{1, 2, {0, 186, 188, 70}, false}, SketchRow{3, 8, {316, 61, 64, 235}, false},
          SketchRow{4, 12, {442, 61, 62, 195}, false}, SketchRow{5, 14, {0, 179, 71, 144}, true},
          SketchRow{8, 17, {71, 179, 142, 72}, true}}) {
        const QKSketch& s = QK_Sketches[r.sid];
        EXPECT_EQ(s.pid, r.pid);
        EXPECT_EQ(s.outer.x, r.outer.x);
        EXPECT_EQ(s.outer.y, r.outer.y);
        EXPECT_EQ(s.outer.w, r.outer.w);
        EXPECT_EQ(s.outer.h, r.outer.h);
        EXPECT_EQ(s.advanced, r.advanced);
        EXPECT_FALSE(s.parameterSketch);
        EXPECT_FLOAT_EQ(s.color.r, 0.635294f);
    }
    ASSERT_EQ(QK_ParameterCount, 25u);
    const QKParameterRow& speed = QK_Parameters[2];
    // Packs the four flags into one number with flags[0] in the lowest byte, so one comparison
    // also proves that the others are 0: 1 means only flags[0] is set, 256 only flags[1], and 257
    // both.
    auto flagWord = [](const QKParameterRow& row) {
        return row.flags[0] | row.flags[1] << 8 | row.flags[2] << 16 | row.flags[3] << 24;
    };
    EXPECT_EQ(flagWord(speed), 1);
    EXPECT_EQ(speed.frameY, 110.0f);
    EXPECT_EQ(speed.indicatorX, 27.0f);
    EXPECT_EQ(speed.indicatorH, 6.5f);
    EXPECT_EQ(speed.controlType, 0);
    EXPECT_EQ(flagWord(QK_Parameters[14]), 256);
    EXPECT_EQ(flagWord(QK_Parameters[16]), 257);
    // Indicator heights can be negative, so drawing code must not take this field for a plain
    // size.
    EXPECT_EQ(QK_Parameters[4].indicatorH, -8.0f);
    EXPECT_EQ(QK_Parameters[3].controlType, 6);
    EXPECT_EQ(QK_Parameters[0].r, 1.0f);
}

}  // namespace
