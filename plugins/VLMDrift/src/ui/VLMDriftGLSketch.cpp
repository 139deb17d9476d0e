/*
 * Draws the plug-in's sketch areas, choosing by canvas.sid between the wow curve, three level
 * meters and, for other ids, the random band. init() sizes the curve arrays or builds a meter,
 * prepareForDrawing() does the CPU work for a frame, and glDraw() issues the GL calls. Until
 * init() has run for an area its meter is null or its point count too small, and the later calls
 * skip it. Values shared with other threads are read with relaxed loads, so two of them read in
 * one frame need not belong to the same moment.
 */
#include "framework/visual/VLMProjection.h"
#include "plugins/VLMDrift/src/ui/VLMDriftGLSketch.h"

#include <cmath>

#include "framework/visual/QKProduct.h"
#include "framework/visual/VLMLineAttributes.h"
#include "framework/visual/feed/VLMRelaxed.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "plugins/VLMDrift/src/ui/VLMDriftSketchMath.h"

using namespace vlm::gl;

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMDriftGLSketch(); }

namespace {
// Values of canvas.sid. Ids not listed, 1 to 3 among them, reach the default branches: no setup,
// and the random band in glDraw().
enum Area : std::uint32_t { Wow = 0, Drive = 4, Input = 5, Output = 6 };
}

// fboReady is set after a successful setup, and drawWow() releases a failed target itself, so
// nothing is deleted twice. Deleting GL names needs their context to be current.
VLMDriftGLSketch::~VLMDriftGLSketch() {
    if (fboReady) {
        RenderTarget target{fbo, fboTexture, fboDepth, 0, 0, 0, 0};
        current().deleteTarget(target);
    }
}

// Gives 0 when no states are attached or the pid is out of range, so callers need no check of
// their own.
float VLMDriftGLSketch::interpolated(unsigned pid) const {
    return parameterStates && pid < paramCount ? vlmLoadRelaxed(parameterStates[pid].interpolated) : 0.0f;
}

float VLMDriftGLSketch::received(unsigned pid) const {
    return parameterStates && pid < paramCount ? vlmLoadRelaxed(parameterStates[pid].value) : 0.0f;
}

// Maps -60..0 dB linearly to 0..1 without clamping: -30 gives 0.5, +6 gives 1.1.
float VLMDriftGLSketch::driveValueToDisplayValue(unsigned, float value) { return (value + 60) / 60; }

void VLMDriftGLSketch::init(QKGLCanvas canvas, float, unsigned) {
    const VLMRGBColor rowColor = canvas.paramColor();
    const VLMRGBColor areaColor = canvas.sketch.color;
    switch (canvas.sid) {
    case Wow: {
        // Two points per pixel below scale 2, one from there on: a width of 300 gives 600 points
        // at scale 1 and also at scale 2.
        const int n = static_cast<int>(canvas.width * canvas.scale * (canvas.scale >= 2 ? 1.0f : 2.0f));
        // Fewer than two points cannot make a curve (and would divide by zero).
        pointCount = n >= 2 ? n : 0;
        const std::size_t size = static_cast<std::size_t>(pointCount);
        // These arrays are handed on as bare pointers with pointCount as their length, so a new
        // per-point array must be sized here too.
        for (auto* array : {&wowPhases, &flutterPhases, &xCoords, &flutterCurve, &highlight, &ramp,
                            &waveforms[0], &waveforms[1]})
            array->assign(size, 0.0f);
        // The curve spans -1..1 across the canvas, so 4 / width leaves two canvas units free at
        // each side for the stroke: at width 400 the extent is 0.99, and 0.01 of the 200-unit half
        // is 2.
        xExtent = static_cast<float>(1.0 - 4.0 / canvas.width);
        yExtent = static_cast<float>(1.0 - 4.0 / canvas.height);
        // With five points ramp is 0, 0.25, 0.5, 0.75, 1, while xCoords runs evenly from -xExtent
        // to +xExtent.
        for (int i = 0; i < pointCount; ++i) {
            ramp[static_cast<std::size_t>(i)] =
                static_cast<float>(i) * (1.0f / static_cast<float>(pointCount - 1));
            xCoords[static_cast<std::size_t>(i)] =
                -xExtent + static_cast<float>(i) * (2 * xExtent / static_cast<float>(pointCount - 1));
        }
        sketchColor = areaColor;
        darkColor = VLMDriftDarkColor(sketchColor);
        whiteColor = {1, 1, 1};
        break;
    }
    case Drive: {
        driveMeter = std::make_unique<VLMLevelMeter>(canvas, driveFeed);
        VLMLevelMeter::Channel& c = driveMeter->channel[0];
        c.lowColor = {rowColor.r, rowColor.g, rowColor.b, 0.25f};
        c.highColor = c.clipColor = {areaColor.r, areaColor.g, areaColor.b, 0.75f};
        // Both the smoothed level and the feed start at the floor, which
        // driveValueToDisplayValue() maps to 0, so the meter opens empty.
        c.smoothedLevel = kDriveRange.min;
        driveFeed.setLevel(0, kDriveRange.min);
        break;
    }
    case Input:
    case Output: {
        auto& meter = canvas.sid == Input ? inputMeter : outputMeter;
        meter = std::make_unique<VLMLevelMeter>(canvas, canvas.sid == Input ? inputFeed : outputFeed);
        VLMLevelMeter::Channel& c = meter->channel[0];
        // Low and high share one colour here, so the clip colour alone stands out.
        c.lowColor = c.highColor = {rowColor.r, rowColor.g, rowColor.b, 0.5f};
        c.clipColor = {areaColor.r, areaColor.g, areaColor.b, 0.5f};
        break;
    }
    default:
        break;
    }
}

// Without interpolation the previous curve stays, or the zeros from init(). Both channels pass the
// same phase and flutter arrays and differ in their waveform, so the calls must not overlap.
void VLMDriftGLSketch::calcWowWaveform(int channel) {
    if (!interpolating.load(std::memory_order_relaxed) || pointCount < 2)
        return;
    const VLMDriftWowInputs in{interpolated(VLMDriftPid::Amount), interpolated(VLMDriftPid::Shape),
                               interpolated(VLMDriftPid::StereoPhase), interpolated(VLMDriftPid::PhaseOffset),
                               interpolated(VLMDriftPid::FlutterAmount)};
    VLMDriftWowCurve(in, channel, ramp.data(), pointCount, yExtent, wowPhases.data(), flutterPhases.data(),
                     flutterCurve.data(), waveforms[channel].data());
}

void VLMDriftGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case Wow:
        calcWowWaveform(0);
        calcWowWaveform(1);
        // Runs even when the curve is left as it was, so the highlight keeps following the wow
        // phase.
        VLMDriftHighlight(ramp.data(), pointCount, vlmLoadRelaxed(wowPhase), highlight.data());
        break;
    case Drive:
        if (driveMeter)
            driveMeter->prepareForDrawing(dt, driveValueToDisplayValue, VLMDriftPid::DriveMeter);
        break;
    case Input:
        if (inputMeter)
            inputMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, VLMDriftPid::InputMeter);
        break;
    case Output:
        if (outputMeter)
            outputMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, VLMDriftPid::OutputMeter);
        break;
    default:
        break;
    }
}

void VLMDriftGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case Wow:
        drawWow(canvas);
        break;
    case Drive:
        if (driveMeter)
            driveMeter->glDraw(canvas);
        break;
    case Input:
        if (inputMeter)
            inputMeter->glDraw(canvas);
        break;
    case Output:
        if (outputMeter)
            outputMeter->glDraw(canvas);
        break;
    default:
        // Needs nothing from init(): it works from the canvas, the parameter states and the random
        // positions.
        drawRandomLFOVizForSketch(canvas);
        break;
    }
}

// Each pass renders one line into the offscreen texture, then lays that texture over the caller's
// framebuffer in two tints. The caller's binding is saved first and restored on each way out.
void VLMDriftGLSketch::drawWow(const QKGLCanvas& canvas) {
    if (pointCount < 2)
        return;
    Renderer& r = current();
    const unsigned saved = r.currentFramebuffer();
    const int w = static_cast<int>(canvas.width * canvas.scale);
    const int h = static_cast<int>(canvas.height * canvas.scale);
    auto bindAndClear = [&] {
        VLMLoadIdentityMatrices();
        r.viewport(0, 0, w, h);
        // Unbinds the texture before it becomes the render target again; sampling a texture while
        // drawing into it is undefined in GL.
        r.bindTexture(0);
        r.bindFramebuffer(fbo);
        r.clearColor(0, 0, 0, 0);
        r.clear(ClearColor | ClearDepth);
        r.loadIdentity();
    };
    VLMLoadIdentityMatrices();
    r.viewport(0, 0, w, h);
    r.enable(Capability::Blend);
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    if (!fboReady) {
        if (VLMGL_initFBO(canvas, fbo, fboTexture, fboDepth) != kFramebufferComplete) {
            // Released now, so the next frame's attempt does not leak names.
            RenderTarget failed{fbo, fboTexture, fboDepth, 0, 0, 0, 0};
            r.deleteTarget(failed);
            r.bindFramebuffer(saved);
            return;
        }
        fboReady = true;
    } else {
        bindAndClear();
        // An incomplete target skips this frame but keeps fboReady, so the next frame checks
        // again.
        if (r.framebufferStatus() != kFramebufferComplete) {
            r.bindFramebuffer(saved);
            return;
        }
    }

    struct Pass {
        int channel;
        VLMRGBColor color;
        float alpha, feather;
        bool withHighlight, premultiplied;
        VLMRGBAColor tint1, tint2;
    };
    // Back to front: channel 1 lies under channel 0, and for each channel a plain line comes
    // before a more widely feathered one whose alpha follows the highlight.
    const Pass passes[4] = {
        {1,
         darkColor,
         1,
         1,
         false,
         true,
         {sketchColor.r, sketchColor.g, sketchColor.b, 1},
         {0.8f, 0.8f, 0.8f, 1}},
        {1,
         whiteColor,
         0.2f,
         2,
         true,
         false,
         {darkColor.r, darkColor.g, darkColor.b, 1},
         {0.2f, 0.2f, 0.2f, 0.2f}},
        {0, whiteColor, 1, 1, false, true, {sketchColor.r, sketchColor.g, sketchColor.b, 1}, {1, 1, 1, 0.5f}},
        {0, whiteColor, 1, 3, true, false, {sketchColor.r, sketchColor.g, sketchColor.b, 1}, {1, 1, 1, 1}},
    };
    for (int p = 0; p < 4; ++p) {
        const Pass& pass = passes[p];
        // The previous pass left the caller's framebuffer bound and its line in the texture;
        // without the clear that line would be composited again.
        if (p > 0)
            bindAndClear();
        // Max blending keeps overlapping segments from adding up into brighter spots where the
        // line crosses itself.
        VLMLineAttributes{.canvas = &canvas,
                          .color = {pass.color.r, pass.color.g, pass.color.b, pass.alpha},
                          .width = 1.5f,
                          .feather = pass.feather,
                          .x = xCoords.data(),
                          .y = waveforms[pass.channel].data(),
                          .alpha = pass.withHighlight ? highlight.data() : nullptr,
                          .count = pointCount,
                          .blendEquation = BlendEquation::Max,
                          .premultiplied = pass.premultiplied,
                          .capStyle = 1}
            .draw();

        r.bindFramebuffer(saved);
        r.enable(Capability::Texture2D);
        r.bindTexture(fboTexture);
        r.viewport(0, 0, w, h);
        r.matrixMode(MatrixMode::Projection);
        r.loadIdentity();
        // The y axis points down here, with 0 at the top, while texture rows count from the
        // bottom, hence t = 1 at y = 0 below.
        r.ortho(0, canvas.width, canvas.height, 0, 0, 1);
        r.matrixMode(MatrixMode::ModelView);
        r.loadIdentity();
        r.enable(Capability::Blend);
        r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
        // Blend state persists in GL, so the line's Max must give way to Add before the quads are
        // blended.
        r.blendEquation(BlendEquation::Add);
        // The second tint covers the first where the line is opaque, and the first shows through
        // at soft edges. With line alpha 0.5 and both tints at alpha 1, a quarter of the
        // background remains.
        for (const VLMRGBAColor& tint : {pass.tint1, pass.tint2}) {
            r.color(tint.r, tint.g, tint.b, tint.a);
            r.begin(Primitive::Quads);
            r.texCoord(0, 1);
            r.vertex(0, 0);
            r.texCoord(1, 1);
            r.vertex(canvas.width, 0);
            r.texCoord(1, 0);
            r.vertex(canvas.width, canvas.height);
            r.texCoord(0, 0);
            r.vertex(0, canvas.height);
            r.end();
        }
        // Left enabled, texturing would also affect the next pass's line.
        r.disable(Capability::Texture2D);
    }
    r.flush();
}

void VLMDriftGLSketch::drawRandomLFOVizForSketch(QKGLCanvas canvas) {
    const float position[2] = {vlmLoadRelaxed(randomPosition[0]), vlmLoadRelaxed(randomPosition[1])};
    const int pid = canvas.sketch.pid;
    // A negative pid must not reach the unsigned lookup, so the target is then 0.
    const float target = pid >= 0 ? interpolated(static_cast<unsigned>(pid)) : 0.0f;
    const VLMDriftRandomView view = VLMDriftRandomViewFor(pid, received(VLMDriftPid::RandomMode), target,
                                                          interpolated(VLMDriftPid::RandomAmount), position);
    if (!view.visible)
        return;
    Renderer& r = current();
    VLMLoadPointProjection(canvas);

    const QKRect ind = canvas.indicator();
    const VLMRGBColor c = canvas.paramColor();
    const bool horizontal = canvas.paramHorizontal();
    // Maps 0..1 onto the indicator's length: x = 10 and w = 200 put 0.25 at 60.
    auto along = [&](float t) { return horizontal ? ind.x + ind.w * t : ind.y + ind.h * t; };
    const float span = horizontal ? canvas.height : canvas.width;
    // A line across the band direction at `at`, from one edge of the span to the other.
    auto across = [&](float at, float edge) {
        if (horizontal)
            r.vertex(at, edge);
        else
            r.vertex(edge, at);
    };
    // Scales the colour by the same k as its alpha, which makes it premultiplied.
    auto tinted = [&](float k) { r.color(k * c.r, k * c.g, k * c.b, k); };

    // Three crosswise pairs form two joined quads, so the tint rises from 0.04 at the low end to
    // 0.25 at the position and falls back to 0.04.
    r.begin(Primitive::TriangleStrip);
    const float stops[3] = {along(view.lo), along(view.position), along(view.hi)};
    const float weights[3] = {0.04f, 0.25f, 0.04f};
    for (int i = 0; i < 3; ++i) {
        tinted(weights[i]);
        across(stops[i], 0);
        across(stops[i], span);
    }
    r.end();
    tinted(0.7f);
    // A marker four units wide, centred on the position and drawn after the band so that it lies
    // on top.
    r.begin(Primitive::TriangleStrip);
    across(stops[1] - 2, 0);
    across(stops[1] - 2, span);
    across(stops[1] + 2, 0);
    across(stops[1] + 2, span);
    r.end();
}

// Conversion 0 goes from hertz to note and 1 goes back; other numbers leave the values untouched.
void VLMDriftGLSketch::performStaticConversion(unsigned conversion, float* values) {
    if (!values)
        return;
    if (conversion == 0)
        VLMDriftHertzToNote(values);
    else if (conversion == 1)
        VLMDriftNoteToHertz(values);
}
