// Sumdiff Grid's sketch: its areas, the meters on the sliders' taper fed by
// the running DSP, the goniometer, and frames drawn on Mesa.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "framework/audio/VLMEngineTable.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMProductTestKit.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/recording_renderer.h"
#include "plugins/VLMSumgrid/src/VLMSumgridDSP.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMSumgrid/src/ui/VLMSumgridGLSketch.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMSumgridDSP>;

struct Sketch {
    VLMSumgridGLSketch sketch;
    Sketch() {
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
            sketch.init(VLMAreaCanvas(sid), 48000, 512);
        sketch.addParamCount(VLMSumgridDSP::kParameterCount);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
                sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
    }
};

// Runs full-scale mid (L = R = 1) through the DSP with the sketch attached.
void runMid(Runner& runner, VLMSumgridGLSketch& sketch, unsigned blocks) {
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMSumgridDSP>>(static_cast<QKGLSketchAbstract*>(&sketch));
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(512);
    out.alloc(512);
    for (unsigned c = 0; c < 2; ++c)
        std::fill_n(in.channels[c], 512, 1.0f);
    for (unsigned b = 0; b < blocks; ++b)
        runner.processBlock(&in, &out, 512);
}

}  // namespace

TEST(SumgridSketch, AreasAndTheirSettings) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMSumgridGLSketch sketch;
    // Area 0 builds and draws nothing.
    sketch.init(VLMAreaCanvas(0), 48000, 512);
    sketch.prepareForDrawing(VLMAreaCanvas(0), 1 / 60.0f);
    sketch.glDraw(VLMAreaCanvas(0));
    EXPECT_FALSE(sketch.meters.goniometer || sketch.meters.midMeter || sketch.meters.sideMeter);
    EXPECT_TRUE(recorder.shapes.empty());

    for (std::uint32_t sid = 1; sid < 4; ++sid)
        sketch.init(VLMAreaCanvas(sid), 48000, 512);
    ASSERT_TRUE(sketch.meters.goniometer && sketch.meters.midMeter && sketch.meters.sideMeter);
    EXPECT_EQ(sketch.meters.goniometer->dotSize, 3.0f);
    EXPECT_EQ(sketch.meters.goniometer->axisColor.a, 0.4f);
    EXPECT_EQ(sketch.meters.goniometer->axisColor.r, 0.0f);
    VLMGoniometer* first = sketch.meters.goniometer.get();
    sketch.init(VLMAreaCanvas(1), 48000, 512);  // a second layer over the same area
    EXPECT_EQ(sketch.meters.goniometer.get(), first);
    for (VLMLevelMeter* meter : {sketch.meters.midMeter.get(), sketch.meters.sideMeter.get()}) {
        ASSERT_EQ(meter->channelCount, 2);
        EXPECT_EQ(meter->channel[0].offset[0], -3.25f);
        EXPECT_EQ(meter->channel[1].offset[0], 3.25f);
        EXPECT_EQ(meter->channel[0].lowColor.a, 0.25f);
        EXPECT_EQ(meter->channel[1].highColor.a, 0.5f);
        EXPECT_EQ(meter->channel[1].clipColor.r, 1.0f);
        EXPECT_EQ(meter->feed.level(0), -96.0f);  // the floor before any audio
    }
    sketch.prepareForDrawing(VLMAreaCanvas(2), 1 / 60.0f);
    EXPECT_NEAR(sketch.meters.midMeter->channel[0].displayValue, 0.0f, 1e-6f);
}

TEST(SumgridSketch, BarsStandWhereTheSliderWouldForTheLevelsBeforeAndAfterTheGain) {
    Sketch s;
    Runner runner(48000, 512, 2, 2);
    runner.set(VLMSumgridDSP::kMidGain, -12);
    runMid(runner, s.sketch, 94);
    s.frames(120);
    const VLMLevelMeter& mid = *s.sketch.meters.midMeter;
    EXPECT_NEAR(mid.channel[0].displayValue, ParameterFloatValueToPercentage(5, 0), 2e-3);
    EXPECT_NEAR(mid.channel[1].displayValue, ParameterFloatValueToPercentage(5, -12), 2e-3);
    EXPECT_NEAR(s.sketch.meters.sideMeter->channel[0].displayValue, 0.0f, 1e-6f);  // no side at all
    // The goniometer got the output blocks.
    EXPECT_GT(s.sketch.meters.goniometer->pointCount, 0);
}

// Runs the editor's sketch views over the product's tables with the DSP
// feeding them, renders every area on Mesa, probes the pixels and leaves a
// PNG per area under the build tree for a person to look at.
TEST(SumgridSketchOnMesa, EditorViewsRenderEveryAreaAndWritePNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    const unsigned count = VLMSumgridDSP::kParameterCount;
    VLMSketchViews<VLMSumgridGLSketch> views(48000, 512, 2.0,
                                             count);  // frames are driven here, on a virtual clock

    Runner runner(48000, 512, 2, 2);
    runner.set(VLMSumgridDSP::kSideGain, -6);
    views.feedFrames(runner, 90, 512);
    // Area 0 draws nothing.
    views.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "sumgrid-sketch",
                                       "area", 50, 232, 232, 236, {0});
}

// The DSP's writes (meters, goniometer blocks) race with frames being
// prepared and drawn; run under the tsan preset this must report nothing.
TEST(SumgridSketch, AudioThreadWritesRaceFreeWithFrames) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    Sketch s;
    Runner runner(48000, 256, 2, 2);
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMSumgridDSP>>(static_cast<QKGLSketchAbstract*>(&s.sketch));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        VLMAudioBuffer<float> in(2), out(2);
        in.alloc(256);
        out.alloc(256);
        for (int i = 0; !stop.load(); ++i) {
            for (unsigned f = 0; f < 256; ++f)
                in.channels[0][f] = in.channels[1][f] = float((i + f) % 7) / 7.0f;
            runner.set(VLMSumgridDSP::kOutputMode, float((i / 50) % 2));
            runner.processBlock(&in, &out, 256);
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        recorder.reset();
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid) {
            s.sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
            s.sketch.glDraw(VLMAreaCanvas(sid));
        }
    }
    stop = true;
    audio.join();
    SUCCEED();
}
