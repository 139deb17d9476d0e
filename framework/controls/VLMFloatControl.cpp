/*
 * Turns mouse, scroll and arrow-key input into changes of one parameter value. A press, drag or
 * release is wrapped with its point in local coordinates and filtered by the modifier rules; what
 * remains goes to the subclass hooks with the granularity of this event and the one before.
 * Changes made here store the value with setFloatValue first and then send the action, so the
 * target reads the new value. A flag set by the press decides whether the release reports an end.
 */
#include "framework/controls/VLMFloatControl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "framework/controls/VLMUITheme.h"
#include "platform/kit/Event.h"

using namespace vlm;

VLMEvent VLMEvent::initWithEventView(const kit::Event& e, const kit::View& view) {
    return {e, view.convertPointFromView(e.locationInWindow, nullptr), false};
}

void VLMTransientBufferDisplayClear(VLMFloatControl& control) {
    // The display interface is unrelated to VLMFloatControl, so this sideways cast succeeds only
    // when the concrete control inherits both; other controls are left alone.
    if (auto* display = dynamic_cast<VLMTransientBufferDisplay*>(&control);
        display && display->displayingTransientBufferValue())
        display->discardTransientBufferValue();
}

// The parameter is kept as a plain pointer and dereferenced without a null test, so it must be
// valid and outlive the control.
VLMFloatControl::VLMFloatControl(const kit::Rect& frame, const VLMParameter* parameter,
                                 VLMChannelLayout layout)
    : kit::Control(frame), parameter_(parameter), layout_(layout) {}

VLMFloatControl::~VLMFloatControl() = default;

void VLMFloatControl::create() {
    setWantsLayer(true);
    layer()->setMasksToBounds(false);
    highlight_ = VLMFocusBorder::make();
    highlight_->setStrokeNSColor(VLMKitColor(parameter_->color));
}

void VLMFloatControl::mouseDown(const kit::Event& e) {
    handleMouseDownEvent(VLMEvent::initWithEventView(e, *this));
    // The parameter control behind starts typed entry on a double click.
    if (auto* next = nextResponder())
        next->mouseDown(e);
}

void VLMFloatControl::mouseDragged(const kit::Event& e) {
    handleMouseDraggedEvent(VLMEvent::initWithEventView(e, *this));
}

void VLMFloatControl::mouseUp(const kit::Event& e) {
    handleMouseUpEvent(VLMEvent::initWithEventView(e, *this));
}

int VLMFloatControl::granularityFromEvent(const kit::Event& e) {
    if (e.has(kit::Modifier::Command))
        return 1;
    if (e.has(kit::Modifier::Shift))
        return 2;
    return 0;
}

// Tests in the opposite order to granularityFromEvent: Command with Shift gives 2 here but 1
// there.
int VLMFloatControl::arrowGranularityFromEvent(const kit::Event& e) {
    if (e.has(kit::Modifier::Shift))
        return 2;
    if (e.has(kit::Modifier::Command))
        return 1;
    return 0;
}

void VLMFloatControl::handleMouseDownEvent(const VLMEvent& e) {
    // Each gesture starts at normal granularity, so a first drag with Shift held arrives as a
    // change from 0 to 2.
    granIs_ = granWas_ = 0;
    if (isDisabled())
        return;
    const kit::Event& ns = e.nsEvent;
    // Control wins over Option, and Option with Command skips the reset and falls through to the
    // conversion test.
    if (ns.has(kit::Modifier::Control)) {
        // A Control-click changes nothing; the editor shows the context menu.
    } else if (ns.has(kit::Modifier::Option) && !ns.has(kit::Modifier::Command)) {
        resetToInitialValue();
    } else if (!validStaticConversionKeyComboFromEvent(ns)) {
        handleMouseDownWithEventGranularities(e, {0, 0, false});
    }
    // Set even without a delegate. A press on a disabled control returns earlier, so its release
    // reports no end.
    beganReported_ = true;
    if (delegate_)
        delegate_->floatControlInteractionDidChangeToEvent(*this, VLMInteractionBegan, &ns);
}

void VLMFloatControl::handleMouseDraggedEvent(const VLMEvent& e) {
    if (isDisabled() || e.nsEvent.has(kit::Modifier::Option))
        return;
    // If Shift goes down in mid-drag, the hook gets {2, 0, true} once and {2, 2, false} on the
    // next event.
    granWas_ = granIs_;
    granIs_ = granularityFromEvent(e.nsEvent);
    handleMouseDraggedWithEventGranularities(e, {granIs_, granWas_, granIs_ != granWas_});
}

void VLMFloatControl::handleMouseUpEvent(const VLMEvent& e) {
    // Every release ends the gesture: a release ignored here (Option or Control
    // held, or the control disabled meanwhile) would leave drag state, a pushed
    // cursor and the host's gesture open.
    const bool began = beganReported_;
    beganReported_ = false;
    const kit::Event& ns = e.nsEvent;
    if (isDisabled() || ns.has(kit::Modifier::Option) || ns.has(kit::Modifier::Control)) {
        abandonGesture(e);
    } else if (validStaticConversionKeyComboFromEvent(ns)) {
        contextMenuDoStaticConversion();
    } else {
        handleMouseUpWithEventGranularities(e, {0, 0, false});
    }
    // Sent after the branches above, so a value change made by the release is reported before the
    // end.
    if (began && delegate_)
        delegate_->floatControlInteractionDidChangeToEvent(*this, VLMInteractionEnded, &ns);
}

void VLMFloatControl::scrollWheel(const kit::Event& e) {
    if (isDisabled())
        return;
    granWas_ = granIs_;
    granIs_ = granularityFromEvent(e);
    double d = parameter_->horizontal ? e.scrollingDeltaX : -e.scrollingDeltaY;
    if (!e.directionInvertedFromDevice)
        d = -d;
    // Precise deltas add up from the value held at MayBegin: signed deltas 0, 2 and 3 reach the
    // hook as totals 0, 2 and 5, with the same start value.
    if (e.hasPreciseScrollingDeltas) {
        if (e.phase & kit::ScrollPhase::MayBegin)
            scrollStartValue_ = floatValue_;
        else
            d += scrollDelta_;
    } else {
        d = e.scrollingDeltaY;
        if (std::abs(d) < 1)
            d = d < 0 ? -1 : 1;
        // Each wheel event is a gesture of its own, starting from the current value. A delta of
        // 0.3 is raised to 1 and becomes an offset of -10.
        scrollStartValue_ = floatValue_;
        d *= -10;
    }
    scrollDelta_ = d;
    handleScrollWithEventStartDeltaGranularities(VLMEvent::initWithEventView(e, *this), scrollStartValue_,
                                                 scrollDelta_, {granIs_, granWas_, granIs_ != granWas_});
}

void VLMFloatControl::resetToInitialValue() {
    setFloatValue(parameter_->initialValue);
    reportInterfaceInitiatedValueChange();
    VLMTransientBufferDisplayClear(*this);
}

void VLMFloatControl::contextMenuDoStaticConversion() {
    if (!delegate_)
        return;
    // Truncated toward zero and handed over as the bits of an int (-2.7 -> -2);
    // values no int holds are clamped rather than converted undefinedly.
    const double whole = std::isfinite(floatValue_) ? std::trunc(double(floatValue_)) : 0.0;
    // The clamp works in double because float cannot hold 2147483647; it would round up to
    // 2147483648, which the cast to int could not represent.
    const double clamped = std::clamp(whole, double(INT32_MIN), double(INT32_MAX));
    delegate_->floatControlWantsToPerformStaticConversion(
        *this, static_cast<unsigned>(static_cast<std::int32_t>(clamped)));
}

void VLMFloatControl::contextMenuRequestedDocumentation() {
    if (delegate_)
        delegate_->floatControlHasRequestedDocumentation(*this);
}

bool VLMFloatControl::incrementWithArrowGranularity(char32_t key, int g) {
    const VLMParameter& p = *parameter_;
    const float v = floatValue_;
    // Prerounding can already be the step. With a step of +1, 2.7 rounded to 3 stays 3, while 2.3
    // rounded to 2 moved the wrong way and becomes 3.
    float r = p.coarseGranularityShouldPreround ? p.roundFloatValueGranularity(v, VLMGranularityType(g)) : v;
    const float s = incrementedValueForArrowGranularity(key, g);
    if (r == v)
        r = r + s;
    else if ((r < v && s > 0) || (r > v && s < 0))
        r = r + s;  // the rounding moved against the step; otherwise it is the step
    // A coarse option list overrides the arithmetic: with options 0, 10, 20 and a value nearest
    // 10, up gives 20 and down gives 0. Past either end, r keeps the value computed above.
    if (g == 2 && !p.coarseGranularityOptions.empty()) {
        std::size_t i = 0;
        p.closestCoarseGranularityOptionToValueAtIndex(v, &i);
        const std::size_t last = p.coarseGranularityOptions.size() - 1;
        if (s > 0 && i < last)
            r = p.coarseGranularityOptions[i + 1];
        else if (s <= 0 && i >= 1)
            r = p.coarseGranularityOptions[i - 1];
    }
    // Without prerounding, a coarse step is normalised with the fine type, so the sum is not
    // passed through coarse normalisation.
    const int normalising = (g == 2 && !p.coarseGranularityShouldPreround) ? 1 : g;
    setFloatValue(p.normalizeFloatValueGranularity(r, VLMGranularityType(normalising)));
    reportInterfaceInitiatedValueChange();
    reportDiscreteInteraction();
    return true;
}

void VLMFloatControl::reportDiscreteInteraction() {
    if (delegate_)
        delegate_->floatControlInteractionDidChangeToEvent(*this, VLMInteractionDiscrete, nullptr);
}

float VLMFloatControl::incrementedValueForArrowGranularity(char32_t key, int g) {
    float step = parameter_->granularityValueForTypeValue(VLMGranularityType(g), floatValue_);
    // Raises the step for high frequencies, whatever the granularity: at 12000 a step of 1 becomes
    // 100, while a step of 1000 stays.
    if (parameter_->unit == VLMUnit::Hertz) {
        if (floatValue_ >= 10000)
            step = std::max(step, 100.0f);
        else if (floatValue_ >= 1000)
            step = std::max(step, 10.0f);
    }
    const bool down = key == kit::FunctionKey::DownArrow || key == kit::FunctionKey::LeftArrow;
    return down ? -step : step;
}

void VLMFloatControl::reportInterfaceInitiatedValueChange() {
    // Set before the action goes out, so the target already sees the change as the user's.
    userControlling_ = true;
    // The action goes out even while interaction is prevented (arrow steps and
    // context-menu actions do not look at the flag).
    if (hasAction() && isEnabled())
        sendAction();
}

void VLMFloatControl::handleMetaActionWithEvent(int, const VLMEvent&) { std::fprintf(stderr, "unhandled\n"); }

void VLMFloatControl::animateHighlightToFramePositionRoundingInset(kit::Rect f, kit::Point, double r,
                                                                   bool inset) {
    if (inset)
        f = f.insetBy(parameter_->highlightInsetX - 4, -3).integral();
    // A rounding below 1 is a fraction of the height after the inset, and at least half of it: 0.2
    // on a height of 20 gives 10. Focus shape 1 then replaces any result with 6.
    if (r < 1)
        r = std::max(r, 0.5) * f.height();
    if (parameter_->controlFocusShape == 1)
        r = 6;
    highlight_->updateWithFrameRounding(f, r);
}

float VLMFloatControl::limitFloat(float x) const {
    if (!doLimit() || !parameter_->range.isDictionary())
        return x;
    // With a limit of 5, the low end turns 7 into 5 and the high end turns 3 into 5.
    const bool low = parameter_->range.objectForKey("low").boolValue();
    const float limit = parameter_->range.objectForKey("limit").floatValue();
    return low ? std::min(limit, x) : std::max(limit, x);
}
