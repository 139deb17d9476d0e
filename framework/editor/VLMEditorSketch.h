#pragma once
// How the editor reaches the product's sketch views. The editor creates one
// main sketch view (row 0 of QK_Sketches, in the power box), which owns the
// visualisation state whose address (the viz ref) the effect writes into, and
// one auxiliary view per further row (in the main or the advanced panel),
// which draws from the main view's state. It creates them through a factory
// that the binding gives it, so the editor itself links no GL and its tests
// use a fake. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/model/QKSketchTables.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "platform/kit/View.h"

class VLMConfig;
class VLMEditorSketch;
class VLMMeterButton;

// Receives one display frame's parameter states (N of them, indexed by pid);
// the editor implements it.
class VLMEditorSketchDelegate {
public:
    virtual ~VLMEditorSketchDelegate() = default;
    virtual void sketchHasUpdatedParameterStates(VLMEditorSketch& sketch,
                                                 const VLMParameterState* states) = 0;
};

// What every sketch view is made with, besides its frame and row.
struct VLMEditorSketchSetup {
    const VLMConfig* config = nullptr;
    double sampleRate = 0;  // the delegate's answer; 0 without one
    std::uint32_t maxFrames = 0;
    double scale = 1;  // the window's backing scale factor
    unsigned chanIn = 2, chanOut = 2;
    unsigned paramCount = 0;
};

// An auxiliary area: a view in a panel drawing from the main view's state.
class VLMEditorAuxiliarySketch : public vlm::kit::View {
public:
    using View::View;
    // Draws the area's static background into the editor's own drawing,
    // with the canvas already moved to the area's origin.
    virtual void backgroundDrawWithContext(vlm::kit::Canvas& canvas) = 0;
};

// The main sketch view: owns the visualisation state and runs the frame
// loop, calling its delegate once per display frame.
class VLMEditorSketch : public vlm::kit::View {
public:
    using View::View;
    // The address the effect writes parameter states and meters into.
    virtual void* getVizRef() const = 0;
    virtual void setDelegate(VLMEditorSketchDelegate* delegate) = 0;
    // The auxiliary views the editor made with this view's viz ref, in
    // table order; the main view keeps them for its frames.
    virtual void setAuxiliarySketches(std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>> sketches) = 0;
    // The numeric meter button (null: the product shows none), refreshed
    // by the frame loop at most twice a second.
    virtual void setNumericMeter(VLMMeterButton* meter) = 0;
    virtual void resetNumericMeter() = 0;
    // The focused parameter's pid, -1 for none (kept, not drawn).
    virtual void setFocusedPid(int pid) = 0;
    // Lets the product's sketch rewrite all N values for a static
    // conversion of the given number.
    virtual void performParameterConversionWithValues(unsigned conversion, float* values) = 0;
};

// Made by the binding (the real GL views) or a test (fakes).
class VLMEditorSketchFactory {
public:
    virtual ~VLMEditorSketchFactory() = default;
    // `frame`: row 0's frame in the power box.
    virtual std::shared_ptr<VLMEditorSketch> makeSketch(const vlm::kit::Rect& frame,
                                                        const VLMEditorSketchSetup& setup) = 0;
    // `frame`: the row's frame in its panel; `vizRef`: the main view's.
    virtual std::shared_ptr<VLMEditorAuxiliarySketch> makeAuxiliarySketch(
        const vlm::kit::Rect& frame, const QKSketch& row, void* vizRef,
        const VLMEditorSketchSetup& setup) = 0;
};
