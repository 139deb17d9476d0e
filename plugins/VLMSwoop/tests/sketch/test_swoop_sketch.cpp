// Swoopline's sketch: the response curve (ideal fractional-order Butterworth
// plus the resonance peak at 48 kHz, "Off" keeping the last curve) and the
// objects each canvas makes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "plugins/VLMSwoop/src/ui/VLMSwoopGLSketch.h"
#include "VLMSwoopDescription.h"

namespace {

using D = VLMSwoopDescription;

struct Plot {
    VLMSwoopGLSketch sketch;
    Plot() {
        for (std::uint32_t sid = 0; sid < 4; ++sid)
            sketch.init(VLMAreaCanvas(sid), 48000, 512);
        sketch.addParamCount(D::kParameterCount);
        for (unsigned pid = 0; pid < D::kParameterCount; ++pid)
            set(int(pid), D::kDefaults[pid]);
    }
    void set(int pid, float value) {
        sketch.parameterStates[pid].value = value;
        sketch.parameterStates[pid].interpolated = value;
    }
    // The curve at the given frequencies: they replace the first plot
    // points, with the sines the sketch keeps for its points.
    std::vector<float> at(std::vector<float> hz) {
        std::vector<float> freqs(sketch.freqResp->frequencies);
        for (std::size_t k = 0; k < hz.size(); ++k) {
            freqs[k] = hz[k];
            const float s = std::sin(hz[k] * 6.544984e-05f);
            sketch.sinSquared[k] = s * s;
            sketch.sinFourth[k] = s * s * s * s;
        }
        const auto& curve = sketch.calcRespWithFreqs(freqs.data());
        return {curve.begin(), curve.begin() + long(hz.size())};
    }
};

}  // namespace

TEST(VLMSwoopSketch, EveryCanvasMakesItsObject) {
    Plot p;
    EXPECT_GT(p.sketch.pointCount, 1);
    EXPECT_TRUE(p.sketch.mixMeter);
    EXPECT_TRUE(p.sketch.grHistory);
    EXPECT_EQ(p.sketch.grHistory->duration, 2.0f);
    ASSERT_TRUE(p.sketch.ioMeter);
    EXPECT_EQ(p.sketch.ioMeter->channel[0].lowColor.a, 0.25f);
    EXPECT_EQ(p.sketch.ioMeter->channel[1].lowColor.a, 0.5f);
}

TEST(VLMSwoopSketch, ResponseCurve) {
    Plot p;
    // LO at 1 kHz, slope 12, no resonance: -3 dB at the cutoff, -12.3 dB an
    // octave up, flat far below.
    p.set(D::kFilterFreq, 1000);
    p.set(D::kFilterSlope, 12);
    p.set(D::kFilterResonance, 0);
    auto lo = p.at({1000, 2000, 20});
    EXPECT_NEAR(lo[0], -3.01f, 0.01f);
    EXPECT_NEAR(lo[1], -12.30f, 0.01f);
    EXPECT_NEAR(lo[2], 0.0f, 0.001f);

    // BP at 1 kHz, resonance 6: the cascades give -6 dB, the peak +9 dB.
    p.set(D::kFilterType, 2);
    p.set(D::kFilterResonance, 6);
    p.set(D::kFilterSlope, 18);
    const auto bp = p.at({1000});
    EXPECT_NEAR(bp[0], -6.02f + 9.0f, 0.02f);
    EXPECT_NEAR(p.sketch.responseWork[0], 9.0f, 0.01f);

    // HI, Filter Mix 50, slope 18: order 0.72 drawn as 0.72 of a first-order
    // magnitude plus 0.28.
    p.set(D::kFilterType, 1);
    p.set(D::kFilterResonance, 0);
    p.set(D::kFilterMix, 50);
    const double n = (std::sqrt(10.0) - 1) / 3;
    const auto hi = p.at({500});
    EXPECT_NEAR(hi[0], 20 * std::log10(n / std::sqrt(1 + 4.0) + (1 - n)), 0.01);

    // "Off" keeps the last curve.
    p.set(D::kFilterType, 3);
    p.set(D::kFilterFreq, 5000);
    EXPECT_EQ(p.at({500})[0], hi[0]);
}
