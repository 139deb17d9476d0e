#pragma once
// The base of every control that edits one parameter. It holds the parameter
// (a shared, const description object), the editor's channel layout and the
// current value in the parameter's own unit; turns mouse events into VLMEvent
// records; applies the modifier rules (Command fine, Shift coarse, Option-click
// reset, Control-click no change); steps the value with the arrow keys; and
// reports every user interaction to its delegate. It draws nothing and moves no
// value on a drag: subclasses fill the hooks.
//
// Interface for whoever wraps a control (the editor's parameter control):
// - the target/action (kit::Control::setAction) receives every value the user
//   makes, through reportInterfaceInitiatedValueChange(); read floatValue() then;
// - the delegate hears began (press), ended (release) and discrete (arrow step,
//   typed entry) interactions, context-menu requests and, from the range
//   slider, meta actions;
// - values from the host or the editor go in with setFloatValue().
// Main thread only.
#include <memory>

#include "framework/controls/VLMFocusBorder.h"
#include "framework/model/VLMDescription.h"
#include "platform/kit/View.h"

class VLMFloatControl;
namespace vlm::kit {
class PopUpButton;
}

// The interaction states reported to the delegate.
enum VLMInteractionState : int {
    VLMInteractionBegan = 0,
    VLMInteractionEnded = 1,
    VLMInteractionDiscrete = 2
};

// Actions passed between paired controls (a range slider and its two sliders).
enum VLMMetaAction : int {
    VLMMetaMouseDown = 0,
    VLMMetaMouseDragged = 1,
    VLMMetaMouseUp = 2,
    VLMMetaReset = 3,
};

// Granularity types of the current and the previous event of a gesture:
// 0 normal, 1 fine, 2 coarse (VLMGranularityType's numbering).
struct VLMGranularities {
    int is = 0;
    int was = 0;
    bool changed = false;
    friend bool operator==(const VLMGranularities&, const VLMGranularities&) = default;
};

// A mouse event with its location in the handling control's coordinates.
struct VLMEvent {
    vlm::kit::Event nsEvent;
    vlm::kit::Point point;
    bool simulated = false;

    static VLMEvent initWithEventView(const vlm::kit::Event& e, const vlm::kit::View& view);
    VLMEvent adjustedToPoint(vlm::kit::Point p) const { return {nsEvent, p, true}; }
};

// Optional methods have empty defaults; the sending control is always first.
class VLMFloatControlDelegate {
public:
    virtual ~VLMFloatControlDelegate() = default;
    virtual void floatControlInteractionDidChangeToEvent(VLMFloatControl&, int /*state*/,
                                                         const vlm::kit::Event* /*event*/) {}
    virtual void floatControlHasRequestedDocumentation(VLMFloatControl&) {}
    virtual void floatControlDidTapMeaninglessly(VLMFloatControl&) {}
    // The value truncated toward zero, handed over as an unsigned int (-2.7 -> -2).
    virtual void floatControlWantsToPerformStaticConversion(VLMFloatControl&, unsigned /*value*/) {}
    // A pop-up whose menu the control wants shown over it (no control of the
    // kit sends it; a product's control may).
    virtual void floatControlWantsToDisplayModal(VLMFloatControl&, std::shared_ptr<vlm::kit::PopUpButton>) {}
    virtual void floatControlDidPerformMetaActionWithEvent(VLMFloatControl&, int /*action*/,
                                                           const VLMEvent* /*event*/) {}
};

// Controls that show typed text in place of their value.
class VLMTransientBufferDisplay {
public:
    virtual ~VLMTransientBufferDisplay() = default;
    virtual void displayTransientBufferValue(const vlm::kit::AttributedString& s) = 0;
    virtual void discardTransientBufferValue() = 0;
    virtual double transientStringPreferredFontSize() const = 0;
    bool displayingTransientBufferValue() const { return displayingTransientBufferValue_; }
    void setDisplayingTransientBufferValue(bool d) { displayingTransientBufferValue_ = d; }

private:
    bool displayingTransientBufferValue_ = false;
};

// Sends discardTransientBufferValue when the control shows typed text.
void VLMTransientBufferDisplayClear(VLMFloatControl& control);

// Makes a control and runs its creation (which calls overridable hooks, so it
// cannot run in the constructor).
template <class T, class... Args>
std::shared_ptr<T> VLMMakeControl(Args&&... args) {
    auto control = std::shared_ptr<T>(new T(std::forward<Args>(args)...));
    control->create();
    return control;
}

class VLMFloatControl : public vlm::kit::Control {
public:
    ~VLMFloatControl() override;

    const VLMParameter& parameter() const { return *parameter_; }
    VLMChannelLayout channelLayout() const { return layout_; }
    VLMFloatControlDelegate* delegate() const { return delegate_; }
    // Not owned: the delegate outlives the control or clears itself.
    void setDelegate(VLMFloatControlDelegate* d) { delegate_ = d; }

    float floatValue() const { return floatValue_; }
    virtual void setFloatValue(float v) { floatValue_ = v; }

    bool highlit() const { return highlit_; }
    virtual void setHighlit(bool h) { highlit_ = h; }
    bool dimmed() const { return dimmed_; }
    virtual void setDimmed(bool d) { dimmed_ = d; }
    bool preventInteraction() const { return preventInteraction_; }
    virtual void setPreventInteraction(bool p) { preventInteraction_ = p; }
    bool isDisabled() const { return preventInteraction_; }
    // Set by every interface-initiated change; never cleared by the control.
    bool userControlling() const { return userControlling_; }
    const std::shared_ptr<VLMFocusBorder>& highlight() const { return highlight_; }

    vlm::kit::Size intrinsicContentSize() const override { return {0, 0}; }
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }

    void mouseDown(const vlm::kit::Event& e) override;
    void mouseDragged(const vlm::kit::Event& e) override;
    void mouseUp(const vlm::kit::Event& e) override;
    void scrollWheel(const vlm::kit::Event& e) override;

    virtual void resetToInitialValue();
    void contextMenuResetInitialValue() { resetToInitialValue(); }
    void contextMenuDoStaticConversion();
    void contextMenuRequestedDocumentation();

    // Arrow keys (0xF700..0xF703) with a granularity type; the editor's keyboard
    // handler calls it. Always handled in the base.
    virtual bool incrementWithArrowGranularity(char32_t key, int granularity);
    void reportDiscreteInteraction();
    virtual float incrementedValueForArrowGranularity(char32_t key, int granularity);
    // The value goes to the target: userControlling = YES, then the action.
    void reportInterfaceInitiatedValueChange();
    // Mouse gestures: Command fine (and over Shift), Shift coarse.
    static int granularityFromEvent(const vlm::kit::Event& e);
    // Arrow keys (for the editor's keyboard handler): Shift coarse (and over
    // Command), Command fine.
    static int arrowGranularityFromEvent(const vlm::kit::Event& e);
    virtual bool validStaticConversionKeyComboFromEvent(const vlm::kit::Event&) const { return false; }
    virtual void handleMetaActionWithEvent(int action, const VLMEvent& e);

    // Public: the editor feeds clicks that land beside the control, and the
    // vertical slider feeds simulated events.
    void handleMouseDownEvent(const VLMEvent& e);
    void handleMouseDraggedEvent(const VLMEvent& e);
    void handleMouseUpEvent(const VLMEvent& e);

    // Hooks, empty in the base.
    virtual void handleMouseDownWithEventGranularities(const VLMEvent&, VLMGranularities) {}
    virtual void handleMouseDraggedWithEventGranularities(const VLMEvent&, VLMGranularities) {}
    virtual void handleMouseUpWithEventGranularities(const VLMEvent&, VLMGranularities) {}
    virtual void handleScrollWithEventStartDeltaGranularities(const VLMEvent&, float, double,
                                                              VLMGranularities) {}
    // A release that the modifier rules do not hand to the release hook (Option
    // or Control held, or the control disabled during the gesture): the
    // subclass ends its gesture (drag state, pushed cursor) without acting.
    virtual void abandonGesture(const VLMEvent&) {}
    virtual void pulse(bool /*forward*/) {}
    virtual void updateScalarIndicatorWithValueOffsetAnimateClipping(float, float, bool, bool) {}

    void animateHighlightToFramePositionRoundingInset(vlm::kit::Rect frame, vlm::kit::Point position,
                                                      double rounding, bool inset);
    virtual bool doLimit() const { return true; }
    // Against the partner of a range pair: the `range` map's "limit" caps the
    // low end from above and the high end from below.
    float limitFloat(float x) const;

    // Runs the creation steps; VLMMakeControl calls it once. Subclasses call
    // their base's first.
    virtual void create();

protected:
    VLMFloatControl(const vlm::kit::Rect& frame, const VLMParameter* parameter, VLMChannelLayout layout);

private:
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

    const VLMParameter* parameter_;
    VLMChannelLayout layout_;
    VLMFloatControlDelegate* delegate_ = nullptr;
    float floatValue_ = 0;
    int granIs_ = 0, granWas_ = 0;
    float scrollStartValue_ = 0;
    double scrollDelta_ = 0;
    bool highlit_ = false, dimmed_ = false, preventInteraction_ = false, userControlling_ = false;
    // Began was reported for the gesture in progress; its release reports ended.
    bool beganReported_ = false;
    std::shared_ptr<VLMFocusBorder> highlight_;
};
