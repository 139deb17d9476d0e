#include "framework/visual/VLMSketchGLLayer.h"

#include "framework/visual/QKProduct.h"
#include "platform/gl/context.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/renderer.h"

void runOnMainQueueWithoutDeadlocking(const std::function<void()>& block) {
    vlm::dispatch::mainQueue().sync(block);
}

VLMSketchGLLayer::~VLMSketchGLLayer() {
    // The sketch's and the target's GL names belong to the shared context:
    // it is made current before either is released.
    vlm::gl::Context::shared();
    if (sketchObject_ && --sketchObject_->refCount == 0)
        delete sketchObject_;
}

QKGLCanvas QKMakeCanvas(const QKSketch& sketch, float width, float height, float scale) {
    QKGLCanvas c{};
    c.sid = sketch.sid;
    c.sketch = sketch;
    if (sketch.pid >= 0 && static_cast<unsigned>(sketch.pid) < QK_ParameterCount)
        c.setParameterRow(QK_Parameters[sketch.pid]);
    c.width = width;
    c.height = height;
    c.scale = scale;
    return c;
}

QKGLCanvas VLMSketchGLLayer::canvas() const { return QKMakeCanvas(sketch_, width_, height_, scale_); }

void VLMSketchGLLayer::setSampleRateMaxFramesSketchParamCountChanInChanOut(
    float sampleRate, unsigned maxFrames, QKSketch sketch, unsigned paramCount, unsigned chanIn,
    unsigned chanOut) {
    sketch_ = sketch;
    if (sketchObject_) {
        sketchObject_->init(canvas(), sampleRate, maxFrames);
    } else {
        QKGLSketchAbstract* object = QKCreateProductSketch();
        object->chanIn = chanIn;
        object->chanOut = chanOut;
        object->sampleRate = sampleRate;
        object->initNumericMeter();
        object->init(canvas(), sampleRate, maxFrames);
        object->addParamCount(paramCount);
        sketchObject_ = object;
    }
    ++sketchObject_->refCount;
}

void VLMSketchGLLayer::performInterp() {
    if (sketchObject_)
        sketchObject_->performInterp();
}

bool VLMSketchGLLayer::isInterpolating() const {
    return sketchObject_ && sketchObject_->interpolating.load(std::memory_order_relaxed);
}

void VLMSketchGLLayer::prepareForDrawingWithDurationParameterSketch(float dt, bool parameterSketch) {
    if (!sketchObject_ || parameterSketch != sketch_.parameterSketch)
        return;
    sketchObject_->prepareForDrawing(canvas(), dt);
    runOnMainQueueWithoutDeadlocking([this] {
        canRender_ = true;
        needsDisplay_ = true;
    });
}

bool VLMSketchGLLayer::display() {
    using namespace vlm::gl;
    if (!Context::shared())
        return false;
    const int w = static_cast<int>(width_ * scale_);
    const int h = static_cast<int>(height_ * scale_);
    if (!target_ || target_->width() != w || target_->height() != h)
        target_ = Offscreen::create(w, h);
    if (!target_)
        return false;
    target_->bind();
    Renderer& r = current();
    r.clearColor(0, 0, 0, 0);
    r.clear(ClearColor | ClearDepth);
    if (shouldRender_ && canRender_ && sketchObject_)
        sketchObject_->glDraw(canvas());
    needsDisplay_ = false;
    return true;
}

vlm::gl::Image VLMSketchGLLayer::readPixels() const { return target_ ? target_->read() : vlm::gl::Image(); }

void VLMSketchGLLayer::backgroundDrawWithContext(vlm::kit::Canvas* context) {
    if (sketchObject_)
        sketchObject_->backgroundDraw(canvas(), context);
}

VLMParameterState* VLMSketchGLLayer::getVizRefParameterStates() const {
    return sketchObject_ ? sketchObject_->parameterStates : nullptr;
}

float VLMSketchGLLayer::getNumericMeterValue() const {
    return sketchObject_ ? sketchObject_->numericMeterValue.load(std::memory_order_relaxed) : 0.0f;
}

std::string VLMSketchGLLayer::getNumericMeterFormat() const {
    return sketchObject_ && sketchObject_->numericMeterFormat ? sketchObject_->numericMeterFormat : "";
}

std::string VLMSketchGLLayer::getNumericMeterSuffix() const {
    return sketchObject_ && sketchObject_->numericMeterSuffix ? sketchObject_->numericMeterSuffix : "";
}

void VLMSketchGLLayer::performStaticConversionParameterValues(unsigned conversion, float* values) {
    if (sketchObject_)
        sketchObject_->performStaticConversion(conversion, values);
}

void VLMSketchGLLayer::addParameterStates(const VLMParameterState* states) {
    if (sketchObject_)
        sketchObject_->addParameterStates(states);
}
