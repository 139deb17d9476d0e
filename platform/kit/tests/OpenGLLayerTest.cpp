#include <gtest/gtest.h>

#include "platform/gl/context.h"
#include "platform/gl/glapi.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/OpenGLLayer.h"
#include "platform/kit/View.h"

using namespace vlm::kit;

TEST(OpenGLLayer, GLPixelsAreCompositedLikeAnyLayer) {
    if (!vlm::gl::Context::shared())
        GTEST_SKIP() << "no OpenGL context on this machine (EGL surfaceless on Mesa)";
    int seenW = 0, seenH = 0;
    auto layer = OpenGLLayer::make([&](int w, int h) {
        seenW = w, seenH = h;
        // Lower half green, upper half red: GL's origin is the lower left, as the kit's.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, w, h / 2);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(0, h / 2, w, h - h / 2);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    });
    Window window({0, 0, 40, 40}, 2);
    Transaction::run([&] { layer->setFrame({10, 10, 20, 20}); }, std::nullopt, true);
    layer->setContentsScale(2);
    window.contentView()->layer()->addSublayer(layer);
    // A new layer needs display: compositing it draws its first frame.
    ASSERT_TRUE(layer->needsDisplay());
    auto image = renderWindow(window);
    EXPECT_EQ(seenW, 40);
    EXPECT_EQ(seenH, 40);
    EXPECT_FALSE(layer->needsDisplay());
    EXPECT_EQ(layer->pixels().width, 40);
    EXPECT_EQ(layer->pixels().at(5, 35), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    // Composited again without a mark, it shows the same frame without drawing.
    seenW = 0;
    renderWindow(window);
    EXPECT_EQ(seenW, 0);
    ASSERT_TRUE(layer->renderFrame());
    EXPECT_EQ(seenW, 40);

    ASSERT_EQ(image->pixelWidth(), 80);
    // Window pixel rows run from the top: the layer covers rows 20..59.
    auto top = image->pixel(40, 25), bottom = image->pixel(40, 55), outside = image->pixel(5, 5);
    EXPECT_EQ((std::array<int, 3>{top.r, top.g, top.a}), (std::array<int, 3>{255, 0, 255}));
    EXPECT_EQ((std::array<int, 3>{bottom.r, bottom.g, bottom.a}), (std::array<int, 3>{0, 255, 255}));
    EXPECT_EQ(outside.a, 0);
}
