#pragma once
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/gl/frame_clock.h"
#include "platform/kit/View.h"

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

// The frame of a sketch area's view, from its row of the sketch table.
vlm::kit::Rect VLMSketchFrame(const QKRect& frame);

// An auxiliary area: a view whose layer shares the main view's sketch object
// through the viz ref. Its sketch layer joins the view's layer when the view
// enters a window and follows the view's size. Main thread only.
class VLMAuxiliarySketch : public vlm::kit::View {
public:
    VLMAuxiliarySketch(QKRect frame, double sampleRate, unsigned maxFrames, QKSketch sketch,
                       unsigned paramCount, void* vizRef, double scale, unsigned inChan, unsigned outChan);
    VLMSketchGLLayer& glSketch() { return *glSketch_; }
    void setFrame(const vlm::kit::Rect& r) override;
    void viewDidMoveToWindow() override;
    void backgroundDrawWithContext(vlm::kit::Canvas* context) {
        glSketch_->backgroundDrawWithContext(context);
    }

private:
    std::shared_ptr<VLMSketchGLLayer> glSketch_;
};

// The main sketch view: creates the product's sketch object through its layer
// and runs the editor's frame loop from a display link (FrameClock) while it
// is in a window. A click hides or shows the visualisation. Main thread only,
// except the clock's callback, which only queues the frame.
class VLMParameterSketch : public vlm::kit::View {
public:
    VLMParameterSketch(QKRect frame, double sampleRate, unsigned maxFrames, double scale, unsigned inChan,
                       unsigned outChan, unsigned paramCount, double framePeriod = 1.0 / 60.0);
    ~VLMParameterSketch() override;

    VLMSketchGLLayer& glSketch() { return *glSketch_; }
    std::vector<std::shared_ptr<VLMAuxiliarySketch>>& auxiliarySketches() { return auxiliarySketches_; }
    void setDelegate(VLMParameterSketchDelegate* delegate) { delegate_ = delegate; }
    void setNumericMeter(VLMNumericMeterDisplay* meter) { numericMeter_ = meter; }

    // Entering a window puts the sketch layer into the view's layer and starts
    // a new display link; leaving stops it.
    void viewDidMoveToWindow() override;
    void setFrame(const vlm::kit::Rect& r) override;
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    void mouseDown(const vlm::kit::Event&) override {}
    void mouseUp(const vlm::kit::Event&) override { toggleVisible(); }
    void toggleVisible() { setVizVisible(!vizVisible_); }
    void setVizVisible(bool visible);
    bool vizVisible() const { return vizVisible_; }

    // One frame, on the main thread.
    void getFrameWithDurationAndTime(double duration, double time);
    void resetNumericMeter() {}

    // The bounds of `layer`'s superlayer when it has one, else the view's own.
    vlm::kit::Rect getPathBounds(const vlm::kit::Layer* layer) const;
    void* getVizRef() const { return glSketch_->getVizRef(); }
    VLMParameterState* getVizRefParameterStates() const { return glSketch_->getVizRefParameterStates(); }
    void performParameterConversionWithValues(unsigned conversion, float* values) {
        glSketch_->performStaticConversionParameterValues(conversion, values);
    }
    vlm::gl::FrameClock* displayLink() const { return displayLink_.get(); }

private:
    void stopDisplayLink();

    double framePeriod_;
    bool vizVisible_ = true;
    bool hasGL_ = false;
    float lastNumericMeterValue_ = std::numeric_limits<float>::max();
    double numericMeterTimestamp_ = 0.0;
    VLMParameterSketchDelegate* delegate_ = nullptr;
    VLMNumericMeterDisplay* numericMeter_ = nullptr;
    std::shared_ptr<VLMSketchGLLayer> glSketch_;
    std::vector<std::shared_ptr<VLMAuxiliarySketch>> auxiliarySketches_;
    std::unique_ptr<vlm::gl::FrameClock> displayLink_;
    std::shared_ptr<bool> linkRunning_;  // read and cleared on the main thread only
};
