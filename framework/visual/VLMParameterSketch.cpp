#include "framework/visual/VLMParameterSketch.h"

#include <cstdio>

#include "framework/visual/QKProduct.h"
#include "platform/dispatch/main_queue.h"

VLMAuxiliarySketch::VLMAuxiliarySketch(QKRect frame, double sampleRate, unsigned maxFrames, QKSketch sketch,
                                       unsigned paramCount, void* vizRef, double scale, unsigned inChan,
                                       unsigned outChan)
    : frame_(frame) {
    glSketch_.setBounds(frame.w, frame.h);
    glSketch_.setContentsScale(static_cast<float>(scale));
    glSketch_.useVizRef(vizRef);
    glSketch_.setSampleRateMaxFramesSketchParamCountChanInChanOut(static_cast<float>(sampleRate), maxFrames,
                                                                  sketch, paramCount, inChan, outChan);
}

VLMParameterSketch::VLMParameterSketch(QKRect frame, double sampleRate, unsigned maxFrames, double scale,
                                       unsigned inChan, unsigned outChan, unsigned paramCount,
                                       double framePeriod)
    : frame_(frame), framePeriod_(framePeriod) {
    glSketch_.setBounds(frame.w, frame.h);
    glSketch_.setContentsScale(static_cast<float>(scale));
    glSketch_.setSampleRateMaxFramesSketchParamCountChanInChanOut(
        static_cast<float>(sampleRate), maxFrames, QK_Sketches[0], paramCount, inChan, outChan);
}

VLMParameterSketch::~VLMParameterSketch() {
    stopDisplayLink();
    // Auxiliary layers let go of the shared sketch before the main layer does.
    auxiliarySketches_.clear();
}

void VLMParameterSketch::viewDidMoveToWindow(bool hasWindow) {
    stopDisplayLink();
    if (!hasWindow)
        return;
    hasGL_ = true;
    setVizVisible(true);
    // The display link's thread only computes the times and queues the frame.
    // A frame queued before the link stopped finds its flag cleared (both on
    // the main thread) and is dropped.
    auto running = std::make_shared<bool>(true);
    linkRunning_ = running;
    displayLink_ = std::make_unique<vlm::gl::FrameClock>(
        [this, running](double duration, double time) {
            vlm::dispatch::mainQueue().async([this, running, duration, time] {
                if (*running)
                    getFrameWithDurationAndTime(duration, time);
            });
        },
        framePeriod_);
    displayLink_->start();
}

void VLMParameterSketch::stopDisplayLink() {
    if (linkRunning_)
        *linkRunning_ = false;
    linkRunning_.reset();
    if (displayLink_)
        displayLink_->stop();
    displayLink_.reset();
}

void VLMParameterSketch::setVizVisible(bool visible) {
    vizVisible_ = visible;
    if (visible) {
        if (opacity_ < 1.0f) {
            opacity_ = 1.0f;
            glSketch_.setShouldRender(true);
            for (auto& aux : auxiliarySketches_)
                aux->glSketch().setShouldRender(true);
        }
    } else {
        opacity_ = 0.0f;
        glSketch_.setShouldRender(false);
        for (auto& aux : auxiliarySketches_)
            aux->glSketch().setShouldRender(false);
    }
}

void VLMParameterSketch::getFrameWithDurationAndTime(double duration, double time) {
    const float dt = static_cast<float>(duration);
    if (hasGL_) {
        glSketch_.performInterp();
        if (glSketch_.isInterpolating()) {
            glSketch_.prepareForDrawingWithDurationParameterSketch(dt, true);
            for (auto& aux : auxiliarySketches_)
                aux->glSketch().prepareForDrawingWithDurationParameterSketch(dt, true);
        }
        glSketch_.prepareForDrawingWithDurationParameterSketch(dt, false);
        for (auto& aux : auxiliarySketches_)
            aux->glSketch().prepareForDrawingWithDurationParameterSketch(dt, false);
        if (delegate_)
            delegate_->sketchHasUpdatedParameterStates(this, glSketch_.getVizRefParameterStates());
    }
    if (!numericMeter_ || time - numericMeterTimestamp_ <= 0.5)
        return;
    numericMeterTimestamp_ = time;
    const float value = glSketch_.getNumericMeterValue();
    if (value == lastNumericMeterValue_)
        return;  // NaN never compares equal, so it is shown again
    lastNumericMeterValue_ = value;
    numericMeter_->setSuffix(glSketch_.getNumericMeterSuffix());
    // The format is product data (a printf format for one float), never outside input.
    char text[64];
    const std::string format = glSketch_.getNumericMeterFormat();
    std::snprintf(text, sizeof text, format.empty() ? "%g" : format.c_str(), static_cast<double>(value));
    numericMeter_->resetGlyph(text);
}
