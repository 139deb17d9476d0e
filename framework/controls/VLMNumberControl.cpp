/*
 * Shows a number as a pill with a proportional fill and changes it by dragging. A press records
 * the starting share of the range, each drag event adds its scaled movement to a running offset,
 * and the sum is converted back to a value, set and reported. Release and abandonment both finish
 * in endDrag, which undoes the cursor changes of the press.
 */
#include "framework/controls/VLMNumberControl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/controls/VLMUITheme.h"
#include "framework/controls/VLMVerticalSlider.h"

using namespace vlm;
using kit::Rect;

void VLMNumberControl::create() {
    VLMCycleControl::create();
    bg_->setOpacity(1);
    horizontal_ = parameter().horizontal;
    ind_ = kit::Layer::make();
    ind_->setBackgroundColor(kit::Color::white(0, 0.3));
    // Clips the fill, a plain rectangle, to the bounds of the pill.
    bg_->setMasksToBounds(true);
    bg_->addSublayer(ind_);
}

kit::AttributedString VLMNumberControl::attributedStringForFloatValue(float v) const {
    std::string text;
    std::optional<std::string> suffix;
    parameter().valueStringSuffixFromValue(&text, &suffix, v);
    return VLMVerticalSlider::formattedReadoutStringForValueSuffixFontSize(text, suffix ? &*suffix : nullptr,
                                                                           14);
}

kit::Color VLMNumberControl::backgroundColorForFloatValue(float) const {
    return VLMKitColor(parameter().color);
}

void VLMNumberControl::willUpdateHighlightWithFramePositionRoundingInset(Rect f, kit::Point p, double r,
                                                                         bool inset) {
    VLMCycleControl::willUpdateHighlightWithFramePositionRoundingInset(f.insetBy(1, 0), p, r, inset);
}

void VLMNumberControl::setFloatValue(float v) {
    VLMCycleControl::setFloatValue(v);
    // The fill layer exists only after the base create has returned; an earlier call has nothing
    // to resize.
    if (!ind_)
        return;
    const double p = parameter().percentageFromFloatValue(v);
    kit::Transaction::run(
        [&] {
            const Rect b = bg_->bounds();
            const double length = horizontal_ ? b.width() : b.height();
            // Whole points, held between 0 and the full length: a share of 0.5 of 75 points fills
            // 37.
            const double filled = std::min(std::floor(p * length), length);
            ind_->setFrame(horizontal_ ? Rect{b.minX(), b.minY(), std::max(filled, 0.0), b.height()}
                                       : Rect{b.minX(), b.minY(), b.width(), std::max(filled, 0.0)});
            if (!preventInteraction()) {
                // The increment sign stays fully opaque until the share passes about 0.84, where
                // the cosine drops below 0.25, then fades to nothing at 1; at 0.95 it is about
                // 0.56. The decrement sign mirrors this near 0. Clamping the cosine at 0 keeps the
                // square root from yielding NaN for shares slightly out of range.
                inc_->setOpacity(
                    std::min(2 * std::sqrt(std::max(0.0, std::cos(p * std::numbers::pi / 2))), 1.0));
                dec_->setOpacity(
                    std::min(2 * std::sqrt(std::max(0.0, std::cos((p - 1) * std::numbers::pi / 2))), 1.0));
            }
        },
        0.1);
}

void VLMNumberControl::setPreventInteraction(bool p) {
    VLMCycleControl::setPreventInteraction(p);
    inc_->setHidden(p);
    dec_->setHidden(p);
    resetCursorRects();
}

void VLMNumberControl::resetCursorRects() {
    const Rect r = bg_->frame();
    if (isDisabled()) {
        removeCursorRect(r, kit::Cursor::ResizeUpDown);
        removeCursorRect(r, kit::Cursor::ResizeLeftRight);
        addCursorRect(r, kit::Cursor::Arrow);
    } else {
        removeCursorRect(r, kit::Cursor::Arrow);
        addCursorRect(r, relevantCursor());
    }
}

kit::Cursor VLMNumberControl::relevantCursor() const {
    return horizontal_ ? kit::Cursor::ResizeLeftRight : kit::Cursor::ResizeUpDown;
}

void VLMNumberControl::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    startPoint_ = relevantValueFromEvent(e);
    startValue_ = floatValue();
    diffWas_ = 0;
    startPercentage_ = parameter().percentageFromFloatValue(startValue_);
    // Cursor rectangles are off during the drag, so that crossing one does not replace the pushed
    // cursor.
    if (auto* w = window())
        w->setCursorRectsEnabled(false);
    // The flag pairs each push with one pop, even if a second press arrives before the first has
    // ended.
    if (!cursorPushed_) {
        kit::CursorStack::shared().push(relevantCursor());
        cursorPushed_ = true;
    }
}

void VLMNumberControl::handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) {
    const double pos = relevantValueFromEvent(e);
    const double r = rangeForGranularity(g.is);
    const double m = diffMultForGranularityFloatValueArbitraryPixelConstant(g.is, floatValue(), r);
    // Only the movement since the last event is scaled, so changing granularity in mid-drag does
    // not rescale what was already covered. With a range of 120 and a multiplier of 1, 18 points
    // add 18 / 180 = 0.1 of the span. A range of 0 or less adds nothing and avoids the division.
    double d = r > 0 ? m * (pos - startPoint_) / (1.5 * r) + diffWas_ : diffWas_;
    // The clamped offset is what gets stored, so after overshooting an end the value reacts as
    // soon as the pointer turns back. From a share of 0.8 the offset stays between -0.8 and 0.2.
    d = std::max(d, double(-startPercentage_));
    d = std::min(d, double(1 - startPercentage_));
    const float v = parameter().normalizedFloatValueFromPercentGranularity(float(startPercentage_ + d),
                                                                           VLMGranularityType(g.is));
    setFloatValue(v);
    reportInterfaceInitiatedValueChange();
    startPoint_ = pos;
    // Keeps the offset from before the value was normalized to the granularity, so small movements
    // add up instead of being lost to rounding.
    diffWas_ = float(d);
}

void VLMNumberControl::handleMouseUpWithEventGranularities(const VLMEvent&, VLMGranularities) { endDrag(); }

void VLMNumberControl::abandonGesture(const VLMEvent&) { endDrag(); }

// Pops only what was pushed, so it may run without a preceding press. The rectangles are enabled
// again before they are rebuilt.
void VLMNumberControl::endDrag() {
    if (cursorPushed_) {
        kit::CursorStack::shared().pop();
        cursorPushed_ = false;
    }
    if (auto* w = window()) {
        w->setCursorRectsEnabled(true);
        w->invalidateCursorRects();
    }
    discardCursorRects();
    resetCursorRects();
}

float VLMNumberControl::rangeForGranularity(int g) const {
    const auto& constants = parameter().numberOnlyPixelConstants;
    // The constants are not stored in granularity order: 1 reads the first, 2 the third and
    // anything else the second.
    const std::size_t index = g == 1 ? 0 : g == 2 ? 2 : 1;
    if (index >= constants.size())
        return 120;  // what every product gives
    return VLMPlist(constants[index]).floatValue();
}

double VLMNumberControl::diffMultForGranularityFloatValueArbitraryPixelConstant(int g, double v,
                                                                                double pixels) const {
    if (g != 1)
        return 1;
    const VLMParameter& p = parameter();
    const double lo = p.minValue, hi = p.maxValue;
    const double s = p.granularityValueForTypeValue(VLMGranularityType::Fine, float(v));
    double f = 1;
    if (p.logarithmic && lo > 0 && hi > lo && v > 0)
        f = (hi - lo) / ((std::log(hi) - std::log(lo)) * v);
    if (!(s > 0) || !(hi > lo))
        return f / 6;
    if (p.unit == VLMUnit::Hertz)
        f = f * std::max(s, v < 10000 ? 10.0 : 100.0) / s;
    // Slows the drag when there are more fine steps than pixels: 0 to 100 in steps of 0.1 is 1000
    // steps, so 120 pixels give 0.12 / 6 = 0.02. With fewer steps than pixels the ratio is capped
    // at 1.
    return f * std::min(pixels / ((hi - lo) / s), 1.0) / 6;
}

// Changes only the displayed text and its background; the stored value stays. The 0 is arbitrary,
// as the background colour does not depend on the value.
void VLMNumberControl::displayTransientBufferValue(const kit::AttributedString& s) {
    typesetAttributedStringValueBackgroundColor(s, backgroundColorForFloatValue(0).withAlpha(0.8));
}
