// Shade Engine's view side against its effect deliverable: the host's warped
// frequencies reach the editor mapped back once, and the effect names its view
// bundle, which opens at the editor's normal size and draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "VLMShadeDescription.h"
#include "framework/bindings/au/VLMAUViewBinding.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAUHost.h"
#include "hosts/VLMAUViewHost.h"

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
