/*
 * Draws a range as a bar with a spindle layer at each end and passes gestures on. create() builds
 * the three layers, updatePositionForLowHighAnimation() turns the two values into positions and
 * moves them, and the handlers report to the delegate through meta(). The dragging_ flag links the
 * two halves, as it turns animation off while a drag runs.
 */
#include "framework/controls/VLMRangeSlider.h"

#include <algorithm>

#include "framework/controls/VLMUITheme.h"

using namespace vlm;
using kit::Rect;

void VLMRangeSlider::create() {
    // Laid out along x whatever the parameter says.
    VLMFloatControl::create();
    horizontal_ = true;
    configureBackgroundLayer();
    const kit::Color colour = VLMKitColor(parameter().color);
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    slider_ = kit::Layer::make();
    slider_->setBackgroundColor(colour);
    // The pairing look hides the bar and strengthens the spindles. The flag is read while the
    // layers are built, so setPairing() has to come before create() to take full effect.
    slider_->setOpacity(pairing_ ? 0 : 0.2);
    slider_->setCornerRadius(0);
    layer()->addSublayer(slider_);
    // The spindles don't exist yet, so this places the bar alone; the null check in the
    // positioning method allows for that.
    updateForLowHighAnimation(100, 10000, 0);
    background()->setOpacity(1);
    readoutBulb()->setHidden(true);
    readoutBg()->setHidden(true);
    readout()->setHidden(true);
    spindleLo_ = kit::Layer::make();
    spindleHi_ = kit::Layer::make();
    const Rect b = bounds();
    const double w = std::min(1.0, b.width());
    spindleLo_->setFrame({b.minX(), b.minY(), w, b.height()});
    spindleHi_->setFrame({b.maxX() - w, b.minY(), w, b.height()});
    for (const auto& s : {spindleLo_, spindleHi_}) {
        s->setOpacity(pairing_ ? 0.7 : 0.5);
        s->setBackgroundColor(colour);
        layer()->addSublayer(s);
    }
    kit::Transaction::commit();
}

// Passing false takes the three layers away for good: passing true later does not rebuild them,
// which is why the other methods test slider_ first.
void VLMRangeSlider::setInteractive(bool i) {
    interactive_ = i;
    if (i) {
        if (slider_)
            slider_->setOpacity(pairing_ ? 0 : 0.2);
        background()->setOpacity(0);
        return;
    }
    for (auto* s : {&slider_, &spindleHi_, &spindleLo_}) {
        if (*s)
            (*s)->removeFromSuperlayer();
        s->reset();
    }
}

void VLMRangeSlider::updatePositionForLowHighAnimation(float low, float high, float duration) {
    if (!slider_)
        return;  // removed by setInteractive(false)
    const double pLo = positionValueFromFloatValue(low), pHi = positionValueFromFloatValue(high);
    kit::Transaction::begin();
    // During a drag the bar must keep up with the pointer, so the requested duration is ignored.
    kit::Transaction::setAnimationDuration(dragging_ ? 0 : duration);
    const double hh = bounds().height(), h = std::min(8.0, hh);
    // In a control 20 high, the bar is 8 high and starts at y 10 - 4 + 0.25 = 6.25.
    const Rect bar{pLo, hh / 2 - h / 2 + 0.25, pHi - pLo, h};
    slider_->setFrame(bar);
    slider_->setCornerRadius(0);
    if (spindleLo_ && spindleHi_) {
        const double w = std::min(pairing_ ? 2.0 : 1.0, bar.width());
        Rect lo{bar.minX(), bar.minY(), w, bar.height()};
        Rect hi = Rect{bar.maxX() - w, bar.minY(), w, bar.height()}.offsetBy(0.5, 0);
        // With that bar at y 6.25 to 14.25, both paired spindles span 2.25 to 17.25. Unpaired, the
        // low one spans 6.25 to 18.25 and the high one 2.25 to 14.25, so they stick out on
        // opposite sides.
        if (pairing_) {
            lo = Rect{lo.minX(), lo.minY() - 4, lo.width(), lo.height() + 7};
            hi = Rect{hi.minX(), hi.minY() - 4, hi.width(), hi.height() + 7};
        } else {
            lo.size.height += 4;
            hi = Rect{hi.minX(), hi.minY() - 4, hi.width(), hi.height() + 4};
        }
        spindleLo_->setFrame(lo);
        spindleHi_->setFrame(hi);
    }
    kit::Transaction::commit();
}

void VLMRangeSlider::setPreventInteraction(bool p) {
    VLMVerticalSlider::setPreventInteraction(p);
    if (slider_)
        slider_->setBackgroundColor(p ? kit::Color::white(0.7, 1) : VLMKitColor(parameter().color));
}

void VLMRangeSlider::meta(int action, const VLMEvent* e) {
    if (auto* d = delegate())
        d->floatControlDidPerformMetaActionWithEvent(*this, action, e);
}

// A reset has no mouse event, so the delegate gets a null event with this action.
void VLMRangeSlider::resetToInitialValue() {
    VLMVerticalSlider::resetToInitialValue();
    meta(VLMMetaReset, nullptr);
}

void VLMRangeSlider::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    dragging_ = false;
    meta(VLMMetaMouseDown, &e);
}

void VLMRangeSlider::handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    dragging_ = true;
    meta(VLMMetaMouseDragged, &e);
}

void VLMRangeSlider::handleMouseUpWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    // Cleared before the report, so that a position update made in answer to the release can
    // animate again.
    dragging_ = false;
    meta(VLMMetaMouseUp, &e);
}
