// `vlmhost editor` on Shade Engine's effect and its view bundle: the effect
// opens the view it names, and a preset is chosen in the view's editor by
// name or index, an unknown one refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "hosts/testing/VLMHostCommandTesting.h"

namespace {

class ShadeVlmhostEditor : public vlm::hosttesting::VLMHostCommandTest {
protected:
    ShadeVlmhostEditor() : VLMHostCommandTest(VLM_PRODUCT_DELIVERABLE) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
};

TEST_F(ShadeVlmhostEditor, TheEffectOpensItsViewAndPresetsAreChosenInIt) {
    const std::string view = VLM_PRODUCT_AU_VIEW;
    const auto fromEffect = EditorPicture(plugin, {"--seconds", "0.2"}, "effect.png");
    const auto fromView = EditorPicture(view, {"--seconds", "0.2", "--preset", "0"}, "view.png");
    ASSERT_TRUE(fromEffect && fromView);
    EXPECT_EQ(fromEffect->pixelWidth(), 560);
    EXPECT_EQ(fromView->pixelWidth(), 560);
    for (const char* preset : {"No Such Preset", "100000", "-1", ""}) {
        SCOPED_TRACE(preset);
        const auto result = Vlmhost({"editor", view, "--png", file("x.png"), "--preset", preset});
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find("no preset"), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(file("x.png")));
    }
}

}  // namespace
