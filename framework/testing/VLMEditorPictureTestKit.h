#pragma once
// Pictures of the linked product's editor drawn in-process (the offscreen
// backend, no sketches): the editor in its advanced frame (both panels) in
// the light and the dark theme. Header-only; the test links the product's
// editor library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/controls/VLMUITheme.h"
#include "framework/editor/VLMClumpsView.h"
#include "framework/testing/VLMProductEditorTestKit.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"

// Calls `check` with the editor and its picture, first in the light theme,
// then in the dark one; the theme is light again afterwards.
inline void VLMForEditorPictureInBothThemes(
    const std::function<void(VLMProductEditorRig&, const vlm::kit::Image&, bool dark)>& check) {
    VLMProductEditorRig rig;
    rig.ui->assumeAltFrameScaleChanged(1, false);
    const vlm::kit::Size size = rig.ui->layout().sizeForAltFrame(1);
    rig.window->setFrame({0, 0, size.width, size.height});
    rig.ui->setFrame({0, 0, size.width, size.height});
    if (&VLMUITheme::theme() == &VLMUITheme::dark())
        VLMUITheme::toggleThemeForWindow(rig.window.get());
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark theme" : "light theme");
        const auto image = vlm::kit::renderWindow(*rig.window);
        ASSERT_TRUE(image);
        check(rig, *image, dark);
        VLMUITheme::toggleThemeForWindow(rig.window.get());
    }
}

// Every pixel of the editor is opaque: nothing it draws erases what lies
// under it.
inline void VLMExpectEditorPictureOpaque() {
    VLMForEditorPictureInBothThemes([](VLMProductEditorRig&, const vlm::kit::Image& image, bool) {
        std::size_t transparent = 0;
        for (int y = 0; y < image.pixelHeight(); ++y)
            for (int x = 0; x < image.pixelWidth(); ++x)
                transparent += (image.row(y)[x] >> 24) != 0xFF;
        EXPECT_EQ(transparent, 0u);
    });
}

// Every tagged caption of the product's clumps leaves ink in its frame: at
// least `minimum` pixels that stand out from the frame's ground (its median
// grey) by a third of the grey scale. `expected` is the number of tagged
// captions the product has.
inline void VLMExpectTaggedCaptionsInked(std::size_t expected, std::size_t minimum = 40) {
    VLMForEditorPictureInBothThemes([&](VLMProductEditorRig& rig, const vlm::kit::Image& image, bool) {
        std::size_t seen = 0;
        for (const VLMClump* clump : rig.ui->config().clumps) {
            const VLMClumpsView* panel = clump->clumpType == VLMClumpType::Main ? rig.ui->clumpsView().get()
                                         : clump->clumpType == VLMClumpType::Advanced
                                             ? rig.ui->advClumpsView().get()
                                             : nullptr;
            if (!panel)
                continue;
            for (const auto& [key, tag] : clump->taggedLabels.dictionaryValue()) {
                SCOPED_TRACE(clump->codesafeName + " " + key.stringValue());
                ++seen;
                const VLMPlist& f = tag.objectForKey("frame");
                const vlm::kit::Rect r = panel->convertRectToView(
                    {clump->frame.x + f[0].doubleValue(), clump->frame.y + f[1].doubleValue(),
                     f[2].doubleValue(), f[3].doubleValue()},
                    nullptr);
                std::vector<double> grey;
                const int top = image.pixelHeight() - int(std::ceil(r.maxY())),
                          bottom = image.pixelHeight() - int(std::floor(r.minY()));
                for (int y = std::max(top, 0); y < std::min(bottom, image.pixelHeight()); ++y)
                    for (int x = std::max(int(r.minX()), 0); x < std::min(int(r.maxX()), image.pixelWidth());
                         ++x) {
                        const std::uint32_t p = image.row(y)[x];
                        grey.push_back(0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) +
                                       0.114 * (p & 0xFF));
                    }
                ASSERT_FALSE(grey.empty());
                std::vector<double> sorted = grey;
                std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
                const double ground = sorted[sorted.size() / 2];
                const auto ink = std::count_if(grey.begin(), grey.end(),
                                               [&](double g) { return std::fabs(g - ground) > 85; });
                EXPECT_GE(std::size_t(ink), minimum);
            }
        }
        EXPECT_EQ(seen, expected);
    });
}
