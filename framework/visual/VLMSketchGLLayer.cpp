/*
 * Ties a layer to the product's sketch object, which several layers can share. A layer is given an
 * existing object with useVizRef or creates one in its setup call; that call also counts the layer
 * as a user, and the last user to go deletes the object. After setup, preparing a frame updates
 * the object and marks the layer for display, and the draw callback then renders it with a canvas
 * made from the layer's current size and scale.
 */
#include "framework/visual/VLMSketchGLLayer.h"

#include "framework/visual/QKProduct.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/renderer.h"

void runOnMainQueueWithoutDeadlocking(const std::function<void()>& block) {
    vlm::dispatch::mainQueue().sync(block);
}

QKGLCanvas QKMakeCanvas(const QKSketch& sketch, float width, float height, float scale) {
    QKGLCanvas c{};
    c.sid = sketch.sid;
    c.sketch = sketch;
    // A pid of -1, or one past the end of the table, leaves the parameter fields at the zeros from
    // c{}. The sign is tested before the cast, which would turn -1 into a huge index.
    if (sketch.pid >= 0 && static_cast<unsigned>(sketch.pid) < QK_ParameterCount)
        c.setParameterRow(QK_Parameters[sketch.pid]);
    c.width = width;
    c.height = height;
    c.scale = scale;
    return c;
}

std::shared_ptr<VLMSketchGLLayer> VLMSketchGLLayer::make() {
    return std::shared_ptr<VLMSketchGLLayer>(new VLMSketchGLLayer());
}

VLMSketchGLLayer::VLMSketchGLLayer() : OpenGLLayer([this](int, int) { drawSketch(); }) {
    // The pixels are drawn anew for every frame: geometry changes never animate.
    setImplicitAnimationsAllowed(false);
    setAnchorPoint({0, 0});
}

VLMSketchGLLayer::~VLMSketchGLLayer() {
    // The sketch's GL names belong to the shared context: it is made current
    // before the sketch is released.
    vlm::gl::Context::shared();
    if (sketchObject_ && --sketchObject_->refCount == 0)
        delete sketchObject_;
}

QKGLCanvas VLMSketchGLLayer::canvas() const {
    const vlm::kit::Rect b = bounds();
    return QKMakeCanvas(sketch_, static_cast<float>(b.width()), static_cast<float>(b.height()),
                        static_cast<float>(contentsScale()));
}

void VLMSketchGLLayer::setSampleRateMaxFramesSketchParamCountChanInChanOut(
    float sampleRate, unsigned maxFrames, QKSketch sketch, unsigned paramCount, unsigned chanIn,
    unsigned chanOut) {
    // Stored first because canvas() reads it for the init calls below.
    sketch_ = sketch;
    if (sketchObject_) {
        // A shared object is only initialised for this further area; its channel and parameter
        // counts stay as the creating layer set them.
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
    // useVizRef does not count, so this is the one increment that balances the decrement in the
    // destructor. The setup call must run exactly once per layer.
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
        // Until the first prepare has run, drawSketch shows nothing but its clear, so a sketch is
        // not drawn from state that was never prepared.
        canRender_ = true;
        setNeedsDisplay();
    });
}

void VLMSketchGLLayer::drawSketch() {
    vlm::gl::Renderer& r = vlm::gl::current();
    r.clearColor(0, 0, 0, 0);
    // The clear comes before the test, so a hidden area turns transparent instead of keeping its
    // last picture.
    r.clear(vlm::gl::ClearColor | vlm::gl::ClearDepth);
    if (shouldRender_ && canRender_ && sketchObject_)
        sketchObject_->glDraw(canvas());
}

bool VLMSketchGLLayer::display() {
    if (!renderFrame())
        return false;
    didDisplay();
    return true;
}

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
    // Both pointers are tested because a std::string must not be built from a null one. The empty
    // result makes the numeric meter fall back to its default format.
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
