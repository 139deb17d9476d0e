/*
 * Draws a tremolo's gain curves as pixel-dense polylines and handles the parameter conversions
 * between a note length and a rate in Hz. init sizes the arrays for the canvas, prepareForDrawing
 * refills them from the current parameter values and the phase the DSP stored, and glDraw only
 * reads the result, so they must run in that order. A pointCount of 0, set by init for a small
 * canvas, switches the curve work off everywhere. Curves go through one reused offscreen target,
 * whose contents are blended onto the canvas pass by pass.
 */
#include "plugins/VLMPulse/src/ui/VLMPulseGLSketch.h"

#include <algorithm>
#include <cmath>

#include "framework/visual/QKProduct.h"
#include "framework/visual/VLMLineAttributes.h"
#include "framework/visual/VLMProjection.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "framework/visual/feed/VLMRelaxed.h"
#include "VLMPulseDescription.h"

using namespace vlm::gl;
using P = VLMPulseDescription;

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMPulseGLSketch(); }

namespace {

// The LFO display; the product has no other canvas.
constexpr std::uint32_t kLFO = 0;
// A canvas narrower than this many points per curve, or a side of 2 points or
// less, shows the floor line only: the curve's clamps (4 / N, 2 / N) cross
// below 8 points and the extents divide by the sides.
constexpr int kFewestPoints = 8;
constexpr float kMinimumSide = 2.0f;

}  // namespace

// framebufferReady alone tells whether there is a target to release, because glDraw deletes the
// names of a failed attempt at once and sets the flag only after success.
VLMPulseGLSketch::~VLMPulseGLSketch() {
    if (framebufferReady) {
        RenderTarget target{framebuffer, texture, depthBuffer, 0, 0, 0, 0};
        current().deleteTarget(target);
    }
}

// Reads 0 when there are no parameter states or the id is out of range; a Depth of 0 then gives a
// flat curve at gain 1. Each load is atomic on its own, so two reads may come from different
// updates.
float VLMPulseGLSketch::interpolated(unsigned pid) const {
    return parameterStates && pid < paramCount ? vlmLoadRelaxed(parameterStates[pid].interpolated) : 0.0f;
}

float VLMPulseGLSketch::received(unsigned pid) const {
    return parameterStates && pid < paramCount ? vlmLoadRelaxed(parameterStates[pid].value) : 0.0f;
}

// Takes only the hue from the input and rebuilds the colour from it. For (0, 0.5, 1) the hue is 60
// * (-0.5 + 4) = 210 and X is 0.33, giving (0, 0.33, 0.66). A grey has no hue, keeps 0 and becomes
// red.
VLMRGBColor VLMPulseGLSketch::curveColorFor(VLMRGBColor color) {
    const float r = color.r, g = color.g, b = color.b;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float c = mx - mn;
    float hue = 0;
    if (c != 0) {
        if (mx == r)
            hue = 60 * std::fmod((g - b) / c, 6.0f);
        else if (mx == g)
            hue = 60 * ((b - r) / c + 2);
        else
            hue = 60 * ((r - g) / c + 4);
    }
    // fmod keeps the sign of its argument, so colours between magenta and red come out negative:
    // (1, 0, 0.5) gives -30, which becomes 330.
    if (hue < 0)
        hue += 360;
    const float C = 0.66f;
    const float X = C * (1 - std::fabs(std::fmod(hue / 60, 2.0f) - 1));
    if (hue >= 0 && hue < 60)
        return {C, X, 0};
    if (hue >= 60 && hue < 120)
        return {X, C, 0};
    if (hue >= 120 && hue < 180)
        return {0, C, X};
    if (hue >= 180 && hue < 240)
        return {0, X, C};
    if (hue >= 240 && hue < 300)
        return {X, 0, C};
    if (hue >= 300 && hue < 360)
        return {C, 0, X};
    // A tiny negative hue plus 360 can round to exactly 360 in float; it is the same red as hue 0.
    if (hue == 360)
        return {C, X, 0};
    return {0, 0, 0};
}

// The half-cycle point can pass the end of the cycle, so it is wrapped before the mapping to
// -1..1: an offset of 0.7 gives 1.2, then 0.2, then x = -0.6.
float VLMPulseGLSketch::halfCycleLineX() const {
    const double half = alignmentOffset + 0.5;
    return static_cast<float>(2.0 * (half - std::floor(half)) - 1.0);
}

void VLMPulseGLSketch::init(QKGLCanvas canvas, float, unsigned) {
    if (canvas.sid != kLFO)
        return;
    sketchColor = canvas.sketch.color;
    curveColor = curveColorFor(sketchColor);
    white = {1, 1, 1};
    // One curve point per framebuffer pixel: a width of 200 at scale 2 gives 400 points.
    const int n = static_cast<int>(canvas.width * canvas.scale);
    const bool drawable = n >= kFewestPoints && canvas.width > kMinimumSide && canvas.height > kMinimumSide;
    pointCount = drawable ? n : 0;
    // Clip space is 2 wide, so 2 / width is one canvas unit; the curve stops that far from each
    // edge. A width of 200 gives 0.99.
    xExtent = drawable ? static_cast<float>(1.0 - 2.0 / canvas.width) : 1.0f;
    yExtent = drawable ? static_cast<float>(1.0 - 2.0 / canvas.height) : 1.0f;
    const std::size_t size = static_cast<std::size_t>(pointCount);
    // All arrays get the same length here, and later code indexes them together by point without
    // further checks.
    for (auto* array : {&phases, &xPositions, &shape, &yLeft, &yRight, &gainLeft, &gainRight, &glow, &ramp})
        array->assign(size, 0.0f);
    for (int i = 0; i < pointCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ramp[k] = static_cast<float>(i) / static_cast<float>(pointCount - 1);
        xPositions[k] = -xExtent + static_cast<float>(i) * (2 * xExtent / static_cast<float>(pointCount - 1));
    }
}

// Fills the gain and y arrays of one channel. phases, shape and alignmentOffset are shared, so
// they hold the result of the latest call.
void VLMPulseGLSketch::calcTremWaveform(int channel) {
    const int n = pointCount;
    if (n < kFewestPoints)
        return;
    const float inverseN = 1.0f / static_cast<float>(n);
    // The clamp keeps b off 0 and 1. Bias 50 gives a = 1 and exponent 1, Bias 25 gives a = 1.5 and
    // exponent 10, Bias 75 gives a = 0.5 and exponent of about 0.32; a larger exponent narrows the
    // peak.
    const float b =
        static_cast<float>(std::clamp(interpolated(P::kBias) * 0.01, 4.0 * inverseN, 1.0 - 4.0 * inverseN));
    const float a = 2 - 2 * b;
    const float e = a < 1 ? 1.0f / std::pow(10.0f, 1 - a) : std::pow(10.0f, 2 * a - 2);
    const float s = static_cast<float>(
        std::clamp(interpolated(P::kSymmetry) * 0.01, 2.0 * inverseN, 1.0 - 2.0 * inverseN));
    // The offsets move the start of the drawn cycle backwards: 90 degrees starts it at 0.75. With
    // a Stereo Phase of 180 the right channel then starts at 1.25, which the loop wraps to 0.25.
    float start = 1 - interpolated(P::kPhaseOffset) / 360;
    if (channel == 1)
        start = static_cast<float>(double(start) + 1.0 - interpolated(P::kStereoPhase) / 360.0);
    const float step = 1.0f / static_cast<float>(n - 1);
    const float w = interpolated(P::kWave) * 0.01f;
    std::vector<float>& gain = channel == 0 ? gainLeft : gainRight;
    std::vector<float>& y = channel == 0 ? yLeft : yRight;
    float peak = 0;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        float x = start + static_cast<float>(i) * step;
        x -= std::floor(x);
        // A point just past the wrap is moved to phase 0, where every shape is 0, so the curve
        // touches its lowest value even if no point lands there exactly.
        if (x <= step)
            x = 0;
        // Stored before the warp, which stretches 0..s to the rising half and the rest to the
        // falling half: with s = 0.25, phase 0.25 becomes 0.5 and phase 1 stays 1.
        phases[k] = x;
        // The DSP's symmetry warp and shape.
        x = x <= s ? x / (2 * s) : x / (2 - 2 * s) + 0.5f - s / (2 - 2 * s);
        const float tri = std::pow(2 * std::fabs(x - std::rint(x)), e);
        const float sine = std::pow(0.5f - 0.5f * std::cos(6.2831855f * x), e);
        shape[k] = x;
        // Wave crossfades triangle (0), sine (0.5) and square (1) with weights that add up to 1;
        // at 0.25 triangle and sine count half each.
        gain[k] = tri * std::clamp(1 - 2 * w, 0.0f, 1.0f) + sine * 2 * std::fabs(w - std::round(w)) +
                  std::rint(tri) * std::clamp(2 * w - 1, 0.0f, 1.0f);
        peak = std::max(peak, gain[k]);
    }
    // The sampled points can miss a narrow peak, so the curve is scaled to reach 1. The lower
    // bound of 0.1 limits that lift to ten times and avoids a division by 0.
    const float q = peak >= 1 ? 1.0f : peak > 0.1f ? peak : 0.1f;
    const float depth = interpolated(P::kDepth) * 0.01f;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Depth raises the bottom of the curve and leaves its top at 1: at 50 % a gain of 0
        // becomes 0.5.
        gain[k] = gain[k] * (1 / q) * depth + (1 - depth);
        y[k] = -0.75f * yExtent + 1.5f * yExtent * gain[k];
    }
    // The phase at which the rising triangle, (x / s)^e, reaches 0.5. With s = 0.5 and e = 1 it is
    // 0.25, which puts the beat line at x = -0.5.
    alignmentOffset = s * std::pow(0.5f, 1 / e);
}

void VLMPulseGLSketch::prepareForDrawing(QKGLCanvas canvas, float) {
    if (canvas.sid != kLFO)
        return;
    noteMode = received(P::kRateMode) == 0;
    if (pointCount < kFewestPoints)
        return;
    // Both curves come before the glow, because they set the alignmentOffset that the glow
    // position needs.
    calcTremWaveform(0);
    calcTremWaveform(1);
    float f = currentPhase() + alignmentOffset;
    f -= std::floor(f);
    // A bump of half-width 0.15 of a cycle around the phase; it does not wrap
    // around the ends of the cycle.
    for (std::size_t k = 0; k < glow.size(); ++k) {
        const float bump = 1 - std::min(std::fabs(ramp[k] - f) * 6.6666665f, 1.0f);
        glow[k] = bump * bump;
    }
}

void VLMPulseGLSketch::glDraw(QKGLCanvas canvas) {
    if (canvas.sid != kLFO)
        return;
    Renderer& r = current();
    // Every exit after the offscreen target is bound must bind this framebuffer again, as the
    // caller draws into it.
    const unsigned saved = r.currentFramebuffer();
    const int w = static_cast<int>(canvas.width * canvas.scale);
    const int h = static_cast<int>(canvas.height * canvas.scale);
    VLMLoadIdentityMatrices();
    r.viewport(0, 0, w, h);
    r.enable(Capability::Blend);
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);

    static constexpr VLMDash kDashes{4, 2};
    const float floorY = -0.75f * yExtent;
    const float floorX[2] = {-xExtent, xExtent}, floorYs[2] = {floorY, floorY};
    const auto straight = [&](const float* xs, const float* ys, const VLMDash* dash) {
        VLMLineAttributes{.canvas = &canvas,
                          .color = {0.5f, 0.5f, 0.5f, 0.5f},
                          .width = 1,
                          .feather = 1,
                          .x = xs,
                          .y = ys,
                          .dash = dash,
                          .count = 2,
                          .blendEquation = BlendEquation::Max,
                          .premultiplied = true}
            .draw();
    };
    straight(floorX, floorYs, &kDashes);
    if (noteMode && pointCount >= kFewestPoints) {
        const float ys[2] = {-1, 1};
        const float beat[2] = {beatLineX(), beatLineX()};
        const float half[2] = {halfCycleLineX(), halfCycleLineX()};
        straight(beat, ys, nullptr);
        straight(half, ys, &kDashes);
    }
    if (pointCount < kFewestPoints) {
        r.flush();
        return;
    }

    // Compositing leaves a projection in canvas units and the target's texture bound. Both are
    // reset here, since a texture must not be sampled while it is being drawn into.
    const auto bindAndClear = [&] {
        VLMLoadIdentityMatrices();
        r.viewport(0, 0, w, h);
        r.bindTexture(0);
        r.bindFramebuffer(framebuffer);
        r.clearColor(0, 0, 0, 0);
        r.clear(ClearColor | ClearDepth);
    };
    if (!framebufferReady) {
        if (VLMGL_initFBO(canvas, framebuffer, texture, depthBuffer) != kFramebufferComplete) {
            // Released now, so the next frame's attempt does not leak names.
            RenderTarget failed{framebuffer, texture, depthBuffer, 0, 0, 0, 0};
            r.deleteTarget(failed);
            r.bindFramebuffer(saved);
            return;
        }
        framebufferReady = true;
    } else {
        bindAndClear();
        if (r.framebufferStatus() != kFramebufferComplete) {
            r.bindFramebuffer(saved);
            return;
        }
    }

    struct Pass {
        const std::vector<float>* y;
        VLMRGBAColor color;
        float feather;
        bool withGlow;
        VLMRGBAColor composite[2];
        int composites;
    };
    // Later passes cover earlier ones, so the left channel lies over the right, and each channel's
    // glow over its own line.
    const Pass passes[4] = {
        {&yRight,
         {curveColor.r, curveColor.g, curveColor.b, 0.8f},
         2,
         false,
         {{sketchColor.r, sketchColor.g, sketchColor.b, 1}, {1, 1, 1, 0.5f}},
         2},
        {&yRight, {1, 1, 1, 0.8f}, 4, true, {{1, 1, 1, 0.4f}, {}}, 1},
        {&yLeft, {1, 1, 1, 1}, 2, false, {{1, 1, 1, 0.8f}, {}}, 1},
        {&yLeft, {1, 1, 1, 1}, 4, true, {{1, 1, 1, 1}, {}}, 1},
    };
    for (int p = 0; p < 4; ++p) {
        const Pass& pass = passes[p];
        // The four passes share one target; without this clear, a pass would composite the
        // previous curve again.
        if (p > 0)
            bindAndClear();
        VLMLineAttributes{.canvas = &canvas,
                          .color = pass.color,
                          .width = 2,
                          .feather = pass.feather,
                          .x = xPositions.data(),
                          .y = pass.y->data(),
                          .alpha = pass.withGlow ? glow.data() : nullptr,
                          .count = pointCount,
                          .blendEquation = BlendEquation::Max,
                          .premultiplied = !pass.withGlow}
            .draw();
        r.bindFramebuffer(saved);
        r.enable(Capability::Texture2D);
        r.bindTexture(texture);
        r.viewport(0, 0, w, h);
        r.matrixMode(MatrixMode::Projection);
        r.loadIdentity();
        r.ortho(0, canvas.width, 0, canvas.height, 0, 1);
        r.matrixMode(MatrixMode::ModelView);
        r.loadIdentity();
        r.enable(Capability::Blend);
        r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
        // The lines blend with Max, which ignores the blend factors; the quads need Add for their
        // alpha to take effect.
        r.blendEquation(BlendEquation::Add);
        // The target's rows run bottom up, as the canvas's do: texture and
        // quad corners match, so gain 0 stays on the floor line.
        for (int c = 0; c < pass.composites; ++c) {
            const VLMRGBAColor& tint = pass.composite[c];
            r.color(tint.r, tint.g, tint.b, tint.a);
            r.begin(Primitive::Quads);
            r.texCoord(0, 0);
            r.vertex(0, 0);
            r.texCoord(1, 0);
            r.vertex(canvas.width, 0);
            r.texCoord(1, 1);
            r.vertex(canvas.width, canvas.height);
            r.texCoord(0, 1);
            r.vertex(0, canvas.height);
            r.end();
        }
        // Left on, texturing would also apply to the lines of the next pass.
        r.disable(Capability::Texture2D);
    }
    r.flush();
}

// Edits the array in place, indexed by parameter id. A conversion number other than 0 or 1 changes
// nothing.
void VLMPulseGLSketch::performStaticConversion(unsigned conversion, float* values) {
    if (!values)
        return;
    if (conversion == 0) {
        // "Copy BPM to Hz": the rate the note gives at the tempo, at most 20 Hz.
        const float note = values[P::kNote];
        const int k = note >= 15 ? 15 : note > 0 ? static_cast<int>(note) : 0;  // NaN: 0
        // A whole note lasts 240 / tempo seconds, so 120 BPM with Note 6 (0.25) gives 120 / 60 = 2
        // Hz.
        const float rate = static_cast<float>(std::min(values[P::kTempo] / (double(notes[k]) * 240.0), 20.0));
        values[P::kRateMode] = 1;
        values[P::kRate] = rate;
    } else if (conversion == 1) {
        // "Copy Hz to BPM": the nearest note length (ties to the longer note).
        const float len = static_cast<float>(
            std::clamp(values[P::kTempo] / (double(values[P::kRate]) * 240.0), 0.03125, 1.0));
        // The clamp keeps len within 1/32..1, so the first distance is below 1 and entry 0 is
        // accepted. A rate of 0 divides to infinity and ends as the whole note.
        float best = 1;
        int index = 0;
        for (int k = 0; k < 16; ++k) {
            const float distance = std::fabs(len - notes[k]);
            // The lengths only get shorter, so once the distance stops shrinking the nearest has
            // been passed. At 0.875 entries 0 and 1 are equally far and 0 is kept.
            if (!(distance < best))
                break;
            best = distance;
            index = k;
        }
        values[P::kRateMode] = 0;
        values[P::kNote] = static_cast<float>(index);
    }
}
