/*
 * Follows the level of each channel in the feed, turns it into a display value and draws that as a
 * bar, a dot or a pointer. One of the prepareForDrawing variants runs before glDraw in a frame;
 * they share the smoothing in slew and differ in how the level is mapped and whether the fade
 * advances. The results stay in the Channel records, from which blendedColor and glDraw read
 * position, clip light and fade.
 */
#include "framework/visual/VLMProjection.h"
#include "framework/visual/VLMLevelMeter.h"

#include <algorithm>
#include <cmath>

#include "framework/visual/VLMLineAttributes.h"

using vlm::gl::Primitive;

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

VLMLevelMeter::VLMLevelMeter(QKGLCanvas canvas, VLMLevelMeterFeed& meterFeed)
    : feed(meterFeed),
      channelCount(meterFeed.channelCount()),
      channel(static_cast<std::size_t>(channelCount)) {
    // A negative pid marks an area without a parameter. Feed and smoothed level get the same
    // start, so the first frames show no jump.
    const float start = canvas.sketch.pid < 0 ? kFloorDb : canvas.paramMinimum();
    for (int i = 0; i < channelCount; ++i) {
        feed.setLevel(i, start);
        channel[static_cast<std::size_t>(i)].smoothedLevel = start;
    }
}

// Moves one channel's smoothed level and clip light forward by dt seconds. An index out of range
// is ignored. The clip light changes only here, so it stands still for a channel with ballistics
// off.
void VLMLevelMeter::slew(float dt, int ch) {
    if (ch < 0 || ch >= channelCount)
        return;
    Channel& c = channel[static_cast<std::size_t>(ch)];
    const float level = feed.level(ch);
    const float tau = level > c.smoothedLevel ? c.attackMs : c.releaseMs;
    // The time constants are in milliseconds, hence the 1000. For a frame of 16.7 ms, an attack of
    // 10 ms gives k = 0.19 and covers 81% of the gap, while a release of 250 ms gives k = 0.94 and
    // covers about 6%.
    const float k = std::exp(-1000.0f * dt / tau);
    c.smoothedLevel = c.smoothedLevel * k + (1.0f - k) * level;
    // Tests the raw level, not the smoothed one, so a short peak at 0 dB or above counts even if
    // the meter has not caught up. The light rises with a 10 ms time constant and fades with one
    // of 1 s.
    if (level >= 0.0f) {
        const float e = std::exp(-100.0f * dt);
        c.clipLight = c.clipLight * e + (1.0f - e);
    } else {
        c.clipLight = c.clipLight * std::exp(-dt);
    }
}

void VLMLevelMeter::prepareForDrawing(float dt) {
    for (int i = 0; i < channelCount; ++i) {
        Channel& c = channel[static_cast<std::size_t>(i)];
        if (c.ballistics)
            slew(dt, i);
        else
            c.smoothedLevel = feed.level(i);
        // No mapping happens here, so the level itself serves as the position, and the fade is
        // left as it is.
        c.displayValue = c.clampDisplay ? clamp01(c.smoothedLevel) : c.smoothedLevel;
    }
}

// Maps the smoothed level through the parameter's scale. This is the variant that also advances
// the fade; the smoothing works on the level before mapping, so the ballistics do not depend on
// the shape of the map.
void VLMLevelMeter::prepareForDrawing(float dt, float (*map)(unsigned, float), unsigned pid) {
    for (int i = 0; i < channelCount; ++i) {
        Channel& c = channel[static_cast<std::size_t>(i)];
        if (c.ballistics)
            slew(dt, i);
        else
            c.smoothedLevel = feed.level(i);
        const float position = map(pid, c.smoothedLevel);
        c.displayValue = c.clampDisplay ? clamp01(position) : position;
        if (c.fade == c.fadeTarget)
            continue;
        const float h = std::exp(-4.0f * dt);
        c.fade = c.fade * h + (1.0f - h) * c.fadeTarget;
        // An exponential approach would never quite arrive, so the last 0.01 is snapped. This lets
        // the equality test above stop the work and lets idle see an exact 0. A fade from 1 to 0
        // takes about 1.15 s.
        if (std::fabs(c.fade - c.fadeTarget) < 0.01f)
            c.fade = c.fadeTarget;
        c.idle = c.fade == 0.0f;
    }
}

void VLMLevelMeter::prepareForDrawingWithParameterValue(float dt, float value, float (*map)(unsigned, float),
                                                        unsigned pid) {
    // The level and the parameter value pass through the same map, so both positions lie on one
    // scale.
    prepareForDrawing(dt, map, pid);
    indicatorValue = clamp01(map(pid, value));
}

void VLMLevelMeter::prepareForDrawingWithMapping(float dt, float (*map)(float)) {
    for (int i = 0; i < channelCount; ++i) {
        Channel& c = channel[static_cast<std::size_t>(i)];
        if (c.ballistics)
            slew(dt, i);
        else
            c.smoothedLevel = feed.level(i);
        // Clamps regardless of the channel's clampDisplay, unlike the other variants.
        c.displayValue = clamp01(map(c.smoothedLevel));
    }
}

VLMRGBAColor VLMLevelMeter::blendedColor(const Channel& c) const {
    const float x = c.displayValue;
    const float light = c.clipLight;
    auto mix = [&](float lo, float hi, float clip) {
        // First blends low to high by position, then moves that towards the clip colour. With lo
        // 0, hi 1, clip 1, position 0.25 and light 0.5, the result is 0.5 * 1 + 0.5 * 0.25 =
        // 0.625.
        return light * clip + (1 - light) * (x * hi + (1 - x) * lo);
    };
    const VLMRGBAColor col{
        mix(c.lowColor.r, c.highColor.r, c.clipColor.r), mix(c.lowColor.g, c.highColor.g, c.clipColor.g),
        mix(c.lowColor.b, c.highColor.b, c.clipColor.b), mix(c.lowColor.a, c.highColor.a, c.clipColor.a)};
    return {col.r, col.g, col.b, col.a * c.fade};
}

void VLMLevelMeter::glDraw(QKGLCanvas canvas) {
    using namespace vlm::gl;
    Renderer& r = current();
    VLMLoadPointProjection(canvas);
    const QKRect ind = canvas.indicator();
    const bool horizontal = canvas.paramHorizontal();
    for (const Channel& c : channel) {
        if (c.idle)
            break;
        const float ox = c.offset[0];
        const float oy = c.offset[1];
        const float v = c.displayValue;
        const VLMRGBAColor straight = blendedColor(c);
        const VLMRGBAColor pm{straight.r * straight.a, straight.g * straight.a, straight.b * straight.a,
                              straight.a};
        switch (static_cast<Style>(c.style)) {
        case Bar: {
            const float x0 = ind.x + ox;
            const float y0 = ind.y + oy;
            // Only the far edge along the meter's direction depends on the value: with a width of
            // 100 and v = 0.3, a horizontal bar is 30 points long and keeps its full height.
            const float x1 = horizontal ? ind.x + ind.w * v + ox : ind.x + ind.w + ox;
            const float y1 = horizontal ? ind.y + ind.h + oy : ind.y + ind.h * v + oy;
            r.color(pm.r, pm.g, pm.b, pm.a);
            r.begin(Primitive::Quads);
            r.vertex(x0, y0);
            r.vertex(x1, y0);
            r.vertex(x1, y1);
            r.vertex(x0, y1);
            r.end();
            break;
        }
        case Dot: {
            r.clear(ClearColor);
            r.enable(Capability::Blend);
            r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
            r.enable(Capability::PointSmooth);
            r.enable(Capability::LineSmooth);
            const float cx = canvas.width - 12 + ox;
            const float cy = oy + 12;
            // Point sizes are in pixels while the ring below is in points, so the scale keeps the
            // 10 point dot matched to the ring's radius of 5.
            r.pointSize(10 * canvas.scale);
            r.color(pm.r, pm.g, pm.b, pm.a);
            r.begin(Primitive::Points);
            r.vertex(cx, cy);
            r.end();
            float xs[25], ys[25];
            // 24 steps of 15 degrees make the full circle; the 25th point repeats the first, as a
            // closed line requires.
            for (int i = 0; i < 25; ++i) {
                const float angle = static_cast<float>(i) * 15.0f * 3.14159265f / 180.0f;
                xs[i] = cx + 5 * std::cos(angle);
                ys[i] = cy + 5 * std::sin(angle);
            }
            VLMLineAttributes{
                .canvas = &canvas,
                .color = {canvas.sketch.color.r, canvas.sketch.color.g, canvas.sketch.color.b, 1},
                .width = 0,
                .feather = 2,
                .x = xs,
                .y = ys,
                .count = 25,
                .blendEquation = BlendEquation::Add,
                .closed = true,
                .pointCoordinates = true,
                .premultiplied = true}
                .draw();
            break;
        }
        case PointerLeft:
        case PointerRight: {
            const float y = v * ind.h + ind.y + 1;
            const bool left = c.style == PointerLeft;
            const float base = left ? ox : canvas.width + ox;
            // The tip lies 9.9 points, 7 * sqrt(2), inwards from the side the pointer sits on, and
            // the base reaches 7 points above and below y.
            const float tip = left ? ox + 9.899495f : canvas.width + ox - 9.899495f;
            const float xs[4] = {base, tip, base, base};
            const float ys[4] = {y - 7, y, y + 7, y - 7};
            // Soft outline around the triangle filled below. Max keeps the larger component, so
            // overlapping strips do not add up, and premultiplied makes the transparent edge
            // black, since a white one would win under Max.
            VLMLineAttributes{.canvas = &canvas,
                              .color = straight,
                              .width = 0,
                              .feather = 1,
                              .x = xs,
                              .y = ys,
                              .count = 4,
                              .blendEquation = BlendEquation::Max,
                              .pointCoordinates = true,
                              .premultiplied = true}
                .draw();
            r.color(straight.r, straight.g, straight.b, straight.a);
            r.begin(Primitive::Triangles);
            r.vertex(xs[0], ys[0]);
            r.vertex(xs[1], ys[1]);
            r.vertex(xs[2], ys[2]);
            r.end();
            break;
        }
        }
    }
}
