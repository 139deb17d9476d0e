#include "plugins/VLMSumgrid/src/ui/VLMSumgridGLSketch.h"

#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMSumgridGLSketch(); }

namespace {
void setUpBars(VLMLevelMeter& meter, const QKGLCanvas& canvas) {
    // The two bars stand side by side over the slider's indicator, the
    // lighter one (before the gain) on the left.
    const float w = canvas.indicator().w;
    const float alpha[2] = {0.25f, 0.5f};
    for (int bar = 0; bar < 2; ++bar) {
        VLMLevelMeter::Channel& c = meter.channel[static_cast<std::size_t>(bar)];
        c.offset[0] = bar == 0 ? -w / 2 : w / 2;
        c.offset[1] = 0;
        c.lowColor = c.highColor = {0, 0, 0, alpha[bar]};
        c.clipColor = {1, 0, 0, alpha[bar]};
    }
}
}  // namespace

VLMSumgridGLSketch::~VLMSumgridGLSketch() {
    sideMeter.reset();
    midMeter.reset();
    goniometer.reset();
}

void VLMSumgridGLSketch::init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) {
    switch (canvas.sid) {
    case Goniometer:
        if (goniometer)
            break;
        goniometer = std::make_unique<VLMGoniometer>(goniometerFeed);
        goniometer->init(canvas, sampleRate, maxFrames);
        goniometer->dotSize = 3;
        goniometer->axisColor = {0, 0, 0, 0.4f};
        break;
    case MidLevel:
    case SideLevel: {
        auto& meter = canvas.sid == MidLevel ? midMeter : sideMeter;
        if (meter)
            break;
        meter = std::make_unique<VLMLevelMeter>(canvas, canvas.sid == MidLevel ? midFeed : sideFeed);
        setUpBars(*meter, canvas);
        break;
    }
    default:
        break;
    }
}

void VLMSumgridGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case Goniometer:
        if (goniometer)
            goniometer->prepareForDrawing(dt);
        break;
    case MidLevel:
        if (midMeter)
            midMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, 5);
        break;
    case SideLevel:
        if (sideMeter)
            sideMeter->prepareForDrawing(dt, ParameterFloatValueToPercentage, 7);
        break;
    default:
        break;
    }
}

void VLMSumgridGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case Goniometer:
        if (goniometer)
            goniometer->glDraw(canvas.sketch.color);
        break;
    case MidLevel:
        if (midMeter)
            midMeter->glDraw(canvas);
        break;
    case SideLevel:
        if (sideMeter)
            sideMeter->glDraw(canvas);
        break;
    default:
        break;
    }
}
