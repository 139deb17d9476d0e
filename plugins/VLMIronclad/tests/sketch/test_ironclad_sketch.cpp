// Ironclad Limiter's sketch: its three areas with their settings, the peak
// pointer that shows only while Threshold lies above it, the numeric meter,
// and frames drawn on Mesa from the running DSP.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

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
#include "plugins/VLMIronclad/src/VLMIroncladDSP.h"
#include "plugins/VLMIronclad/src/ui/VLMIroncladGLSketch.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMIroncladDSP>;
using P = VLMIroncladDescription;

struct Sketch {
    VLMIroncladGLSketch sketch;
    Sketch() {
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
            sketch.init(VLMAreaCanvas(sid), 48000, 512);
        sketch.addParamCount(VLMIroncladDSP::kParameterCount);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
                sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
    }
};

// A 300 Hz sine at `amplitude` through the DSP with the sketch attached.
void runSine(Runner& runner, VLMIroncladGLSketch& sketch, unsigned blocks, float amplitude) {
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMIroncladDSP>>(static_cast<QKGLSketchAbstract*>(&sketch));
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(512);
    out.alloc(512);
    for (unsigned b = 0; b < blocks; ++b) {
        for (unsigned i = 0; i < 512; ++i)
            in.channels[0][i] = in.channels[1][i] =
                float(amplitude * std::sin(2 * std::numbers::pi * 300 * double(b * 512 + i) / 48000));
        runner.processBlock(&in, &out, 512);
        sketch.setParameterStatesWithValues(runner.dsp.params.get(), VLMIroncladDSP::kParameterCount);
    }
}

}  // namespace

TEST(IroncladSketch, AreasAndTheirSettings) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMIroncladGLSketch sketch;
    for (std::uint32_t sid = 0; sid < 3; ++sid)
        sketch.init(VLMAreaCanvas(sid), 48000, 512);
    ASSERT_TRUE(sketch.history && sketch.sidechainMeter && sketch.inOutMeter);
    EXPECT_EQ(sketch.history->dbRange.min, -12.0f);
    EXPECT_EQ(sketch.history->dbRange.max, 0.0f);
    EXPECT_TRUE(sketch.history->autoFloor);
    EXPECT_TRUE(sketch.history->showGrid);
    VLMLevelMeter* first = sketch.sidechainMeter.get();
    sketch.init(VLMAreaCanvas(1), 48000, 512);  // a second layer over the same area
    EXPECT_EQ(sketch.sidechainMeter.get(), first);

    const auto& sc = sketch.sidechainMeter->channel;
    ASSERT_EQ(sketch.sidechainMeter->channelCount, 2);
    EXPECT_EQ(sc[0].style, unsigned(VLMLevelMeter::Bar));
    EXPECT_EQ(sc[0].lowColor.a, 0.25f);
    EXPECT_EQ(sc[1].style, unsigned(VLMLevelMeter::PointerLeft));
    EXPECT_EQ(sc[1].attackMs, 100.0f);
    EXPECT_EQ(sc[1].clipColor.r, 1.0f);
    const auto& io = sketch.inOutMeter->channel;
    ASSERT_EQ(sketch.inOutMeter->channelCount, 3);
    const float w = VLMAreaCanvas(2).indicator().w;
    EXPECT_EQ(io[0].offset[0], -w / 2);
    EXPECT_EQ(io[1].offset[0], w / 2);
    EXPECT_EQ(io[1].highColor.a, 0.5f);
    EXPECT_EQ(io[2].style, unsigned(VLMLevelMeter::PointerRight));
    EXPECT_EQ(io[2].attackMs, 1000.0f);
    EXPECT_EQ(io[2].clipColor.r, 0.0f);
    EXPECT_FALSE(io[2].clampDisplay);
    EXPECT_EQ(sketch.inOutMeter->feed.level(2), 0.0f);  // the match pointer starts at 0 dB
    EXPECT_EQ(sketch.sidechainMeter->feed.level(0), -36.0f);

    // The numeric meter: "%0.1f" with "dB", back to 0 on init.
    sketch.numericMeterValue = -3.2f;
    sketch.initNumericMeter();
    EXPECT_EQ(sketch.numericMeterValue.load(), 0.0f);
    EXPECT_STREQ(sketch.numericMeterFormat, "%0.1f");
    EXPECT_STREQ(sketch.numericMeterSuffix, "dB");
    for (std::uint32_t sid = 0; sid < 3; ++sid) {
        sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
        sketch.glDraw(VLMAreaCanvas(sid));
    }
}

TEST(IroncladSketch, ThePeakPointerShowsOnlyWhileThresholdLiesAboveIt) {
    // A -12 dBFS sine: the pointer settles near -12 dB on the Threshold scale.
    for (const float threshold : {0.0f, -24.0f}) {
        Sketch s;
        Runner runner(48000, 512, 2, 2);
        runner.set(P::kThreshold, threshold);
        runSine(runner, s.sketch, 94, 0.25f);
        s.frames(120);
        const VLMLevelMeter::Channel& pointer =
            s.sketch.sidechainMeter->channel[VLMIroncladSketchFeed::kPeakPointer];
        EXPECT_EQ(pointer.fadeTarget, threshold > pointer.smoothedLevel ? 1.0f : 0.0f);
        EXPECT_EQ(pointer.fadeTarget, threshold == 0.0f ? 1.0f : 0.0f) << threshold;
        EXPECT_NEAR(s.sketch.sidechainFeed.level(VLMIroncladSketchFeed::kPeakPointer), -12.0f, 1.0f);
    }
}

TEST(IroncladSketch, TheNumericMeterShowsTheDeepestReductionRoundedToATenth) {
    Sketch s;
    Runner runner(48000, 512, 2, 2);
    runner.set(P::kThreshold, -9);
    runSine(runner, s.sketch, 60, 1.0f);
    const float shown = s.sketch.numericMeterValue.load();
    EXPECT_LT(shown, -6.0f);
    EXPECT_EQ(shown, std::round(shown * 10.0f) / 10.0f);
    EXPECT_EQ(shown, std::round(runner.dsp.numericMeter() * 10.0f) / 10.0f);
    EXPECT_LT(s.sketch.historyFeed.latestValue(), -4.0f);
    runner.dsp.resetNumericMeter();
    runSine(runner, s.sketch, 1, 0.0f);
    EXPECT_EQ(s.sketch.numericMeterValue.load(), std::round(runner.dsp.numericMeter() * 10.0f) / 10.0f);
}

// Runs the editor's sketch views over the product's tables with the DSP
// feeding them, renders every area on Mesa and leaves a PNG per area under
// the build tree for a person to look at.
TEST(IroncladSketchOnMesa, EditorViewsRenderEveryAreaAndWritePNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    const unsigned count = VLMIroncladDSP::kParameterCount;
    VLMSketchViews<VLMIroncladGLSketch> views(48000, 512, 2.0,
                                              count);  // frames are driven here, on a virtual clock

    Runner runner(48000, 512, 2, 2);
    runner.set(P::kThreshold, -12);
    // Two sines, a quarter of a second loud and a quarter soft in turn.
    views.feedFrames(
        runner, 90, 512,
        [](VLMAudioBuffer<float>& in, unsigned n, long start) {
            const double envelope = (start / 800 / 15) % 2 ? 0.9 : 0.2;
            for (unsigned i = 0; i < n; ++i) {
                const double t = static_cast<double>(start + i) / 48000.0;
                in.channels[0][i] = float(envelope * std::sin(2 * M_PI * 220 * t));
                in.channels[1][i] = float(envelope * std::sin(2 * M_PI * 330 * t + 1));
            }
        },
        [] {});
    views.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "ironclad-sketch",
                                       "area", 20, 232, 232, 236);
}
