#pragma once
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/editor/VLMEditorSketch.h"
#include "framework/visual/VLMSketchGLLayer.h"
#include "platform/gl/frame_clock.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/View.h"

// The frame of a sketch area's view, from its row of the sketch table.
vlm::kit::Rect VLMSketchFrame(const QKRect& frame);

// The editor's maker of the real sketch views.
class VLMSketchViewFactory : public VLMEditorSketchFactory {
public:
    std::shared_ptr<VLMEditorSketch> makeSketch(const vlm::kit::Rect& frame,
                                                const VLMEditorSketchSetup& setup) override;
    std::shared_ptr<VLMEditorAuxiliarySketch> makeAuxiliarySketch(const vlm::kit::Rect& frame,
                                                                  const QKSketch& row, void* vizRef,
                                                                  const VLMEditorSketchSetup& setup) override;
};

// An auxiliary area: a view whose layer shares the main view's sketch object
// through the viz ref. Its sketch layer joins the view's layer when the view
// enters a window and follows the view's size. Main thread only.
class VLMAuxiliarySketch : public VLMEditorAuxiliarySketch {
public:
    VLMAuxiliarySketch(const vlm::kit::Rect& frame, double sampleRate, unsigned maxFrames, QKSketch sketch,
                       unsigned paramCount, void* vizRef, double scale, unsigned inChan, unsigned outChan);
    VLMSketchGLLayer& glSketch() { return *glSketch_; }
    void setFrame(const vlm::kit::Rect& r) override;
    void viewDidMoveToWindow() override;
    void backgroundDrawWithContext(vlm::kit::Canvas& canvas) override {
        glSketch_->backgroundDrawWithContext(&canvas);
    }

private:
    std::shared_ptr<VLMSketchGLLayer> glSketch_;
};

// The main sketch view: creates the product's sketch object through its layer
// and runs the editor's frame loop while it is in a window: from a display
// link (FrameClock) on the wall clock, or from a run-loop timer when the
// toolkit's clock is virtual (a host's own clock). A click hides or shows the
// visualisation. Main thread only, except the display link's callback, which
// only queues the frame.
class VLMParameterSketch : public VLMEditorSketch {
public:
    VLMParameterSketch(const vlm::kit::Rect& frame, double sampleRate, unsigned maxFrames, double scale,
                       unsigned inChan, unsigned outChan, unsigned paramCount,
                       double framePeriod = 1.0 / 60.0);
    ~VLMParameterSketch() override;

    VLMSketchGLLayer& glSketch() { return *glSketch_; }
    // The auxiliary views the frame loop drives (views of other classes given
    // to setAuxiliarySketches are not sketch areas and are left alone).
    std::vector<std::shared_ptr<VLMAuxiliarySketch>>& auxiliarySketches() { return auxiliarySketches_; }
    void setAuxiliarySketches(std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>> sketches) override;
    void setDelegate(VLMEditorSketchDelegate* delegate) override { delegate_ = delegate; }
    void setNumericMeter(VLMMeterButton* meter) override { numericMeter_ = meter; }
    void setFocusedPid(int pid) override { focusedPid_ = pid; }
    int focusedPid() const { return focusedPid_; }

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
    void resetNumericMeter() override {}

    // The bounds of `layer`'s superlayer when it has one, else the view's own.
    vlm::kit::Rect getPathBounds(const vlm::kit::Layer* layer) const;
    void* getVizRef() const override { return glSketch_->getVizRef(); }
    VLMParameterState* getVizRefParameterStates() const { return glSketch_->getVizRefParameterStates(); }
    void performParameterConversionWithValues(unsigned conversion, float* values) override {
        glSketch_->performStaticConversionParameterValues(conversion, values);
    }
    vlm::gl::FrameClock* displayLink() const { return displayLink_.get(); }
    // The time stamp of a frame on a virtual clock at 0 s.
    static constexpr double kVirtualDisplayTimeOrigin = 65536.0;

private:
    void stopDisplayLink();

    double framePeriod_;
    bool vizVisible_ = true;
    bool hasGL_ = false;
    float lastNumericMeterValue_ = std::numeric_limits<float>::max();
    double numericMeterTimestamp_ = 0.0;
    int focusedPid_ = -1;
    VLMEditorSketchDelegate* delegate_ = nullptr;
    VLMMeterButton* numericMeter_ = nullptr;
    std::shared_ptr<VLMSketchGLLayer> glSketch_;
    std::vector<std::shared_ptr<VLMAuxiliarySketch>> auxiliarySketches_;
    std::unique_ptr<vlm::gl::FrameClock> displayLink_;
    std::optional<vlm::kit::RunLoop::TimerId> frameTimer_;
    std::shared_ptr<bool> linkRunning_;  // read and cleared on the main thread only
};
