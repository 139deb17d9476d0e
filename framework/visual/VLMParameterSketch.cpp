/*
 * Builds the editor's sketch views and runs their frames. The main view creates the sketch object
 * and auxiliary views join it through a viz ref, so the main view has to exist first. Once the
 * main view is in a window, a timer or display link leads to getFrameWithDurationAndTime on the
 * main thread, which advances the shared object, prepares the main and auxiliary layers, informs
 * the delegate and refreshes the numeric meter. stopDisplayLink ends either source, both before a
 * new one starts and on destruction.
 */
#include "framework/visual/VLMParameterSketch.h"

#include <cstdio>

#include "framework/controls/VLMSymbolButton.h"
#include "framework/visual/QKProduct.h"
#include "platform/dispatch/main_queue.h"

vlm::kit::Rect VLMSketchFrame(const QKRect& frame) { return {frame.x, frame.y, frame.w, frame.h}; }

std::shared_ptr<VLMEditorSketch> VLMSketchViewFactory::makeSketch(const vlm::kit::Rect& frame,
                                                                  const VLMEditorSketchSetup& setup) {
    return std::make_shared<VLMParameterSketch>(frame, setup.sampleRate, setup.maxFrames, setup.scale,
                                                setup.chanIn, setup.chanOut, setup.paramCount);
}

std::shared_ptr<VLMEditorAuxiliarySketch> VLMSketchViewFactory::makeAuxiliarySketch(
    const vlm::kit::Rect& frame, const QKSketch& row, void* vizRef, const VLMEditorSketchSetup& setup) {
    // The two view constructors take their unsigned counts in different places, here the parameter
    // count right after the row and in the main view last, so a swapped argument would still
    // compile.
    return std::make_shared<VLMAuxiliarySketch>(frame, setup.sampleRate, setup.maxFrames, row,
                                                setup.paramCount, vizRef, setup.scale, setup.chanIn,
                                                setup.chanOut);
}

VLMAuxiliarySketch::VLMAuxiliarySketch(const vlm::kit::Rect& frame, double sampleRate, unsigned maxFrames,
                                       QKSketch sketch, unsigned paramCount, void* vizRef, double scale,
                                       unsigned inChan, unsigned outChan)
    : VLMEditorAuxiliarySketch(frame), glSketch_(VLMSketchGLLayer::make()) {
    // Frame and scale come first because the setup call below builds the canvas for the sketch's
    // init from them. The viz ref must also be set before that call; without it the layer would
    // create a sketch object of its own instead of joining the shared one.
    glSketch_->setFrame(bounds());
    glSketch_->setContentsScale(scale);
    glSketch_->useVizRef(vizRef);
    glSketch_->setSampleRateMaxFramesSketchParamCountChanInChanOut(static_cast<float>(sampleRate), maxFrames,
                                                                   sketch, paramCount, inChan, outChan);
}

void VLMAuxiliarySketch::setFrame(const vlm::kit::Rect& r) {
    View::setFrame(r);
    if (glSketch_)
        glSketch_->setFrame(bounds());
}

void VLMAuxiliarySketch::viewDidMoveToWindow() {
    if (window())
        layer()->addSublayer(glSketch_);
}

VLMParameterSketch::VLMParameterSketch(const vlm::kit::Rect& frame, double sampleRate, unsigned maxFrames,
                                       double scale, unsigned inChan, unsigned outChan, unsigned paramCount,
                                       double framePeriod)
    : VLMEditorSketch(frame), framePeriod_(framePeriod), glSketch_(VLMSketchGLLayer::make()) {
    // The layer has no superlayer yet, so nullptr selects the view's own bounds.
    glSketch_->setFrame(getPathBounds(nullptr));
    glSketch_->setContentsScale(scale);
    glSketch_->setSampleRateMaxFramesSketchParamCountChanInChanOut(
        static_cast<float>(sampleRate), maxFrames, QK_Sketches[0], paramCount, inChan, outChan);
}

// The timer and the queued frames hold a bare this, so they are disarmed before the members go.
VLMParameterSketch::~VLMParameterSketch() { stopDisplayLink(); }

void VLMParameterSketch::setAuxiliarySketches(
    std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>> sketches) {
    // The new list replaces the old one. A null entry fails the cast and is dropped like a view of
    // another class.
    auxiliarySketches_.clear();
    for (auto& view : sketches)
        if (auto aux = std::dynamic_pointer_cast<VLMAuxiliarySketch>(view))
            auxiliarySketches_.push_back(std::move(aux));
}

vlm::kit::Rect VLMParameterSketch::getPathBounds(const vlm::kit::Layer* layer) const {
    if (layer && layer->superlayer())
        return layer->superlayer()->bounds();
    return bounds();
}

void VLMParameterSketch::setFrame(const vlm::kit::Rect& r) {
    View::setFrame(r);
    // The sketch layer resizes with the view's layer.
    if (glSketch_)
        glSketch_->setFrame(getPathBounds(glSketch_.get()));
}

void VLMParameterSketch::viewDidMoveToWindow() {
    // Stopping first covers leaving a window as well as moving straight from one to another, which
    // would otherwise leave two frame sources running.
    stopDisplayLink();
    if (!window())
        return;
    hasGL_ = true;
    layer()->addSublayer(glSketch_);
    // A visualisation hidden by a click is shown again when the view enters a window.
    setVizVisible(true);
    viewDidChangeBackingProperties();
    if (vlm::kit::Clock::shared().mode() == vlm::kit::Clock::Mode::Virtual) {
        // On a host's own clock (offscreen pictures, tests) the frames fall due
        // on that clock, one per period, and run when the host runs what is
        // due: as many frames as the host's time holds, however fast it goes.
        // Their time stamps count from long before, as a display link's do.
        frameTimer_ = vlm::kit::RunLoop::main().scheduleTimer(framePeriod_, true, [this] {
            getFrameWithDurationAndTime(framePeriod_,
                                        kVirtualDisplayTimeOrigin + vlm::kit::Clock::shared().now());
        });
        return;
    }
    // The display link's thread only computes the times and queues the frame.
    // A frame queued before the link stopped finds its flag cleared (both on
    // the main thread) and is dropped.
    auto running = std::make_shared<bool>(true);
    // Each start gets its own flag, shared with the queued frames, so a late frame from an earlier
    // link cannot pass as one of the new link and can still read the flag after the view is gone.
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
    if (frameTimer_)
        vlm::kit::RunLoop::main().invalidateTimer(*frameTimer_);
    frameTimer_.reset();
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
        if (layer()->opacity() < 1.0) {
            layer()->setOpacity(1.0);
            glSketch_->setShouldRender(true);
            for (auto& aux : auxiliarySketches_)
                aux->glSketch().setShouldRender(true);
        }
    } else {
        // Opacity is set on this view's layer alone. The auxiliary sketches go blank through
        // setShouldRender, after which their draw stops at the transparent clear.
        layer()->setOpacity(0.0);
        glSketch_->setShouldRender(false);
        for (auto& aux : auxiliarySketches_)
            aux->glSketch().setShouldRender(false);
    }
}

void VLMParameterSketch::getFrameWithDurationAndTime(double duration, double time) {
    const float dt = static_cast<float>(duration);
    if (hasGL_) {
        glSketch_->performInterp();
        // A layer acts only in the pass whose flag equals its row's parameterSketch. Parameter
        // areas are therefore prepared only while values are interpolating, and the others on
        // every frame.
        if (glSketch_->isInterpolating()) {
            glSketch_->prepareForDrawingWithDurationParameterSketch(dt, true);
            for (auto& aux : auxiliarySketches_)
                aux->glSketch().prepareForDrawingWithDurationParameterSketch(dt, true);
        }
        glSketch_->prepareForDrawingWithDurationParameterSketch(dt, false);
        for (auto& aux : auxiliarySketches_)
            aux->glSketch().prepareForDrawingWithDurationParameterSketch(dt, false);
        if (delegate_)
            delegate_->sketchHasUpdatedParameterStates(*this, glSketch_->getVizRefParameterStates());
    }
    // A reading passes only when more than half a second has gone by: after one at 10.0 s, a frame
    // at 10.5 s is still refused. The time stamp moves on even if the value turns out unchanged.
    if (!numericMeter_ || time - numericMeterTimestamp_ <= 0.5)
        return;
    numericMeterTimestamp_ = time;
    const float value = glSketch_->getNumericMeterValue();
    if (value == lastNumericMeterValue_)
        return;  // NaN never compares equal, so it is shown again
    lastNumericMeterValue_ = value;
    numericMeter_->setSuffix(glSketch_->getNumericMeterSuffix());
    // The format is product data (a printf format for one float), never outside input.
    char text[64];
    const std::string format = glSketch_->getNumericMeterFormat();
    // Longer text is cut to 63 characters and the terminator.
    std::snprintf(text, sizeof text, format.empty() ? "%g" : format.c_str(), static_cast<double>(value));
    numericMeter_->resetGlyphColor(text, nullptr);
}
