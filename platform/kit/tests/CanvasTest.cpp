#include <gtest/gtest.h>

#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"
#include "platform/kit/RecordingCanvas.h"

using namespace vlm::kit;

namespace {
int alphaAt(const Image& img, int x, int yFromTop) { return img.pixel(x, yFromTop).a; }
} // namespace

TEST(CairoCanvas, OriginIsLowerLeftAndScaleMultipliesPixels) {
    ImageCanvas c({10, 10}, 2);
    c.setFillColor(Color::rgb(1, 0, 0));
    c.fillRect({0, 0, 2, 1}); // bottom-left corner, 2 × 1 points
    auto img = c.image();
    ASSERT_EQ(img->pixelWidth(), 20);
    EXPECT_EQ(alphaAt(*img, 0, 19), 255);
    EXPECT_EQ(alphaAt(*img, 3, 18), 255);
    EXPECT_EQ(alphaAt(*img, 4, 19), 0);
    EXPECT_EQ(alphaAt(*img, 0, 17), 0);
    EXPECT_EQ(alphaAt(*img, 0, 0), 0);
}

TEST(CairoCanvas, ClearBlendModeErases) {
    ImageCanvas c({4, 4}, 1);
    c.setFillColor(Color::white(0.5));
    c.fillRect({0, 0, 4, 4});
    c.clearRect({1, 1, 2, 2});
    auto img = c.image();
    EXPECT_EQ(alphaAt(*img, 1, 1), 0);
    EXPECT_EQ(alphaAt(*img, 0, 0), 255);
    EXPECT_EQ(c.state().blend, BlendMode::Normal) << "clearRect leaves the state as it was";
}

TEST(CairoCanvas, DashedStrokeLeavesGaps) {
    ImageCanvas c({20, 4}, 1);
    c.setStrokeColor(Color::white(0));
    c.setLineWidth(2);
    c.setLineDash(0, {4, 4});
    Path p;
    p.moveTo({0, 2});
    p.lineTo({20, 2});
    c.strokePath(p);
    auto img = c.image();
    EXPECT_EQ(alphaAt(*img, 1, 1), 255);
    EXPECT_EQ(alphaAt(*img, 5, 1), 0);
    EXPECT_EQ(alphaAt(*img, 9, 1), 255);
    c.setLineDash(0, {0, 0});
    EXPECT_TRUE(c.state().dash.empty()) << "an all-zero pattern draws solid";
}

TEST(CairoCanvas, ImagesDrawUprightOrFlipped) {
    // Source: top row red, bottom row blue.
    Image src(1, 2);
    src.row(0)[0] = 0xFFFF0000u;
    src.row(1)[0] = 0xFF0000FFu;
    src.markDirty();
    for (auto [orientation, topRed] : {std::pair{ImageOrientation::Upright, true}, {ImageOrientation::Flipped, false}}) {
        ImageCanvas c({1, 2}, 1);
        c.drawImage(src, {0, 0, 1, 2}, 1, orientation);
        auto top = c.image()->pixel(0, 0);
        EXPECT_EQ(top.r == 255, topRed);
        EXPECT_EQ(top.b == 255, !topRed);
    }
    ImageCanvas half({1, 2}, 1);
    half.drawImage(src, {0, 0, 1, 2}, 0.5);
    EXPECT_NEAR(half.image()->pixel(0, 0).a, 128, 1);
}

TEST(CairoCanvas, PatternColourTilesFromTheBottomLeft) {
    Image tile(2, 2);
    tile.row(1)[0] = 0xFF000000u; // bottom-left pixel opaque black
    tile.markDirty();
    ImageCanvas c({4, 4}, 1);
    c.setFillColor(Color::patternOf(std::make_shared<Image>(tile)));
    c.fillRect({0, 0, 4, 4});
    auto img = c.image();
    EXPECT_EQ(alphaAt(*img, 0, 3), 255);
    EXPECT_EQ(alphaAt(*img, 2, 1), 255);
    EXPECT_EQ(alphaAt(*img, 1, 3), 0);
    EXPECT_EQ(alphaAt(*img, 0, 2), 0);
}

TEST(CairoCanvas, TextAndShadowMakeInkWhereExpected) {
    ImageCanvas c({60, 30}, 1);
    TextAttributes a{Font::named("HelveticaNeue-Medium", 20), Color::white(0)};
    a.alignment = TextAlignment::Center;
    c.drawString(AttributedString("H", a), {0, 0, 60, 30});
    auto img = c.image();
    int inked = 0, left = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            if (img->pixel(x, y).a > 128) {
                ++inked;
                left += x < 20;
            }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(left, 0) << "centred, not at the left";

    ImageCanvas s({20, 20}, 1);
    s.setShadow(Shadow{{3, -3}, 1, Color::white(0, 1)});
    s.setFillColor(Color::white(1));
    s.fillRect({5, 10, 5, 5});
    auto shadowed = s.image();
    EXPECT_EQ(shadowed->pixel(7, 7).r, 255) << "the shape itself";
    EXPECT_GT(shadowed->pixel(11, 10).a, 100) << "the shadow lies down and to the right";
    EXPECT_EQ(shadowed->pixel(3, 3).a, 0);
}

TEST(CairoCanvas, TransparencyLayerCompositesOverlapsOnce) {
    ImageCanvas c({4, 1}, 1);
    c.setFillColor(Color::white(0));
    c.beginTransparencyLayer(0.5);
    c.fillRect({0, 0, 3, 1});
    c.fillRect({1, 0, 3, 1});
    c.endTransparencyLayer();
    auto img = c.image();
    EXPECT_NEAR(img->pixel(0, 0).a, 128, 1);
    EXPECT_NEAR(img->pixel(1, 0).a, 128, 1) << "the overlap is not darker";
}

TEST(RecordingCanvas, RecordsOperationsWithTheirState) {
    RecordingCanvas c(2);
    c.save();
    c.translate(10, 20);
    c.setFillColor(Color::rgb(1, 0, 0));
    c.setAlpha(0.5);
    c.fillEllipse({0, 0, 4, 4});
    c.restore();
    c.restore(); // unbalanced: ignored
    c.beginTransparencyLayer(0.5);
    c.strokeRect({1, 1, 2, 2});
    c.endTransparencyLayer();
    c.drawString(AttributedString("dB", {}), {0, 0, 30, 10});
    ASSERT_EQ(c.ops().size(), 3u);
    EXPECT_EQ(c.ops()[0].kind, RecordingCanvas::Kind::Fill);
    EXPECT_EQ(c.ops()[0].deviceRect(), (Rect{10, 20, 4, 4}));
    EXPECT_EQ(c.ops()[0].state.alpha, 0.5);
    EXPECT_EQ(c.ops()[1].state.alpha, 0.5) << "groups fold into alpha when recorded";
    EXPECT_EQ(c.ops()[1].deviceRect(), (Rect{1, 1, 2, 2}));
    EXPECT_EQ(c.ops(RecordingCanvas::Kind::Text).at(0).text, "dB");
    EXPECT_EQ(c.state().alpha, 1);
}
