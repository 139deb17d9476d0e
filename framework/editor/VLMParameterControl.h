#pragma once
// The editor's face of one visible parameter: owns the primary control that
// edits the value (chosen by the parameter's control type), rounds values to
// the fine granularity, keeps independent dim holds and forwards the primary
// control's gestures to the editor.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/controls/VLMFloatControl.h"
#include "framework/controls/VLMRangeSlider.h"
#include "framework/editor/VLMKeyboardHandler.h"
#include "platform/kit/View.h"

class VLMParameterControl;
class VLMRangeControl;

class VLMParameterControlDelegate {
public:
    virtual ~VLMParameterControlDelegate() = default;
    // state: 0 began (with the event), 1 ended, 2 one discrete step.
    virtual void parameterControlDidChangeInteractionState(VLMParameterControl&, int state,
                                                           const vlm::kit::Event* event) = 0;
    virtual void parameterControlHasRequestedDocumentation(VLMParameterControl&) = 0;
    virtual void parameterControlDidTapMeaninglessly(VLMParameterControl&) = 0;
    virtual void parameterControlWantsToPerformStaticConversion(VLMParameterControl&,
                                                                unsigned conversion) = 0;
};

class VLMParameterControl : public vlm::kit::Control,
                            public VLMKeyboardableControlInterface,
                            protected VLMFloatControlDelegate {
public:
    VLMParameterControl(const vlm::kit::Rect& frame, const VLMParameter* parameter, float initialValue,
                        VLMChannelLayout layout);
    ~VLMParameterControl() override;

    const VLMParameter& parameter() const { return *parameter_; }
    // Null for a control type without a control class.
    const std::shared_ptr<VLMFloatControl>& primaryControl() const { return primary_; }
    VLMParameterControlDelegate* delegate() const { return delegate_; }
    void setDelegate(VLMParameterControlDelegate* d) { delegate_ = d; }
    // The clump view that lists the parameter (the control may sit in a panel
    // instead when the parameter is displaced).
    vlm::kit::View* clumpView() const { return clumpView_; }
    void setClumpView(vlm::kit::View* v) { clumpView_ = v; }

    // The range control of the low/high pair the parameter belongs to.
    VLMRangeControl* range() const { return range_.lock().get(); }
    void setRange(const std::shared_ptr<VLMRangeControl>& r) { range_ = r; }

    // The parameter's control frame, or an empty rectangle.
    virtual vlm::kit::Rect controlFrame() const;

    float floatValue() const { return primary_ ? primary_->floatValue() : 0.0f; }
    // Rounds to the fine granularity and clamps; an immutable value wins. An
    // equal value leaves a control the user is dragging alone.
    void setFloatValue(float v);
    // Sends the action (the editor's value handler).
    void reportValueChange() { sendAction(); }

    // A value the user gave through the keyboard: set, reported, recorded as
    // one discrete step; any typed text disappears.
    void setUserInitiatedValueInternally(float v);
    // Commits typed text: a trailing "k" multiplies by 1000, "," reads as the
    // decimal point, unparsable text is 0; with text-entry numbers the value
    // becomes the index of the nearest one (the first of equally near ones).
    void setStringValue(const std::string& text) override;
    // On/off and 0..1 indexed parameters flip; false for any other.
    bool toggleBooleanControl() override;
    // Tap tempo: the second of two taps more than 0 and less than 5 s apart
    // sets K / dt, K being the number in the parameter's tap text; no
    // previous tap sets nothing. False without tap text or while the control
    // is disabled (the previous tap is then kept).
    bool tap() override;

    // Keyboard focus: the primary control shows it; losing it drops any
    // typed text.
    bool focused() const { return focused_; }
    void setFocused(bool f);
    // Typed numbers show on a focused control that displays typed text
    // (sliders, number controls); arrows go to the primary control.
    bool acceptsTransientStringBuffers() const override;
    void setTransientStringValue(const std::string& text) override;
    bool incrementWithArrowGranularity(char32_t arrow, int granularity) override;
    VLMParameterControl* keyboardParameterControl() override { return this; }

    // A press beside the primary control is handed to it; a double click
    // starts typed entry.
    void mouseDown(const vlm::kit::Event& e) override;
    void mouseDragged(const vlm::kit::Event& e) override;
    void mouseUp(const vlm::kit::Event& e) override;

    const std::optional<float>& immutableFloatValue() const { return immutable_; }
    void setImmutableFloatValue(std::optional<float> v) { immutable_ = v; }
    void setPreventInteraction(bool p);

    // Dimmed while any hold remains; holds are independent per key.
    void setDimmedPriorityKey(bool dimmed, unsigned priority, const std::string& key);
    bool isDimmed() const { return !dimHolds_.empty(); }

    void themeUpdated();
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }

protected:
    // Subclasses choosing another primary control.
    using PrimaryMaker = std::shared_ptr<VLMFloatControl> (*)(const vlm::kit::Rect&, const VLMParameter*,
                                                              VLMChannelLayout);
    VLMParameterControl(const vlm::kit::Rect& frame, const VLMParameter* parameter, float initialValue,
                        VLMChannelLayout layout, PrimaryMaker make);
    void floatControlInteractionDidChangeToEvent(VLMFloatControl&, int state,
                                                 const vlm::kit::Event* e) override;
    void floatControlHasRequestedDocumentation(VLMFloatControl&) override;
    void floatControlDidTapMeaninglessly(VLMFloatControl&) override;
    void floatControlWantsToPerformStaticConversion(VLMFloatControl&, unsigned value) override;

    const VLMParameter* parameter_;
    std::shared_ptr<VLMFloatControl> primary_;
    VLMParameterControlDelegate* delegate_ = nullptr;
    vlm::kit::View* clumpView_ = nullptr;
    std::optional<float> immutable_;
    std::map<std::string, unsigned> dimHolds_;
    std::optional<double> lastTap_;
    std::weak_ptr<VLMRangeControl> range_;
    bool focused_ = false;
    bool handlingOutsideClick_ = false;
    std::uint64_t themeObserver_ = 0;
};

// The bar between the two controls of a low/high pair: its primary control
// is a range slider whose gestures act on both ends. It never reports a
// value itself.
class VLMRangeControl : public VLMParameterControl {
public:
    VLMRangeControl(const vlm::kit::Rect& frame, const VLMParameter* parameter, float initialValue,
                    VLMChannelLayout layout);
    // x and width of the parameter's control frame, the whole height.
    vlm::kit::Rect controlFrame() const override;
    VLMParameterControl* low() const { return low_; }
    VLMParameterControl* high() const { return high_; }
    void setLow(VLMParameterControl* c);
    void setHigh(VLMParameterControl* c);
    bool interactive() const { return interactive_; }
    void setInteractive(bool i);
    // Lays the bar over the two ends' current values (0.1 s when animated).
    void updateRangeAnimated(bool animated);

private:
    void floatControlInteractionDidChangeToEvent(VLMFloatControl&, int, const vlm::kit::Event*) override {}
    void floatControlDidPerformMetaActionWithEvent(VLMFloatControl&, int action, const VLMEvent* e) override;
    VLMRangeSlider* slider() const;
    VLMParameterControl* low_ = nullptr;
    VLMParameterControl* high_ = nullptr;
    bool interactive_ = false;
};

// The primary control for a parameter: by control type, the master switch
// ("MasterOnOff") always glowing; null for a type without a class.
std::shared_ptr<VLMFloatControl> VLMMakePrimaryControl(const vlm::kit::Rect& frame, const VLMParameter* p,
                                                       VLMChannelLayout layout);
