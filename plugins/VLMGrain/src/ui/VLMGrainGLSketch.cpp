/*
 * Draws the three areas of the sketch, with each callback choosing its area by canvas.sid. init
 * builds what an area needs, prepareForDrawing brings its data up to date once per frame, and
 * glDraw puts it on screen; the scope's number labels go through backgroundDraw instead. The plot
 * and the meter are null until their own area's init has run, so the later callbacks check for
 * them. Parameter values come from parameterStates by relaxed loads.
 */
#include "plugins/VLMGrain/src/ui/VLMGrainGLSketch.h"

#include <cstdio>

#include "framework/visual/QKProduct.h"
#include "framework/visual/VLMProjection.h"
#include "framework/visual/feed/VLMRelaxed.h"
#include "platform/gl/renderer.h"
#include "platform/kit/Canvas.h"
#include "plugins/VLMGrain/src/VLMGrainDSP.h"

using namespace vlm::gl;

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMGrainGLSketch(); }

// Gives 0 when there are no parameter states or pid is out of range, so drawing can go on without
// them.
float VLMGrainGLSketch::interpolated(unsigned pid) const {
    return parameterStates && pid < paramCount ? vlmLoadRelaxed(parameterStates[pid].interpolated) : 0.0f;
}

float VLMGrainGLSketch::received(unsigned pid) const {
    return parameterStates && pid < paramCount ? vlmLoadRelaxed(parameterStates[pid].value) : 0.0f;
}

void VLMGrainGLSketch::init(QKGLCanvas canvas, float rate, unsigned maxFrames) {
    switch (canvas.sid) {
    case Curve:
        curveSampleRate = rate;
        shapingPlot = std::make_unique<VLMFreqResp>();
        shapingPlot->init(canvas, 0.5f, {250, 30000}, {-30, 30}, 1);
        // One value per plot frequency, because updateShapingCurve writes pointCount values into
        // this buffer.
        plotValues.assign(static_cast<std::size_t>(shapingPlot->pointCount), 0.0f);
        break;
    case BitScope:
        // If the first set-up fails, bitChannels stays empty and drawBits shows only the baseline
        // ticks.
        initBitScope(chanOut, rate, maxFrames);
        // drawBits and backgroundDraw both place things by these bars, which are all zero until
        // this runs.
        bars = VLMGrainBars(canvas.height);
        break;
    case Blanking: {
        blankingMeter = std::make_unique<VLMLevelMeter>(canvas, blankingFeed);
        VLMLevelMeter::Channel& c = blankingMeter->channel[0];
        c.ballistics = false;  // the dot follows the indicator at once
        c.style = VLMLevelMeter::Dot;
        c.offset[0] = -4;
        c.offset[1] = 4;
        c.lowColor = {60 / 255.0f, 179 / 255.0f, 113 / 255.0f, 0.75f};
        c.highColor = {220 / 255.0f, 20 / 255.0f, 60 / 255.0f, 0.75f};
        // Shows the no-dither state until another level is written.
        blankingFeed.setLevel(0, 1.0f);
        break;
    }
    default:
        break;
    }
}

void VLMGrainGLSketch::updateShapingCurve() {
    if (!shapingPlot || plotValues.empty())
        return;
    // Interpolated values let the curve glide from one setting to the next.
    VLMGrainShapingCurve(shapingPlot->frequencies.data(), shapingPlot->pointCount, curveSampleRate,
                         interpolated(VLMGrainDSP::kBitDepth), interpolated(VLMGrainDSP::kDitherAmount),
                         interpolated(VLMGrainDSP::kNoiseShaping), plotValues.data());
    shapingPlot->prepareForDrawing(plotValues.data(), 0, 0);
    // The equality tests need the received value: an interpolated one can lie between two steps
    // and match neither.
    const float bitDepth = received(VLMGrainDSP::kBitDepth);
    shapingPlot->curves[0].hidden = bitDepth == VLMGrainDSP::k32Bit || bitDepth == VLMGrainDSP::kPassThru;
}

void VLMGrainGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case Curve:
        updateShapingCurve();
        break;
    case BitScope:
        // This consumes captured audio and advances the smoothing by dt, so a second call in the
        // same frame would do both twice.
        analyseBitScope(dt);
        break;
    case Blanking:
        if (blankingMeter)
            blankingMeter->prepareForDrawing(dt);
        break;
    default:
        break;
    }
}

void VLMGrainGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case Curve:
        if (shapingPlot)
            shapingPlot->glDraw();
        break;
    case BitScope:
        drawBits(canvas);
        break;
    case Blanking:
        if (blankingMeter)
            blankingMeter->glDraw(canvas);
        break;
    default:
        break;
    }
}

void VLMGrainGLSketch::drawBits(const QKGLCanvas& canvas) const {
    Renderer& r = current();
    VLMLoadPointProjection(canvas);
    r.enable(Capability::Blend);
    r.blendFunc(BlendFactor::One, BlendFactor::OneMinusSrcAlpha);  // colours below are premultiplied
    r.lineWidth(canvas.scale * 0.5f);
    const VLMRGBColor c = canvas.sketch.color;
    const float half = canvas.width / 2;
    // Scales the colour by its own alpha k, as the blend function expects.
    auto tinted = [&](float k) { r.color(c.r * k, c.g * k, c.b * k, k); };
    for (int ch = 0; ch < 2; ++ch) {
        const float side = ch == 0 ? -1.0f : 1.0f;
        // The columns grow outward from a gap of 16 in the middle. On a canvas 200 wide, channel 0
        // starts at 92 and a full bar reaches 18.4; channel 1 runs from 108 to 181.6.
        const float x0 = half + 8 * side;
        const float reach = (half - 8) * 0.8f * side;
        if (static_cast<std::size_t>(ch) >= bitChannels.size()) {
            // No such channel: the baseline ticks alone.
            r.color(c.r, c.g, c.b, 1);
            r.begin(Primitive::Lines);
            for (int j = 0; j < kBits; ++j) {
                r.vertex(x0, bars.bottom[j]);
                r.vertex(x0, bars.top[j]);
            }
            r.end();
            continue;
        }
        const float* display = bitChannels[static_cast<std::size_t>(ch)].display;
        r.begin(Primitive::Quads);
        for (int j = 0; j < kBits; ++j) {
            // Written as a negation so that a NaN is skipped too.
            if (!(display[j] > 0.01f))
                continue;
            // Below the top bar, groups of four alternate in strength: bars 0 to 3 at 0.6, 4 to 7
            // at 0.4, and so on.
            if (j == kBits - 1)
                r.color(0.5f * 0.5f, 0, 0, 0.5f);  // full scale: dark red
            else
                tinted((j / 4) % 2 == 0 ? 0.6f : 0.4f);
            const float x1 = x0 + display[j] * reach;
            r.vertex(x0, bars.bottom[j]);
            r.vertex(x1, bars.bottom[j]);
            r.vertex(x1, bars.top[j]);
            r.vertex(x0, bars.top[j]);
        }
        r.end();
        tinted(0.75f);
        // Bars too short to be filled are outlined too; at 0 the outline collapses to a tick on
        // the baseline.
        for (int j = 0; j < kBits; ++j) {
            const float x1 = x0 + std::max(display[j], 0.0f) * reach;
            // One strip per bar, closed by repeating its first corner; a shared strip would join
            // neighbouring bars with lines.
            r.begin(Primitive::LineStrip);
            r.vertex(x0, bars.bottom[j]);
            r.vertex(x1, bars.bottom[j]);
            r.vertex(x1, bars.top[j]);
            r.vertex(x0, bars.top[j]);
            r.vertex(x0, bars.bottom[j]);
            r.end();
        }
    }
}

void VLMGrainGLSketch::backgroundDraw(QKGLCanvas canvas, vlm::kit::Canvas* context) {
    using namespace vlm::kit;
    if (canvas.sid != BitScope || !context)
        return;
    TextAttributes attributes;
    attributes.font = Font::named("HelveticaNeue-Light", bars.G + 2);
    attributes.foreground = Color::white(0, 0.8);
    attributes.alignment = TextAlignment::Center;
    context->save();
    // One label per group of four, at its lowest bar. Numbers count down from the most significant
    // bit, so bar 0, the lowest bit, is labelled 32 and bar 28 is labelled 4.
    for (int m = 0; m < 8; ++m) {
        char text[8];
        std::snprintf(text, sizeof text, "%i", 32 - 4 * m);
        // Centring across the full width puts the text in the gap between the two columns.
        context->drawString(AttributedString(text, attributes),
                            Rect(0, bars.bottom[4 * m] - 1, canvas.width, bars.G + 4));
    }
    context->restore();
}
