// Shade Engine's view side against its effect deliverable: the host's warped
// frequencies reach the editor mapped back once, the effect names its view
// bundle, which opens at the editor's normal size and draws, and the view
// opens the product's editor with its HUD.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

namespace fs = std::filesystem;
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

// The effect names its view bundle in its Cocoa-view property; the view made
// from it has the product's normal size whatever size is asked, and draws.
TEST(ShadeAUView, TheEffectNamesItsViewWhichOpensAtTheNormalSizeAndDraws) {
    vlm::host::AUInstance instance(vlm::host::AUPlugin::Load(VLM_PRODUCT_AU_EFFECT), 2, 2, 48000.0);
    AudioUnitCocoaViewInfo info{};
    std::uint32_t size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &info, &size),
              noErr);
    EXPECT_STREQ(CFStringGetUTF8Pointer(info.mCocoaAUViewClass[0]), "VLMShade_CocoaViewFactory2");
    CFStringRef location = CFURLCopyFileSystemPath(info.mCocoaAUViewBundleLocation);
    EXPECT_TRUE(fs::is_regular_file(fs::path(CFStringGetUTF8Pointer(location)) / "Contents" / "Info.txt"));
    CFRelease(location);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);

    EXPECT_EQ(fs::path(VLM_PRODUCT_AU_VIEW).filename(), "VLMShade_CocoaViewFactory2.so");
    const auto bundle = vlm::host::AUViewBundle::Load(VLM_PRODUCT_AU_VIEW);
    for (const auto& [w, h] : {std::pair{100.0, 100.0}, std::pair{2000.0, 1500.0}}) {
        std::unique_ptr<vlm::au::AUCocoaView> opened(
            bundle->factory().uiViewForAudioUnit(instance.unit(), w, h));
        ASSERT_TRUE(opened);
        double width = 0, height = 0;
        opened->getFrameSize(width, height);
        EXPECT_EQ(width, 560.0);
        EXPECT_EQ(height, 451.0);
        vlm::au::AUViewSurface surface;
        opened->drawInto(surface);
        ASSERT_EQ(surface.pixelWidth, 560);
        ASSERT_EQ(surface.pixelHeight, 451);
        const auto opaque = std::count_if(surface.pixels.begin(), surface.pixels.end(),
                                          [](std::uint32_t p) { return (p >> 24) == 0xFF; });
        EXPECT_GT(opaque, 560 * 451 / 2);  // the product's colour behind the editor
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
