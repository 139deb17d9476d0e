// Sumdiff's generated tables: texts, value positions, parameters, metadata,
// clumps, presets, the configuration and the sketch rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "VLMSumdiffDescription.h"
#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMLabelImage.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMTablesTestKit.h"

namespace {

using D = VLMSumdiffDescription;

using vlm::testing::param;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SumdiffTexts, ValueTextsAndSuffixes) {
    const std::nullopt_t none = std::nullopt;
    // Each row gives pid, value, expected text and expected suffix. A few rows pin down edges:
    // -95.995 is close enough to the minimum to read "-Inf" while -95.98 is not, and 9999 Hz gives
    // "10.00" because the two decimals are chosen before 9.999 is rounded, whereas 10000 gets one
    // decimal. The tilt corners read "Off" only at their own open end, Low at 10 and High at
    // 24000. A mode index past the last entry, or pid 32, gives empty text.
    const vlm::testing::ValueText cases[] = {
        {D::kMidGain, -96.0f, "-Inf", ""},
        {D::kMidGain, -95.995f, "-Inf", ""},
        {D::kMidGain, -95.98f, "-96.0", "dB"},
        {D::kSideGain, -3.5f, "-3.5", "dB"},
        {D::kMidTiltGain, 1.25f, "1.2", "dB"},
        {D::kMonoBelowFreq, 4.0f, "Off", ""},
        {D::kMonoBelowFreq, 24000.0f, "Mono", ""},
        {D::kMonoBelowFreq, 999.0f, "999", "Hz"},
        {D::kMonoBelowFreq, 1000.0f, "1.00", "kHz"},
        {D::kMonoBelowFreq, 9999.0f, "10.00", "kHz"},
        {D::kMonoBelowFreq, 10000.0f, "10.0", "kHz"},
        {D::kMidTiltRangeLow, 10.0f, "Off", ""},
        {D::kMidTiltRangeHigh, 24000.0f, "Off", ""},
        {D::kMidTiltRangeLow, 24000.0f, "24.0", "kHz"},
        {D::kMidTiltRangeHigh, 10.0f, "10", "Hz"},
        {D::kSideTiltRangeLow, 250.0f, "250", "Hz"},
        {D::kStereoWidthMode, 2.7f, "Shuffler A", none},
        {D::kStereoWidthMode, -0.5f, "Width", none},
        {D::kStereoWidthMode, 6.0f, "", none},
        {D::kStereoWidthMode, 5.0f, "M/S Blend", none},
        {D::kAdvancedPanLink, 0.0f, "\uE20D", none},
        {D::kAdvancedPanLink, 1.0f, "\uE20C", none},
        {D::kMidSolo, 0.0f, "SOLO", none},
        {D::kMidSolo, 1.0f, "SOLO", none},
        {D::kSideMute, 0.0f, "MUTE", none},
        {D::kMidTiltRangeLink, 1.0f, "1", none},
        {D::kMidTiltRangeLinkRatio, 50.0f, "50", "%"},
        {D::kStereoWidth, 100.0f, "100", "%"},
        {D::kInputMode, 1.0f, "Mid | Side", none},
        {D::kFlipLR, 1.0f, "Right | Left", none},
        {D::kFlipLR, 2.0f, "", none},
        {D::kMidTiltLoudnessMode, 3.0f, "Bass", none},
        {D::kMidTiltLoudnessMode, 4.0f, "", none},
        {D::kMasterOnOff, 1.0f, "\uE101", none},
        {D::kMonoBelowListen, 0.0f, "\uE20B", none},
        {D::kMidPan, -100.0f, "-100", "%"},
        {32, 1.0f, "", none},
    };
    vlm::testing::expectValueTexts(cases);
}

TEST(SumdiffPositions, TapersByKindBothWays) {
    struct Case {
        unsigned pid;
        float value, position, tolerance;
    };
    // Gains follow a curve that is exponential in dB, frequencies a logarithmic one: 1000 Hz on 4
    // to 24000 is ln(250) / ln(6000) = 0.63469. Modes and pans are linear, so mode 3 of 0 to 5 is
    // 0.6. Nothing is clamped: 24 dB lands at 1.434, and the link ratio's 0 lies below its minimum
    // of 10, giving (0 - 10) / (24000 - 10) = -0.000417. A tolerance of 0 demands the exact float.
    const Case forward[] = {
        {D::kMidGain, -96, 0, 1e-7f},
        {D::kMidGain, 0, 0.69328f, 1e-4f},
        {D::kMidGain, 12, 1, 1e-6f},
        {D::kMidGain, 24, 1.434f, 1e-3f},
        {D::kMidGain, -1000, -0.04604f, 1e-4f},
        {D::kMonoBelowFreq, 4, 0, 1e-6f},
        {D::kMonoBelowFreq, 1000, 0.63469f, 1e-4f},
        {D::kMonoBelowFreq, 24000, 1, 1e-5f},
        {D::kMidTiltRangeLow, 10, 0, 1e-6f},
        {D::kMidTiltRangeLow, 250, 0.41357f, 1e-4f},
        {D::kMidPan, 0, 0.5f, 0},
        {D::kStereoWidthMode, 3, 0.6f, 1e-6f},
        {D::kMidTiltRangeLinkRatio, 0, -0.000417f, 1e-6f},
        {D::kInputMode, 1, 1, 0},
        {D::kMidTiltGain, 0, 0.5f, 0},
        {32, 5, 0, 0},
    };
    for (const Case& c : forward)
        EXPECT_NEAR(ParameterFloatValueToPercentage(c.pid, c.value), c.position, c.tolerance)
            << c.pid << " " << c.value;
    // The fields keep their order, but here position is the input and value the expected result.
    // Half way along a logarithmic range is the geometric mean of its ends: sqrt(4 * 24000) =
    // 309.84 and sqrt(10 * 24000) = 489.90. An unknown pid answers 0.
    const Case backward[] = {
        {D::kMidGain, -96, 0, 1e-3f},
        {D::kMidGain, -10.479f, 0.5f, 1e-2f},
        {D::kMidGain, 12, 1, 1e-4f},
        {D::kMonoBelowFreq, 309.84f, 0.5f, 0.05f},
        {D::kMidTiltRangeLow, 489.90f, 0.5f, 0.05f},
        {D::kMidPan, 0, 0.5f, 0},
        {D::kMidTiltLoudnessMode, 2, 2.0f / 3, 1e-6f},
        {32, 0, 0.3f, 0},
    };
    for (const Case& c : backward)
        EXPECT_NEAR(PercentageToParameterFloatValue(c.pid, c.position), c.value, c.tolerance)
            << c.pid << " " << c.position;
    // The gain curve flattens out near -0.046 even for -1000 dB, as the forward table shows, so no
    // level belongs to position -0.1. The inverse answers NaN there instead of clamping to -96.
    EXPECT_TRUE(std::isnan(PercentageToParameterFloatValue(D::kMidGain, -0.1f)));
    EXPECT_NEAR(PercentageToParameterFloatValue(D::kMidTiltRangeLow, 1), 24000.0f, 0.02f);
    // The sign bit is tested because -0.0 == 0.0 holds, so an ordinary comparison would let a
    // negative zero through.
    EXPECT_FALSE(std::signbit(PercentageToParameterFloatValue(D::kMasterOnOff, -0.0f)));
}

TEST(SumdiffParameters, ClumpsAreBuiltWithTheirWholeMembership) {
    // The first request for pid 6 builds the whole "Side" clump.
    const VLMParameter& tilt = param(D::kSideTiltGain);
    const VLMClump* side = tilt.clump;
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->codesafeName, "Side");
    // This compares addresses, not names: a second "Side" clump built by a later request would
    // carry the same name and still fail here.
    for (unsigned pid : {5u, 6u, 7u, 8u})
        EXPECT_EQ(param(pid).clump, side) << pid;
    EXPECT_EQ(GetParameter(6), &tilt);
    // One past the end of either table answers null: pids run from 0 to 31 and clump ids from 0 to
    // 9.
    EXPECT_EQ(GetParameter(32), nullptr);
    EXPECT_EQ(GetClump(10), nullptr);
}

TEST(SumdiffParameters, ValuesLooksLinksAndRanges) {
    EXPECT_EQ(param(D::kMasterOnOff).scope, 1);
    EXPECT_EQ(param(D::kMidGain).scope, 0);
    EXPECT_EQ(param(D::kMidGain).numberOnlyPixelConstants, (std::vector<std::string>{"120", "120", "120"}));
    // The editor tests build on these two defaults: with the tilt link on, the side tilt controls
    // start out blocked.
    EXPECT_EQ(param(D::kAdvancedTiltLink).initialValue, 1.0f);
    EXPECT_EQ(param(D::kAdvancedPanLink).initialValue, 0.0f);
    // Stored data without a control: a default below the range.
    for (unsigned pid : {24u, 25u, 29u, 30u}) {
        // The default of 0 must stay below the minimum of 10. The editor test for presets below
        // the range relies on this gap when it checks that a value the host has raised to 10 does
        // not mark the preset as modified.
        EXPECT_EQ(param(pid).initialValue, 0.0f) << pid;
        EXPECT_EQ(param(pid).minValue, 10.0f) << pid;
        EXPECT_EQ(param(pid).frame, (VLMRect{0, 0, 0, 0})) << pid;
    }
    const VLMParameter& freq = param(D::kMonoBelowFreq);
    EXPECT_TRUE(freq.logarithmic);
    ASSERT_EQ(freq.coarseGranularityOptions.size(), 32u);
    EXPECT_EQ(freq.coarseGranularityOptions[3], 31.0f);
    // The keys are text and have to be spelled as stored: "4.0" and "-96.0" carry a decimal, "10"
    // does not.
    EXPECT_EQ(freq.substituteStringsForValues.objectForKey("4.0"), VLMPlist("Off"));
    EXPECT_EQ(param(D::kMidTiltRangeLow).substituteStringsForValues.objectForKey("10"), VLMPlist("Off"));
    EXPECT_EQ(param(D::kMidGain).substituteStringsForValues.objectForKey("-96.0"), VLMPlist("-Inf"));
    EXPECT_EQ(param(D::kMidTiltRangeHigh).rangeWith, "MidTiltRangeLow");
    EXPECT_EQ(param(D::kMidTiltRangeLow).range.objectForKey("with-enum"),
              VLMPlist("VLMSumdiffParam_MidTiltRangeHigh"));
    // A limit of 20 is one octave above the range's bottom of 10, so Low still has room at 10 when
    // High stands at its limit. Low's limit of 12000 under a top of 24000 mirrors this.
    EXPECT_EQ(param(D::kSideTiltRangeHigh).range.objectForKey("limit"), VLMPlist(20.0f));
    const VLMPlist& links = param(D::kAdvancedTiltLink).links;
    // Each entry pairs a mid parameter with its side counterpart at index 1. Of the five pairs,
    // three have controls and are copied when the link is switched off; the other two are the
    // hidden range link parameters.
    ASSERT_EQ(links.count(), 5u);
    EXPECT_EQ(links[4][1], VLMPlist("SideTiltLoudnessMode"));
    // The first index is the link's own value: at 1 the link blocks "SidePan". The dims entry on
    // the next line is likewise looked up by value, so "SideGain" is dimmed while the mid solo is
    // on.
    EXPECT_EQ(param(D::kAdvancedPanLink).disables[1][0], VLMPlist("SidePan"));
    EXPECT_EQ(param(D::kMidSolo).dims.objectForKey(VLMPlist(1))[0], VLMPlist("SideGain"));
    // Caption images: the ten pids shown without their text caption.
    for (unsigned pid = 0; pid < D::kParameterCount; ++pid) {
        const VLMParameter& p = param(pid);
        auto image = VLMPNGDataFromBase64String(p.label);
        // The equality works in both directions: a caption image that no longer decodes fails, and
        // so does image data left behind a parameter that shows its caption as text.
        EXPECT_EQ(bool(image), p.labelDisplay == 0) << pid;
        if (image) {
            EXPECT_EQ(VLMPNGPixelSize(*image)->height, 40.0) << pid;
        }
    }
    // Mid and side share one caption image here, so replacing it for one pid means replacing it
    // for the other.
    EXPECT_EQ(param(D::kMidTiltLoudnessMode).label, param(D::kSideTiltLoudnessMode).label);
}

TEST(SumdiffMetadata, SizesOrdersAndImages) {
    const VLMMetadata& m = *GetMetadata();
    // A second call has to return the same address, because configurations hand this pointer on
    // and are compared by it.
    EXPECT_EQ(GetMetadata(), &m);
    EXPECT_EQ(m.pluginName, "Sumdiff");
    EXPECT_EQ(m.pluginPackageName, "vlm2-Sumdiff-SD2X");
    EXPECT_EQ(m.width, 474.0f);
    EXPECT_EQ(m.height, 472.0f);
    EXPECT_TRUE(m.hasAdvancedControls);
    EXPECT_NEAR(m.color.red, 66 / 255.0, 1e-6);
    EXPECT_NEAR(m.color.blue, 165 / 255.0, 1e-6);
    ASSERT_EQ(m.tabOrder.size(), 31u);
    EXPECT_EQ(m.tabOrder.front(), "MidGain");
    ASSERT_EQ(m.parameterOrder.size(), 32u);
    ASSERT_EQ(m.layoutEdges.size(), 2u);
    EXPECT_EQ(m.layoutEdges[0].size(), 3u);
    EXPECT_EQ(m.layoutEdges[1].size(), 7u);
    EXPECT_EQ(VLMPNGPixelSize(NewBase64Decode(m.logo)), (VLMSize{120, 120}));
    auto banner = VLMPNGDataFromBase64String(m.advBanner);
    ASSERT_TRUE(banner);
    EXPECT_EQ(VLMPNGPixelSize(*banner), (VLMSize{191, 35}));
}

TEST(SumdiffClumps, TenClumpsTileTheirPanels) {
    struct Row {
        const char* codesafe;
        VLMClumpType type;
        VLMRect frame;
        double captionWidth;  // 0: plain text caption
    };
    // Frames are x, y, width, height and have to keep adding up. In the main panel the heights
    // stack as 111 + 55 + 276 = 442 and Mid and Side fill 206 + 206 = 412 across. The advanced
    // panel starts at y 40 and stacks 216 + 144 + 72 up to 472, the metadata's height, with two
    // columns of 187 making 374. The master clump has an empty frame and takes no part in this.
    const Row rows[] = {
        {"MasterOnOff", VLMClumpType::Master, {0, 0, 0, 0}, 0},
        {"Mid", VLMClumpType::Main, {0, 166, 206, 276}, 115},
        {"Side", VLMClumpType::Main, {206, 166, 206, 276}, 142},
        {"StereoWidth", VLMClumpType::Main, {0, 111, 412, 55}, 0},
        {"MonoBelow", VLMClumpType::Main, {0, 0, 412, 111}, 231},
        {"Routing", VLMClumpType::Advanced, {0, 400, 374, 72}, 0},
        {"MidPan", VLMClumpType::Advanced, {0, 256, 187, 144}, 147},
        {"SidePan", VLMClumpType::Advanced, {187, 256, 187, 144}, 160},
        {"MidTiltAdvanced", VLMClumpType::Advanced, {0, 40, 187, 216}, 238},
        {"SideTiltAdvanced", VLMClumpType::Advanced, {187, 40, 187, 216}, 251},
    };
    for (unsigned cid = 0; cid < 10; ++cid) {
        const VLMClump& c = *GetClump(cid);
        SCOPED_TRACE(rows[cid].codesafe);
        EXPECT_EQ(GetClump(cid), &c);
        EXPECT_EQ(c.codesafeName, rows[cid].codesafe);
        EXPECT_EQ(c.clumpType, rows[cid].type);
        EXPECT_EQ(c.frame, rows[cid].frame);
        auto image = VLMPNGDataFromBase64String(c.label);
        EXPECT_EQ(bool(image), rows[cid].captionWidth > 0);
        if (image) {
            EXPECT_EQ(VLMPNGPixelSize(*image)->width, rows[cid].captionWidth);
        }
        // Membership must agree from both ends: each parameter listed by a clump has to point back
        // to that very clump object.
        for (const VLMParameter* p : c.parameters)
            EXPECT_EQ(p->clump, &c);
    }
    // The display name keeps the slash that the codesafe name leaves out, so the two cannot stand
    // in for each other.
    EXPECT_EQ(GetClump(0)->name, "MasterOn/Off");
    EXPECT_EQ(GetClump(8)->sketches[0].objectForKey("parameterSketch"), VLMPlist(true));
    // The tilt sketch carries no rectangle of its own in the clump; its place is checked with the
    // canvas rows at the end of these tests.
    EXPECT_TRUE(GetClump(8)->sketches[0].objectForKey("rect").isNull());
}

TEST(SumdiffPresets, TwentySixPresetsInFourSections) {
    const VLMParameter& presets = *GetPresets();
    ASSERT_EQ(presets.stringValues.size(), 26u);
    EXPECT_EQ(presets.stringValues[25], "Side Only");
    // Preset 19 opens the Routing section, after 8 + 6 + 5 = 19 earlier presets, and repeats the
    // values of preset 0.
    EXPECT_EQ(PresetIndexToPresetValues(0), PresetIndexToPresetValues(19));
    // Both ends are checked because the index is signed: 26 is one past the last preset and -1
    // lies before the first.
    EXPECT_TRUE(PresetIndexToPresetValues(26).isNull());
    EXPECT_TRUE(PresetIndexToPresetValues(-1).isNull());
    // The non-routing presets keep the routing; every list sets both mutes.
    for (std::int32_t i = 0; i < 26; ++i) {
        const VLMPlist row = PresetIndexToPresetValues(i);
        ASSERT_EQ(row.count(), 32u);
        for (unsigned pid = 0; pid < 32; ++pid) {
            const bool routing = pid >= D::kInputMode && pid <= D::kFlipLR;
            // A text cell in place of a number is what leaves a parameter alone. Presets 1 to 18
            // have one for pids 15 to 17; preset 0 and the routing presets 19 to 25 do not, so
            // choosing one of those does set the routing.
            EXPECT_EQ(row[pid].isString(), routing && i >= 1 && i <= 18) << i << " " << pid;
        }
        EXPECT_EQ(row[D::kSideTiltRangeLow], VLMPlist(250.0f)) << i;
    }
    EXPECT_EQ(PresetIndexToPresetValues(24)[D::kSideMute], VLMPlist(1.0f));
    EXPECT_EQ(PresetIndexToPresetValues(24)[D::kMidMute], VLMPlist(0.0f));
    EXPECT_EQ(PresetIndexToPresetValues(8)[D::kSideTiltGain], VLMPlist(-1.5f));
    // The drawer is kept in a named local for the rest of the test, since the references taken
    // below may point into it.
    const VLMPlist drawer = GetCategorizedPresets();
    const VLMPlist& sections = drawer.objectForKey("sections");
    ASSERT_EQ(sections.count(), 4u);
    // The counts must add up to the 26 presets: 8 + 6 + 5 + 7. A preset added to the table has to
    // be counted in its section here as well.
    const std::pair<const char*, std::size_t> expected[] = {
        {"General", 8}, {"Tilt", 6}, {"Mono Below", 5}, {"Routing", 7}};
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(sections[s].objectForKey("section"), VLMPlist(expected[s].first));
        EXPECT_EQ(sections[s].objectForKey("presets").count(), expected[s].second);
    }
    const VLMPlist& general = sections[0].objectForKey("presets");
    // A preset without a note answers null rather than an empty text, so readers of the drawer
    // have to test for that.
    EXPECT_TRUE(general[0].objectForKey("note").isNull());
    EXPECT_TRUE(general[2].objectForKey("note").isNull());
    EXPECT_EQ(general[1].objectForKey("note"), VLMPlist("Standard widening"));
    // Steps are the intervals between presets, so they stay one below the count: 26 presets give
    // 25 steps.
    EXPECT_EQ(GetAAXPresetRow().steps, 25u);
    EXPECT_EQ(GetAAXPresetRow().count, 26u);
}

TEST(SumdiffConfig, EachCallIsANewConfigurationOverTheSameObjects) {
    const VLMConfig a = VLMConfig::inlinedConfig();
    const VLMConfig b = VLMConfig::inlinedConfig();
    EXPECT_EQ(a.numParameters, 32u);
    // Metadata and presets are compared as pointers: a configuration is cheap to make anew because
    // it refers to the shared objects instead of owning copies.
    EXPECT_EQ(a.metadata, b.metadata);
    ASSERT_EQ(a.clumps.size(), 10u);
    EXPECT_EQ(a.clumps, b.clumps);
    EXPECT_EQ(a.presets, GetPresets());
}

TEST(SumdiffSketchRows, FiveCanvases) {
    ASSERT_EQ(QK_SketchCount, 5u);
    struct Row {
        int pid;
        QKRect outer;
        bool parameterSketch, advanced;
    };
    // A pid of -1 marks a canvas that belongs to no single parameter. The meters hug the outer
    // edges of the 412 wide main panel, with 309 + 103 = 412, and the tilt plots end at the right
    // edge of their clumps, 107 + 80 = 187 and 294 + 80 = 374.
    const Row rows[] = {{-1, {4, 352, 54, 54}, false, false},
                        {D::kMidGain, {0, 166, 103, 237}, false, false},
                        {D::kSideGain, {309, 166, 103, 237}, false, false},
                        {-1, {107, 40, 80, 81}, true, true},
                        {-1, {294, 40, 80, 81}, true, true}};
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The sid must equal the row's index, because the sketch tests count sids from 0 and
        // address the two tilt plots as canvases 3 and 4.
        EXPECT_EQ(QK_Sketches[i].sid, i);
        EXPECT_EQ(QK_Sketches[i].pid, rows[i].pid);
        EXPECT_EQ(QK_Sketches[i].outer.x, rows[i].outer.x);
        EXPECT_EQ(QK_Sketches[i].outer.y, rows[i].outer.y);
        EXPECT_EQ(QK_Sketches[i].outer.w, rows[i].outer.w);
        EXPECT_EQ(QK_Sketches[i].outer.h, rows[i].outer.h);
        EXPECT_EQ(QK_Sketches[i].parameterSketch, rows[i].parameterSketch);
        EXPECT_EQ(QK_Sketches[i].advanced, rows[i].advanced);
    }
    EXPECT_NEAR(QK_Sketches[0].color.r, 1.0, 1e-6);
    // 0xA5 is 165, the same blue as in the metadata's product colour, so a change of that colour
    // has to reach both tables.
    EXPECT_NEAR(QK_Sketches[3].color.b, 0xA5 / 255.0, 1e-6);
}

}  // namespace
