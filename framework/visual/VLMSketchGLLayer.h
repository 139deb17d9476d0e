#pragma once
#include <functional>
#include <memory>
#include <string>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "platform/gl/image.h"
#include "platform/gl/offscreen.h"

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

// The layer one sketch area is drawn in. It owns or shares the product's
// sketch object (counted by its refCount), builds a fresh canvas from its own
// geometry for every call, and draws into its own offscreen pixels, which the
// view toolkit composites. Main thread only.
class VLMSketchGLLayer {
public:
    VLMSketchGLLayer() = default;
    ~VLMSketchGLLayer();
    VLMSketchGLLayer(const VLMSketchGLLayer&) = delete;
    VLMSketchGLLayer& operator=(const VLMSketchGLLayer&) = delete;

    // Geometry, in points, and the contents scale (pixels per point).
    void setBounds(float width, float height) { width_ = width, height_ = height; }
    void setContentsScale(float scale) { scale_ = scale; }
    float contentsScale() const { return scale_; }

    void useVizRef(void* ref) { sketchObject_ = static_cast<QKGLSketchAbstract*>(ref); }
    void setSampleRateMaxFramesSketchParamCountChanInChanOut(float sampleRate, unsigned maxFrames,
                                                             QKSketch sketch, unsigned paramCount,
                                                             unsigned chanIn, unsigned chanOut);

    void performInterp();
    bool isInterpolating() const;
    void prepareForDrawingWithDurationParameterSketch(float dt, bool parameterSketch);

    // The draw callback: clears to transparent black and draws the sketch when
    // the area is visible and has been prepared. Returns false when no pixels
    // could be made (no context).
    bool display();
    // The pixels of the last display (RGBA, premultiplied, rows top down).
    vlm::gl::Image readPixels() const;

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
    bool needsDisplay() const { return needsDisplay_; }

private:
    QKGLSketchAbstract* sketchObject_ = nullptr;
    bool canRender_ = false;
    bool shouldRender_ = true;
    bool needsDisplay_ = false;
    QKSketch sketch_{};
    float width_ = 0.0f;
    float height_ = 0.0f;
    float scale_ = 1.0f;
    std::unique_ptr<vlm::gl::Offscreen> target_;
};
