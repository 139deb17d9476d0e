#pragma once
#include <functional>
#include <memory>
#include <string>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "platform/gl/image.h"
#include "platform/kit/OpenGLLayer.h"

// Runs `block` at once on the main thread; from any other thread runs it on
// the main queue and returns when it has finished.
void runOnMainQueueWithoutDeadlocking(const std::function<void()>& block);

// An offscreen target for sketches that draw in two passes: an RGBA texture of
// (int)(width * scale) x (int)(height * scale) pixels with linear filtering and
// clamp-to-edge, a 16-bit depth renderbuffer, identity matrices, the viewport
// set, cleared to transparent black and left bound. Returns the framebuffer
// status (complete: 0x8CD5).
unsigned VLMGL_initFBO(QKGLCanvas canvas, unsigned& framebuffer, unsigned& texture, unsigned& depthBuffer);

// The canvas of an area of the product's sketch table at the given size in
// points and scale: the row, and the QK_Parameters row of its pid (zero for -1).
QKGLCanvas QKMakeCanvas(const QKSketch& sketch, float width, float height, float scale);

// The OpenGL layer one sketch area is drawn in. It owns or shares the
// product's sketch object (counted by its refCount) and builds a fresh canvas
// from its own bounds and contents scale for every call, so a resize or a
// backing-scale pass over the layer tree is seen by the next call. It draws
// when marked as needing display (the toolkit composites it then) or when
// told to display. Main thread only.
class VLMSketchGLLayer : public vlm::kit::OpenGLLayer {
public:
    static std::shared_ptr<VLMSketchGLLayer> make();
    ~VLMSketchGLLayer() override;

    void useVizRef(void* ref) { sketchObject_ = static_cast<QKGLSketchAbstract*>(ref); }
    void setSampleRateMaxFramesSketchParamCountChanInChanOut(float sampleRate, unsigned maxFrames,
                                                             QKSketch sketch, unsigned paramCount,
                                                             unsigned chanIn, unsigned chanOut);

    void performInterp();
    bool isInterpolating() const;
    void prepareForDrawingWithDurationParameterSketch(float dt, bool parameterSketch);

    // Draws a frame now (the draw callback: a transparent clear, then the
    // sketch when the area is visible and has been prepared) and shows it.
    // False when no pixels could be made (no context, an empty layer).
    bool display();
    // The pixels of the last frame (RGBA, premultiplied, rows top down).
    const vlm::gl::Image& readPixels() const { return pixels(); }

    void backgroundDrawWithContext(vlm::kit::Canvas* context);

    void* getVizRef() const { return sketchObject_; }
    VLMParameterState* getVizRefParameterStates() const;
    float getNumericMeterValue() const;
    std::string getNumericMeterFormat() const;
    std::string getNumericMeterSuffix() const;
    void performStaticConversionParameterValues(unsigned conversion, float* values);
    void addParameterStates(const VLMParameterState* states);

    QKGLCanvas canvas() const;
    const QKSketch& sketch() const { return sketch_; }
    bool canRender() const { return canRender_; }
    bool shouldRender() const { return shouldRender_; }
    void setShouldRender(bool value) { shouldRender_ = value; }

private:
    VLMSketchGLLayer();
    void drawSketch();

    QKGLSketchAbstract* sketchObject_ = nullptr;
    bool canRender_ = false;
    bool shouldRender_ = true;
    QKSketch sketch_{};
};
