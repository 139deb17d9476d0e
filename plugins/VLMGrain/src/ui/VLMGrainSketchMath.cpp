/*
 * Holds the sketch's arithmetic as functions without state: the layout of the scope's bars from
 * the canvas height, and the shaping curve, written to the caller's array in two passes because
 * its mean must be known before it can be removed.
 */
#include "plugins/VLMGrain/src/ui/VLMGrainSketchMath.h"

#include <algorithm>
#include <cmath>

VLMGrainBarGeometry VLMGrainBars(float height) {
    VLMGrainBarGeometry g;
    // For a height of 200, E = 1, F = 156, G = 4 and M = 14, so bar 0 spans 14 to 18 and bar 4,
    // after a wider gap, 36 to 40.
    g.E = std::ceil(height / 44 * 0.125f);
    const float F = height - 44 * g.E;
    g.G = std::floor(F * 0.03125f);
    g.M = std::round((F - 32 * g.G) * 0.5f);
    // Too thin a margin costs each bar one unit of height: at 204, G = 5 leaves M = 0, so G
    // becomes 4 and M 16.
    if (g.M <= 1) {
        g.G = g.G - 1;
        g.M = std::round((F - 32 * g.G) * 0.5f);
    }
    float y = g.M;
    for (int j = 0; j < 32; ++j) {
        if (j > 0)
            y = g.top[j - 1] + (j % 4 == 0 ? 3 * g.E : g.E);
        g.bottom[j] = y;
        g.top[j] = y + g.G;
    }
    return g;
}

namespace {

// Noise-shaping strengths by Noise Shaping 0..4: row 0 above 20 bits, row 1
// at 20 bits and below.
constexpr float kMixVals[2][5] = {{0.5f, 0, 0.5f, 0.75f, 1.1f}, {0.75f, 0, 0.5f, 0.75f, 1.1f}};
// Dither amounts as drawn, by Dither Amount 0..3 ("None" is drawn as "Low").
constexpr float kDrawnAmounts[4] = {0, 0.5f, 0.8f, 1.0f};

// Interpolates linearly between entries: position 2.5 in row 0 gives 0.625.
float rowAt(const float* row, float position) {
    const float x = std::clamp(position, 0.0f, 4.0f);
    const int lo = static_cast<int>(x);
    const int hi = std::min(lo + 1, 4);
    return row[lo] + (x - static_cast<float>(lo)) * (row[hi] - row[lo]);
}

}  // namespace

void VLMGrainShapingCurve(const float* frequencies, int count, float sampleRate, float bitDepth,
                          float ditherAmount, float noiseShaping, float* out) {
    if (count <= 0)
        return;
    const float rise = std::exp(3.6967852f) - 1;
    const float fc = sampleRate < 48000 ? 17100.0f : sampleRate < 88200 ? 18400.0f : 20000.0f;
    const float kw = sampleRate < 88200 ? std::exp(2.4260151f) - 1 : std::exp(1.7328681f) - 1;
    // Bit Depth 3 and below uses row 1 alone, 4 and above row 0 alone; 3.5 mixes them equally.
    const float t = std::clamp(bitDepth - 3, 0.0f, 1.0f);
    const float u = 1 - t;
    const float strength = rowAt(kMixVals[0], noiseShaping) * (1 - u) + rowAt(kMixVals[1], noiseShaping) * u;
    float mean = 0;
    for (int i = 0; i < count; ++i) {
        const float f = frequencies[i];
        const float T =
            1 + rise / (1 + std::pow(fc / f, 40.0f)) + kw / std::sqrt(1 + std::pow(f / 230, 5.2f));
        // 8.685889 is 20 / ln 10, which turns a natural logarithm into dB.
        out[i] = 8.685889f * std::log(T) * strength;
        mean += out[i];
    }
    mean /= static_cast<float>(count);
    // The lower limit of 1 keeps the amount at 0.5 or more, so the logarithm below never sees 0;
    // 0.5 gives about -6 dB.
    const float a = std::clamp(ditherAmount, 1.0f, 3.0f);
    const int lo = static_cast<int>(a);
    const int hi = std::min(lo + 1, 3);
    const float amount =
        kDrawnAmounts[lo] + (a - static_cast<float>(lo)) * (kDrawnAmounts[hi] - kDrawnAmounts[lo]);
    const float offset = std::log(amount) * 8.685889638065037f;
    for (int i = 0; i < count; ++i)
        out[i] = out[i] - mean + offset;
}
