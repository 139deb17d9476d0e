#pragma once
// Pictures of a deliverable's editor drawn by `vlmhost editor --png`: how much
// of a picture is drawn, and, for a product's own tests, that its deliverable's
// editor opens at the size the product's editor layout gives and draws.
// Header-only; the check of a product links the product's tables and editor.
#include "framework/editor/VLMGenericUI.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "platform/kit/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlm::hosttesting {

// How much of the picture is drawn: opaque pixels and distinct colours.
struct Coverage {
    double opaque = 0;
    std::size_t colours = 0;
    double luminance = 0;  // mean, 0..255
};

inline Coverage Measure(const kit::Image& image) {
    Coverage c;
    std::set<uint32_t> colours;
    std::size_t opaque = 0;
    double sum = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const uint32_t p = image.row(y)[x];
            colours.insert(p);
            opaque += (p >> 24) == 0xFF;
            sum += 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
        }
    const double n = double(image.pixelWidth()) * image.pixelHeight();
    c.opaque = double(opaque) / n;
    c.colours = colours.size();
    c.luminance = sum / n;
    return c;
}

// `vlmhost editor` in a process of its own, drawing into a scratch folder.
class VLMEditorPictureTest : public VLMHostCommandTest {
protected:
    explicit VLMEditorPictureTest(std::string deliverable) : VLMHostCommandTest(std::move(deliverable)) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    // `plugin`'s editor with `options`, as the PNG `name` in the scratch folder.
    std::shared_ptr<kit::Image> Picture(std::vector<std::string> options, const char* name) {
        const std::string png = file(name);
        std::vector<std::string> args{"editor", plugin, "--png", png};
        args.insert(args.end(), options.begin(), options.end());
        const int status = Spawn(args, file("out"), file("err"));
        EXPECT_EQ(status, 0) << Slurp(file("err"));
        return kit::Image::load(png);
    }
    // The normal frame is the size the product's editor layout gives, and it
    // is drawn: nearly all opaque, in many colours.
    void ExpectDrawnAtItsSize() {
        const kit::Size size = VLMEditorLayout::forConfig(VLMConfig::inlinedConfig()).sizeForAltFrame(0);
        const auto image = Picture({"--seconds", "0.2"}, "editor.png");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), int(size.width));
        EXPECT_EQ(image->pixelHeight(), int(size.height));
        const Coverage c = Measure(*image);
        EXPECT_GT(c.opaque, 0.95);
        EXPECT_GT(c.colours, 50u);
    }
};

#ifdef VLM_PRODUCT_DELIVERABLE
// A product's tests: its own deliverable.
class VLMProductEditorPicture : public VLMEditorPictureTest {
protected:
    VLMProductEditorPicture() : VLMEditorPictureTest(VLM_PRODUCT_DELIVERABLE) {}
};
#endif

}  // namespace vlm::hosttesting
