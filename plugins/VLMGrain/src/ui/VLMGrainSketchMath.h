#pragma once
// Grain Floor's sketch computations apart from the drawing, so tests reach
// them without GL: the bit scope's bar geometry and the noise-shaping curve
// the settings give, in single precision as drawn.

// The 32 bars of the bit scope over a canvas of height `height` (points, y up),
// in eight groups of four: E the gap unit, G the bar height, M the margin
// under bar 0; bar j spans bottom[j] .. top[j].
struct VLMGrainBarGeometry {
    float E = 0, G = 0, M = 0;
    float bottom[32] = {};
    float top[32] = {};
};
VLMGrainBarGeometry VLMGrainBars(float height);

// The noise-shaping curve in dB at `count` frequencies for the (interpolated)
// Bit Depth, Dither Amount and Noise Shaping: the target scaled by the
// strength, its mean over the points removed, offset by the dither amount.
void VLMGrainShapingCurve(const float* frequencies, int count, float sampleRate, float bitDepth,
                          float ditherAmount, float noiseShaping, float* out);
