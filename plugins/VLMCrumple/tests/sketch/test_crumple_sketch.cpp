// Crumple Box's sketch: its three canvases, the meters on the gain sliders'
// scale and the gain-reduction history fed by the running DSP, and every
// canvas rendered on Mesa.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "framework/audio/VLMEngineTable.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMProductTestKit.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/recording_renderer.h"
#include "plugins/VLMCrumple/src/VLMCrumpleDSP.h"
#include "plugins/VLMCrumple/src/ui/VLMCrumpleGLSketch.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMCrumpleDSP>;
using P = VLMCrumpleDescription;

// A sine of `amplitude` through the DSP with the sketch attached.
void run(Runner& runner, VLMCrumpleGLSketch& sketch, float amplitude, unsigned blocks) {
    // The sketch is attached only while the blocks run, and the reference is cleared at the end,
    // so the DSP keeps no pointer to it after this call.
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMCrumpleDSP>>(static_cast<QKGLSketchAbstract*>(&sketch));
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(480);
    out.alloc(480);
    for (unsigned b = 0; b < blocks; ++b) {
        // The phase counts samples from the start of the run, not of the block, so the sine has no
        // jump between blocks. At 200 Hz and 48000 Hz a period is 240 samples, and a block holds
        // exactly two.
        for (unsigned i = 0; i < 480; ++i)
            in.channels[0][i] = in.channels[1][i] =
                amplitude * float(std::sin(2 * M_PI * 200 * (b * 480 + i) / 48000.0));
        runner.processBlock(&in, &out, 480);
    }
    runner.dsp.vizRef = nullptr;
}

}  // namespace

TEST(CrumpleSketch, CanvasesAndTheirSettings) {
    // Declared in this order so that the sketch is destroyed first, while the recording renderer
    // is still in place.
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMCrumpleGLSketch sketch;
    // A copy of a real table entry with an id outside the range looped over below. Setting up,
    // preparing and drawing such a canvas must create no view and record no shape.
    QKSketch other = QK_Sketches[1];
    other.sid = 7;
    const QKGLCanvas stray = QKMakeCanvas(other, 80, 276, 1);
    sketch.init(stray, 48000, 512);
    sketch.prepareForDrawing(stray, 1 / 60.0f);
    sketch.glDraw(stray);
    EXPECT_FALSE(sketch.grDisplay || sketch.inputMeter || sketch.outputMeter);
    EXPECT_TRUE(recorder.shapes.empty());

    for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
        sketch.init(VLMAreaCanvas(sid), 48000, 512);
    // Stops the test here if a view is missing, since the lines below dereference all three.
    ASSERT_TRUE(sketch.grDisplay && sketch.inputMeter && sketch.outputMeter);
    EXPECT_EQ(sketch.grDisplay->dbRange.min, -36.0f);
    EXPECT_EQ(sketch.grDisplay->dbRange.max, 0.0f);
    EXPECT_FALSE(sketch.grDisplay->autoFloor);
    EXPECT_FALSE(sketch.grDisplay->showGrid);
    VLMGRHistory* first = sketch.grDisplay.get();
    sketch.init(VLMAreaCanvas(0), 48000, 512);  // a second layer over the same canvas
    EXPECT_EQ(sketch.grDisplay.get(), first);
    for (VLMLevelMeter* meter : {sketch.inputMeter.get(), sketch.outputMeter.get()}) {
        ASSERT_EQ(meter->channelCount, 1);
        // Colours derived from decimals or from n / 255 are compared with a tolerance for float
        // rounding; 0.5 is exact in binary, so the alphas are compared exactly.
        EXPECT_NEAR(meter->channel[0].lowColor.r, 0.4f, 1e-6f);
        EXPECT_EQ(meter->channel[0].highColor.a, 0.5f);
        EXPECT_NEAR(meter->channel[0].clipColor.r, 206 / 255.0f, 1e-6f);
        EXPECT_NEAR(meter->channel[0].clipColor.g, 32 / 255.0f, 1e-6f);
        EXPECT_EQ(meter->channel[0].clipColor.a, 0.5f);
    }
}

TEST(CrumpleSketch, MetersStandWhereTheGainSliderWouldAndTheHistoryShowsTheReduction) {
    VLMCrumpleGLSketch sketch;
    for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
        sketch.init(VLMAreaCanvas(sid), 48000, 480);
    sketch.addParamCount(P::kParameterCount);
    Runner runner(48000, 480, 2, 2);
    runner.set(P::kInputGain, -6);
    runner.set(P::kCompressionAmount, 100);
    // 100 blocks of 480 samples are one second of sound. It has all been processed before the
    // first of the 120 frames (two seconds at 60 per second) is prepared.
    run(runner, sketch, 0.5f, 100);
    for (int i = 0; i < 120; ++i)
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
            sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
    // 0.5 at -6 dB of input gain: -12 dB, drawn at (-12 + 24) / 36 of the slider.
    EXPECT_NEAR(sketch.inputMeter->channel[0].displayValue, 12.0f / 36, 5e-3);
    EXPECT_GT(sketch.outputMeter->channel[0].displayValue, 0.0f);
    // Reduction is negative in dB: full compression must take off more than 3 dB, yet stay within
    // the history's range, whose floor is -36.
    EXPECT_LT(sketch.grFeed.latestValue(), -3.0f);
    EXPECT_GE(sketch.grFeed.latestValue(), -36.0f);
}

TEST(CrumpleSketchOnMesa, EditorViewsRenderEveryCanvasAndWritePNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    const unsigned count = P::kParameterCount;
    VLMSketchViews<VLMCrumpleGLSketch> views(48000, 480, 2.0,
                                             count);  // frames are driven here, on a virtual clock
    Runner runner(48000, 480, 2, 2);
    runner.set(P::kCompressionAmount, 100);
    // A 200 Hz sine, a quarter of a second loud and a quarter soft in turn.
    views.feedFrames(
        runner, 90, 480,
        [](VLMAudioBuffer<float>& in, unsigned n, long start) {
            // 800 samples are a sixtieth of a second, so the count repeats every 30, or half a
            // second. A start of 11520 gives 14 and is loud, 12000 gives 15 and is soft, 24000
            // wraps to 0 and is loud again. The level is chosen once per call, from its first
            // sample.
            const float amplitude = start / 800 % 30 < 15 ? 0.7f : 0.05f;
            for (unsigned i = 0; i < n; ++i)
                in.channels[0][i] = in.channels[1][i] =
                    amplitude * float(std::sin(2 * M_PI * 200 * static_cast<double>(start + i) / 48000.0));
        },
        [] {});
    views.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "crumple-sketch",
                                       "canvas", 20, 232, 232, 236);
}
