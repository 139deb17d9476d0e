/*
 * Checks what drawing leaves behind, as pixels or as recorded operations. Most tests paint on a
 * small ImageCanvas, take its image and read single pixels; drawing coordinates count y up from
 * the bottom, while pixel rows count down from the top, so expected positions have to be flipped.
 * The last test draws on a RecordingCanvas and reads back the operations with the state each was
 * drawn in. Colour parsing and mixing are checked on plain values.
 */
#include <gtest/gtest.h>

#include "platform/kit/CairoCanvas.h"
#include "platform/kit/Image.h"
#include "platform/kit/RecordingCanvas.h"

using namespace vlm::kit;

namespace {
int alphaAt(const Image& img, int x, int yFromTop) { return img.pixel(x, yFromTop).a; }
}  // namespace

TEST(CairoCanvas, OriginIsLowerLeftAndScaleMultipliesPixels) {
    ImageCanvas c({10, 10}, 2);
    c.setFillColor(Color::rgb(1, 0, 0));
    c.fillRect({0, 0, 2, 1});  // bottom-left corner, 2 × 1 points
    auto img = c.image();
    ASSERT_EQ(img->pixelWidth(), 20);
    // At scale 2 the rectangle covers columns 0 to 3 of rows 18 and 19. (3, 18) is its far corner;
    // (4, 19) and (0, 17) are the first pixels outside it.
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
    // white(0.5) is an opaque mid grey, so a pixel outside the cleared middle still has full
    // alpha.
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
    // The line is 2 wide around y = 2 and fills rows 1 and 2 exactly, so no sample is half
    // covered. Dashes run 0 to 4 and 8 to 12 with a gap between, which puts columns 1 and 9 on ink
    // and column 5 in the gap.
    EXPECT_EQ(alphaAt(*img, 1, 1), 255);
    EXPECT_EQ(alphaAt(*img, 5, 1), 0);
    EXPECT_EQ(alphaAt(*img, 9, 1), 255);
    // Cairo rejects a dash pattern made only of zeros and puts its context into an error state, so
    // such a pattern must not stay in the state.
    c.setLineDash(0, {0, 0});
    EXPECT_TRUE(c.state().dash.empty()) << "an all-zero pattern draws solid";
}

TEST(CairoCanvas, ImagesDrawUprightOrFlipped) {
    // Source: top row red, bottom row blue.
    Image src(1, 2);
    // Pixel words hold alpha in the top byte, then red, green and blue.
    src.row(0)[0] = 0xFFFF0000u;
    src.row(1)[0] = 0xFF0000FFu;
    // Pixels written through row() bypass the drawing calls, so the image is marked before it is
    // used as a source.
    src.markDirty();
    for (auto [orientation, topRed] :
         {std::pair{ImageOrientation::Upright, true}, {ImageOrientation::Flipped, false}}) {
        ImageCanvas c({1, 2}, 1);
        c.drawImage(src, {0, 0, 1, 2}, 1, orientation);
        auto top = c.image()->pixel(0, 0);
        EXPECT_EQ(top.r == 255, topRed);
        EXPECT_EQ(top.b == 255, !topRed);
    }
    ImageCanvas half({1, 2}, 1);
    half.drawImage(src, {0, 0, 1, 2}, 0.5);
    // Half of 255 is 127.5, so the tolerance accepts rounding either way.
    EXPECT_NEAR(half.image()->pixel(0, 0).a, 128, 1);
}

TEST(CairoCanvas, PatternColourTilesFromTheBottomLeft) {
    Image tile(2, 2);
    tile.row(1)[0] = 0xFF000000u;  // bottom-left pixel opaque black
    tile.markDirty();
    ImageCanvas c({4, 4}, 1);
    c.setFillColor(Color::patternOf(std::make_shared<Image>(tile)));
    c.fillRect({0, 0, 4, 4});
    auto img = c.image();
    // The tile repeats every 2 pixels from the bottom-left corner, so its black pixel lands on
    // even columns of rows 3 and 1. (1, 3) and (0, 2) fall on clear pixels of the tile.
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
    // The square covers columns 5 to 9 and rows 5 to 9. Moved by (3, -3) with y up, its shadow
    // centres on columns 8 to 12 and rows 8 to 12, so (11, 10) can only be shadow.
    EXPECT_EQ(shadowed->pixel(7, 7).r, 255) << "the shape itself";
    EXPECT_GT(shadowed->pixel(11, 10).a, 100) << "the shadow lies down and to the right";
    EXPECT_EQ(shadowed->pixel(3, 3).a, 0);
}

TEST(CairoCanvas, StrokedTextOutlinesOrOutlinesAndFills) {
    auto ink = [](double strokeWidth) {
        ImageCanvas c({60, 60}, 1);
        TextAttributes a{Font::named("HelveticaNeue-CondensedBold", 50), Color::white(0)};
        a.strokeWidth = strokeWidth;
        a.strokeColor = Color::rgb(1, 0, 0);
        c.drawString(AttributedString("O", a), {0, 0, 60, 60});
        int black = 0, red = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                auto p = c.image()->pixel(x, y);
                // Both counts need nearly full alpha, so soft glyph edges count as neither black
                // nor red.
                black += p.a > 200 && p.r < 50;
                red += p.a > 200 && p.r > 200;
            }
        return std::pair{black, red};
    };
    auto [filled, filledRed] = ink(0);
    auto [outlined, outlineRed] = ink(3);
    auto [both, bothRed] = ink(-3);
    EXPECT_GT(filled, 100);
    // The red stroke colour is set in every run; with width 0 it must leave no trace.
    EXPECT_EQ(filledRed, 0);
    EXPECT_EQ(outlined, 0) << "a positive width draws the outline only";
    EXPECT_GT(outlineRed, 50);
    EXPECT_GT(both, 20) << "a negative width fills as well";
    EXPECT_GT(bothRed, 50);
}

TEST(Color, HexTextParsesOrHasNoValue) {
    EXPECT_EQ(Color::fromHex("#3C79B3"), Color::rgb(0x3C / 255.0, 0x79 / 255.0, 0xB3 / 255.0));
    EXPECT_EQ(Color::fromHex("7eb9f1"), Color::rgb(0x7E / 255.0, 0xB9 / 255.0, 0xF1 / 255.0));
    // Exactly six hex digits are accepted, after an optional hash. The last entry has six
    // characters after the hash, but one is a space, which a lenient number parser would skip.
    for (const char* bad : {"", "#", "#12345", "#1234567", "#GG0000", "# 12345"})
        EXPECT_EQ(Color::fromHex(bad), std::nullopt) << bad;
    EXPECT_EQ(Color::white(0.5, 0.25), Color::rgb(0.5, 0.5, 0.5, 0.25));
    // Each component is averaged on its own, without weighting by alpha: the clear white still
    // lifts the grey to 0.5.
    EXPECT_EQ(Color::mix(Color::white(0), Color::white(1, 0), 0.5), Color::white(0.5, 0.5));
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
    // Column 1 lies under both fills. Fading each fill separately would give 0.75 there, about
    // 191; fading the finished group gives 128.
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
    c.restore();  // unbalanced: ignored
    c.beginTransparencyLayer(0.5);
    c.strokeRect({1, 1, 2, 2});
    c.endTransparencyLayer();
    c.drawString(AttributedString("dB", {}), {0, 0, 30, 10});
    // Only drawing calls are recorded. State changes and layer boundaries add no entries of their
    // own.
    ASSERT_EQ(c.ops().size(), 3u);
    EXPECT_EQ(c.ops()[0].kind, RecordingCanvas::Kind::Fill);
    // The translation is applied, but the 2 given to the constructor does not enlarge the recorded
    // rectangle.
    EXPECT_EQ(c.ops()[0].deviceRect(), (Rect{10, 20, 4, 4}));
    EXPECT_EQ(c.ops()[0].state.alpha, 0.5);
    // restore() has already undone setAlpha(0.5), so this 0.5 comes from the layer alone; a
    // leftover alpha would make it 0.25.
    EXPECT_EQ(c.ops()[1].state.alpha, 0.5) << "groups fold into alpha when recorded";
    EXPECT_EQ(c.ops()[1].deviceRect(), (Rect{1, 1, 2, 2}));
    EXPECT_EQ(c.ops(RecordingCanvas::Kind::Text).at(0).text, "dB");
    EXPECT_EQ(c.state().alpha, 1);
}
