// Slantwise's editor, driven the way a user moves the controls, checking
// what reaches the host: the tilt and filter range pairs kept an octave
// apart, the HQ switch in the advanced panel's banner, and the preset names.
#include <gtest/gtest.h>

#include "platform/kit/Event.h"

#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"

namespace {

using Sets = std::vector<VLMRecordingEditorHost::Set>;

constexpr unsigned kTiltLow = 2, kTiltHigh = 3, kOutputGain = 7, kFilterLow = 9, kFilterHigh = 10, kHQ = 23;

}  // namespace

TEST(SlantEditor, RangePairsStayAnOctaveApartWithinTheirRange) {
    VLMExpectSentForMoves({
        {{{kFilterLow, 80}}, "FilterRangeHigh", 100, {{kFilterHigh, 100}, {kFilterLow, 50}}},
        {{}, "FilterRangeHigh", 100, {{kFilterHigh, 100}}},  // Low at 4 stays
        {{{kTiltHigh, 1500}}, "TiltRangeLow", 1000, {{kTiltLow, 1000}, {kTiltHigh, 2000}}},
        {{}, "TiltRangeHigh", 30, {{kTiltHigh, 30}, {kTiltLow, 15}}},
        // Typed past the sliders' limits: the partner stops at its range's end
        // (30000 and 40000 would be beyond what the host holds).
        {{}, "TiltRangeLow", 15000, {{kTiltLow, 15000}, {kTiltHigh, 24000}}},
        {{}, "FilterRangeLow", 20000, {{kFilterLow, 20000}}},  // High already at 24000
        {{}, "OutputGain", -6, {{kOutputGain, -6}}},
    });

    // Dragged from 20 Hz towards the top, Tilt Range Low stops at 12000 Hz
    // and raises Tilt Range High from 20000 to 24000; Filter Range High
    // dragged to the bottom stops at 8 Hz and leaves Low at 4.
    VLMProductEditorRig rig;
    rig.dragToEnd("TiltRangeLow", true);
    EXPECT_EQ(rig.value("TiltRangeLow"), 12000);
    EXPECT_EQ(rig.value("TiltRangeHigh"), 24000);
    rig.dragToEnd("FilterRangeHigh", false);
    EXPECT_EQ(rig.value("FilterRangeHigh"), 8);
    EXPECT_EQ(rig.value("FilterRangeLow"), 4);
    for (const auto& s : rig.takeSets())
        EXPECT_NE(s.pid, kFilterLow);
}

TEST(SlantEditor, HQSwitchSitsInTheAdvancedBannerAndPresetsLeaveIt) {
    VLMProductEditorRig rig;
    VLMParameterControl& hq = rig.control("HQMode");
    EXPECT_EQ(hq.superview(), rig.ui->advClumpsView().get());
    // In the banner strip's right part, beside the banner image's 130 points.
    EXPECT_GE(hq.frame().origin.x, 130);
    EXPECT_LE(hq.frame().origin.y + hq.frame().size.height, 54);

    ASSERT_TRUE(hq.toggleBooleanControl());
    EXPECT_EQ(rig.takeSets(), (Sets{{kHQ, 1}}));
    rig.effectFollowsHost();
    for (std::int64_t preset : {0, 21, 11}) {
        ASSERT_TRUE(rig.ui->requestPresetKeyed(preset));
        for (const auto& s : rig.takeSets())
            EXPECT_NE(s.pid, kHQ) << "preset " << preset;
    }
    EXPECT_EQ(rig.value("HQMode"), 1);
}

TEST(SlantEditor, PresetNamesAndIndicesTowardsTheHost) {
    VLMProductEditorRig rig;
    // "Default" names preset 0 like any other name names its preset; a name
    // of no preset leaves the selector as it is.
    VLMExpectPresetsShownForNames(*rig.ui, 5, {{"Grotbox", 21}, {"Default", 0}, {"grotbox", 5}});
    VLMExpectPresetsAnnounced(*rig.ui, rig.host, {21.9f, 23}, {{"Grotbox", 21}, {"N/A", 23}});

    // A host asking for "Default" while another preset shows gets preset 0.
    ASSERT_TRUE(rig.ui->requestPresetKeyed(21));
    ASSERT_TRUE(rig.ui->requestPresetNamed("Default"));
    EXPECT_EQ(rig.value("FilterRangeLow"), 4);
    EXPECT_EQ(rig.host.presets.back(), (std::pair<std::string, std::int64_t>{"Default", 0}));
}

// GAIN and RANGE beside the tilt, RANGE beside the filter, LOW and HIGH
// in the advanced filter.
TEST(SlantEditor, TaggedCaptionsAreDrawnInBothThemes) { VLMExpectTaggedCaptionsInked(5); }

// Cue glyphs clear only their own rail lines.
TEST(SlantEditor, NothingItDrawsCutsThroughTheEditor) { VLMExpectEditorPictureOpaque(); }

// The link parameters of the tab order have no control: Tab and Shift-Tab
// pass over them.
TEST(SlantEditor, TabPassesOverTheLinkParameters) {
    VLMProductEditorRig rig;
    struct Step {
        const char* from;
        std::uint32_t mods;
        const char* to;
    };
    for (const Step& s :
         {Step{"TiltRangeHigh", 0, "TiltLoudnessMode"}, Step{"OutputGain", 0, "FilterRangeLow"},
          Step{"TiltLoudnessMode", vlm::kit::Modifier::Shift, "TiltRangeHigh"},
          Step{"HQMode", 0, "TiltGain"}}) {
        rig.ui->bringParameterControlIntoFocus(&rig.control(s.from));
        for (int press = 0; press < 2; ++press) {
            EXPECT_TRUE(rig.ui->keyboard()->handleKeyDownEvent(
                vlm::kit::Event::key(vlm::kit::EventType::KeyDown, "\t", vlm::kit::KeyCode::Tab, s.mods)));
            if (press == 0) {
                auto* focused = dynamic_cast<VLMParameterControl*>(rig.ui->focusedControl());
                ASSERT_NE(focused, nullptr) << s.from;
                EXPECT_EQ(focused->parameter().codesafeName, s.to) << s.from;
            }
        }
        EXPECT_NE(rig.ui->focusedControl(), nullptr) << "a further Tab from " << s.to;
    }
}
