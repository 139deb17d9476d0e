// Smearline's sketch: the band grid's geometry and serpentine order, its
// drawing with the loss dimming, the Loss Gain meter on the slider's scale,
// and the grid fed by the running DSP.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "framework/audio/VLMProductDSP.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMProductTestKit.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/gl/context.h"
#include "platform/gl/recording_renderer.h"
#include "plugins/VLMSmear/src/VLMSmearDSP.h"
#include "plugins/VLMSmear/src/ui/VLMSmearGLSketch.h"

namespace {

using vlm::gl::Primitive;

QKGLCanvas areaCanvas(std::uint32_t sid, float scale = 1, float width = 0) {
    const QKSketch& row = QK_Sketches[sid];
    return QKMakeCanvas(row, width > 0 ? width : row.outer.w, row.outer.h, scale);
}

TEST(SmearSketch, GridGeometryPerWidthAndScale) {
    struct Case {
        float width, scale, gap, cell, margin;
    };
    for (const Case& c :
         {Case{60, 1, 1, 5, 0}, Case{60, 2, 1, 5, 0.5f}, Case{120, 1, 2, 10, 1}, Case{200, 1, 4, 16, 2}}) {
        const VLMSmearGLSketch::Grid g = VLMSmearGLSketch::gridFor(c.width, c.scale);
        EXPECT_EQ(g.gap, c.gap) << c.width << " at " << c.scale;
        EXPECT_EQ(g.cell, c.cell) << c.width << " at " << c.scale;
        EXPECT_EQ(g.margin, c.margin) << c.width << " at " << c.scale;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(g.positions[i], i * (c.cell + c.gap) + c.margin);
        // Centred: as much room to the right of the last cell as to the left of the first.
        EXPECT_NEAR(c.width - (g.positions[9] + g.cell), g.margin, 1 / c.scale);
    }
    const VLMSmearGLSketch::Grid main = VLMSmearGLSketch::gridFor(60, 1);
    EXPECT_EQ(main.positions[9], 54.0f);
}

TEST(SmearSketch, BandsRunBackAndForthFromTheBottomLeft) {
    using Cell = std::pair<int, int>;
    EXPECT_EQ(VLMSmearGLSketch::cellOfBand(0), Cell(0, 0));
    EXPECT_EQ(VLMSmearGLSketch::cellOfBand(9), Cell(9, 0));
    EXPECT_EQ(VLMSmearGLSketch::cellOfBand(10), Cell(9, 1));
    EXPECT_EQ(VLMSmearGLSketch::cellOfBand(19), Cell(0, 1));
    EXPECT_EQ(VLMSmearGLSketch::cellOfBand(99), Cell(0, 9));
}

// One square per band, brightness times the loss indicator, opacity 0.7a +
// 0.3; a dark band stays at 30 %.
TEST(SmearSketch, DrawsEveryBandDimmedByTheLossIndicator) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMSmearGLSketch sketch;
    for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
        sketch.init(areaCanvas(sid), 48000, 512);
    sketch.setBand(9, 0.5f);
    sketch.setBand(99, 0.0f);
    sketch.setLossIndicator(0.875f);
    sketch.glDraw(areaCanvas(0));
    const auto fans = recorder.of(Primitive::TriangleFan);
    ASSERT_EQ(fans.size(), 100u);
    auto check = [&](int band, float x, float y, float a) {
        const auto& v = fans[band]->vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].x, x) << band;
        EXPECT_EQ(v[0].y, y) << band;
        EXPECT_EQ(v[2].x, x + 5) << band;
        EXPECT_EQ(v[2].y, y + 5) << band;
        EXPECT_FLOAT_EQ(v[0].color[0], a) << band;
        EXPECT_FLOAT_EQ(v[0].color[3], 0.7f * a + 0.3f) << band;
    };
    check(0, 0, 0, 0.875f);
    check(9, 54, 0, 0.4375f);
    check(10, 54, 6, 0.875f);
    check(99, 0, 54, 0.0f);
    // The meter area draws its bar; any other area nothing.
    recorder.reset();
    sketch.glDraw(areaCanvas(1));
    EXPECT_FALSE(recorder.shapes.empty());
    recorder.reset();
    QKGLCanvas other = areaCanvas(1);
    other.sid = 7;
    sketch.init(other, 48000, 512);
    sketch.glDraw(other);
    EXPECT_TRUE(recorder.shapes.empty());
}

// The meter: grey-blue at half opacity, the clip light in the Loss Gain
// row's colour; 0 dB sits at the middle of the -24..+24 scale.
TEST(SmearSketch, MeterOnTheLossGainScale) {
    VLMSmearGLSketch sketch;
    sketch.init(areaCanvas(1), 48000, 512);
    ASSERT_TRUE(sketch.meter);
    const VLMLevelMeter::Channel& c = sketch.meter->channel[0];
    EXPECT_NEAR(c.lowColor.r, 119 / 255.0f, 1e-6f);
    EXPECT_EQ(c.lowColor.a, 0.5f);
    EXPECT_EQ(c.clipColor.r, 1.0f);
    EXPECT_NEAR(c.clipColor.g, 20 / 255.0f, 1e-6f);
    EXPECT_EQ(c.clipColor.a, 0.75f);
    sketch.meter->channel[0].ballistics = false;
    sketch.meterFeed.setLevel(0, 0.0f);
    sketch.prepareForDrawing(areaCanvas(1), 1 / 60.0f);
    EXPECT_FLOAT_EQ(sketch.meter->channel[0].displayValue, 0.5f);
}

// The DSP writes the grid: full at the defaults, the upper rows dark with
// High Cut Freq 1000, dimmed while spectra are lost; the meter takes the
// processed peak.
TEST(SmearSketch, TheRunningDSPFeedsTheGridAndTheMeter) {
    VLMSmearGLSketch sketch;
    for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
        sketch.init(areaCanvas(sid), 48000, 512);
    sketch.addParamCount(VLMSmearDSP::kParameterCount);
    vlm::testing::DSPRunner<VLMSmearDSP> runner(48000, 512, 2, 2);
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMSmearDSP>>(static_cast<QKGLSketchAbstract*>(&sketch));
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(512);
    out.alloc(512);
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (unsigned c = 0; c < 2; ++c)
                for (unsigned i = 0; i < 512; ++i)
                    in.channels[c][i] = d(gen);
            runner.processBlock(&in, &out, 512);
        }
    };
    run(16);
    for (int b = 0; b < 100; ++b)
        EXPECT_EQ(sketch.band(b), 1.0f) << b;
    EXPECT_GT(sketch.meterFeed.level(0), -24.0f);
    runner.set(VLMSmearDSP::kHighCutFreq, 1000);
    run(16);
    EXPECT_EQ(sketch.band(0), 1.0f);
    for (int b = 80; b < 100; ++b)
        EXPECT_LT(sketch.band(b), 0.01f) << b;
}

}  // namespace
