// Drift Engine's editor: its frames, the controls' couplings that come back
// through the visualisation state, the displaced HQ switch and the mono
// layout rule.
#include <gtest/gtest.h>

#include "framework/editor/VLMProductEditor.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"
#include <cstdlib>
#include <cmath>

#include "platform/kit/Image.h"

#include "platform/kit/Offscreen.h"
#include "platform/kit/View.h"

using vlm::kit::Rect;

namespace {

// Drift's pids by codesafe name.
unsigned pid(const char* codename) { return VLMConfig::inlinedConfig().parameterForCodename(codename)->pid; }
// Looked up by codename during static initialisation, so the tests need no fixed numbers here, but
// the configuration must be usable before main() runs.
const unsigned kRateMode = pid("RateMode"), kTempoSync = pid("TempoSync"), kStereoPhase = pid("StereoPhase"),
               kHQMode = pid("HQMode");

// Drift's editor as the AAX binding opens it; `effect` holds the values the
// next display frame brings back.
struct Drift : VLMProductEditorRig {
    using VLMProductEditorRig::VLMProductEditorRig;
    // The name must belong to an existing control, because the lookup's result is used at once.
    bool dimmed(const char* name) const { return ui->parameterControlWithCodename(name)->isDimmed(); }
};

}  // namespace

// The sizes build on each other: the 504 by 336 panel plus the 62 wide power strip and the 30 high
// preset bar gives 566 by 366, and the 354 wide advanced panel brings the width to 920.
TEST(DriftEditor, FramesAndPanels) {
    Drift d;
    const VLMEditorLayout& l = d.ui->layout();
    EXPECT_EQ(l.W, 504);
    EXPECT_EQ(l.H, 336);
    EXPECT_EQ(l.ADV, 354);
    EXPECT_EQ(l.sizeForAltFrame(0), (vlm::kit::Size{566, 366}));
    EXPECT_EQ(l.sizeForAltFrame(1), (vlm::kit::Size{920, 366}));
    // Alternative frame 2 has a size of its own that does not follow from the panel sums.
    EXPECT_EQ(l.sizeForAltFrame(2), (vlm::kit::Size{200, 200}));
    // The advanced panel begins at x = 566, where the power strip ends, so opening it widens the
    // editor without moving anything else.
    EXPECT_EQ(d.ui->advClumpsView()->frame(), (Rect{566, 0, 354, 366}));
    EXPECT_EQ(d.ui->powerBox()->frame(), (Rect{504, 0, 62, 366}));
    EXPECT_EQ(d.ui->masterClump()->frame(), (Rect{504, 0, 62, 366}));
    EXPECT_EQ(d.ui->parameterControls().size(), 25u);
}

TEST(DriftEditor, DisplacedHQSwitchLivesInItsPanel) {
    Drift d;
    VLMParameterControl* hq = d.ui->parameterControlWithPid(kHQMode);
    ASSERT_NE(hq, nullptr);
    const VLMClump& clump = *hq->parameter().clump;
    // The expected panel comes from the clump's type in the configuration, so the test stays valid
    // if the switch's clump moves between the main and the advanced panel.
    const vlm::kit::View* panel =
        clump.clumpType == VLMClumpType::Advanced ? d.ui->advClumpsView().get() : d.ui->clumpsView().get();
    // The switch is a direct child of the whole panel, while clumpView() still gives the view of
    // the clump it belongs to. Code that finds a control's clump through its superview would go
    // wrong here.
    EXPECT_EQ(hq->superview(), panel);
    EXPECT_EQ(hq->clumpView(), d.ui->clumpViewWithCodename(clump.codesafeName));
}

TEST(DriftEditor, RateModeDimsFollowTheReportedValue) {
    Drift d;
    // Rate mode 0 (free): the tempo controls dim, the speed does not.
    for (const char* name : {"BPM", "TempoSync", "Note"})
        EXPECT_TRUE(d.dimmed(name)) << name;
    EXPECT_FALSE(d.dimmed("Speed"));

    // A control change alone moves no dims; the effect's report does.
    VLMFloatControl& rateMode = *d.ui->parameterControlWithPid(kRateMode)->primaryControl();
    // Setting the value and then reporting it imitates a user's change. The host receives exactly
    // one set, which also shows that opening the editor sent none.
    rateMode.setFloatValue(1);
    rateMode.reportInterfaceInitiatedValueChange();
    EXPECT_EQ(d.host.sets.size(), 1u);
    EXPECT_TRUE(d.dimmed("BPM"));
    // This stands for the effect's answer. It reaches the controls only with the following
    // frame(), and then the dims swap: the tempo controls light up and Speed dims.
    d.effect[kRateMode] = 1;
    d.frame();
    for (const char* name : {"BPM", "TempoSync", "Note"})
        EXPECT_FALSE(d.dimmed(name)) << name;
    EXPECT_TRUE(d.dimmed("Speed"));
}

TEST(DriftEditor, TempoSyncDisablesBPM) {
    Drift d;
    // Asks the control anew on each call, so the same lambda serves before and after a frame.
    auto disabled = [&] {
        return d.ui->parameterControlWithCodename("BPM")->primaryControl()->preventInteraction();
    };
    // Both directions are driven explicitly, so the result does not depend on the parameter's
    // default value.
    d.effect[kTempoSync] = 1;
    d.frame();
    EXPECT_TRUE(disabled());
    d.effect[kTempoSync] = 0;
    d.frame();
    EXPECT_FALSE(disabled());
}

TEST(DriftEditor, MonoFixesStereoPhase) {
    // One input and one output. The control is dimmed, locked and held at 0 without any frame
    // having run.
    Drift mono(1, 1);
    VLMParameterControl* phase = mono.ui->parameterControlWithPid(kStereoPhase);
    EXPECT_TRUE(phase->isDimmed());
    EXPECT_TRUE(phase->primaryControl()->preventInteraction());
    EXPECT_EQ(phase->floatValue(), 0);
    // The counterpart in the default layout shows that the dimming comes from the mono layout and
    // not from the control itself.
    Drift stereo;
    EXPECT_FALSE(stereo.ui->parameterControlWithPid(kStereoPhase)->isDimmed());
}

TEST(DriftEditor, RendersOffscreenInBothFrames) {
    // Written for a person to look at; the test checks where the panels are.
    const char* dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
    // Each pass builds a fresh editor and window, so the wide frame inherits nothing from the
    // narrow one.
    for (int altFrame : {0, 1}) {
        Drift d;
        vlm::kit::Size size = d.ui->layout().sizeForAltFrame(altFrame);
        vlm::kit::Window window({0, 0, size.width, size.height});
        // The view gets the same size as the window, so the picture holds the editor and no
        // margin.
        d.ui->setFrame({0, 0, size.width, size.height});
        window.contentView()->addSubview(d.ui);
        std::string path = std::string(dir) + "/vlm_drift_editor_" + std::to_string(altFrame) + ".png";
        ASSERT_TRUE(vlm::kit::writeWindowPNG(window, path)) << path;
        auto image = vlm::kit::renderWindow(window);
        ASSERT_TRUE(image);
        // One pixel per layout unit, which lets the probes below use layout coordinates: x = 535
        // lies in the power strip (504 to 566) and x = 150 to the left of it.
        EXPECT_EQ(image->pixelWidth(), static_cast<int>(size.width));
        // The power box strip is the product colour (a red), the main panel is not.
        auto box = image->pixel(535, 150), panel = image->pixel(150, 20);
        // The thresholds are wide on purpose: red must lead green by more than 80 in the strip,
        // while the two stay within 40 of each other in the panel.
        EXPECT_GT(box.r, box.g + 80);
        EXPECT_LT(std::abs(panel.r - panel.g), 40);
        EXPECT_EQ(box.a, 255);
    }
}

TEST(DriftEditor, TapTempoOnBPM) {
    Drift d;
    d.effect[kTempoSync] = 0;  // BPM is disabled while synced to the host
    d.frame();
    VLMParameterControl& bpm = *d.ui->parameterControlWithCodename("BPM");
    // Counting from here keeps the checks independent of anything sent while the editor was set
    // up.
    const std::size_t before = d.host.sets.size();
    EXPECT_TRUE(bpm.tap());  // starts timing only
    EXPECT_EQ(d.host.sets.size(), before);
    vlm::kit::Clock::shared().advance(0.5);
    EXPECT_TRUE(bpm.tap());
    // The tempo is 60 divided by the seconds between taps: 60 / 0.5 = 120.
    EXPECT_FLOAT_EQ(bpm.floatValue(), 120);
    EXPECT_EQ(d.host.sets.size(), before + 1);
    vlm::kit::Clock::shared().advance(0.4);
    EXPECT_TRUE(bpm.tap());
    // Only the latest interval counts: 60 / 0.4 = 150, whereas an average over both intervals
    // (0.45 s) would give about 133.
    EXPECT_FLOAT_EQ(bpm.floatValue(), 150);
    vlm::kit::Clock::shared().advance(6);
    // A late tap is still accepted and returns true, but it acts as a first tap: the six second
    // gap is not turned into 10 BPM and the old tempo stays.
    EXPECT_TRUE(bpm.tap());  // too late: timing restarts
    EXPECT_FLOAT_EQ(bpm.floatValue(), 150);
    EXPECT_FALSE(d.ui->parameterControlWithCodename("Speed")->tap());  // no tap text

    d.effect[kTempoSync] = 1;
    d.frame();
    // With sync back on, BPM is locked again and tap() reports that it did nothing.
    EXPECT_FALSE(bpm.tap());
}

TEST(DriftEditor, PresetBarAndSketchCell) {
    Drift d;
    EXPECT_EQ(d.ui->presetControl()->frame(), (Rect{132, 0, 240, 30}));
    EXPECT_EQ(d.ui->abControl()->frame(), (Rect{445, 0, 62, 30}));
    EXPECT_EQ(d.ui->sketchCell(), (Rect{0, 242, 62, 62}));
    // Switching to alternative frame 1 resizes the editor itself. The advanced panel keeps the
    // place it already had in the narrow frame.
    d.ui->assumeAltFrameScaleChanged(1, false);
    EXPECT_EQ(d.ui->frame(), (Rect{0, 0, 920, 366}));
    EXPECT_EQ(d.ui->advClumpsView()->frame(), (Rect{566, 0, 354, 366}));
}

TEST(DriftEditor, NoiseIndicatorSwitchesTheNoiseLevel) {
    constexpr unsigned kNoise = 19;
    Drift d;
    ASSERT_TRUE(d.ui->hud());
    EXPECT_EQ(d.ui->hud()->frame(), (Rect{6, 206, 50, 29}));
    EXPECT_EQ(d.ui->hud()->superview(), d.ui->powerBox().get());
    struct Case {
        float before, after;
    };
    // A level above -96 goes to -96, whether it was -6 or -10, and from -96 the switch goes to -6.
    for (Case c : {Case{-6, -96}, Case{-96, -6}, Case{-10, -96}}) {
        // Puts the starting level into the editor's stored values, so each case is independent of
        // the result of the one before.
        d.ui->notifyParameterUpdatedTo(*GetParameter(kNoise), c.before);
        d.ui->hudWantsToUpdatePid(*d.ui->hud(), kNoise);
        EXPECT_EQ(d.ui->getMemoizedPValueDirectly(kNoise), c.after) << c.before;
    }
    // Other pids are not the indicator's.
    const std::vector<float> before = d.ui->memoizedPValues();
    // The whole value list is compared, so a write to any other parameter would show up as well.
    d.ui->hudWantsToUpdatePid(*d.ui->hud(), 18);
    EXPECT_EQ(d.ui->memoizedPValues(), before);
}

TEST(DriftEditor, PresetNamesAndIndices) {
    Drift d;
    struct Named {
        const char* name;
        float index;
    };
    // Exact, case-sensitive names; an unknown one leaves the selector as it is.
    for (Named n : {Named{"Grungy", 39}, Named{"LCR", 25}, Named{"lcr", 7}, Named{"Doubler ", 7},
                    Named{"Mastering 30 IPS", 44}}) {
        // Moves the selector to 7 first, so that an unknown name shows up as 7 still standing.
        // "lcr" fails by case and "Doubler " by its trailing space.
        d.ui->lastSavedPresetWasKeyed(7);
        d.ui->lastSavedPresetWasNamed(n.name);
        EXPECT_EQ(d.ui->presetControl()->floatValue(), n.index) << n.name;
    }
    // Being told the name or index of a saved preset moves the selector only: no parameter value
    // goes to the host.
    EXPECT_TRUE(d.host.sets.empty());
    struct Announced {
        float value;
        const char* name;
        std::int64_t pid;
    };
    // The value is cut towards zero: 30.7 gives 30 and -0.5 gives 0. An index outside the list
    // keeps its number but is named "N/A", and -1 arrives as 4294967295, its unsigned 32-bit form.
    for (Announced a : {Announced{30.7f, "Beat-synced Scratch", 30}, Announced{45, "N/A", 45},
                        Announced{-1, "N/A", 4294967295}, Announced{-0.5f, "33.3 RPM Vinyl", 0}}) {
        d.host.presets.clear();
        d.ui->notifyPresetChange(a.value);
        ASSERT_EQ(d.host.presets.size(), 1u);
        EXPECT_EQ(d.host.presets[0].first, a.name) << a.value;
        EXPECT_EQ(d.host.presets[0].second, a.pid) << a.value;
    }
}

TEST(DriftEditor, RequestedPresetAppliesItsValues) {
    Drift d;
    d.ui->requestPresetNamed("Grungy");
    VLMPlist values = PresetIndexToPresetValues(39);
    ASSERT_TRUE(values.isArray());
    std::size_t k = 0;
    // Wildcard parameters have no entry in the preset's value list, so k advances separately from
    // pid. Using pid as the index would shift all values after the first wildcard.
    for (unsigned pid = 0; pid < 25; ++pid) {
        if (GetParameter(pid)->presetWildcard)
            continue;
        EXPECT_EQ(d.ui->getMemoizedPValueDirectly(pid), values[k++].floatValue()) << pid;
    }
    // The list must be used up exactly. A leftover value would mean that the list and the wildcard
    // flags disagree.
    EXPECT_EQ(k, values.count());
    ASSERT_FALSE(d.host.presets.empty());
    EXPECT_EQ(d.host.presets.back(), (std::pair<std::string, std::int64_t>{"Grungy", 39}));
}

// Cue glyphs clear only their own rail lines.
TEST(DriftEditor, NothingItDrawsCutsThroughTheEditor) { VLMExpectEditorPictureOpaque(); }
