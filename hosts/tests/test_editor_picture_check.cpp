// What the products' picture check (hosts/testing/VLMEditorPictureTesting.h)
// measures, on small pictures made here: a caption's ink where its image has
// ink, a glyph's strongest ink, contrast against the panel, pixels that are
// not opaque.
#include "hosts/testing/VLMEditorPictureTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using vlm::hosttesting::EditorPictureArea;
using vlm::kit::Image;

constexpr uint32_t Grey(int g) { return 0xFF000000u | uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g); }

// A 40 x 20 picture of one grey, with the pixels (x, y from the top) of the
// rectangle [x0, x1) x [y0, y1) in another.
std::shared_ptr<Image> Picture(int panel, int ink, int x0, int y0, int x1, int y1) {
    auto image = std::make_shared<Image>(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            image->row(y)[x] = x >= x0 && x < x1 && y >= y0 && y < y1 ? Grey(ink) : Grey(panel);
    image->markDirty();
    return image;
}

TEST(EditorPictureCheck, ContrastIsTheRatioOfRelativeLuminances) {
    EXPECT_NEAR(vlm::hosttesting::ContrastRatio(vlm::hosttesting::RelativeLuminance(Grey(255)),
                                                vlm::hosttesting::RelativeLuminance(Grey(0))),
                21.0, 1e-9);
    // The dark theme's caption the issue measured: grey 46 on a panel of 31.
    EXPECT_LT(vlm::hosttesting::ContrastRatio(vlm::hosttesting::RelativeLuminance(Grey(46)),
                                              vlm::hosttesting::RelativeLuminance(Grey(31))),
              1.5);
    EXPECT_EQ(vlm::hosttesting::GreyOf(vlm::hosttesting::RelativeLuminance(Grey(128))), 128);
}

// A caption image 20 x 10 pixels whose left half is ink, drawn into the
// points (10, 5, 10, 5) of the 40 x 20 picture: its ink covers the pixels
// x 10..14, rows 10..14 from the top.
TEST(EditorPictureCheck, ACaptionNeedsInkWhereItsImageHasInkAtThreeToOne) {
    auto label = std::make_shared<Image>(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            label->row(y)[x] = x < 10 ? 0xFF000000u : 0u;
    auto blank = std::make_shared<Image>(20, 10);
    const struct {
        const char* what;
        std::shared_ptr<Image> picture;
        std::shared_ptr<Image> label;
        bool dimmed;
        std::string fault;  // the start of the fault, empty for none
    } cases[] = {
        {"black ink", Picture(230, 20, 10, 10, 15, 15), label, false, ""},
        {"white ink on black", Picture(20, 250, 10, 10, 15, 15), label, false, ""},
        {"ink beside the image's ink", Picture(230, 20, 15, 10, 20, 15), label, false, "no ink"},
        {"nothing drawn", Picture(230, 230, 0, 0, 0, 0), label, false, "no ink"},
        {"grey ink", Picture(230, 140, 10, 10, 15, 15), label, false, "contrast"},
        {"grey ink, dimmed", Picture(230, 140, 10, 10, 15, 15), label, true, ""},
        {"an empty image", Picture(230, 20, 10, 10, 15, 15), blank, false, "its label image has no ink"},
        {"no image", Picture(230, 20, 10, 10, 15, 15), nullptr, false, "it has no label image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EditorPictureArea area{
            EditorPictureArea::Kind::caption, "caption", {10, 5, 10, 5}, c.label, c.dimmed};
        const std::string fault = vlm::hosttesting::LabelFault(*c.picture, area);
        EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << fault;
        EXPECT_EQ(fault.empty(), c.fault.empty()) << fault;
    }
}

// A glyph box of 10 x 10 points at (5, 5): a few strong pixels are its ink.
TEST(EditorPictureCheck, AGlyphBoxNeedsAFewPixelsOfInkAtThreeToOne) {
    const struct {
        const char* what;
        std::shared_ptr<Image> picture;
        std::string fault;
    } cases[] = {
        {"six dark pixels", Picture(230, 30, 6, 8, 12, 9), ""},
        {"three dark pixels", Picture(230, 30, 6, 8, 9, 9), "no ink"},
        {"nothing", Picture(230, 230, 0, 0, 0, 0), "no ink"},
        {"a faint glyph", Picture(34, 90, 6, 8, 12, 10), "contrast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EditorPictureArea area{EditorPictureArea::Kind::glyph, "glyph", {5, 5, 10, 10}, nullptr, false};
        const std::string fault = vlm::hosttesting::GlyphFault(*c.picture, area);
        EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << fault;
        EXPECT_EQ(fault.empty(), c.fault.empty()) << fault;
    }
}

TEST(EditorPictureCheck, EveryPixelThatIsNotOpaqueIsReportedWithItsPlace) {
    auto picture = Picture(230, 20, 0, 0, 0, 0);
    EXPECT_EQ(vlm::hosttesting::TransparencyFault(*picture), "");
    picture->row(3)[7] = 0;             // a hole
    picture->row(12)[30] = 0x80404040;  // half covered
    picture->markDirty();
    EXPECT_EQ(vlm::hosttesting::TransparencyFault(*picture),
              "2 pixels are not opaque, within columns 7..30 and rows 3..12 (from the top)");
}

}  // namespace
