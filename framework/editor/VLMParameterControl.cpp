/*
 * Wraps one primary control, chosen from the parameter's description, and stands between it and
 * the editor. Values from outside are normalized in setFloatValue and handed down to the primary
 * control, while its value changes, interaction states and requests go up through
 * reportValueChange and the delegate. Typed numbers and taps share one path,
 * setUserInitiatedValueInternally, which also reports the change as a discrete interaction. The
 * primary control may be null, so its users test for it. The range control at the end reuses this
 * with a slider that follows two other parameter controls, one for each end.
 */
#include "framework/editor/VLMParameterControl.h"

#include "framework/controls/VLMCycleControl.h"
#include "framework/controls/VLMIndexControls.h"
#include "framework/controls/VLMItemizedControl.h"
#include "framework/controls/VLMNumberControl.h"
#include "framework/controls/VLMUITheme.h"
#include "framework/controls/VLMVerticalSlider.h"
#include "framework/editor/VLMPresetBar.h"
#include "framework/model/VLMCLocale.h"
#include "platform/kit/RunLoop.h"

#include <algorithm>
#include <cmath>

using vlm::kit::Rect;

// The codename "MasterOnOff" wins over the parameter's control type. A type outside the listed
// cases gives null, which VLMParameterControl accepts as having no primary control.
std::shared_ptr<VLMFloatControl> VLMMakePrimaryControl(const Rect& frame, const VLMParameter* p,
                                                       VLMChannelLayout layout) {
    if (p->codesafeName == "MasterOnOff")
        return VLMMakeControl<VLMGlowingBooleanControl>(frame, p, layout);
    switch (p->controlType) {
    case VLMControlType::VerticalSlider:
        return VLMMakeControl<VLMVerticalSlider>(frame, p, layout);
    case VLMControlType::Boolean:
        return VLMMakeControl<VLMBooleanControl>(frame, p, layout);
    case VLMControlType::Cycle:
        return VLMMakeControl<VLMCycleControl>(frame, p, layout);
    case VLMControlType::Itemized:
        return VLMMakeControl<VLMItemizedControl>(frame, p, layout);
    case VLMControlType::Number:
        return VLMMakeControl<VLMNumberControl>(frame, p, layout);
    case VLMControlType::Toggle:
        return VLMMakeControl<VLMToggleControl>(frame, p, layout);
    case VLMControlType::NoteSlider:
        return VLMMakeControl<VLMNoteSlider>(frame, p, layout);
    case VLMControlType::Grid:
        return VLMMakeControl<VLMGridControl>(frame, p, layout);
    case VLMControlType::Preset:
        return VLMMakeControl<VLMPresetControl>(frame, p, layout);
    }
    return nullptr;
}

VLMParameterControl::VLMParameterControl(const Rect& frame, const VLMParameter* parameter, float initialValue,
                                         VLMChannelLayout layout)
    : VLMParameterControl(frame, parameter, initialValue, layout, &VLMMakePrimaryControl) {}

VLMParameterControl::VLMParameterControl(const Rect& frame, const VLMParameter* parameter, float initialValue,
                                         VLMChannelLayout layout, PrimaryMaker make)
    : Control(frame), parameter_(parameter) {
    setWantsLayer(true);
    // During base construction this is the base class's controlFrame, even for a VLMRangeControl.
    // That is why the range control sets the slider's frame again in its own constructor.
    Rect primaryFrame = controlFrame();
    if (primaryFrame.isEmpty())
        primaryFrame = bounds();
    primary_ = make(primaryFrame, parameter_, layout);
    if (primary_) {
        primary_->setAction([this](vlm::kit::Control&) { reportValueChange(); });
        primary_->setDelegate(this);
        addSubview(primary_);
    }
    // The initial value takes the same route as later ones, so it is normalized, or replaced by
    // the immutable value, before it is shown.
    setFloatValue(initialValue);
    setToolTip(parameter_->name);
    themeObserver_ = vlm::kit::NotificationCenter::defaultCenter().addObserver(
        this, VLMUIThemeUpdatedNotification, nullptr, [this](const auto&) { themeUpdated(); });
}

// The theme callback captures this, so the observer has to go before the object does.
VLMParameterControl::~VLMParameterControl() {
    vlm::kit::NotificationCenter::defaultCenter().removeObserver(themeObserver_);
}

Rect VLMParameterControl::controlFrame() const {
    const VLMRect& r = parameter_->controlFrame;
    return {r.x, r.y, r.width, r.height};
}

// An immutable value replaces whatever is passed in; otherwise the value is normalized at fine
// granularity. An equal value is skipped only while the user is controlling the primary control,
// so a repeated value at rest is still written.
void VLMParameterControl::setFloatValue(float v) {
    if (!primary_)
        return;
    float a =
        immutable_ ? *immutable_ : parameter_->normalizeFloatValueGranularity(v, VLMGranularityType::Fine);
    if (a == primary_->floatValue() && primary_->userControlling())
        return;
    primary_->setFloatValue(a);
}

// The value is set before it is reported, so that the report finds the new one. The typed text is
// cleared last, which lets the control show its real value again.
void VLMParameterControl::setUserInitiatedValueInternally(float v) {
    setFloatValue(v);
    reportValueChange();
    if (primary_) {
        primary_->reportDiscreteInteraction();
        VLMTransientBufferDisplayClear(*primary_);
    }
}

// A trailing "k" multiplies by 1000 and a comma counts as a decimal point: "1,5k" becomes "1.5"
// and then 1500. The replacement is needed because VLMParseNumberC is given a point as the
// separator, whatever the user typed.
void VLMParameterControl::setStringValue(const std::string& typed) {
    std::string text = typed;
    float multiplier = 1;
    if (!text.empty() && text.back() == 'k') {
        std::erase(text, 'k');
        multiplier = 1000;
    }
    std::replace(text.begin(), text.end(), ',', '.');
    float v = static_cast<float>(VLMParseNumberC(text)) * multiplier;
    const std::vector<float>& numbers = parameter_->textEntryNumbers;
    // For parameters with a list of entry numbers, the value is the index of the nearest one and
    // not the number itself. With the list 1, 2, 4, 8, typing 5 gives index 2. The strict
    // comparison keeps the earlier entry on a tie, so typing 3 gives index 1.
    if (!numbers.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < numbers.size(); ++i)
            if (std::fabs(numbers[i] - v) < std::fabs(numbers[best] - v))
                best = i;
        v = static_cast<float>(best);
    }
    setUserInitiatedValueInternally(v);
}

// Besides on/off parameters, an indexed one qualifies if its range spans exactly 1, meaning two
// positions. Any nonzero value flips to 0. False tells the keyboard handler to go on and treat
// Return as the commit of a number.
bool VLMParameterControl::toggleBooleanControl() {
    const VLMParameter& p = *parameter_;
    bool qualifies = p.unit == VLMUnit::OnOff || (p.unit == VLMUnit::Indexed && p.valueRange() == 1);
    if (!qualifies || !primary_)
        return false;
    primary_->setFloatValue(primary_->floatValue() == 0 ? 1.0f : 0.0f);
    reportValueChange();
    primary_->reportDiscreteInteraction();
    return true;
}

bool VLMParameterControl::tap() {
    if (parameter_->tap.empty() || !primary_ || primary_->isDisabled())
        return false;
    // The clock is monotonic (or the tests' virtual one), so an interval is
    // never negative; two taps read at the same instant give 0, which would
    // divide into the range's top, so only 0 < interval < 5 s sets a value.
    // The first tap, and one after a longer pause, only starts timing.
    const double now = vlm::kit::Clock::shared().now();
    if (lastTap_) {
        const double interval = now - *lastTap_;
        // The tap constant is divided by the seconds between two taps: with a constant of 60, taps
        // 0.5 s apart give 120. The result is then normalized like any other value.
        if (interval > 0 && interval < 5)
            setUserInitiatedValueInternally(static_cast<float>(VLMParseNumberC(parameter_->tap) / interval));
    }
    // The time is stored even when the tap set no value, so the next interval runs from this tap.
    // Intervals are not averaged.
    lastTap_ = vlm::kit::Clock::shared().now();
    return true;
}

// Focus is recorded even without a primary control. Losing it also removes a half-typed number
// from the display.
void VLMParameterControl::setFocused(bool f) {
    if (f == focused_)
        return;
    focused_ = f;
    if (!primary_)
        return;
    primary_->setHighlit(f);
    if (!f)
        VLMTransientBufferDisplayClear(*primary_);
}

// The primary control's class decides this: it has to implement VLMTransientBufferDisplay.
bool VLMParameterControl::acceptsTransientStringBuffers() const {
    return dynamic_cast<VLMTransientBufferDisplay*>(primary_.get()) != nullptr;
}

// Without focus nothing is shown, so typed text can't appear in a control that the keyboard isn't
// addressing.
void VLMParameterControl::setTransientStringValue(const std::string& text) {
    auto* display = dynamic_cast<VLMTransientBufferDisplay*>(primary_.get());
    if (!display || !focused_)
        return;
    display->setDisplayingTransientBufferValue(true);
    const std::string noSuffix;
    display->displayTransientBufferValue(VLMVerticalSlider::formattedReadoutStringForValueSuffixFontSize(
        text, &noSuffix, display->transientStringPreferredFontSize()));
}

bool VLMParameterControl::incrementWithArrowGranularity(char32_t arrow, int granularity) {
    return primary_ && primary_->incrementWithArrowGranularity(arrow, granularity);
}

void VLMParameterControl::mouseDown(const vlm::kit::Event& e) {
    // A double click starts an empty typed entry and returns before the outside-click flag is set,
    // so the drag and release that follow are not forwarded.
    if (e.clickCount == 2) {
        setTransientStringValue(std::string());
        return;
    }
    const vlm::kit::Point p = convertPointFromView(e.locationInWindow, nullptr);
    const Rect frame = controlFrame();
    // A click beside the primary control but within this view still operates it. With an empty
    // control frame the primary control fills the bounds, so nothing counts as outside.
    handlingOutsideClick_ = primary_ && !frame.isEmpty() && !frame.contains(p);
    // The event is rebuilt relative to the primary control, as it is for the drag and the release.
    if (handlingOutsideClick_)
        primary_->handleMouseDownEvent(VLMEvent::initWithEventView(e, *primary_));
    Control::mouseDown(e);
}

void VLMParameterControl::mouseDragged(const vlm::kit::Event& e) {
    if (handlingOutsideClick_)
        primary_->handleMouseDraggedEvent(VLMEvent::initWithEventView(e, *primary_));
}

void VLMParameterControl::mouseUp(const vlm::kit::Event& e) {
    if (handlingOutsideClick_)
        primary_->handleMouseUpEvent(VLMEvent::initWithEventView(e, *primary_));
    handlingOutsideClick_ = false;
}

void VLMParameterControl::setPreventInteraction(bool p) {
    if (primary_)
        primary_->setPreventInteraction(p);
}

// Several callers can hold the control dimmed, each under its own key, and it brightens only when
// the last key is released. If "a" and "b" both dim it, releasing "a" changes nothing and
// releasing "b" restores full alpha. Dimming twice under one key leaves a single hold. The
// priority is stored but not compared here.
void VLMParameterControl::setDimmedPriorityKey(bool dimmed, unsigned priority, const std::string& key) {
    if (dimmed) {
        if (primary_)
            primary_->setDimmed(true);
        setAlphaValue(0.2, true);
        dimHolds_[key] = priority;
        return;
    }
    dimHolds_.erase(key);
    if (dimHolds_.empty()) {
        if (primary_)
            primary_->setDimmed(false);
        setAlphaValue(1.0, true);
    }
}

// The current value is written straight to the primary control, because setFloatValue would skip
// an equal value while the user is controlling it.
void VLMParameterControl::themeUpdated() {
    setNeedsDisplay();
    if (primary_)
        primary_->setFloatValue(primary_->floatValue());
}

// This and the next three callbacks pass the primary control's events on with this control as the
// sender, so the delegate deals with parameters and not with the inner control.
void VLMParameterControl::floatControlInteractionDidChangeToEvent(VLMFloatControl&, int state,
                                                                  const vlm::kit::Event* e) {
    if (delegate_)
        delegate_->parameterControlDidChangeInteractionState(*this, state, e);
}

void VLMParameterControl::floatControlHasRequestedDocumentation(VLMFloatControl&) {
    if (delegate_)
        delegate_->parameterControlHasRequestedDocumentation(*this);
}

void VLMParameterControl::floatControlDidTapMeaninglessly(VLMFloatControl&) {
    if (delegate_)
        delegate_->parameterControlDidTapMeaninglessly(*this);
}

void VLMParameterControl::floatControlWantsToPerformStaticConversion(VLMFloatControl&, unsigned value) {
    if (delegate_)
        delegate_->parameterControlWantsToPerformStaticConversion(*this, value);
}

// ---- range control

namespace {
std::shared_ptr<VLMFloatControl> makeRangeSlider(const Rect& frame, const VLMParameter* p,
                                                 VLMChannelLayout layout) {
    return VLMMakeControl<VLMRangeSlider>(frame, p, layout);
}
}  // namespace

VLMRangeControl::VLMRangeControl(const Rect& frame, const VLMParameter* parameter, float initialValue,
                                 VLMChannelLayout layout)
    : VLMParameterControl(frame, parameter, initialValue, layout, &makeRangeSlider) {
    // The bar spans the whole height of the range control.
    if (primaryControl())
        primaryControl()->setFrame(controlFrame());
}

// Only x and width come from the parameter's frame; y is 0 and the height is that of the whole
// view.
Rect VLMRangeControl::controlFrame() const {
    const VLMRect& r = parameter().controlFrame;
    return {r.x, 0, r.width, frame().size.height};
}

// The static cast holds because the constructor passes makeRangeSlider as the maker, which creates
// nothing but a VLMRangeSlider.
VLMRangeSlider* VLMRangeControl::slider() const {
    return static_cast<VLMRangeSlider*>(primaryControl().get());
}

// Null detaches the low end, and updateRangeAnimated then does nothing. The slider keeps its
// previous pid in that case. setHigh works the same way.
void VLMRangeControl::setLow(VLMParameterControl* c) {
    low_ = c;
    if (c && slider())
        slider()->setLowPid(c->parameter().pid);
}

void VLMRangeControl::setHigh(VLMParameterControl* c) {
    high_ = c;
    if (c && slider())
        slider()->setHighPid(c->parameter().pid);
}

void VLMRangeControl::setInteractive(bool i) {
    interactive_ = i;
    if (slider())
        slider()->setInteractive(i);
}

// Both ends must be set, since the bar is drawn between their current values. An animated update
// takes 0.1, an immediate one 0.
void VLMRangeControl::updateRangeAnimated(bool animated) {
    if (slider() && low_ && high_)
        slider()->updateForLowHighAnimation(low_->floatValue(), high_->floatValue(), animated ? 0.1f : 0.0f);
}

void VLMRangeControl::floatControlDidPerformMetaActionWithEvent(VLMFloatControl&, int action,
                                                                const VLMEvent* e) {
    if (!e)
        return;
    // A meta action on the bar is applied to both ends, the high one first. An end that is unset
    // or has no primary control is passed over.
    for (VLMParameterControl* end : {high_, low_})
        if (end && end->primaryControl())
            end->primaryControl()->handleMetaActionWithEvent(action, *e);
}
