/*
 * Turns the stereo samples of one frame into gain-levelled points and draws them as a filled trace
 * with a square per sample over a crosshair. init sizes the work arrays and must come first.
 * prepareForDrawing then reuses them in place, so left ends up holding x and right holds y, and
 * glDraw reads the first pointCount entries.
 */
#include "framework/visual/VLMGoniometer.h"

#include <algorithm>
#include <cmath>

#include "framework/visual/VLMLineAttributes.h"

using namespace vlm::gl;

void VLMGoniometer::init(QKGLCanvas c, float rate, unsigned frames) {
    canvas = c;
    sampleRate = rate;
    feed.init(rate, frames);
    maxFrames = feed.maxFrames();
    historyLength = feed.historyLength();
    for (auto* array : {&left, &right, &gainRamp, &radius})
        array->assign(historyLength, 0.0f);
    autoGain = 0.5f;
    pointCount = 0;
    dotSize = 2;
    axisColor = {0.5f, 0.5f, 0.5f, 0.5f};
}

void VLMGoniometer::prepareForDrawing(float dt) {
    // The cap keeps n within the arrays sized in init. At 48000 Hz and 60 frames per second n is
    // about 800.
    const int n = static_cast<int>(std::min<double>(std::floor(dt * sampleRate), historyLength));
    if (n < 1)
        return;
    const unsigned frames = static_cast<unsigned>(n);
    if (!feed.take(frames, frames, left.data(), right.data()))
        return;
    float peak = 0;
    for (int k = 0; k < n; ++k) {
        radius[static_cast<std::size_t>(k)] =
            std::sqrt(left[static_cast<std::size_t>(k)] * left[static_cast<std::size_t>(k)] +
                      right[static_cast<std::size_t>(k)] * right[static_cast<std::size_t>(k)]);
        peak = std::max(peak, radius[static_cast<std::size_t>(k)]);
    }
    // The floor under the peak caps the gain near 121, so silence does not drive it up without
    // limit. A peak of 0.5 gives a target of 1.36.
    const float target = 0.68f / std::max(peak, 0.0056234132f);
    // Dividing by n spreads the smoothing over the samples: the n steps multiply to exp(-100 * dt)
    // while the gain falls, a 10 ms time constant, and to exp(-dt), or 1 s, while it rises.
    const float h = autoGain > target ? std::exp(-100 * dt / n) : std::exp(-dt / n);
    for (int k = 0; k < n; ++k) {
        autoGain = autoGain * h + target * (1 - h);
        gainRamp[static_cast<std::size_t>(k)] = autoGain;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        // Both sums are needed before either array is overwritten. They leave out the factor
        // 1/sqrt(2), so a peak scaled to 0.68 reaches about 0.96, just inside the clamp.
        const float x = (right[k] - left[k]) * gainRamp[k];
        const float y = (left[k] + right[k]) * gainRamp[k];
        left[k] = std::clamp(x, -1.0f, 1.0f);
        right[k] = std::clamp(y, -1.0f, 1.0f);
    }
    pointCount = n;
}

void VLMGoniometer::glDraw(VLMRGBColor color) {
    if (!framebuffer.begin(canvas))
        return;
    Renderer& r = current();
    const float axes[2][4] = {{-1, 1, 0, 0}, {0, 0, -1, 1}};
    for (const auto& axis : axes) {
        VLMLineAttributes{.canvas = &canvas,
                          .color = axisColor,
                          .width = 0.5f,
                          .feather = 0,
                          .x = axis,
                          .y = axis + 2,
                          .count = 2,
                          .blendEquation = BlendEquation::Add,
                          .premultiplied = true}
            .draw();
    }

    r.color(color.r * 0.65f, color.g * 0.65f, color.b * 0.65f, 0.65f);
    // The Zero factor discards what lies beneath, so overlapping triangles of the fan replace each
    // other instead of building up.
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::Zero);
    r.begin(Primitive::TriangleFan);
    for (std::size_t k = 0; k < static_cast<std::size_t>(pointCount); ++k)
        if (radius[k] > 0.001f)
            r.vertex(left[k], right[k]);
    r.end();

    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    r.disable(Capability::PointSmooth);
    r.color(color.r, color.g, color.b, 1);
    const float hx = dotSize * 0.5f / canvas.width;
    const float hy = dotSize * 0.5f / canvas.height;
    r.begin(Primitive::Quads);
    for (std::size_t k = 0; k < static_cast<std::size_t>(pointCount); ++k) {
        // Silent samples would all pile up on the centre.
        if (!(radius[k] > 0))
            continue;
        r.vertex(left[k] - hx, right[k] - hy);
        r.vertex(left[k] + hx, right[k] - hy);
        r.vertex(left[k] + hx, right[k] + hy);
        r.vertex(left[k] - hx, right[k] + hy);
    }
    r.end();
    framebuffer.end();
}
