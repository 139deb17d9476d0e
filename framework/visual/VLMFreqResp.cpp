/*
 * Turns dB values, one per entry of `frequencies`, into lines in -1..1 coordinates. init() fixes
 * the point count and sizes the buffers; after it, prepareForDrawing() maps, smooths, clamps and
 * thins one curve, and glDraw() draws what was last prepared. The feed overload copies the curve
 * out first and then takes the same path. A curve that was not prepared since init() has a
 * drawCount of 0.
 */
#include "framework/visual/VLMFreqResp.h"

#include "framework/visual/VLMProjection.h"

#include <algorithm>
#include <cmath>

#include "framework/visual/VLMLineAttributes.h"
#include "framework/visual/VLMProjection.h"

int VLMThinPolyline(float* x, float* y, int n, float threshold) {
    if (n < 4)
        return n;
    // Points 0 and 1 stay, so the first segment gives the starting direction. Five points on a
    // level line shrink to three: 0, 1 and 4.
    int kept = 2;
    float dx = x[1] - x[0];
    float dy = y[1] - y[0];
    for (int p = 2; p <= n - 2; ++p) {
        // Measured from the last kept point rather than the previous one, so a slow bend adds up
        // until it passes the threshold.
        const float ex = x[p] - x[kept - 1];
        const float ey = y[p] - y[kept - 1];
        if (std::fabs(dx * ey - dy * ex) * static_cast<float>(n) > threshold) {
            // `kept` never exceeds `p`, so the write can't destroy a point still to be read.
            x[kept] = x[p];
            y[kept] = y[p];
            ++kept;
            dx = ex;
            dy = ey;
        }
    }
    x[kept] = x[n - 1];
    y[kept] = y[n - 1];
    return kept + 1;
}

// Also resets the grid flag, the reference level, the colours and each curve's `hidden`, so
// changes to those belong after this call.
void VLMFreqResp::init(QKGLCanvas c, float density, VLMFloat32Range frequencyRange, VLMFloat32Range range,
                       int curveTotal) {
    canvas = c;
    dbRange = range;
    showGrid = false;
    referenceDb = 0;
    curveCount = std::max(0, curveTotal);
    const VLMRGBColor color = canvas.sketch.color;
    curveColors.assign(static_cast<std::size_t>(curveCount), VLMRGBAColor{color.r, color.g, color.b, 1});
    referenceColor = {color.r / 2, color.g / 2, color.b / 2, 0.5f};
    // A width of 300 at scale 2 and density 0.5 gives 600 points.
    pointCount = std::max(0, static_cast<int>(canvas.width * canvas.scale * 2 * density));
    const std::size_t n = static_cast<std::size_t>(pointCount);

    xPositions.assign(n, 0.0f);
    frequencies.assign(n, 1.0f);
    // Limits below 1 Hz are raised to 1, which keeps the logarithm finite.
    const float lo = std::log(std::max(1.0f, frequencyRange.min));
    const float hi = std::log(std::max(1.0f, frequencyRange.max));
    // The check for two points avoids dividing by zero. Equal steps in t are equal ratios in
    // frequency: from 20 to 20000 Hz, the middle lies near 632 Hz.
    for (int i = 0; i < pointCount && pointCount >= 2; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(pointCount - 1);
        xPositions[static_cast<std::size_t>(i)] = 2 * t - 1;
        frequencies[static_cast<std::size_t>(i)] = std::max(1.0f, std::exp(lo + t * (hi - lo)));
    }

    // Builds a triangular kernel that sums to 1. Density 0.5 at scale 2 gives 2 taps, h = 2 and
    // the weights 1, 2, 3, 2, 1 over 9.
    const int taps = static_cast<int>(std::lround(2 * density * canvas.scale));
    smoothingWidth = std::max(1, 2 * taps);
    const int h = smoothingWidth / 2;
    kernel.assign(static_cast<std::size_t>(2 * h + 1), 0.0f);
    const float norm = static_cast<float>((h + 1) * (h + 1));
    for (int i = 0; i <= 2 * h; ++i)
        kernel[static_cast<std::size_t>(i)] = static_cast<float>(i < h ? i + 1 : 2 * h + 1 - i) / norm;
    paddedCurve.assign(n + static_cast<std::size_t>(2 * h), 0.0f);
    feedCurve.assign(n, 0.0f);
    curves.assign(static_cast<std::size_t>(curveCount), Curve{});
    for (Curve& curve : curves) {
        curve.plotY.assign(n, 0.0f);
        curve.drawX.assign(n, 0.0f);
        curve.drawY.assign(n, 0.0f);
    }
}

void VLMFreqResp::prepareForDrawing(const float* dbValues, float, int curve) {
    // On a refusal the curve keeps what it had prepared before.
    if (!dbValues || curve < 0 || curve >= curveCount || !drawable())
        return;
    Curve& c = curves[static_cast<std::size_t>(curve)];
    const int n = pointCount;
    for (int i = 0; i < n; ++i)
        c.plotY[static_cast<std::size_t>(i)] = yOf(dbValues[i]);
    if (smoothingWidth > 1) {
        const int h = smoothingWidth / 2;
        // All the padding goes in front and repeats the first value. The window for point i thus
        // ends on point i itself and never runs past the buffer. Reading from this copy also lets
        // the sums overwrite plotY.
        std::fill_n(paddedCurve.begin(), 2 * h, c.plotY[0]);
        std::copy(c.plotY.begin(), c.plotY.end(), paddedCurve.begin() + 2 * h);
        for (int i = 0; i < n; ++i) {
            float sum = 0;
            for (int t = 0; t <= 2 * h; ++t)
                sum += paddedCurve[static_cast<std::size_t>(i + t)] * kernel[static_cast<std::size_t>(t)];
            c.plotY[static_cast<std::size_t>(i)] = sum;
        }
    }
    // The limits lie outside the visible -1..1, so a curve leaving the scale runs out of the area
    // instead of along its edge.
    for (int i = 0; i < n; ++i)
        c.drawY[static_cast<std::size_t>(i)] = std::clamp(c.plotY[static_cast<std::size_t>(i)], -2.0f, 2.0f);
    // Thinning compacted drawX on the previous call, so the full set of positions is restored
    // first.
    c.drawX = xPositions;
    c.drawCount = VLMThinPolyline(c.drawX.data(), c.drawY.data(), n, 0.01f);
}

void VLMFreqResp::prepareForDrawing(const VLMFreqRespFeed& feed, float dt, int curve) {
    // The size check comes before the read because feedCurve has room for exactly pointCount
    // values.
    if (feed.pointCount() != pointCount || !feed.read(curve, feedCurve.data()))
        return;
    prepareForDrawing(feedCurve.data(), dt, curve);
}

void VLMFreqResp::glDraw() {
    using namespace vlm::gl;
    if (!drawable())
        return;
    // The plot draws in -1..1, whatever projection an area drawn before it
    // (a level meter, in points) left loaded.
    VLMLoadIdentityMatrices();
    const float y = yOf(referenceDb);
    const float xs[2] = {-1, 1};
    const float ys[2] = {y, y};
    const VLMDash dash{4, 2};
    VLMLineAttributes{.canvas = &canvas,
                      .color = referenceColor,
                      .width = 1,
                      .feather = 1,
                      .x = xs,
                      .y = ys,
                      .dash = &dash,
                      .count = 2,
                      .blendEquation = BlendEquation::Max,
                      .premultiplied = true}
        .draw();

    Renderer& r = current();
    if (showGrid) {
        const VLMRGBColor color = canvas.sketch.color;
        r.lineWidth(0.5f * canvas.scale);
        r.color(color.r / 2, color.g / 2, color.b / 2, 0.5f);
        r.begin(Primitive::Lines);
        // Starts at or below the bottom of the range when the reference is 0: for -20 to 10 dB the
        // levels are -24, -18, -12, -6, 0 and 6. The first falls outside the area, and 0 is
        // skipped because the dashed line is already there.
        for (float level = std::floor(dbRange.min / 6) * 6 + referenceDb; level <= dbRange.max; level += 6) {
            if (level == referenceDb)
                continue;
            r.vertex(-1, yOf(level));
            r.vertex(1, yOf(level));
        }
        r.end();
    }
    for (int i = 0; i < curveCount; ++i) {
        const Curve& c = curves[static_cast<std::size_t>(i)];
        if (c.hidden)
            continue;
        VLMLineAttributes{.canvas = &canvas,
                          .color = curveColors[static_cast<std::size_t>(i)],
                          .width = 2,
                          .feather = 2,
                          .x = c.drawX.data(),
                          .y = c.drawY.data(),
                          .count = c.drawCount,
                          .blendEquation = BlendEquation::Max,
                          .premultiplied = true}
            .draw();
    }
}
