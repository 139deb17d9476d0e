/*
 * Routes each canvas call to one of three displays held by a single sketch object, choosing by
 * canvas.sid. init builds a display and ties it to its feed, prepareForDrawing passes it the time
 * step, and glDraw paints it. A display not yet built is skipped in both later calls, so they may
 * come before init.
 */
#include "plugins/VLMCrumple/src/ui/VLMCrumpleGLSketch.h"

#include "VLMCrumpleDescription.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMCrumpleGLSketch(); }

// The displays were built on feeds inherited from the base class, so they go first, while those
// feeds still exist.
VLMCrumpleGLSketch::~VLMCrumpleGLSketch() {
    outputMeter.reset();
    inputMeter.reset();
    grDisplay.reset();
}

void VLMCrumpleGLSketch::init(QKGLCanvas canvas, float, unsigned) {
    switch (canvas.sid) {
    case GainReduction:
        // A second init of the same canvas keeps the existing display and whatever it has
        // gathered.
        if (grDisplay)
            break;
        grDisplay = std::make_unique<VLMGRHistory>(grFeed);
        grDisplay->init(canvas, kGainReductionRange, false, false);
        break;
    case InputMeter:
    case OutputMeter: {
        // A reference to the owning pointer, so the assignment below fills the member itself.
        auto& meter = canvas.sid == InputMeter ? inputMeter : outputMeter;
        if (meter)
            break;
        meter = std::make_unique<VLMLevelMeter>(canvas, canvas.sid == InputMeter ? inputFeed : outputFeed);
        // The parameter row's grey at half alpha; the clip light in the
        // meter row's red.
        const VLMRGBColor grey = canvas.paramColor();
        const QKSketch& row = canvas.sketch;
        VLMLevelMeter::Channel& c = meter->channel[0];
        c.lowColor = c.highColor = {grey.r, grey.g, grey.b, 0.5f};
        c.clipColor = {row.color.r, row.color.g, row.color.b, 0.5f};
        break;
    }
    default:
        break;
    }
}

void VLMCrumpleGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    using P = VLMCrumpleDescription;
    switch (canvas.sid) {
    case GainReduction:
        if (grDisplay)
            grDisplay->prepareForDrawing(dt);
        break;
    // The meter gets the gain parameter's own value-to-percentage mapping, which keeps its level
    // on the slider's scale.
    case InputMeter:
        if (inputMeter)
            inputMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, P::kInputGain);
        break;
    case OutputMeter:
        if (outputMeter)
            outputMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, P::kOutputGain);
        break;
    default:
        break;
    }
}

void VLMCrumpleGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case GainReduction:
        if (grDisplay)
            grDisplay->glDraw();
        break;
    case InputMeter:
        if (inputMeter)
            inputMeter->glDraw(canvas);
        break;
    case OutputMeter:
        if (outputMeter)
            outputMeter->glDraw(canvas);
        break;
    default:
        break;
    }
}
