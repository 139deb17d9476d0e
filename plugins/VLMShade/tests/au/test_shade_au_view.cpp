// Shade Engine's view side against its effect deliverable: the host's warped
// frequencies reach the editor mapped back once, and the view bundle opens the
// product's editor with its HUD.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VLMShadeDescription.h"
#include "framework/bindings/au/VLMAUViewBinding.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAUHost.h"
#include "hosts/VLMAUViewHost.h"
#include "platform/au/AUCocoaUI.h"

namespace {

using D = VLMShadeDescription;

TEST(ShadeAUView, WarpedHostFrequenciesReachTheEditorUnwarpedOnce) {
    vlm::host::AUInstance instance(vlm::host::AUPlugin::Load(VLM_PRODUCT_AU_EFFECT), 2, 2, 48000.0);
    VLMAUViewBinding view(D::kParameterCount, D::kAudioUnitWarps, CoerceValue);
    view.bind(instance.unit());
    struct Case {
        unsigned pid;
        float host, editor;
    } cases[] = {
        {D::kBassFreq, 1010.0f, 200.0f},  // the middle of the warped range is the geometric middle
        {D::kBassFreq, 20.0f, 20.0f},
        {D::kBassFreq, 2000.0f, 2000.0f},
        {D::kBassGain, 6.0f, 6.0f},  // not warped: as it is
    };
    for (const Case& c : cases) {
        instance.setParameter(c.pid, c.host);
        EXPECT_EQ(view.editorValue(c.pid), c.editor) << "pid " << c.pid << " host " << c.host;
    }
}

}  // namespace

namespace {

// The view bundle beside the effect deliverable, drawn on an effect whose
// Processing Mode the host set.
std::vector<std::uint32_t> viewPixels(float processingMode) {
    vlm::host::AUInstance instance(vlm::host::AUPlugin::Load(VLM_PRODUCT_AU_EFFECT), 2, 2, 48000.0);
    instance.setParameter(D::kProcessingMode, processingMode);
    const std::string effect = VLM_PRODUCT_AU_EFFECT;
    const auto bundle = vlm::host::AUViewBundle::Load(effect.substr(0, effect.rfind('/') + 1) +
                                                      "VLMShade_CocoaViewFactory2.so");
    std::unique_ptr<vlm::au::AUCocoaView> view(bundle->factory().uiViewForAudioUnit(instance.unit(), 0, 0));
    vlm::au::AUViewSurface surface;
    view->drawInto(surface);
    EXPECT_EQ(surface.pixelWidth, 560);
    return surface.pixels;
}

// The view opens the product's own editor: its HUD shows the effect's
// processing mode, dimmed for Stereo and bright for Side Only.
TEST(ShadeAUView, TheViewsHUDShowsTheEffectsProcessingMode) {
    const std::vector<std::uint32_t> stereo = viewPixels(0), sideOnly = viewPixels(4);
    ASSERT_EQ(stereo.size(), 560u * 451u);
    ASSERT_EQ(sideOnly.size(), stereo.size());
    // The HUD: (6, 291, 50, 29) in the power box at x 498, rows counted from the top.
    auto brightness = [](std::uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };
    long brighter = 0;
    for (int y = 451 - 320; y < 451 - 291; ++y)
        for (int x = 498 + 6; x < 498 + 56; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 560 + static_cast<std::size_t>(x);
            brighter += brightness(sideOnly[i]) > brightness(stereo[i]) + 30;
        }
    EXPECT_GT(brighter, 20);
}

}  // namespace
