// Slantwise's sketch: the meter is handed to the DSP only once its area
// exists, the response plot's curves and dB range follow the parameters
// (also at settings whose magnitudes overflow single precision), and the real
// engine feeds both areas while the editor's sketch views draw them on Mesa
// (PNGs left under the build tree for a person to look at).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "hosts/VLMAudioFile.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/image.h"
#include "platform/gl/recording_renderer.h"
#include "plugins/VLMSlant/src/VLMSlantDSP.h"
#include "plugins/VLMSlant/src/ui/VLMSlantGLSketch.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMSlantDSP>, VLMHostFormat::AAX>;
using P = VLMSlantDSP;
constexpr double kRate = 48000;
constexpr unsigned kBlock = 512;
constexpr double kFrame = 1 / 60.0;

// A sketch with both areas and parameter states at the product's defaults,
// each state's value also its display value.
struct Plot {
    VLMSlantGLSketch sketch;
    Plot() {
        sketch.init(VLMAreaCanvas(0, 2), float(kRate), kBlock);
        sketch.addParamCount(P::kParameterCount);
        for (unsigned pid = 0; pid < P::kParameterCount; ++pid)
            set(int(pid), VLMSlantDescription::kDefaults[pid]);
    }
    void set(int pid, float value) {
        sketch.parameterStates[pid].value = value;
        sketch.parameterStates[pid].interpolated = value;
    }
    void draw() { sketch.prepareForDrawing(VLMAreaCanvas(0, 2), float(kFrame)); }
    bool finite() const {
        return std::all_of(sketch.responseCurve.begin(), sketch.responseCurve.end(),
                           [](double v) { return std::isfinite(v); });
    }
    // The curve's value at the plot point nearest to `hz`.
    double at(double hz) const {
        const auto& f = sketch.frequencies;
        const auto k = std::size_t(std::lower_bound(f.begin(), f.end(), hz) - f.begin());
        return sketch.responseCurve[std::min(k, f.size() - 1)];
    }
};

TEST(SlantSketch, TheMeterIsPublishedWithItsAreaAndUnknownAreasDoNothing) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMSlantGLSketch sketch;
    EXPECT_EQ(sketch.meter(), nullptr);
    for (std::uint32_t sid = 0; sid < 2; ++sid) {
        sketch.prepareForDrawing(VLMAreaCanvas(sid), float(kFrame));
        sketch.glDraw(VLMAreaCanvas(sid));
    }
    QKGLCanvas stranger = VLMAreaCanvas(0);
    stranger.sid = 2;
    sketch.init(stranger, 48000, 512);
    sketch.prepareForDrawing(stranger, float(kFrame));
    sketch.glDraw(stranger);
    EXPECT_TRUE(recorder.shapes.empty());
    EXPECT_EQ(sketch.freqResp, nullptr);
    EXPECT_EQ(sketch.meter(), nullptr);

    sketch.init(VLMAreaCanvas(1), 48000, 512);
    ASSERT_NE(sketch.levelMeter, nullptr);
    ASSERT_NE(sketch.meter(), nullptr);
    // Two bars beside the output slider's indicator, both at its bottom.
    EXPECT_EQ(sketch.levelMeter->channel.size(), 2u);
    EXPECT_EQ(sketch.levelMeter->channel[0].offset[0], -3.0f);
    EXPECT_EQ(sketch.levelMeter->channel[1].offset[0], 3.0f);
    EXPECT_EQ(sketch.levelMeter->channel[0].lowColor.a, 0.25f);
    EXPECT_EQ(sketch.levelMeter->channel[1].clipColor.a, 0.5f);
    EXPECT_EQ(sketch.meter()->level(0), -96.0f);
    EXPECT_EQ(sketch.meter()->level(1), -96.0f);
    EXPECT_EQ(VLMAreaCanvas(1).paramMinimum(), -96.0f);
    EXPECT_NEAR(ParameterFloatValueToPercentage(P::kOutputGain, 0), 0.6933f, 1e-4f);
}

TEST(SlantSketch, DefaultsAreFlatAtTheReferenceAndTheRangeWidensWithTheTilt) {
    Plot plot;
    plot.draw();
    EXPECT_EQ(plot.sketch.freqResp->dbRange.min, -7.5f);
    EXPECT_EQ(plot.sketch.freqResp->dbRange.max, 7.5f);
    EXPECT_EQ(plot.sketch.freqResp->referenceDb, 0.0f);
    for (double v : plot.sketch.responseCurve)
        ASSERT_NEAR(v, 0.0, 1e-9);
    EXPECT_TRUE(plot.sketch.freqResp->curves[1].hidden);

    plot.set(P::kTiltGain, 18);
    plot.draw();
    EXPECT_EQ(plot.sketch.freqResp->dbRange.min, -19.5f);
    EXPECT_EQ(plot.sketch.freqResp->dbRange.max, 19.5f);
    EXPECT_LT(plot.at(30), plot.at(15000) - 20);
}

TEST(SlantSketch, CutsPeaksAndListenCurves) {
    Plot plot;
    // A cut at its off value adds nothing, not even its resonance peak.
    plot.set(P::kFilterResonanceHigh, 12);
    plot.set(P::kFilterResonanceLow, 12);
    plot.draw();
    for (double v : plot.sketch.responseCurve)
        ASSERT_NEAR(v, 0.0, 1e-9);

    plot.set(P::kFilterRangeHigh, 2000);
    plot.set(P::kFilterResonanceHigh, 0);
    plot.draw();
    EXPECT_NEAR(plot.at(2000), -3.0, 0.5);  // the nearest plot point
    EXPECT_LT(plot.at(16000), -30);
    plot.set(P::kFilterResonanceHigh, 12);
    plot.draw();
    EXPECT_GT(plot.at(2000), 5);

    // A peak above 23760 Hz sits at 23760 Hz.
    std::vector<double> above(std::size_t(plot.sketch.pointCount)), at(above.size());
    plot.sketch.calcReso(above.data(), 24000, 9, 2);
    plot.sketch.calcReso(at.data(), 23760, 9, 2);
    EXPECT_EQ(above, at);

    // Listening: curve 1 shows the removed band in full colour, curve 0 dims.
    plot.set(P::kFilterListenHigh, 1);
    plot.draw();
    EXPECT_FALSE(plot.sketch.freqResp->curves[1].hidden);
    EXPECT_EQ(plot.sketch.freqResp->curveColors[1].a, 1.0f);
    EXPECT_FLOAT_EQ(plot.sketch.freqResp->curveColors[0].a, 0.35f);
    EXPECT_GT(plot.sketch.listenCurve[plot.sketch.listenCurve.size() - 20], -3);
    plot.set(P::kFilterListenHigh, 0);
    plot.draw();
    EXPECT_TRUE(plot.sketch.freqResp->curves[1].hidden);
    EXPECT_EQ(plot.sketch.freqResp->curveColors[0].a, 1.0f);
}

// A low cut at the top and a high cut at the bottom, both steep: in single
// precision their magnitudes overflow and the loudness reference is 0/0.
TEST(SlantSketch, CutsAtTheFarEndsKeepTheCurveFinite) {
    for (float slope : {36.0f, 48.0f}) {
        Plot plot;
        plot.set(P::kFilterRangeLow, 24000);
        plot.set(P::kFilterRangeHigh, 4.1f);
        plot.set(P::kFilterSlopeLow, slope);
        plot.set(P::kFilterSlopeHigh, slope);
        plot.set(P::kTiltGain, 6);
        plot.set(P::kFilterListenLow, 1);
        plot.draw();
        EXPECT_TRUE(plot.finite()) << slope;
        EXPECT_TRUE(std::isfinite(plot.sketch.freqResp->referenceDb)) << slope;
    }
}

// The editor's sketch views over the product's tables, frames driven here.
struct Editor : VLMSketchViews<VLMSlantGLSketch> {
    explicit Editor(double scale) : VLMSketchViews(kRate, kBlock, scale, P::kParameterCount) {}
};

// One second of the generated music-like signal through the engine with a
// tilt, both cuts and a resonance, 60 Hz frames in between, both areas drawn
// on Mesa each frame; the last frame of each area is left as area-N.png.
TEST(SlantSketchOnMesa, EngineDrivesBothAreasAndWritesPNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    ASSERT_EQ(QK_SketchCount, 2u);
    constexpr double kScale = 2;
    Editor editor(kScale);
    VLMSlantGLSketch& sketch = editor.sketch();
    ASSERT_NE(sketch.freqResp, nullptr);
    ASSERT_NE(sketch.meter(), nullptr);

    Engine engine;
    engine.init(kBlock, kRate, 2, 2, 0);
    engine.setVizRef(editor.vizRef());
    for (auto [pid, v] : {std::pair{P::kTiltGain, 6.0f},
                          {P::kFilterRangeLow, 80.0f},
                          {P::kFilterRangeHigh, 9000.0f},
                          {P::kFilterResonanceHigh, 9.0f},
                          {P::kOutputGain, -6.0f}})
        engine.setParameter(pid, v, false);
    const vlm::host::AudioData music = vlm::host::GenerateTestSignal(kRate, 2, 1.0);
    // The plot is a parameter sketch: it is drawn anew while parameters move.
    ASSERT_NO_FATAL_FAILURE(editor.play(engine, music.channels, kBlock, [&](int frame) {
        if (frame % 20 == 0)
            engine.setParameter(P::kTiltGain, float(frame / 20 % 2 ? 9 : 4.5), false);
    }));
    EXPECT_GT(sketch.meter()->level(0), -40.0f);
    EXPECT_LT(sketch.meter()->level(1), sketch.meter()->level(0));
    EXPECT_GT(sketch.levelMeter->channel[0].displayValue, 0.3f);
    EXPECT_GT(sketch.freqResp->dbRange.max, 7.4f);
    editor.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "slantwise-sketch",
                                        "area", 100, 165, 102, 108, {}, kScale);
    engine.setVizRef(nullptr);
    engine.cleanup();
}

}  // namespace
