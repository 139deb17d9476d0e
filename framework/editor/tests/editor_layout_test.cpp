// Each product's editor frames (built once per product, VLM_EDITOR_PRODUCT
// naming the product linked in): the main panel W x H, the advanced panel's
// width ADV and the parameter count N of the product table, and the three
// frames that follow from them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "framework/editor/VLMGenericUI.h"
#include "platform/kit/RunLoop.h"

namespace {

struct Expected {
    double W, H, ADV;
    std::int64_t N;
};

const std::map<std::string, Expected>& products() {
    static const std::map<std::string, Expected> table{
        {"VLMDrift", {504, 336, 354, 25}},     {"VLMPulse", {546, 374, 360, 21}},
        {"VLMSumdiff", {412, 442, 374, 32}},   {"VLMSway", {390, 358, 352, 25}},
        {"VLMSlant", {418, 290, 200, 24}},     {"VLMCrumple", {400, 370, 380, 18}},
        {"VLMIronclad", {440, 362, 320, 18}},  {"VLMSwoop", {476, 324, 140, 15}},
        {"VLMEarbridge", {480, 370, 170, 16}}, {"VLMSmear", {418, 324, 200, 14}},
        {"VLMSumgrid", {391, 250, 0, 8}},      {"VLMGrain", {400, 308, 0, 5}},
        {"VLMShade", {498, 421, 170, 20}},
    };
    return table;
}

}  // namespace

TEST(EditorLayout, FramesOfTheProductTable) {
    auto it = products().find(VLM_EDITOR_PRODUCT);
    ASSERT_NE(it, products().end()) << VLM_EDITOR_PRODUCT;
    const Expected& x = it->second;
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
