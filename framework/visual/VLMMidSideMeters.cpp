/*
 * Routes the sketch's calls to one of three meters by comparing the canvas's sid with the area ids
 * in layout_. init makes a meter on the first call for its area, prepareForDrawing advances it by
 * dt, and glDraw draws it. The result says whether the area is one of the three, not whether a
 * meter was there.
 */
#include "framework/visual/VLMMidSideMeters.h"

namespace {
void setUpBars(VLMLevelMeter& meter, const QKGLCanvas& canvas) {
    // The two bars stand side by side over the slider's indicator.
    const float w = canvas.indicator().w;
    const float alpha[2] = {0.25f, 0.5f};
    for (int bar = 0; bar < 2; ++bar) {
        VLMLevelMeter::Channel& c = meter.channel[static_cast<std::size_t>(bar)];
        // With w = 6 the offsets are -3 and 3, which puts the bars one indicator width apart.
        c.offset[0] = bar == 0 ? -w / 2 : w / 2;
        c.offset[1] = 0;
        c.lowColor = c.highColor = {0, 0, 0, alpha[bar]};
        c.clipColor = {1, 0, 0, alpha[bar]};
    }
}
}  // namespace

VLMMidSideMeters::~VLMMidSideMeters() {
    sideMeter.reset();
    midMeter.reset();
    goniometer.reset();
}

bool VLMMidSideMeters::init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) {
    if (canvas.sid == layout_.goniometerArea) {
        if (!goniometer) {
            goniometer = std::make_unique<VLMGoniometer>(feed_.goniometerFeed);
            goniometer->init(canvas, sampleRate, maxFrames);
        }
        return true;
    }
    if (canvas.sid != layout_.midArea && canvas.sid != layout_.sideArea)
        return false;
    const bool mid = canvas.sid == layout_.midArea;
    auto& meter = mid ? midMeter : sideMeter;
    // The level meters take their canvas and feed when constructed, so unlike the goniometer they
    // get no separate init. The bars are laid out once, from the canvas of this first call.
    if (!meter) {
        meter = std::make_unique<VLMLevelMeter>(canvas, mid ? feed_.midFeed : feed_.sideFeed);
        setUpBars(*meter, canvas);
    }
    return true;
}

bool VLMMidSideMeters::prepareForDrawing(QKGLCanvas canvas, float dt) {
    if (canvas.sid == layout_.goniometerArea) {
        // An area that has not been initialised yet has no meter: the step is skipped and the
        // result is still true.
        if (goniometer)
            goniometer->prepareForDrawing(dt);
    } else if (canvas.sid == layout_.midArea) {
        if (midMeter)
            midMeter->prepareForDrawing(dt, layout_.toSlider, layout_.midGainPid);
    } else if (canvas.sid == layout_.sideArea) {
        if (sideMeter)
            sideMeter->prepareForDrawing(dt, layout_.toSlider, layout_.sideGainPid);
    } else {
        return false;
    }
    return true;
}

bool VLMMidSideMeters::glDraw(QKGLCanvas canvas) {
    if (canvas.sid == layout_.goniometerArea) {
        if (goniometer)
            goniometer->glDraw(canvas.sketch.color);
    } else if (canvas.sid == layout_.midArea) {
        if (midMeter)
            midMeter->glDraw(canvas);
    } else if (canvas.sid == layout_.sideArea) {
        if (sideMeter)
            sideMeter->glDraw(canvas);
    } else {
        return false;
    }
    return true;
}
