// Shade Engine's view side against its effect deliverable: the host's warped
// frequencies reach the editor mapped back once.
#include <gtest/gtest.h>

#include "VLMShadeDescription.h"
#include "framework/bindings/au/VLMAUViewBinding.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAUHost.h"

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
