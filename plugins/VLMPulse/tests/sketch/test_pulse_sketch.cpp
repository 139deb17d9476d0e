// Pulse Engine's sketch: the curves, glow and lines it computes without GL,
// the static conversions, and the four passes rendered on Mesa into a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "framework/audio/VLMAbstractDSP.h"
#include "framework/audio/VLMEngineTable.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/offscreen.h"
#include "plugins/VLMPulse/src/ui/VLMPulseGLSketch.h"
#include "VLMPulseDescription.h"

namespace {

using P = VLMPulseDescription;

QKGLCanvas canvas(float width, float height, float scale) {
    return QKMakeCanvas(QK_Sketches[0], width, height, scale);
}

// The sketch over a canvas with the product's defaults handed over.
struct Pulse {
    VLMPulseGLSketch sketch;
    QKGLCanvas c;
    VLMParameterValue values[P::kParameterCount] = {};
    explicit Pulse(float width = 54, float height = 62, float scale = 2) : c(canvas(width, height, scale)) {
        sketch.init(c, 48000, 512);
        sketch.addParamCount(P::kParameterCount);
        for (unsigned pid = 0; pid < P::kParameterCount; ++pid)
            values[pid] = {P::kDefaults[pid], 0, true, false};
    }
    void set(unsigned pid, float v) { values[pid] = {v, values[pid].value, true, false}; }
    void settle() {
        sketch.setParameterStatesWithValues(values);
        for (auto& v : values)
            v.changed = false;
        for (int frame = 0; frame < 30; ++frame) {
            sketch.performInterp();
            sketch.prepareForDrawing(c, 1 / 60.0f);
        }
    }
};

}  // namespace

TEST(PulseSketch, PointCountsColoursAndSmallCanvases) {
    Pulse wide(300, 62, 2);
    EXPECT_EQ(wide.sketch.pointCount, 600);
    EXPECT_EQ(wide.sketch.ramp.back(), 1.0f);
    EXPECT_FLOAT_EQ(wide.sketch.xPositions.front(), -(1 - 2.0f / 300));
    const VLMRGBColor curve = wide.sketch.curveColor;
    EXPECT_EQ(curve.r, 0.0f);
    EXPECT_FLOAT_EQ(curve.g, 0.66f);
    EXPECT_NEAR(curve.b, 0.6238f, 1e-4f);
    // Too small for curves: nothing allocated, nothing computed, no division by zero.
    for (auto [w, h, scale] : {std::tuple{3.0f, 62.0f, 2.0f}, std::tuple{54.0f, 2.0f, 2.0f},
                               std::tuple{0.0f, 0.0f, 2.0f}, std::tuple{7.0f, 62.0f, 1.0f}}) {
        Pulse tiny(w, h, scale);
        EXPECT_EQ(tiny.sketch.pointCount, 0) << w << " x " << h;
        EXPECT_TRUE(tiny.sketch.gainLeft.empty());
        tiny.settle();
    }
}

TEST(PulseSketch, CurvesFollowDepthBiasSymmetryAndStereoPhase) {
    Pulse p;
    p.set(P::kDepth, 50);
    p.settle();
    const auto& left = p.sketch.gainLeft;
    EXPECT_NEAR(*std::min_element(left.begin(), left.end()), 0.5f,
                1e-3f);  // linear depth, not the DSP's 0.2929
    EXPECT_NEAR(*std::max_element(left.begin(), left.end()), 1.0f, 1e-3f);
    // At Bias and Symmetry 50 % the beat line sits at x = -0.5, the half-cycle line at 0.5.
    EXPECT_FLOAT_EQ(p.sketch.alignmentOffset, 0.25f);
    EXPECT_FLOAT_EQ(p.sketch.beatLineX(), -0.5f);
    EXPECT_FLOAT_EQ(p.sketch.halfCycleLineX(), 0.5f);

    // Stereo Phase 180: the right curve is the left one half a cycle on.
    p.set(P::kDepth, 100);
    p.set(P::kStereoPhase, 180);
    p.settle();
    const int n = p.sketch.pointCount;
    const int half = (n - 1) / 2;
    for (int i = 5; i + half < n - 5; i += 7)
        EXPECT_NEAR(p.sketch.gainRight[std::size_t(i)], p.sketch.gainLeft[std::size_t(i + half)], 0.02f) << i;

    // Bias 0 % on 800 points: the exponent of b = 4 / 800 (95.5), not 100.
    Pulse wide(400, 62, 2);
    wide.set(P::kBias, 0);
    wide.settle();
    const double b = 4.0 / 800, a = 2 - 2 * b;
    EXPECT_NEAR(wide.sketch.alignmentOffset, 0.5 * std::pow(0.5, 1 / std::pow(10.0, 2 * a - 2)), 1e-5);
}

TEST(PulseSketch, TheGlowSitsAtTheDSPsPhaseAndLinesShowInNoteModeOnly) {
    Pulse p;
    p.settle();
    EXPECT_FALSE(p.sketch.noteMode);  // Hz by default
    p.sketch.setPhase(0.25f);         // + the alignment offset 0.25: half a cycle
    p.sketch.prepareForDrawing(p.c, 1 / 60.0f);
    const auto& glow = p.sketch.glow;
    const auto peak = std::max_element(glow.begin(), glow.end()) - glow.begin();
    EXPECT_NEAR(double(peak) / (p.sketch.pointCount - 1), 0.5, 0.01);
    EXPECT_EQ(glow.front(), 0.0f);
    // Near the end of the cycle the bump is cut, not wrapped to the start.
    p.sketch.setPhase(0.7f);
    p.sketch.prepareForDrawing(p.c, 1 / 60.0f);
    EXPECT_EQ(p.sketch.glow.front(), 0.0f);
    EXPECT_NEAR(p.sketch.glow.back(), 0.4444f, 1e-3f);  // (1 - 0.05 x 6.67)^2
    p.set(P::kRateMode, 0);
    p.settle();
    EXPECT_TRUE(p.sketch.noteMode);
}

TEST(PulseSketch, StaticConversions) {
    struct Case {
        unsigned conversion;
        float tempo, note, rate;
        float rateMode, expectRate, expectNote;
    };
    const Case cases[] = {
        {0, 120, 6, 4, 1, 2, 6},     // "1/4" at 120 BPM: 2 Hz
        {0, 300, 15, 4, 1, 20, 15},  // 40 Hz limited to 20
        {1, 120, 0, 2, 0, 2, 6},     // 2 Hz at 120: "1/4"
        {1, 120, 0, 3, 0, 3, 8},     // 3 Hz: "1/4 T"
        {1, 210, 3, 1, 0, 1, 0},     // 0.875 of a whole note: halfway, the longer "1"
        {1, 120, 3, 0, 0, 0, 0},     // 0 Hz: "1"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "conversion " << c.conversion << " tempo " << c.tempo << " rate " << c.rate);
        VLMPulseGLSketch sketch;
        float values[P::kParameterCount];
        std::copy(std::begin(P::kDefaults), std::end(P::kDefaults), values);
        values[P::kTempo] = c.tempo;
        values[P::kNote] = c.note;
        values[P::kRate] = c.rate;
        values[P::kRateMode] = 1 - c.rateMode;
        sketch.performStaticConversion(c.conversion, values);
        EXPECT_EQ(values[P::kRateMode], c.rateMode);
        EXPECT_FLOAT_EQ(values[P::kRate], c.expectRate);
        EXPECT_EQ(values[P::kNote], c.expectNote);
        EXPECT_EQ(values[P::kTempo], c.tempo);
        EXPECT_EQ(values[P::kRateMultiplier], P::kDefaults[P::kRateMultiplier]);
    }
    VLMPulseGLSketch sketch;
    float values[P::kParameterCount] = {};
    sketch.performStaticConversion(2, values);
    for (float v : values)
        EXPECT_EQ(v, 0.0f);
    sketch.performStaticConversion(0, nullptr);
}

// Runs the sketch layer over the product's table for a second of frames with a
// moving phase, renders on Mesa and leaves a PNG under the build tree.
TEST(PulseSketchOnMesa, TheLFOCanvasRendersItsCurvesAndWritesAPNG) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    ASSERT_EQ(QK_SketchCount, 1u);
    const VLMProductEngineTable& engine = GetEngineTable();
    const std::filesystem::path dir = std::filesystem::current_path() / "pulse-sketch";
    std::filesystem::create_directories(dir);
    for (float rateMode : {1.0f, 0.0f}) {
        VLMSketchViews<VLMPulseGLSketch> views(
            48000, 512, 2.0,
            P::kParameterCount);  // frames are driven here, on a virtual clock
        VLMParameterSketch& main = *views.main;
        auto& sketch = views.sketch();
        VLMParameterValue values[P::kParameterCount];
        for (unsigned pid = 0; pid < P::kParameterCount; ++pid)
            values[pid] = {engine.defaultValues[pid], 0, true, false};
        values[P::kRateMode] = {rateMode, 1, true, false};
        values[P::kStereoPhase] = {90, 0, true, false};
        sketch.setParameterStatesWithValues(values);
        for (int frame = 0; frame < 60; ++frame) {
            const float t = frame / 60.0f;
            sketch.setPhase(std::fmod(t * 2, 1.0f));
            main.getFrameWithDurationAndTime(1 / 60.0, 100.0 + t);
        }
        VLMSketchGLLayer& layer = main.glSketch();
        ASSERT_TRUE(layer.display());
        const vlm::gl::Image image = layer.readPixels();
        EXPECT_EQ(image.width, 108);
        EXPECT_EQ(image.height, 124);
        int lit = 0;
        for (std::size_t i = 3; i < image.rgba.size(); i += 4)
            lit += image.rgba[i] > 0;
        EXPECT_GT(lit, 400);
        std::string error;
        const std::string name = rateMode == 0 ? "lfo-note-mode.png" : "lfo-hz-mode.png";
        EXPECT_TRUE(vlm::gl::writePNG((dir / name).string(), image.over(232, 226, 214), &error)) << error;
    }
}

// The drawn curve stands the right way up: the gain's trough on the dashed
// floor line, its peak three quarters of the way up (both curves on one line
// here, Stereo Phase 0; Phase Offset 90 keeps trough and peak away from the
// ends). Columns at the trough and the peak of the left curve are searched for
// their most opaque pixel, which is the curve's core (the floor line is half
// transparent).
TEST(PulseSketchOnMesa, GainZeroSitsOnTheFloorLineAndGainOneNearTheTop) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    const VLMProductEngineTable& engine = GetEngineTable();
    VLMSketchViews<VLMPulseGLSketch> views(48000, 512, 2.0, P::kParameterCount);
    auto& sketch = views.sketch();
    VLMParameterValue values[P::kParameterCount];
    for (unsigned pid = 0; pid < P::kParameterCount; ++pid)
        values[pid] = {engine.defaultValues[pid], 0, true, false};
    values[P::kDepth] = {100, 0, true, false};
    values[P::kStereoPhase] = {0, 0, true, false};
    values[P::kPhaseOffset] = {90, 0, true, false};
    sketch.setParameterStatesWithValues(values);
    for (int frame = 0; frame < 30; ++frame)
        views.main->getFrameWithDurationAndTime(1 / 60.0, 100.0 + frame / 60.0);
    VLMSketchGLLayer& layer = views.main->glSketch();
    ASSERT_TRUE(layer.display());
    const vlm::gl::Image image = layer.readPixels();
    ASSERT_EQ(image.height, 124);

    const auto& gain = sketch.gainLeft;
    const auto trough = std::min_element(gain.begin(), gain.end()) - gain.begin();
    const auto peak = std::max_element(gain.begin(), gain.end()) - gain.begin();
    for (auto index : {trough, peak}) {
        ASSERT_GT(index, sketch.pointCount / 10);
        ASSERT_LT(index, sketch.pointCount * 9 / 10);
    }
    ASSERT_NEAR(gain[std::size_t(trough)], 0.0f, 1e-3f);
    ASSERT_NEAR(gain[std::size_t(peak)], 1.0f, 1e-3f);
    for (auto [index, g] : {std::pair{trough, 0.0f}, {peak, 1.0f}}) {
        const int x = static_cast<int>((sketch.xPositions[std::size_t(index)] + 1) / 2 * (image.width - 1));
        const float y = -0.75f * sketch.yExtent + 1.5f * sketch.yExtent * g;
        const double expectedRow = (1 - y) / 2 * image.height;  // rows from the top
        int densest = 0;
        for (int row = 1; row < image.height; ++row)
            if (image.at(x, row)[3] > image.at(x, densest)[3])
                densest = row;
        EXPECT_NEAR(densest, expectedRow, 3.0) << "gain " << g << " at column " << x;
    }
    std::string error;
    EXPECT_TRUE(
        vlm::gl::writePNG((std::filesystem::current_path() / "pulse-sketch" / "lfo-upright.png").string(),
                          image.over(232, 226, 214), &error))
        << error;
}
