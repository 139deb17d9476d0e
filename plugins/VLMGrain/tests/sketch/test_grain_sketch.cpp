// Grain Floor's sketch: bar geometry, the shaping curve, what each area
// draws (on the recording renderer), the race between the audio thread's
// writes and the frames, and every area rendered on Mesa from the running
// engine, with PNGs left for a person to look at.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/image.h"
#include "platform/gl/recording_renderer.h"
#include "plugins/VLMGrain/src/ui/VLMGrainGLSketch.h"
#include "plugins/VLMGrain/tests/dsp/GrainTestSupport.h"

namespace {

constexpr unsigned kParams = VLMGrainDSP::kParameterCount;
using P = VLMGrainDSP::Pid;

// The sketch as the sketch layers set it up, with the engine's hand-over.
struct Grain {
    VLMGrainGLSketch sketch;
    VLMParameterValue values[kParams] = {};
    explicit Grain(unsigned outputs = 2) {
        sketch.chanIn = sketch.chanOut = outputs;
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
            sketch.init(VLMAreaCanvas(sid), 44100, 512);
        sketch.addParamCount(kParams);
        for (unsigned pid = 0; pid < kParams; ++pid)
            values[pid] = {GetEngineTable().defaultValues[pid], 0, true, false};
    }
    void set(unsigned pid, float v) { values[pid] = {v, values[pid].value, true, false}; }
    void handOverAndSettle() {
        sketch.setParameterStatesWithValues(values);
        for (auto& v : values)
            v.changed = false;
        for (int frame = 0; frame < 8; ++frame) {
            sketch.performInterp();
            for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
                sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
        }
    }
};

}  // namespace

TEST(GrainSketch, BarGeometry) {
    const VLMGrainBarGeometry g = VLMGrainBars(308);
    EXPECT_EQ(g.E, 1.0f);
    EXPECT_EQ(g.G, 8.0f);
    EXPECT_EQ(g.M, 4.0f);
    EXPECT_EQ(g.bottom[0], 4.0f);
    EXPECT_EQ(g.top[0], 12.0f);
    EXPECT_EQ(g.bottom[1], 13.0f);
    EXPECT_EQ(g.bottom[4], g.top[3] + 3);  // a wider gap between groups of four
    EXPECT_EQ(g.bottom[5], g.top[4] + 1);
    EXPECT_LE(g.top[31], 308.0f);
    // A margin of 1 or less gives up one point of bar height.
    const VLMGrainBarGeometry tight = VLMGrainBars(108);
    EXPECT_EQ(tight.G, 1.0f);
    EXPECT_EQ(tight.M, 16.0f);
}

TEST(GrainSketch, ShapingCurveFollowsTheSettings) {
    std::vector<float> f(200);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = 250 * std::pow(120.0f, float(i) / 199);
    std::vector<float> curve(f.size());
    auto at = [&](float hz) {
        size_t best = 0;
        for (size_t i = 0; i < f.size(); ++i)
            if (std::abs(f[i] - hz) < std::abs(f[best] - hz))
                best = i;
        return curve[best];
    };
    // Noise Shaping "None": flat at 20 log10 of the amount, 0 dB for "High".
    VLMGrainShapingCurve(f.data(), int(f.size()), 44100, 2, 3, 1, curve.data());
    for (float v : curve)
        EXPECT_NEAR(v, 0.0f, 1e-5f);
    // Dither "None" is drawn at the "Low" offset, 0.5: about -6 dB.
    VLMGrainShapingCurve(f.data(), int(f.size()), 44100, 2, 0, 1, curve.data());
    for (float v : curve)
        EXPECT_NEAR(v, -6.0206f, 1e-3f);
    // "High" at 16 bits: low shelf, flat middle, steep rise above the corner,
    // mean 0 over the points.
    VLMGrainShapingCurve(f.data(), int(f.size()), 44100, 2, 3, 4, curve.data());
    double mean = 0;
    for (float v : curve)
        mean += v;
    EXPECT_NEAR(mean / curve.size(), 0.0, 1e-4);
    EXPECT_GT(at(25000) - at(3000), 30.0f);
    EXPECT_GT(at(250) - at(3000), 8.0f);
    // "Optimal" is 0.75 up to 20 bits and 0.5 from 24: the rise shrinks by a third.
    VLMGrainShapingCurve(f.data(), int(f.size()), 44100, 3, 3, 0, curve.data());
    const float rise20 = at(25000) - at(3000);
    VLMGrainShapingCurve(f.data(), int(f.size()), 44100, 4, 3, 0, curve.data());
    EXPECT_NEAR(at(25000) - at(3000), rise20 * 2 / 3, 0.01f);
}

TEST(GrainSketch, CurveHiddenAtThirtyTwoBitsAndPassThru) {
    for (float bitDepth : {0.0f, 2.0f, 4.0f, 5.0f, 6.0f}) {
        Grain grain;
        grain.set(P::kBitDepth, bitDepth);
        grain.handOverAndSettle();
        EXPECT_EQ(grain.sketch.shapingPlot->curves[0].hidden, bitDepth >= 5) << bitDepth;
    }
}

TEST(GrainSketch, BlankingDotIsCrimsonWithoutDitherAndGreenWithIt) {
    Grain grain;
    const VLMLevelMeter::Channel& c = grain.sketch.blankingMeter->channel[0];
    EXPECT_EQ(c.style, unsigned(VLMLevelMeter::Dot));
    EXPECT_FALSE(c.ballistics);
    EXPECT_EQ(grain.sketch.blankingFeed.level(0), 1.0f);  // starts without dither
    grain.handOverAndSettle();
    EXPECT_EQ(c.displayValue, 1.0f);
    grain.sketch.setBlankingIndicator(0.0f);
    grain.sketch.prepareForDrawing(VLMAreaCanvas(2), 1 / 60.0f);
    EXPECT_EQ(c.displayValue, 0.0f);  // the next frame follows at once
    EXPECT_FLOAT_EQ(c.highColor.r, 220 / 255.0f);
    EXPECT_FLOAT_EQ(c.lowColor.g, 179 / 255.0f);
}

TEST(GrainSketch, BitScopeDrawsBarsPerChannelAndTicksForAMissingOne) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    Grain grain(1);  // mono: the right half shows only ticks
    // A 16-bit signal: bits 16 .. 30 set.
    VLMAudioBuffer<float> block(1);
    block.alloc(512);
    for (unsigned i = 0; i < 512; ++i)
        block.channels[0][i] = float(std::ldexp(double(i * 61 % 32768), -15));
    for (int n = 0; n < 3; ++n)
        grain.sketch.processBitScopeAudio(&block, 512);
    for (int frame = 0; frame < 30; ++frame)
        grain.sketch.prepareForDrawing(VLMAreaCanvas(1), 1 / 60.0f);
    grain.sketch.glDraw(VLMAreaCanvas(1));
    const QKGLCanvas canvas = VLMAreaCanvas(1);
    const auto quads = recorder.of(vlm::gl::Primitive::Quads);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0]->vertices.size(), 15u * 4);  // bars 16 .. 30
    const float x0 = canvas.width / 2 - 8;
    EXPECT_EQ(quads[0]->vertices[0].x, x0);
    EXPECT_LT(quads[0]->vertices[1].x, x0);  // channel 0 grows to the left
    EXPECT_EQ(quads[0]->vertices[0].y, grain.sketch.bars.bottom[16]);
    const auto lines = recorder.of(vlm::gl::Primitive::Lines);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]->vertices.size(), 64u);
    EXPECT_EQ(lines[0]->vertices[0].x, canvas.width / 2 + 8);
    EXPECT_EQ(recorder.of(vlm::gl::Primitive::LineStrip).size(), 32u);  // outlines of channel 0
}

// The audio thread's writes (indicator, capture, parameter hand-over) race
// with frames being prepared and drawn; run under the tsan preset this must
// report nothing.
TEST(GrainSketch, AudioThreadWritesRaceFreeWithFrames) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    Grain grain;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        VLMAudioBuffer<float> block(2);
        block.alloc(64);
        VLMParameterValue values[kParams] = {};
        for (int i = 0; !stop.load(); ++i) {
            for (unsigned c = 0; c < 2; ++c)
                for (unsigned k = 0; k < 64; ++k)
                    block.channels[c][k] = float(i % 7) / 7.0f;
            grain.sketch.processBitScopeAudio(&block, 64);
            grain.sketch.setBlankingIndicator(float(i % 2));
            values[P::kNoiseShaping] = {float(i % 5), 0, true, false};
            grain.sketch.setParameterStatesWithValues(values);
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        recorder.reset();
        grain.sketch.performInterp();
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid) {
            grain.sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
            grain.sketch.glDraw(VLMAreaCanvas(sid));
        }
    }
    stop = true;
    audio.join();
    SUCCEED();
}

// The engine runs the product at "CD Master, Low Noise" on a changing signal
// with the real sketch attached through the editor's sketch views; every area
// is rendered on Mesa, probed and written as a PNG.
TEST(GrainSketchOnMesa, EngineDrivesEveryArea) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    ASSERT_EQ(QK_SketchCount, 3u);
    constexpr unsigned kBlock = 512;
    VLMSketchViews<VLMGrainGLSketch> views(44100, kBlock, 2.0,
                                           kParams);  // frames are driven here, on a virtual clock
    VLMParameterSketch& main = *views.main;
    auto& sketch = views.sketch();

    grain_test::GrainEngine engine;
    engine.init(kBlock, 44100, 2, 2, 0);
    const VLMPlist preset = PresetIndexToPresetValues(3);
    for (unsigned pid = 0; pid < preset.count(); ++pid)
        engine.setParameter(int(pid), preset[pid].floatValue(), false);
    engine.setVizRef(static_cast<QKGLSketchAbstract*>(&sketch));

    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(kBlock);
    out.alloc(kBlock);
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(-1, 1);
    double phase = 0;
    for (int frame = 0; frame < 120; ++frame) {
        for (int b = 0; b < 2; ++b) {  // about a frame's worth of audio
            const float level = 0.05f + 0.4f * float(frame) / 120;
            for (unsigned i = 0; i < kBlock; ++i, phase += 0.03) {
                in.channels[0][i] = level * float(std::sin(phase));
                in.channels[1][i] = level * 0.5f * dist(gen);
            }
            engine.process(&in, &out, kBlock, nullptr, false);
        }
        main.getFrameWithDurationAndTime(1 / 60.0, 100.0 + frame / 60.0);
    }
    EXPECT_EQ(sketch.blankingFeed.level(0), 0.0f);  // dither on, not blanked
    // A 16-bit output below 0.5: bits 16 .. 29.
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(sketch.bitChannels[0].display[k] > 0.01f, k >= 16 && k <= 29) << k;

    views.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "grain-sketch", "area",
                                       50, 232, 226, 214);
    engine.setVizRef(nullptr);
    engine.process(&in, &out, kBlock, nullptr, false);
    EXPECT_FALSE(engine.vizRefInUse(&sketch));
}
