// Shade Engine's sketch: the response plot and its range, the indicators,
// the impulse-response stems fed by the running DSP, and a frame of every
// area through the recording renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMProductTestKit.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/gl/recording_renderer.h"
#include "platform/gl/renderer.h"
#include "plugins/VLMShade/src/VLMShadeDSP.h"
#include "plugins/VLMShade/src/ui/VLMShadeGLSketch.h"

namespace {

using D = VLMShadeDescription;

// The sketch with every area set up, fed by one DSP instance (`oversampling`
// 1: the HQ instance) whose parameters are in display units.
struct Rig {
    VLMShadeGLSketch sketch;
    vlm::testing::DSPRunner<VLMShadeDSP> runner;
    explicit Rig(unsigned oversampling = 0) : runner(48000, 512, 2, 2, oversampling) {
        for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
            sketch.init(VLMAreaCanvas(sid), 48000, 512);
        sketch.addParamCount(D::kParameterCount);
        runner.dsp.vizRef = VLMDSPVizRef<VLMProduct<VLMShadeDSP>>(static_cast<QKGLSketchAbstract*>(&sketch));
    }
    void set(int pid, float value) { runner.dsp.setParameter(pid, VLMEngineValue<D>(pid, value), false); }
    // Blocks through the DSP, their parameter states to the sketch, frames
    // until the drawn values have arrived.
    void run(unsigned blocks = 40) {
        VLMAudioBuffer<float> in(2), out(2);
        in.alloc(512);
        out.alloc(512);
        for (unsigned b = 0; b < blocks; ++b) {
            runner.processBlock(&in, &out, 512);
            sketch.setParameterStatesWithValues(runner.dsp.params.get(), D::kParameterCount);
        }
        for (int frame = 0; frame < 60; ++frame) {
            sketch.performInterp();
            for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
                sketch.prepareForDrawing(VLMAreaCanvas(sid), 1 / 60.0f);
        }
    }
};

TEST(ShadeSketch, ResponsePlotAndItsRange) {
    Rig flat;
    flat.run();
    ASSERT_GT(flat.sketch.m_respCount, 10);
    for (float db : flat.sketch.m_respCurve)
        ASSERT_NEAR(db, 0.0f, 1e-5f);
    EXPECT_EQ(flat.sketch.m_freqResp->dbRange.max, 7.5f);
    EXPECT_EQ(flat.sketch.m_freqResp->dbRange.min, -7.5f);

    Rig bass;
    bass.set(D::kBassGain, 15);
    bass.set(D::kMasterMix, 200);
    bass.run();
    EXPECT_FLOAT_EQ(bass.sketch.m_freqResp->dbRange.max, 31.5f);
    EXPECT_NEAR(bass.sketch.m_respCurve.front(), 2 * 20 * std::log10(std::pow(2.0, 2.5)), 0.1);

    // The plot's own air curve: Air 100 at Mix 100 lowers the top; its knee is
    // symmetric at +-15 dB (unlike the DSP's).
    Rig air;
    air.set(D::kMasterAir, -100);
    air.set(D::kMasterMix, 200);
    air.run();
    const float p = air.sketch.m_freqResp->frequencies.front() * 0.0029024943f;  // the first point, 10 Hz
    EXPECT_NEAR(air.sketch.m_respCurve.front(), 2 * (-0.8221f + p * (-1.2477f + 0.8221f)) + 2.64f, 1e-4f);
    EXPECT_LT(air.sketch.m_respCurve.back(), -15.0f);
    EXPECT_GT(air.sketch.m_respCurve.back(), -18.0f);

    // A cut half on draws its magnitude blended halfway towards 0 dB.
    Rig cut;
    cut.run(1);
    cut.sketch.parameterStates[D::kHighCutOnOff].interpolated = 0.5f;
    cut.sketch.parameterStates[D::kHighCutFreq].interpolated = 1000.0f;
    cut.sketch.parameterStates[D::kHighCutSlope].interpolated = 48.0f;
    cut.sketch.calcRespWithFreqs(cut.sketch.m_freqResp->frequencies.data());
    EXPECT_NEAR(cut.sketch.m_respCurve.back(), 20 * std::log10(0.5f), 0.05f);
}

TEST(ShadeSketch, IndicatorsFollowGainTimesMix) {
    Rig rig;
    rig.set(D::kBassGain, 15);
    rig.set(D::kTrebleGain, -7.5f);
    rig.set(D::kMasterMix, -100);
    rig.run();
    EXPECT_NEAR(rig.sketch.m_bassIndicator->feed.level(0), -0.5f, 1e-5f);
    EXPECT_NEAR(rig.sketch.m_trebleIndicator->feed.level(0), 0.25f, 1e-5f);
    EXPECT_NEAR(rig.sketch.m_airIndicator->feed.level(0), 0.0f, 1e-5f);
    EXPECT_FALSE(rig.sketch.m_bassIndicator->channel[0].ballistics);
    EXPECT_EQ(rig.sketch.m_bassIndicator->channel[0].offset[0], std::ceil(0.5f * 113));
    EXPECT_EQ(rig.sketch.m_airIndicator->channel[0].offset[0], 55.0f);
}

TEST(ShadeSketch, ImpulseResponseStems) {
    // A flat equaliser: one stem of 0.9 at the centre.
    Rig flat;
    flat.run();
    for (int i = 0; i < 27; ++i)
        EXPECT_FLOAT_EQ(flat.sketch.m_irDisplay[std::size_t(i)], i == 13 ? 0.9f : 0.0f) << i;
    EXPECT_FLOAT_EQ(flat.sketch.m_irX[0], -1.0f);
    EXPECT_FLOAT_EQ(flat.sketch.m_irX[13], 0.0f);
    EXPECT_EQ(flat.sketch.m_dotVertices.size(), 2u * 22u);

    // The normal instance shows the minimum-phase taps from the centre to the
    // right; the HQ instance at Linear Phase 100 the symmetric taps around it.
    Rig normal;
    normal.set(D::kTrebleGain, 12);
    normal.set(D::kTrebleFreq, 2000);
    normal.run();
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(normal.sketch.m_irDisplay[std::size_t(i)], 0.0f) << i;
    EXPECT_NE(normal.sketch.m_irDisplay[14], 0.0f);
    Rig hq(1);
    hq.set(D::kTrebleGain, 12);
    hq.set(D::kTrebleFreq, 2000);
    hq.set(D::kLinearPhase, 100);
    hq.run();
    EXPECT_TRUE(hq.sketch.m_isOversampled);
    for (int i = 1; i <= 13; ++i)
        EXPECT_NEAR(hq.sketch.m_irDisplay[std::size_t(13 - i)], hq.sketch.m_irDisplay[std::size_t(13 + i)],
                    1e-4f)
            << i;
    EXPECT_NEAR(std::abs(hq.sketch.m_irDisplay[13]), 0.9f, 1e-5f);
}

TEST(ShadeSketch, EveryAreaDrawsAFrame) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    Rig rig;
    rig.set(D::kBassGain, 6);
    rig.run();
    for (std::uint32_t sid = 0; sid < QK_SketchCount; ++sid)
        rig.sketch.glDraw(VLMAreaCanvas(sid));
    EXPECT_FALSE(recorder.shapes.empty());
}

}  // namespace
