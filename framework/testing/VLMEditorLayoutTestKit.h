#pragma once
// A product's editor frames, for the products' tests: the main panel W x H,
// the advanced panel's width ADV and the parameter count N its tables give,
// the three frames that follow from them, and a built editor taking each
// frame. Header-only; the test links the product's tables and the editor.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/editor/VLMGenericUI.h"

struct VLMEditorFrames {
    double W, H, ADV;
    std::int64_t N;
};

inline void VLMExpectEditorFrames(const VLMEditorFrames& x) {
    VLMConfig config = VLMConfig::inlinedConfig();
    EXPECT_EQ(config.numParameters, x.N);
    VLMEditorLayout l = VLMEditorLayout::forConfig(config);
    EXPECT_EQ(l.W, x.W);
    EXPECT_EQ(l.H, x.H);
    EXPECT_EQ(l.ADV, x.ADV);
    EXPECT_EQ(l.sizeForAltFrame(0), (vlm::kit::Size{x.W + 62, x.H + 30}));
    EXPECT_EQ(l.sizeForAltFrame(1), (vlm::kit::Size{x.W + 62 + x.ADV, x.H + 30}));
    EXPECT_EQ(l.sizeForAltFrame(2), (vlm::kit::Size{200, 200}));

    // The built editor takes each frame; without advanced controls there is
    // no advanced panel and the advanced frame is the normal one.
    VLMGenericUI ui({{0, 0}, l.sizeForAltFrame(0)}, config, 2, 2);
    ui.completeInterfaceSetup();
    EXPECT_EQ(ui.advClumpsView() != nullptr, x.ADV > 0);
    for (int frame : {1, 2, 0}) {
        ui.assumeAltFrameScaleChanged(frame, false);
        EXPECT_EQ(ui.frame().size, l.sizeForAltFrame(frame)) << frame;
    }
    EXPECT_EQ(ui.powerBox()->frame(), (vlm::kit::Rect{x.W, 0, 62, x.H + 30}));
}
