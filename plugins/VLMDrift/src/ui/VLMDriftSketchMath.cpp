/*
 * Turns parameter values into what the sketch draws: a darker shade of a colour, one wow period
 * per channel, the glow around the current phase and the band of a random modulation. Wow and
 * flutter share one waveform that Shape morphs from triangle through raised cosine to square. The
 * last two functions convert between Speed and Note by way of BPM, rewriting the editor's values
 * in place. No state is kept between calls.
 */
#include "plugins/VLMDrift/src/ui/VLMDriftSketchMath.h"

#include <algorithm>
#include <cmath>

namespace {

// Note value lengths in whole notes, index = the Note parameter's value.
constexpr float kNotes[16] = {1,       0.75f,     0.6666667f,   0.5f,    0.375f,   0.33333334f,
                              0.25f,   0.1875f,   0.16666667f,  0.125f,  0.09375f, 0.083333336f,
                              0.0625f, 0.046875f, 0.041666668f, 0.03125f};

float fractional(float x) { return x - std::floor(x); }

// Has period 1, with 0 at whole p and 1 half-way between. Neighbouring shapes are mixed linearly:
// sigma 0.25 is half triangle, half cosine.
float shapeBlend(float p, float sigma) {
    const float tri = 2 * std::fabs(std::nearbyint(p) - p);
    const float rc = 0.5f - 0.5f * std::cos(2 * 3.14159265358979f * p);
    if (sigma < 0.5f) {
        const float m = 2 * sigma;
        return (1 - m) * tri + m * rc;
    }
    // The quarter shift puts the square's high half at p = 0.25 to 0.75, centred on the cosine's
    // peak.
    const float sq = std::nearbyint(fractional(p + 0.25f));
    const float m = 2 * sigma - 1;
    return (1 - m) * rc + m * sq;
}

// A NaN fails the comparison and becomes 0.
float unit(float v) { return v > 0 ? std::min(v, 1.0f) : 0.0f; }

}  // namespace

VLMRGBColor VLMDriftDarkColor(VLMRGBColor c) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    float l = (mx + mn) / 2;
    float h = 0, s = 0;
    // A grey would divide by d = 0 here, so it keeps zero hue and saturation.
    if (mx != mn) {
        const float d = mx - mn;
        s = d / (1 - std::fabs(2 * l - 1));
        if (mx == c.r)
            h = 60 * std::fmod((c.g - c.b) / d, 6.0f);
        else if (mx == c.g)
            h = 60 * ((c.b - c.r) / d + 2);
        else
            h = 60 * ((c.r - c.g) / d + 4);
        if (h < 0)
            h += 360;
    }
    // Pure red goes from l = 0.5 to 0.35, giving chroma 0.7, m = 0 and the result {0.7, 0, 0}.
    l *= 0.7f;
    const float chroma = (1 - std::fabs(2 * l - 1)) * s;
    const float x = chroma * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1));
    const float m = l - chroma / 2;
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h / 60) % 6) {
    case 0:
        r = chroma, g = x;
        break;
    case 1:
        r = x, g = chroma;
        break;
    case 2:
        g = chroma, b = x;
        break;
    case 3:
        g = x, b = chroma;
        break;
    case 4:
        r = x, b = chroma;
        break;
    default:
        r = chroma, b = x;
        break;
    }
    return {r + m, g + m, b + m};
}

void VLMDriftWowCurve(const VLMDriftWowInputs& in, int channel, const float* ramp, int n, float yExtent,
                      float* wowPhases, float* flutterPhases, float* flutterCurve, float* out) {
    if (n < 1)
        return;
    // Square root taper: Amount 25 gives half the height. Flutter is scaled by it too, so Amount 0
    // flattens both.
    const float amp = std::pow(in.amount * 0.01f, 0.5f);
    const float fd = (in.flutterAmount + in.flutterAmount) * 0.01f * amp;
    // Without an offset the period starts at phase 0.75, where the wave is at mid-height;
    // fractional drops the whole turns.
    float start = in.phaseOffset / -360 + 1 + 0.75f;
    float forced = in.phaseOffset;
    if (channel == 1) {
        start += in.stereoPhase / -360 + 1;
        forced += in.stereoPhase;
    }
    const float sigma = in.shape * 0.01f;
    for (int i = 0; i < n; ++i) {
        wowPhases[i] = fractional(start + ramp[i]);
        // A whole number of flutter cycles per wow period, so flutter ends at the phase it began
        // with.
        flutterPhases[i] = fractional(start + 18 * ramp[i]);
        flutterCurve[i] = shapeBlend(flutterPhases[i], sigma);
        const float w = amp * (2 * shapeBlend(wowPhases[i], sigma) - 1) +
                        fd * (0.34782609f * flutterCurve[i] - 0.17391305f);
        // Maps w = 0 to 0 and w = 1.3 to yExtent.
        out[i] = (w + 1.3f) * (2 * yExtent / 2.6f) - yExtent;
    }
    // At multiples of 180 degrees both ends fall on the square's jump, where rounding would pick
    // top or bottom, so they are pinned to the middle.
    if (std::fmod(forced, 180.0f) == 0.0f) {
        out[0] = 0;
        out[n - 1] = 0;
    }
}

void VLMDriftHighlight(const float* ramp, int n, float wowPhase, float* out) {
    for (int i = 0; i < n; ++i) {
        // Half-way out, at distance 0.075, d is 0.5 and the weight 0.25.
        const float d = 1 - std::clamp(std::fabs(ramp[i] - wowPhase) * 6.6666665f, -1.0f, 1.0f);
        out[i] = d * d;
    }
}

VLMDriftRandomView VLMDriftRandomViewFor(int canvasPid, float mode, float target, float randomAmount,
                                         const float randomPosition[2]) {
    // Index into randomPosition, -1 for no view. Mode 6 moves two controls: Amount by position 0,
    // Speed by position 1.
    int slot = -1;
    float o = 0;
    switch (canvasPid) {
    case VLMDriftPid::Speed:
        slot = mode == 1 ? 0 : (mode == 6 ? 1 : -1);
        o = (target - 0.1f) / 19.9f;
        break;
    case VLMDriftPid::Amount:
        slot = mode == 2 || mode == 6 ? 0 : -1;
        o = target / 100;
        break;
    case VLMDriftPid::Shape:
        slot = mode == 3 ? 0 : -1;
        o = target / 100;
        break;
    case VLMDriftPid::StereoPhase:
        slot = mode == 4 ? 0 : -1;
        o = target / 360;
        break;
    case VLMDriftPid::PhaseOffset:
        slot = mode == 5 ? 0 : -1;
        o = target / 360;
        break;
    default:
        break;
    }
    if (slot < 0)
        return {false, 0, 0, 0};
    // Half the band's width: Amount 50 with Random Amount 40 shows 0.3 to 0.7.
    const float t = randomAmount / 200;
    return {true, unit(o - t), randomPosition[slot], unit(o + t)};
}

void VLMDriftHertzToNote(float* values) {
    const double bpm = values[VLMDriftPid::BPM];
    const double speed = values[VLMDriftPid::Speed];
    // A whole note lasts 240 / BPM seconds, so this is the wow period in whole notes: 2 Hz at 120
    // BPM gives 0.25, index 6. The limits are the table's ends.
    const float b = static_cast<float>(std::fmin(std::fmax(bpm / (speed * 240.0), 0.03125), 1.0));
    int k = 15;
    for (int i = 0; i < 15; ++i) {
        // Lengths descend, so the first entry whose successor is no nearer is the nearest. A tie
        // keeps the longer note.
        if (std::fabs(b - kNotes[i + 1]) >= std::fabs(b - kNotes[i])) {
            k = i;
            break;
        }
    }
    values[VLMDriftPid::RateMode] = 1;
    values[VLMDriftPid::Note] = static_cast<float>(k);
}

void VLMDriftNoteToHertz(float* values) {
    const float note = values[VLMDriftPid::Note];
    // NaN and out-of-range note indices land on the nearest valid note.
    const int k = note >= 15 ? 15 : (note > 0 ? static_cast<int>(note) : 0);
    const double bpm = values[VLMDriftPid::BPM];
    // Index 6 at 120 BPM gives 2 Hz; index 15 at 300 BPM would give 40 and is held at 20.
    values[VLMDriftPid::Speed] = std::fmin(static_cast<float>(bpm / (kNotes[k] * 240.0)), 20.0f);
    values[VLMDriftPid::RateMode] = 0;
}
