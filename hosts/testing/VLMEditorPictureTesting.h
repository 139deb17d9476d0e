#pragma once
// Pictures of a deliverable's editor drawn by `vlmhost editor --png`
// (VLMHostCommandTesting.h measures them): for a product's own tests, that its
// deliverable's editor opens at the size the product's editor layout gives and draws.
// Header-only; the check of a product links the product's tables and editor.
#include "framework/editor/VLMGenericUI.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "platform/kit/Image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vlm::hosttesting {

// `vlmhost editor` in a process of its own, drawing into a scratch folder.
class VLMEditorPictureTest : public VLMHostCommandTest {
protected:
    explicit VLMEditorPictureTest(std::string deliverable) : VLMHostCommandTest(std::move(deliverable)) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    // `plugin`'s editor with `options`, as the PNG `name` in the scratch folder.
    std::shared_ptr<kit::Image> Picture(std::vector<std::string> options, const char* name) {
        return EditorPicture(plugin, options, name);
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
