/*
 * Draws a level as a scrolling curve, and a histogram as a row of boxes, both in -1..1
 * coordinates. Each has a feed that supplies its values; prepareForDrawing() turns them into
 * vertices once a frame and glDraw() draws those. The history also writes back to its feed: the
 * current range, and the idle value once updates stop. init() has to run first, since it sizes the
 * history's buffers.
 */
#include "framework/visual/VLMGRHistory.h"

#include <algorithm>
#include <cmath>

#include "framework/visual/VLMFreqResp.h"
#include "framework/visual/VLMLineAttributes.h"
#include "framework/visual/VLMProjection.h"

using namespace vlm::gl;

// Leaves idleValue, plotOffset, filled and showBorder as they were, but resets plotHeight,
// duration and the line settings.
void VLMGRHistory::init(QKGLCanvas c, VLMFloat32Range range, bool floorFollows, bool grid) {
    canvas = c;
    dbRange = range;
    autoFloor = floorFollows;
    showGrid = grid;
    duration = 1.5f;
    lineWidth = 1;
    hidden = false;
    historyLength = std::max(0, static_cast<int>(std::lround(canvas.width)));
    drawCount = 0;
    const float pixels = canvas.height * canvas.scale;
    // Half a pixel in -1..1 coordinates, where the whole height spans 2; 1 - pixel is thus the
    // centre of the outermost row.
    pixel = pixels > 0 ? 1 / pixels : 0;
    // Per second, as an exponent: at 1/60 s a frame keeps about 61% of the old value and takes 39%
    // of the new.
    smoothingRate = -30.003f;
    smoothedValue = 0;
    feed.setRange(dbRange);
    feed.setLatestValue(0);
    scrollCarry = 0;
    lineColor = {canvas.sketch.color.r, canvas.sketch.color.g, canvas.sketch.color.b, 1};
    plotHeight = canvas.height;
    const std::size_t n = static_cast<std::size_t>(historyLength);
    history.assign(n, 0.0f);
    plotY.assign(n, 0.0f);
    drawX.assign(n, 0.0f);
    xPositions.assign(n, 0.0f);
    // Slot 0, the newest value, sits at the left edge, so the curve scrolls to the right.
    for (int i = 0; i < historyLength && historyLength >= 2; ++i)
        xPositions[static_cast<std::size_t>(i)] = 2.0f * i / (historyLength - 1) - 1;
}

void VLMGRHistory::prepareForDrawing(float dt) {
    if (!drawable())
        return;
    const double elapsed = feed.clock() - feed.lastUpdate();
    float a = smoothingRate * dt;
    // With no update for over 0.1 s, the curve heads for the idle value at a fifth of the usual
    // rate.
    if (elapsed > 0.1) {
        feed.setLatestValue(idleValue);
        a = smoothingRate * dt * 0.2f;
    }
    const float e = std::exp(a);
    smoothedValue = e * smoothedValue + (1 - e) * feed.latestValue();

    const int n = historyLength;
    // Whole slots are shifted and the fraction is carried over, so the speed doesn't depend on the
    // frame rate. With 300 slots, 1.5 s and a frame of 1/60 s, f is 3.33: three slots move and
    // 0.33 waits.
    const double f = static_cast<double>(n) * dt / duration + scrollCarry;
    const double g = std::floor(f);
    scrollCarry = f - g;
    if (g > 0) {
        const int m = static_cast<int>(std::min<double>(n, g));
        // The previous newest value, saved before the shift: with m == n the
        // ramp's end would otherwise be read one past the end.
        const float previousNewest = history[0];
        // Source and target overlap and the data moves towards the end, so the copy has to run
        // from the back.
        std::copy_backward(history.begin(), history.end() - m, history.end());
        history[0] = smoothedValue;
        // Fills the gap with a straight ramp. For m = 3, slots 1 and 2 get 1/3 and 2/3 of the
        // previous newest value, which itself now sits in slot 3.
        for (int i = 1; i < m; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(m);
            history[static_cast<std::size_t>(i)] = (1 - t) * smoothedValue + t * previousNewest;
        }
    } else if (g < 0) {
        // Reached when dt is negative by more than the carry covers: the history starts over at
        // idle.
        std::fill(history.begin(), history.end(), idleValue);
        smoothedValue = idleValue;
    }

    if (autoFloor) {
        // Eases the floor towards 3 dB below the lowest value in the history, with a time constant
        // of 2 s. A lowest value of -20 aims at -23; a lowest of 0 aims at -3, but the clamp holds
        // the floor at -12.
        const float h = std::exp(-0.5f * dt);
        const float lowest = *std::min_element(history.begin(), history.end());
        dbRange.min = std::clamp((lowest - 3) * (1 - h) + h * dbRange.min, -48.0f, -12.0f);
    }
    // The audio side clamps to the scale as it stands (the floor may move,
    // and the product may set the range between frames).
    feed.setRange(dbRange);

    // plotOffset and plotHeight are in canvas units from the bottom. With a height of 100, an
    // offset of 50 and a plot height of 50, the curve fills 0 to 1, the upper half.
    const float lo = plotOffset / canvas.height * 2 - 1;
    const float hi = (plotOffset + plotHeight) / canvas.height * 2 - 1;
    for (int i = 0; i < n; ++i)
        plotY[static_cast<std::size_t>(i)] =
            ((history[static_cast<std::size_t>(i)] - dbRange.min) * (hi - lo) / (dbRange.max - dbRange.min) +
             lo) *
            (1 - 2 * pixel);
    drawX = xPositions;
    // Compacts both arrays in place, so entries from drawCount on are leftovers and must not be
    // drawn.
    drawCount = VLMThinPolyline(drawX.data(), plotY.data(), n, 0.001f);
}

void VLMGRHistory::glDraw() {
    if (hidden || !drawable())
        return;
    // The history draws in -1..1, whatever projection an area drawn before it
    // (a level meter, in points) left loaded.
    VLMLoadIdentityMatrices();
    Renderer& r = current();
    r.enable(Capability::Blend);
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    r.enable(Capability::Texture2D);
    r.disable(Capability::DepthTest);
    r.color(lineColor.r * 0.5f, lineColor.g * 0.5f, lineColor.b * 0.5f, 0.5f);
    r.lineWidth(0.5f * canvas.scale);
    r.begin(Primitive::Lines);
    if (showGrid && dbRange.min < 0) {
        const float b = dbRange.min;
        const int count = static_cast<int>(std::floor(b / -12)) + 1;
        // A line every 12 dB down from 0 dB at the top edge. For a floor of -48, count is 5 and
        // the lines lie at about 0.5, 0, -0.5 and -1.
        for (int i = 2; i <= count; ++i) {
            const float y = (1 - pixel) * (2 * (i - 1) * 12 / b + 1);
            r.vertex(-1, y);
            r.vertex(1, y);
        }
    }
    if (showBorder) {
        for (float y : {-(1 - pixel), 1 - pixel}) {
            r.vertex(-1, y);
            r.vertex(1, y);
        }
    }
    r.end();

    r.color(lineColor.r, lineColor.g, lineColor.b, lineColor.a);
    if (filled) {
        r.begin(Primitive::TriangleStrip);
        // Two vertices per point, one on the bottom edge and one on the curve, so the strip fills
        // the space below it.
        for (int i = 0; i < drawCount; ++i) {
            r.vertex(drawX[static_cast<std::size_t>(i)], -1);
            r.vertex(drawX[static_cast<std::size_t>(i)], plotY[static_cast<std::size_t>(i)]);
        }
        r.end();
        return;
    }
    VLMLineAttributes{.canvas = &canvas,
                      .color = lineColor,
                      .width = lineWidth,
                      .feather = 1,
                      .x = drawX.data(),
                      .y = plotY.data(),
                      .count = drawCount,
                      .blendEquation = BlendEquation::Max,
                      .premultiplied = true}
        .draw();
}

void VLMHistogram::init(float, unsigned) {
    binCount = kBins;
    // Right edges of equal bins; the last one is exactly 1.
    for (int i = 0; i < kBins; ++i)
        binX[i] = static_cast<float>(i + 1) / kBins * 2 - 1;
    lineScale = 1;
}

void VLMHistogram::prepareForDrawing(float) {
    // NaN lands on the floor with the values below it.
    for (int i = 0; i < kBins; ++i) {
        // Read once, so that the comparison and the result use the same value.
        const float db = feed.value(i);
        // Maps 0 dB to the top edge, -30 to the middle and -60 to the bottom; values above 0 dB
        // stop at the top.
        binY[i] =
            (db >= VLMHistogramFeed::kFloorDb ? std::min(db, 0.0f) : VLMHistogramFeed::kFloorDb) / 30 + 1;
    }
}

void VLMHistogram::glDraw() {
    VLMLoadIdentityMatrices();
    Renderer& r = current();
    r.enable(Capability::Blend);
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    r.enable(Capability::Texture2D);
    r.disable(Capability::DepthTest);
    r.color(1, 1, 1, 1);
    r.lineWidth(2 * lineScale);
    r.enable(Capability::LineSmooth);
    r.begin(Primitive::LineStrip);
    r.vertex(-1, -1);
    for (int i = 0; i < binCount; ++i) {
        // Each bin starts at the previous bin's right edge, and its last vertex returns to the
        // bottom, so one strip outlines all the boxes.
        const float left = i == 0 ? -1.0f : binX[i - 1];
        r.vertex(left, binY[i]);
        r.vertex(binX[i], binY[i]);
        r.vertex(binX[i], -1);
    }
    r.end();
}
