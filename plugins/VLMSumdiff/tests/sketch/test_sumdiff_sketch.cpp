// Sumdiff's sketch: its areas, the meters on the gain sliders' taper fed by
// the running DSP, the tilt curves from the displayed values with the DSP's
// design, and frames drawn on Mesa.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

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
#include "plugins/VLMSumdiff/src/VLMSumdiffDSP.h"
#include "plugins/VLMSumdiff/src/ui/VLMSumdiffGLSketch.h"

namespace {

using Runner = vlm::testing::DSPRunner<VLMSumdiffDSP>;
using P = VLMSumdiffDSP::Pid;

struct Sketch {
    VLMSumdiffGLSketch sketch;
    explicit Sketch(float scale = 1) {
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
            sketch.init(VLMAreaCanvas(sid, scale), 48000, 512);
        sketch.addParamCount(VLMSumdiffDSP::kParameterCount);
    }
    // Shows `value` for `pid` as if it had been displayed for a while.
    void show(int pid, float value) { sketch.parameterStates[pid].interpolated = value; }
    void frames(int count, float scale = 1) {
        for (int i = 0; i < count; ++i)
            for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
                sketch.prepareForDrawing(VLMAreaCanvas(sid, scale), 1 / 60.0f);
    }
};

}  // namespace

TEST(SumdiffSketch, AreasAndTheirSettings) {
    Sketch s;
    ASSERT_TRUE(s.sketch.meters.goniometer && s.sketch.meters.midMeter && s.sketch.meters.sideMeter);
    for (VLMLevelMeter* meter : {s.sketch.meters.midMeter.get(), s.sketch.meters.sideMeter.get()}) {
        ASSERT_EQ(meter->channelCount, 2);
        EXPECT_EQ(meter->channel[0].offset[0], -3.25f);
        EXPECT_EQ(meter->channel[1].offset[0], 3.25f);
        EXPECT_EQ(meter->channel[0].lowColor.a, 0.25f);
        EXPECT_EQ(meter->channel[1].clipColor.r, 1.0f);
    }
    for (auto& t : s.sketch.tiltCurveDisplay) {
        ASSERT_TRUE(t.plot);
        EXPECT_TRUE(t.plot->showGrid);
        EXPECT_EQ(t.curveDB.size(), static_cast<std::size_t>(t.plot->pointCount));
        EXPECT_NEAR(t.plot->frequencies.front(), 10.0f, 1e-3f);
        EXPECT_NEAR(t.plot->frequencies.back(), 24000.0f, 1.0f);
    }
}

TEST(SumdiffSketch, TiltCurvesFollowTheDisplayedValuesAndTheirRange) {
    Sketch s;
    s.sketch.addParamCount(VLMSumdiffDSP::kParameterCount);
    for (int pid = 0; pid < static_cast<int>(VLMSumdiffDSP::kParameterCount); ++pid)
        s.show(pid, VLMSumdiffDescription::kDefaults[pid]);
    s.frames(1);
    // Flat at 0 dB, range -5.9 .. 5.9.
    for (auto& t : s.sketch.tiltCurveDisplay) {
        for (float db : t.curveDB)
            ASSERT_NEAR(db, 0.0f, 1e-5f);
        EXPECT_EQ(t.plot->dbRange.max, 5.9f);
    }
    s.show(P::kMidTiltGain, 12);
    s.show(P::kSideTiltGain, 2);
    s.frames(1);
    EXPECT_FLOAT_EQ(s.sketch.tiltCurveDisplay[0].plot->dbRange.max, 25.5f);
    EXPECT_EQ(s.sketch.tiltCurveDisplay[1].plot->dbRange.max, 5.9f);
    const auto& mid = s.sketch.tiltCurveDisplay[0].curveDB;
    EXPECT_NEAR(mid.front(), 0.0f, 0.2f);  // "Treble": the bass stays put
    EXPECT_GT(mid.back(), 20.0f);

    // The same curve as the DSP designs, at the DSP's own bin frequencies
    // ("Treble": no offset; "Auto" weighs the display's own frequencies).
    Runner runner(48000, 512, 2, 2);
    runner.set(P::kMidTiltGain, 12);
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(64);
    out.alloc(64);
    runner.processBlock(&in, &out, 64);
    VLMFAMEQ<float>& eq = runner.dsp.tiltEQ(0);
    std::vector<double> binFreqs(eq.bins());
    eq.getFreqs(binFreqs.data());
    std::vector<float> freqs(s.sketch.tiltCurveDisplay[0].curveDB.size(), 1000.0f);
    const unsigned bins[] = {10, 100, 400};
    for (int k = 0; k < 3; ++k)
        freqs[k] = float(binFreqs[bins[k]]);
    std::vector<float> shown(freqs.size());
    s.sketch.calcRespWithFreqs(freqs.data(), 0, shown.data());
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(shown[k], runner.dsp.tiltCurve(0)[bins[k]], 1e-3) << bins[k];

    // A displayed mode outside the four counts as "Auto".
    s.show(P::kSideTiltLoudnessMode, 7);
    s.show(P::kSideTiltGain, 6);
    std::vector<float> outside(shown.size()), automatic(shown.size());
    s.sketch.calcRespWithFreqs(s.sketch.tiltCurveDisplay[1].plot->frequencies.data(), 1, outside.data());
    s.show(P::kSideTiltLoudnessMode, 0);
    s.sketch.calcRespWithFreqs(s.sketch.tiltCurveDisplay[1].plot->frequencies.data(), 1, automatic.data());
    EXPECT_EQ(outside, automatic);
}

TEST(SumdiffSketch, EachTiltPlotKeepsArraysOfItsOwnSize) {
    // The two curve areas at different scales: neither writes past its arrays.
    VLMSumdiffGLSketch sketch;
    sketch.init(VLMAreaCanvas(3, 1), 48000, 512);
    sketch.init(VLMAreaCanvas(4, 2), 48000, 512);
    sketch.addParamCount(VLMSumdiffDSP::kParameterCount);
    EXPECT_EQ(sketch.tiltCurveDisplay[1].curveDB.size(), 2 * sketch.tiltCurveDisplay[0].curveDB.size());
    sketch.prepareForDrawing(VLMAreaCanvas(3, 1), 1 / 60.0f);
    sketch.prepareForDrawing(VLMAreaCanvas(4, 2), 1 / 60.0f);
}

TEST(SumdiffSketch, BarsStandWhereTheSliderWouldForTheLevelsEnteringAndLeaving) {
    Sketch s;
    Runner runner(48000, 512, 2, 2);
    runner.set(P::kMidGain, -12);
    runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMSumdiffDSP>>(static_cast<QKGLSketchAbstract*>(&s.sketch));
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(512);
    out.alloc(512);
    for (unsigned c = 0; c < 2; ++c)
        std::fill_n(in.channels[c], 512, 1.0f);
    for (unsigned b = 0; b < 94; ++b)
        runner.processBlock(&in, &out, 512);
    s.frames(120);
    const VLMLevelMeter& mid = *s.sketch.meters.midMeter;
    EXPECT_NEAR(mid.channel[0].displayValue, ParameterFloatValueToPercentage(P::kMidGain, 0), 2e-3);
    EXPECT_NEAR(mid.channel[1].displayValue, ParameterFloatValueToPercentage(P::kMidGain, -12), 2e-3);
    EXPECT_NEAR(s.sketch.meters.sideMeter->channel[0].displayValue, 0.0f, 1e-6f);
    EXPECT_GT(s.sketch.meters.goniometer->pointCount, 0);
}

// The editor's sketch views over the product's tables with the DSP feeding
// them: every area renders on Mesa, and a PNG per area is left under the
// build tree for a person to look at.
TEST(SumdiffSketchOnMesa, EditorViewsRenderEveryAreaAndWritePNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    const unsigned count = VLMSumdiffDSP::kParameterCount;
    VLMSketchViews<VLMSumdiffGLSketch> views(48000, 512, 2.0,
                                             count);  // frames are driven here, on a virtual clock
    auto& sketch = views.sketch();

    Runner runner(48000, 512, 2, 2);
    runner.set(P::kSideGain, -6);
    runner.set(P::kMidTiltGain, 4);
    runner.set(P::kSideTiltGain, -3);
    // The engine hands the parameters over after each block.
    views.feedFrames(runner, 90, 512,
                     [&] { sketch.setParameterStatesWithValues(runner.dsp.params.get(), count); });
    views.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "sumdiff-sketch",
                                       "area", 50, 232, 232, 236);
}
