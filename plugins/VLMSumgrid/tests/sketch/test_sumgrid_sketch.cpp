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

QKGLCanvas areaCanvas(std::uint32_t sid, float scale = 1) {
    const QKSketch& row = QK_Sketches[sid];
    return QKMakeCanvas(row, row.outer.w, row.outer.h, scale);
}

struct Sketch {
    VLMSumgridGLSketch sketch;
    Sketch() {
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
            sketch.init(areaCanvas(sid), 48000, 512);
        sketch.addParamCount(VLMSumgridDSP::kParameterCount);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
                sketch.prepareForDrawing(areaCanvas(sid), 1 / 60.0f);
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
    sketch.init(areaCanvas(0), 48000, 512);
    sketch.prepareForDrawing(areaCanvas(0), 1 / 60.0f);
    sketch.glDraw(areaCanvas(0));
    EXPECT_FALSE(sketch.goniometer || sketch.midMeter || sketch.sideMeter);
    EXPECT_TRUE(recorder.shapes.empty());

    for (std::uint32_t sid = 1; sid < 4; ++sid)
        sketch.init(areaCanvas(sid), 48000, 512);
    ASSERT_TRUE(sketch.goniometer && sketch.midMeter && sketch.sideMeter);
    EXPECT_EQ(sketch.goniometer->dotSize, 3.0f);
    EXPECT_EQ(sketch.goniometer->axisColor.a, 0.4f);
    EXPECT_EQ(sketch.goniometer->axisColor.r, 0.0f);
    VLMGoniometer* first = sketch.goniometer.get();
    sketch.init(areaCanvas(1), 48000, 512);  // a second layer over the same area
    EXPECT_EQ(sketch.goniometer.get(), first);
    for (VLMLevelMeter* meter : {sketch.midMeter.get(), sketch.sideMeter.get()}) {
        ASSERT_EQ(meter->channelCount, 2);
        EXPECT_EQ(meter->channel[0].offset[0], -3.25f);
        EXPECT_EQ(meter->channel[1].offset[0], 3.25f);
        EXPECT_EQ(meter->channel[0].lowColor.a, 0.25f);
        EXPECT_EQ(meter->channel[1].highColor.a, 0.5f);
        EXPECT_EQ(meter->channel[1].clipColor.r, 1.0f);
        EXPECT_EQ(meter->feed.level(0), -96.0f);  // the floor before any audio
    }
    sketch.prepareForDrawing(areaCanvas(2), 1 / 60.0f);
    EXPECT_NEAR(sketch.midMeter->channel[0].displayValue, 0.0f, 1e-6f);
}

TEST(SumgridSketch, BarsStandWhereTheSliderWouldForTheLevelsBeforeAndAfterTheGain) {
    Sketch s;
    Runner runner(48000, 512, 2, 2);
    runner.set(VLMSumgridDSP::kMidGain, -12);
    runMid(runner, s.sketch, 94);
    s.frames(120);
    const VLMLevelMeter& mid = *s.sketch.midMeter;
    EXPECT_NEAR(mid.channel[0].displayValue, ParameterFloatValueToPercentage(5, 0), 2e-3);
    EXPECT_NEAR(mid.channel[1].displayValue, ParameterFloatValueToPercentage(5, -12), 2e-3);
    EXPECT_NEAR(s.sketch.sideMeter->channel[0].displayValue, 0.0f, 1e-6f);  // no side at all
    // The goniometer got the output blocks.
    EXPECT_GT(s.sketch.goniometer->pointCount, 0);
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
    VLMParameterSketch& main = *views.main;
    auto& sketch = views.sketch();

    Runner runner(48000, 512, 2, 2);
    runner.set(VLMSumgridDSP::kSideGain, -6);
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMSumgridDSP>>(static_cast<QKGLSketchAbstract*>(&sketch));
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(800);
    out.alloc(800);
    for (int frame = 0; frame < 90; ++frame) {
        for (unsigned i = 0; i < 800; ++i) {
            const double t = (frame * 800 + i) / 48000.0;
            in.channels[0][i] = float(0.6 * std::sin(2 * M_PI * 220 * t));
            in.channels[1][i] = float(0.4 * std::sin(2 * M_PI * 330 * t + 1));
        }
        runner.processBlock(&in, &out, 512);
        runner.processBlock(&in, &out, 288);
        main.getFrameWithDurationAndTime(1 / 60.0, 100.0 + frame / 60.0);
    }
    const std::filesystem::path dir = std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "sumgrid-sketch";
    std::filesystem::create_directories(dir);
    std::vector<VLMSketchGLLayer*> layers{&main.glSketch()};
    for (auto& aux : main.auxiliarySketches())
        layers.push_back(&aux->glSketch());
    for (VLMSketchGLLayer* layer : layers) {
        const std::uint32_t sid = layer->sketch().sid;
        ASSERT_TRUE(layer->display());
        const vlm::gl::Image image = layer->readPixels();
        EXPECT_EQ(image.width, static_cast<int>(QK_Sketches[sid].outer.w * 2));
        int lit = 0;
        for (std::size_t i = 3; i < image.rgba.size(); i += 4)
            lit += image.rgba[i] > 0;
        if (sid == 0) {
            EXPECT_EQ(lit, 0) << "area " << sid;
        } else {
            EXPECT_GT(lit, 50) << "area " << sid;
        }
        std::string error;
        EXPECT_TRUE(vlm::gl::writePNG((dir / ("area-" + std::to_string(sid) + ".png")).string(),
                                      image.over(232, 232, 236), &error))
            << error;
    }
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
            s.sketch.prepareForDrawing(areaCanvas(sid), 1 / 60.0f);
            s.sketch.glDraw(areaCanvas(sid));
        }
    }
    stop = true;
    audio.join();
    SUCCEED();
}
