// Swoopline's sketch: the response curve (ideal fractional-order Butterworth
// plus the resonance peak at 48 kHz, "Off" keeping the last curve) and the
// objects each canvas makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/audio/VLMProductDSP.h"
#include "framework/audio/VLMPublicDSP.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/image.h"
#include "plugins/VLMSwoop/src/VLMSwoopDSP.h"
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

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMSwoopDSP>, VLMHostFormat::AAX>;

struct DrawnHistory {
    vlm::gl::Image image;
    std::vector<float> plotY;  // the history's heights, newest (left) first
    float newest = 0;          // dB
};

// Two seconds of white noise at `amplitude` through the engine set to
// "Dimed LP", with the editor's sketch views drawing a frame every 1/60 s on a
// virtual clock; the gain-reduction history's area as drawn last.
DrawnHistory historyAfterNoise(float amplitude) {
    VLMSketchViews<VLMSwoopGLSketch> views(48000, 512, 2.0, D::kParameterCount);
    Engine engine;
    engine.init(512, 48000, 2, 2, 0);
    engine.setVizRef(views.vizRef());
    VLMForEachPresetValue<D>(VLMPresetIndex<D>("Dimed LP"),
                             [&](unsigned pid, float v) { engine.setParameter(pid, v, false); });
    std::vector<std::vector<float>> noise(2, std::vector<float>(96000));
    std::uint32_t state = 1;
    for (auto& channel : noise)
        for (float& x : channel) {
            state = state * 1664525u + 1013904223u;
            x = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1);
        }
    views.play(engine, noise, 512);
    DrawnHistory drawn;
    const VLMGRHistory& history = *views.sketch().grHistory;
    drawn.newest = history.history[0];
    drawn.plotY = history.plotY;
    for (VLMSketchGLLayer* layer : views.layers())
        if (layer->sketch().sid == VLMSwoopGLSketch::kHistory)
            drawn.image = layer->readPixels();
    engine.setVizRef(nullptr);
    engine.cleanup();
    return drawn;
}

// The alpha-weighted mean row (from the top) of column `x`; NaN, which no
// comparison accepts, when the column is empty.
double meanInkRow(const vlm::gl::Image& image, int x) {
    double sum = 0, weight = 0;
    for (int y = 0; y < image.height; ++y) {
        const double a = image.at(x, y)[3];
        sum += a * y;
        weight += a;
    }
    return weight > 0 ? sum / weight : std::nan("");
}

}  // namespace

// The history is drawn in an area of its own after the mix bar's area, whose
// level meter leaves a projection in points loaded: the history must still
// land where its values put it, at 0 dB along the top for silence and near the
// limiters' summed reduction for full-scale noise.
TEST(VLMSwoopSketchOnMesa, TheHistoryShowsTheLimitersReduction) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    const DrawnHistory quiet = historyAfterNoise(0);
    const DrawnHistory loud = historyAfterNoise(1);
    EXPECT_EQ(quiet.newest, 0.0f);
    EXPECT_LT(loud.newest, -15.0f);
    ASSERT_EQ(loud.image.width, 210);
    ASSERT_EQ(quiet.image.rgba.size(), loud.image.rgba.size());

    int differing = 0;
    for (std::size_t i = 3; i < loud.image.rgba.size(); i += 4)
        differing += loud.image.rgba[i] != quiet.image.rgba[i];
    EXPECT_GT(differing, 400);
    // Columns across the area: the ink sits on the drawn history's height.
    for (const DrawnHistory* drawn : {&quiet, &loud})
        for (int x : {20, 105, 190}) {
            const std::size_t point =
                static_cast<std::size_t>(std::lround(x / 209.0 * double(drawn->plotY.size() - 1)));
            const double expected = (1 - drawn->plotY[point]) / 2 * drawn->image.height;
            EXPECT_NEAR(meanInkRow(drawn->image, x), expected, 3.0) << "column " << x;
        }

    const std::filesystem::path dir = std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "swoopline-sketch";
    std::filesystem::create_directories(dir);
    for (auto [drawn, name] : {std::pair{&quiet, "history-silence"}, {&loud, "history-noise"}})
        for (auto [r, g, b, theme] : {std::tuple{232, 232, 236, "light"}, {40, 40, 44, "dark"}}) {
            std::string error;
            EXPECT_TRUE(vlm::gl::writePNG((dir / (std::string(name) + "-" + theme + ".png")).string(),
                                          drawn->image.over(r, g, b), &error))
                << error;
        }
}
