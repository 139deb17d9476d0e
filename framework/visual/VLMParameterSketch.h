#pragma once
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/gl/frame_clock.h"

class VLMParameterSketch;

class VLMParameterSketchDelegate {
public:
    virtual ~VLMParameterSketchDelegate() = default;
    // Once per frame on the main thread with the engine's reported states.
    virtual void sketchHasUpdatedParameterStates(VLMParameterSketch* sketch, VLMParameterState* states) = 0;
};

// What the frame loop needs of the editor's numeric meter button.
class VLMNumericMeterDisplay {
public:
    virtual ~VLMNumericMeterDisplay() = default;
    virtual void setSuffix(const std::string& suffix) = 0;
    virtual void resetGlyph(const std::string& text) = 0;
};

// An auxiliary area: shares the main view's sketch object through the viz ref.
class VLMAuxiliarySketch {
public:
    VLMAuxiliarySketch(QKRect frame, double sampleRate, unsigned maxFrames, QKSketch sketch,
                       unsigned paramCount, void* vizRef, double scale, unsigned inChan, unsigned outChan);
    VLMSketchGLLayer& glSketch() { return glSketch_; }
    const QKRect& frame() const { return frame_; }
    void viewDidMoveToWindow(bool hasWindow) { inWindow_ = hasWindow; }
    bool inWindow() const { return inWindow_; }
    void backgroundDrawWithContext(vlm::kit::Canvas* context) {
        glSketch_.backgroundDrawWithContext(context);
    }

private:
    QKRect frame_;
    bool inWindow_ = false;
    VLMSketchGLLayer glSketch_;
};

// The main sketch view: creates the product's sketch object through its layer
// and runs the editor's frame loop from a display link (FrameClock). Main
// thread only, except the clock's callback, which only queues the frame.
class VLMParameterSketch {
public:
    VLMParameterSketch(QKRect frame, double sampleRate, unsigned maxFrames, double scale, unsigned inChan,
                       unsigned outChan, unsigned paramCount, double framePeriod = 1.0 / 60.0);
    ~VLMParameterSketch();
    VLMParameterSketch(const VLMParameterSketch&) = delete;
    VLMParameterSketch& operator=(const VLMParameterSketch&) = delete;

    VLMSketchGLLayer& glSketch() { return glSketch_; }
    std::vector<std::unique_ptr<VLMAuxiliarySketch>>& auxiliarySketches() { return auxiliarySketches_; }
    void setDelegate(VLMParameterSketchDelegate* delegate) { delegate_ = delegate; }
    void setNumericMeter(VLMNumericMeterDisplay* meter) { numericMeter_ = meter; }

    // Entering a window starts a new display link; leaving stops it.
    void viewDidMoveToWindow(bool hasWindow);
    bool acceptsFirstMouse() const { return true; }
    void mouseUp() { toggleVisible(); }
    void toggleVisible() { setVizVisible(!vizVisible_); }
    void setVizVisible(bool visible);
    bool vizVisible() const { return vizVisible_; }
    float layerOpacity() const { return opacity_; }

    // One frame, on the main thread.
    void getFrameWithDurationAndTime(double duration, double time);
    void resetNumericMeter() {}

    void* getVizRef() const { return glSketch_.getVizRef(); }
    VLMParameterState* getVizRefParameterStates() const { return glSketch_.getVizRefParameterStates(); }
    void performParameterConversionWithValues(unsigned conversion, float* values) {
        glSketch_.performStaticConversionParameterValues(conversion, values);
    }
    vlm::gl::FrameClock* displayLink() const { return displayLink_.get(); }

private:
    QKRect frame_;
    double framePeriod_;
    bool vizVisible_ = true;
    bool hasGL_ = false;
    float opacity_ = 1.0f;  // the view's layer
    float lastNumericMeterValue_ = std::numeric_limits<float>::max();
    double numericMeterTimestamp_ = 0.0;
    VLMParameterSketchDelegate* delegate_ = nullptr;
    VLMNumericMeterDisplay* numericMeter_ = nullptr;
    VLMSketchGLLayer glSketch_;
    std::vector<std::unique_ptr<VLMAuxiliarySketch>> auxiliarySketches_;
    void stopDisplayLink();
    std::unique_ptr<vlm::gl::FrameClock> displayLink_;
    std::shared_ptr<bool> linkRunning_;  // read and cleared on the main thread only
};
