// Swayfield's sketch: the pan indicators computed from the parameter states,
// the canvases and their settings, and frames drawn on Mesa with the DSP
// feeding the goniometer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMProductTestKit.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/recording_renderer.h"
#include "plugins/VLMSway/src/ui/VLMSwayGLSketch.h"

namespace {

using D = VLMSwayDSP;
using Runner = vlm::testing::DSPRunner<VLMSwayDSP>;

// Parameter states at the defaults, as the engine hands them over.
std::vector<VLMParameterState> defaultStates() {
    std::vector<VLMParameterState> states(D::kParameterCount);
    for (unsigned pid = 0; pid < D::kParameterCount; ++pid) {
        const float v = VLMSwayDescription::kDefaults[pid];
        states[pid] = {v, v, v, false};
    }
    return states;
}

TEST(SwaySketch, IndicatorBarsFollowAmountSwitchFlipAndMasterPan) {
    struct Case {
        const char* name;
        std::uint32_t sid;
        std::vector<std::pair<int, float>> settings;
        float level, offset;  // for a track 6 points wide
    };
    const Case cases[] = {
        {"centred: nothing", 1, {{D::kMasterPan, 0}}, 0, 0},
        {"centred whatever the amounts", 2, {{D::kDelayPanAmt, 100}}, 0, 0},
        {"level full right", 1, {{D::kMasterPan, 100}}, 1, 3},
        {"level flipped", 1, {{D::kMasterPan, 100}, {D::kLevelPanFlip, 1}}, 1, -3},
        {"level switched off", 1, {{D::kMasterPan, 100}, {D::kLevelPanOnOff, 0}}, 0, 3},
        {"level switch half way", 1, {{D::kMasterPan, 100}, {D::kLevelPanOnOff, 0.5f}}, 0.5f, 3},
        {"delay 50 % at -40", 2, {{D::kDelayPanAmt, 50}, {D::kMasterPan, -40}}, 0.2f, -3},
        {"multipliers change nothing",
         2,
         {{D::kDelayPanAmt, 50}, {D::kMasterPan, -40}, {D::kDelayPanMult, 5}},
         0.2f,
         -3},
        {"spectral", 3, {{D::kSpectralPanAmt, 30}, {D::kMasterPan, 50}}, 0.15f, 3},
        {"phase flipped",
         4,
         {{D::kPhasePanAmt, 100}, {D::kMasterPan, -100}, {D::kPhasePanFlip, 1}, {D::kPhasePanMult, 1}},
         1,
         3},
    };
    for (const Case& c : cases) {
        std::vector<VLMParameterState> states = defaultStates();
        for (auto [pid, v] : c.settings)
            states[pid].interpolated = v;
        const auto bar = VLMSwayGLSketch::indicatorBar(c.sid, states.data(), 6.0f);
        EXPECT_NEAR(bar.level, c.level, 1e-6) << c.name;
        EXPECT_EQ(bar.offset, c.offset) << c.name;
    }
}

TEST(SwaySketch, CanvasesTheirMetersAndUnknownCanvases) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMSwayGLSketch sketch;
    sketch.addParamCount(D::kParameterCount);
    for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
        sketch.init(VLMAreaCanvas(sid), 48000, 512);
    ASSERT_TRUE(sketch.goniometer);
    VLMGoniometer* first = sketch.goniometer.get();
    sketch.init(VLMAreaCanvas(0), 48000, 512);  // a second view of the same canvas
    EXPECT_EQ(sketch.goniometer.get(), first);
    for (auto& meter : sketch.indicators) {
        ASSERT_TRUE(meter);
        ASSERT_EQ(meter->channelCount, 1);
        EXPECT_FALSE(meter->channel[0].ballistics);
        EXPECT_EQ(meter->channel[0].lowColor.a, 0.5f);
        EXPECT_NEAR(meter->channel[0].highColor.b, 139 / 255.0, 1e-6);
    }
    // Level amount 100 %, master pan +100: a full bar right of the centre line.
    std::vector<VLMParameterState> states = defaultStates();
    states[D::kMasterPan].interpolated = 100;
    std::copy(states.begin(), states.end(), sketch.parameterStates);
    sketch.prepareForDrawing(VLMAreaCanvas(1), 1 / 60.0f);
    EXPECT_EQ(sketch.indicators[0]->channel[0].displayValue, 1.0f);
    EXPECT_EQ(sketch.indicators[0]->channel[0].offset[0], 3.0f);  // half the 6-point track
    sketch.prepareForDrawing(VLMAreaCanvas(2), 1 / 60.0f);
    EXPECT_EQ(sketch.indicators[1]->channel[0].displayValue, 0.0f) << "the delay stage is at 0 %";
    recorder.reset();
    sketch.glDraw(VLMAreaCanvas(1));
    EXPECT_FALSE(recorder.shapes.empty());

    // A canvas beyond the five builds and draws nothing.
    QKGLCanvas other = VLMAreaCanvas(1);
    other.sid = 7;
    recorder.reset();
    sketch.init(other, 48000, 512);
    sketch.prepareForDrawing(other, 1 / 60.0f);
    sketch.glDraw(other);
    EXPECT_TRUE(recorder.shapes.empty());
}

// Runs the editor's sketch views over the product's tables with the DSP
// feeding them, renders every canvas on Mesa, probes the pixels and leaves a
// PNG per canvas under the build tree for a person to look at.
TEST(SwaySketchOnMesa, EditorViewsRenderEveryCanvasAndWritePNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    const unsigned count = D::kParameterCount;
    VLMSketchViews<VLMSwayGLSketch> views(48000, 512, 2.0,
                                          count);  // frames are driven here, on a virtual clock
    auto& sketch = views.sketch();

    Runner runner(48000, 512, 2, 2);
    runner.set(D::kMasterPan, 60);
    runner.set(D::kDelayPanAmt, 100);
    runner.set(D::kSpectralPanAmt, 50);
    runner.set(D::kPhasePanAmt, 100);
    runner.set(D::kPhasePanFlip, 1);
    // The engine hands the parameters over after each block.
    views.feedFrames(runner, 90, 512,
                     [&] { sketch.setParameterStatesWithValues(runner.dsp.params.get(), count); });
    EXPECT_NEAR(sketch.indicators[0]->channel[0].displayValue, 0.6f, 1e-3) << "level stage 100 % at +60";
    EXPECT_NEAR(sketch.indicators[2]->channel[0].displayValue, 0.3f, 1e-3);
    EXPECT_LT(sketch.indicators[3]->channel[0].offset[0], 0.0f) << "the flipped phase stage pans left";
    views.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "sway-sketch",
                                       "canvas", 50, 232, 232, 236);
}

}  // namespace
