/*
 * Draws the product's three areas from the feeds the DSP writes, choosing the area by the canvas's
 * sid in each call. An area's drawer is made in init, advanced by dt in prepareForDrawing and
 * painted in glDraw. Until init has run for an area, the other two calls do nothing for it, and a
 * sid outside the three is ignored.
 */
#include "plugins/VLMIronclad/src/ui/VLMIroncladGLSketch.h"

#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"
#include "VLMIroncladDescription.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMIroncladGLSketch(); }

namespace {

using Pid = VLMIroncladDescription::Pid;

// Low and high share one colour, so the level alone never changes a channel's colour; just the
// clip colour can differ.
void setChannel(VLMLevelMeter::Channel& c, unsigned style, float attackMs, float releaseMs,
                VLMRGBAColor color, VLMRGBAColor clip) {
    c.style = style;
    c.attackMs = attackMs;
    c.releaseMs = releaseMs;
    c.lowColor = c.highColor = color;
    c.clipColor = clip;
}

}  // namespace

// The drawers must go before the feeds they were built on, which are base-class members and
// outlive this body.
VLMIroncladGLSketch::~VLMIroncladGLSketch() {
    inOutMeter.reset();
    sidechainMeter.reset();
    history.reset();
}

void VLMIroncladGLSketch::init(QKGLCanvas canvas, float, unsigned) {
    using Style = VLMLevelMeter::Style;
    switch (canvas.sid) {
    case History:
        // A repeated init keeps the existing drawer and its state, and the new canvas is not
        // passed to it; the two meters follow the same rule.
        if (history)
            break;
        history = std::make_unique<VLMGRHistory>(historyFeed);
        history->init(canvas, kHistoryRange, true, true);
        break;
    case SidechainMeter:
        if (sidechainMeter)
            break;
        sidechainMeter = std::make_unique<VLMLevelMeter>(canvas, sidechainFeed);
        setChannel(sidechainMeter->channel[kDetectorLevel], Style::Bar, 10, 250, {0, 0, 0, 0.25f},
                   {1, 0, 0, 0.25f});
        setChannel(sidechainMeter->channel[kPeakPointer], Style::PointerLeft, 100, 250, {0, 0, 0, 0.5f},
                   {1, 0, 0, 0.5f});
        break;
    case InOutMeter: {
        if (inOutMeter)
            break;
        inOutMeter = std::make_unique<VLMLevelMeter>(canvas, inOutFeed);
        const float w = canvas.indicator().w;
        VLMLevelMeter::Channel& in = inOutMeter->channel[kInputLevel];
        VLMLevelMeter::Channel& out = inOutMeter->channel[kOutputLevel];
        VLMLevelMeter::Channel& match = inOutMeter->channel[kMatchPointer];
        setChannel(in, Style::Bar, 10, 250, {0, 0, 0, 0.25f}, {1, 0, 0, 0.25f});
        // The bars are set apart by one indicator width: with w = 8 the offsets are -4 and +4.
        in.offset[0] = -w / 2;
        setChannel(out, Style::Bar, 10, 250, {0, 0, 0, 0.5f}, {1, 0, 0, 0.5f});
        out.offset[0] = w / 2;
        setChannel(match, Style::PointerRight, 1000, 1000, {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f});
        match.clampDisplay = false;
        // Smoothed level and feed start at the same value; with times of 1000 ms, a difference
        // would show as a slow glide.
        match.smoothedLevel = 0;  // the match pointer starts at 0 dB
        inOutFeed.setLevel(kMatchPointer, 0.0f);
        break;
    }
    default:
        break;
    }
}

void VLMIroncladGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case History:
        if (history)
            history->prepareForDrawing(dt);
        break;
    case SidechainMeter:
        if (sidechainMeter) {
            // Levels are mapped with the Threshold parameter's own scale, so the meter's dB line
            // up with the slider it lies over.
            sidechainMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, Pid::kThreshold);
            // The peak pointer shows only while Threshold lies above it.
            const float threshold = parameterStates
                                        ? VLMParameterState::load(parameterStates[Pid::kThreshold]).value
                                        : kSidechainRange.min;
            VLMLevelMeter::Channel& pointer = sidechainMeter->channel[kPeakPointer];
            // A threshold of -6 over a pointer at -10 fades it in; equal values fade it out.
            // Without parameter states the threshold counts as -36, the bottom of the scale, which
            // keeps the pointer hidden for any level from there up.
            pointer.fadeTarget = threshold > pointer.smoothedLevel ? 1.0f : 0.0f;
        }
        break;
    case InOutMeter:
        if (inOutMeter)
            inOutMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, Pid::kOutputGain);
        break;
    default:
        break;
    }
}

void VLMIroncladGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case History:
        if (history)
            history->glDraw();
        break;
    case SidechainMeter:
        if (sidechainMeter)
            sidechainMeter->glDraw(canvas);
        break;
    case InOutMeter:
        if (inOutMeter)
            inOutMeter->glDraw(canvas);
        break;
    default:
        break;
    }
}
