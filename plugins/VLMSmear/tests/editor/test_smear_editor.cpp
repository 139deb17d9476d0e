// Smearline's editor, driven the way a user moves the controls, checking
// what reaches the host: the low and high cut kept an octave apart, and the
// preset names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/controls/VLMUITheme.h"
#include "framework/controls/VLMVerticalSlider.h"
#include "framework/testing/VLMEditorPictureTestKit.h"
#include "framework/testing/VLMProductEditorTestKit.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"

namespace {

constexpr unsigned kLowCut = 4, kHighCut = 5, kSlope = 6;

}  // namespace

TEST(SmearEditor, CutsStayAnOctaveApartWithinTheirRange) {
    VLMExpectSentForMoves({
        {{{kHighCut, 800}}, "LowCutFreq", 500, {{kLowCut, 500}, {kHighCut, 1000}}},
        {{}, "LowCutFreq", 500, {{kLowCut, 500}}},  // High Cut 20000 stays
        {{{kLowCut, 500}}, "HighCutFreq", 600, {{kHighCut, 600}, {kLowCut, 300}}},
        {{}, "HighCutFreq", 2000, {{kHighCut, 2000}}},                          // Low Cut 20 stays
        {{{kLowCut, 40}}, "HighCutFreq", 30, {{kHighCut, 30}, {kLowCut, 20}}},  // not below its minimum
        // Typed past the slider's limit of 10000: High Cut is already at the
        // top of its range, so nothing beyond 20000 is sent.
        {{}, "LowCutFreq", 15000, {{kLowCut, 15000}}},
        {{{kHighCut, 12000}}, "LowCutFreq", 15000, {{kLowCut, 15000}, {kHighCut, 20000}}},
        {{}, "FilterSlope", 48, {{kSlope, 48}}},
    });

    // Dragged to the top, Low Cut stops at 10000 Hz and High Cut at 20000
    // stays; High Cut dragged to the bottom stops at 40 Hz and pulls Low Cut
    // down to 20.
    VLMProductEditorRig rig;
    rig.dragToEnd("LowCutFreq", true);
    EXPECT_EQ(rig.value("LowCutFreq"), 10000);
    EXPECT_EQ(rig.value("HighCutFreq"), 20000);
    rig.dragToEnd("HighCutFreq", false);
    EXPECT_EQ(rig.value("HighCutFreq"), 40);
    EXPECT_EQ(rig.value("LowCutFreq"), 20);
}

TEST(SmearEditor, PresetNamesAndIndicesTowardsTheHost) {
    VLMProductEditorRig rig;
    // "Default" keeps the preset shown, as a name of no preset does.
    VLMExpectPresetsShownForNames(*rig.ui, 5, {{"Static", 12}, {"Default", 5}, {"static", 5}});
    VLMExpectPresetsAnnounced(*rig.ui, rig.host, {12.5f, 19, -1},
                              {{"Static", 12}, {"N/A", 19}, {"N/A", 4294967295}});
}

// The cut sliders' pills lie flat; at the ends of their travel they stay
// inside their parameter controls with their rounded ends drawn: Low Cut
// "Off" at 20 Hz by the editor's left edge, High Cut "Off" at 20000 Hz by the
// Loss panel. Found in the picture by the pill's colour, in both themes.
TEST(SmearEditor, TheCutPillsKeepTheirRoundedEndsAtTheEndsOfTheTravel) {
    const std::filesystem::path dir = std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "smearline-editor";
    std::filesystem::create_directories(dir);
    for (const char* theme : {"light", "dark"}) {
        if ((&VLMUITheme::theme() == &VLMUITheme::dark()) != (std::string(theme) == "dark"))
            VLMUITheme::toggleThemeForWindow(nullptr);
        VLMProductEditorRig rig;
        ASSERT_EQ(rig.value("LowCutFreq"), 20);
        ASSERT_EQ(rig.value("HighCutFreq"), 20000);
        vlm::kit::Clock::shared().advance(1);  // the handles' glides end
        ASSERT_TRUE(vlm::kit::writeWindowPNG(*rig.window, (dir / (std::string(theme) + ".png")).string()));
        const auto image = vlm::kit::renderWindow(*rig.window);
        ASSERT_TRUE(image);
        const int height = image->pixelHeight();
        for (const char* name : {"LowCutFreq", "HighCutFreq"}) {
            VLMParameterControl& control = rig.control(name);
            const VLMFloatControl& slider = *control.primaryControl();
            const vlm::kit::Rect area = control.convertRectToView(control.bounds(), nullptr);
            const vlm::kit::Color c = VLMKitColor(control.parameter().color);
            const auto isPill = [&](int x, int y) {
                const auto p = image->pixel(x, y);
                return std::abs(p.r - c.r * 255) < 12 && std::abs(p.g - c.g * 255) < 12 &&
                       std::abs(p.b - c.b * 255) < 12 && p.a == 255;
            };
            // The pill's box: the pill-coloured pixels around where the layers
            // put the pill (the range's spindles, in the same colour, lie
            // farther off or inside).
            const auto& pill = *static_cast<const VLMVerticalSlider&>(slider).readoutBg();
            const vlm::kit::Point lo = pill.convertPointToLayer(pill.bounds().origin, slider.layer().get());
            const vlm::kit::Point hi =
                pill.convertPointToLayer({pill.bounds().maxX(), pill.bounds().maxY()}, slider.layer().get());
            const vlm::kit::Rect drawn =
                slider.convertRectToView({lo.x, lo.y, hi.x - lo.x, hi.y - lo.y}, nullptr);
            int minX = image->pixelWidth(), maxX = -1, minY = height, maxY = -1;
            for (int y = std::max(0, height - static_cast<int>(drawn.maxY()) - 3);
                 y < std::min(height, height - static_cast<int>(drawn.minY()) + 3); ++y)
                for (int x = std::max(0, static_cast<int>(drawn.minX()) - 3);
                     x < std::min(image->pixelWidth(), static_cast<int>(drawn.maxX()) + 3); ++x)
                    if (isPill(x, y)) {
                        minX = std::min(minX, x);
                        maxX = std::max(maxX, x);
                        minY = std::min(minY, y);
                        maxY = std::max(maxY, y);
                    }
            ASSERT_GT(maxX - minX, 30) << theme << " " << name << ": no pill found";
            EXPECT_GE(minX, static_cast<int>(area.minX()) + 1) << theme << " " << name;
            EXPECT_LE(maxX, static_cast<int>(area.maxX()) - 2) << theme << " " << name;
            // Rounded ends: the box's corners are not the pill's, the middle of
            // each end is.
            for (int x : {minX, maxX}) {
                EXPECT_FALSE(isPill(x, minY) || isPill(x, maxY))
                    << theme << " " << name << ": a square end at " << x;
                EXPECT_TRUE(isPill(x + (x == minX ? 1 : -1), (minY + maxY) / 2)) << theme << " " << name;
            }
        }
    }
    if (&VLMUITheme::theme() != &VLMUITheme::light())
        VLMUITheme::toggleThemeForWindow(nullptr);
}
// The Master Mix bar's "DRY" at its left end.
TEST(SmearEditor, TheDryCaptionIsDrawnInBothThemes) { VLMExpectTaggedCaptionsInked(1); }
