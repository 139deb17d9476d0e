/*
 * Draws a slider's track and moves a handle, a pill with the value's text, along it in either
 * direction. A press or drag becomes a position, then a fraction of the travel, then a normalised
 * value; the handle is placed from that value and the change is reported. Values written from
 * elsewhere take the same path without the report. create() has to run first, since the other
 * methods use the layers and the travel limits it sets up. During a gesture dragging_ and
 * writeLocked_ keep such writes from pulling the handle away, and drawing the track records the
 * areas that a press can hit.
 */
#include "framework/controls/VLMVerticalSlider.h"

#include <algorithm>
#include <cmath>

#include "framework/controls/VLMUITheme.h"
#include "platform/kit/Text.h"

using namespace vlm;
using kit::Rect;

namespace {

// The rotation of a horizontal slider's pill while focused (44 degrees).
constexpr double kHorizontalPillRotation = 0.767944870877505;
// How far a flat pill stays inside its parameter control: its shadow's radius.
constexpr double kFlatPillMargin = 4;

// A band of `r` `e` points high (or wide), centred vertically (horizontally).
Rect bandCentredVertically(const Rect& r, double e) {
    e = std::min(e, r.height());
    return {r.minX(), r.midY() - e / 2, r.width(), e};
}

// Strokes of the track: filled rectangles half a point thick.
void lineFromTo(kit::Canvas& c, double x1, double y1, double x2, double y2) {
    // The rectangle starts at the first point and grows towards greater coordinates, so the lesser
    // coordinate has to be passed first.
    if (x1 != x2)
        c.fillRect({x1, y1, std::abs(x1 - x2), 0.5});
    else
        c.fillRect({x1, y1, 0.5, std::abs(y1 - y2)});
}

}  // namespace

// A delayed retry holds a bare pointer to this slider and would run on a destroyed object if it
// were left queued.
VLMVerticalSlider::~VLMVerticalSlider() { kit::RunLoop::main().cancelPreviousPerformRequests(this); }

void VLMVerticalSlider::create() {
    VLMFloatControl::create();
    clickOffset_ = 0;
    // The direction has to be known before the layers are built, because the travel limits and the
    // pill's turn depend on it.
    horizontal_ = parameter().horizontal;
    configureBackgroundLayer();
}

kit::Size VLMVerticalSlider::trackOffset() const {
    // Note values shift the track and the handle's start by a quarter of the height, in whole
    // points: a height of 50 gives -12.
    if (parameter().unit == VLMUnit::NoteValue)
        return {0, -std::floor(bounds().height() * 0.25)};
    return {0, 0};
}

Rect VLMVerticalSlider::trackContainingRect() const {
    const kit::Size o = trackOffset();
    return bounds().offsetBy(o.width, o.height);
}

void VLMVerticalSlider::configureBackgroundLayer() {
    const Rect t = trackContainingRect();
    const kit::Color colour = VLMKitColor(parameter().color);
    const double scale = backingScaleFactor();

    background_ = kit::Layer::make();
    background_->setBackgroundColor(kit::Color::clear());
    background_->setDelegate(this);
    background_->setFrame(bounds());
    background_->setMasksToBounds(false);
    // Cue glyphs clear their boxes of the rail lines under them; the clearing
    // must not reach the panel behind the slider.
    background_->setDrawsInOwnSurface(true);
    background_->setNeedsDisplay();
    // A dictionary range shows no track; the handle is a sibling layer, so it stays visible.
    background_->setOpacity(parameter().range.isDictionary() ? 0 : 1);
    background_->setContentsScale(scale);
    layer()->addSublayer(background_);

    kit::Transaction::begin();
    // Without this the layers would animate from their default places while they are being set up.
    kit::Transaction::setDisableActions(true);
    readoutBulb_ = kit::Layer::make();
    readoutBulb_->setBackgroundColor(colour.withAlpha(0));
    const Rect s = bandCentredVertically(t, std::min(24.0, t.height()));
    double w = std::floor(s.width()), h = std::floor(s.height());
    double x = std::floor(s.minX()), y = std::floor(s.minY());
    double side;
    if (w > h) {
        x = std::floor(x + (w - h) / 2);
        side = h;
    } else {
        y = std::floor(y + (h - w) / 2);
        side = w;
    }
    const Rect q{x, y, side, side};
    // The handle's bounds keep the slider's own coordinates, so its position can be reused for the
    // pill inside it. A track of 100 by 40 gives a centred square of 24 at (38, 8), and from it
    // bounds of 72 by 20 at (14, 8).
    readoutBulb_->setBounds(Rect{q.minX() - 24, q.minY(), side + 48, side - 4}.integral());
    const kit::Size o = trackOffset();
    readoutBulb_->setPosition({o.width + std::floor(t.width() / 2), o.height + std::floor(t.height() / 2)});
    readoutBulb_->setCornerRadius(std::floor(side / 2));
    readoutBulb_->setMasksToBounds(false);
    // The limits are taken from the handle's size, so this has to come before the bounds are grown
    // by 10 on each side below; afterwards the travel would come out shorter.
    calculateSliderPixelExtents();
    layer()->addSublayer(readoutBulb_);

    readoutBg_ = kit::Layer::make();
    readoutBg_->setBackgroundColor(colour.withAlpha(1));
    readoutBg_->setAnchorPoint({0.5, 0.5});
    readoutBg_->setFrame(readoutBulb_->bounds().integral());
    readoutBg_->setPosition(readoutBulb_->position());
    readoutBg_->setCornerRadius(4);

    readoutBorder_ = VLMFocusBorder::make();
    readoutBorder_->setStrokeNSColor(colour);
    // Needs both the pill and its focus ring, and sets the final size of the two.
    sizeReadoutToFitWidestValue();
    addShadowToLayer(*readoutBg_);

    readout_ = kit::TextLayer::make();
    readout_->setFrame(readoutBulb_->bounds().integral().offsetBy(0, 2));
    readout_->setContentsScale(scale);
    readoutBg_->setContentsScale(scale);

    // Sublayers stack in this order: ring at the bottom, pill over it, text on top.
    readoutBulb_->addSublayer(readoutBorder_);
    readoutBulb_->addSublayer(readoutBg_);
    readoutBulb_->addSublayer(readout_);
    readoutBulb_->setBounds(readoutBulb_->bounds().insetBy(-10, -10));
    // The unshifted bounds, from which keepFlatPillInside works out each shift afresh.
    handleBounds_ = readoutBulb_->bounds();
    kit::Transaction::commit();
    fadeInHandle();
}

// Measures the texts at both ends and one unit inside them, because a neighbour can be wider than
// the end itself; for 0 to 100 that is 0, 1, 100 and 99. Values in between are not measured. The
// pill's position is left alone, so it grows around its centre, and the ring is then fitted 4
// points outside it.
void VLMVerticalSlider::sizeReadoutToFitWidestValue() {
    const VLMParameter& p = parameter();
    double wMax = 0, hMax = 0;
    for (float v : {p.minValue, p.minValue + 1, p.maxValue, p.maxValue - 1}) {
        const kit::Size s = attributedStringForDisplayValue(v).size();
        wMax = std::max(wMax, s.width);
        hMax = std::max(hMax, s.height);
    }
    const Rect b = readoutBg_->bounds();
    readoutBg_->setBounds({b.minX() - 3, b.minY() - 2, wMax + 6, hMax - 4});
    readoutBorder_->updateWithFrameRounding(readoutBg_->frame().insetBy(-4, -4), 6);
}

// Sets the handle positions for the two ends of the travel. A horizontal handle 72 wide gives 72 -
// 58 = 14, so a slider 100 wide travels from 14 to 86 and range_ is 72. A vertical handle 20 high
// in a height of 120 travels from 20 to 100. In a very small slider highest_ can fall below
// lowest_.
void VLMVerticalSlider::calculateSliderPixelExtents() {
    const Rect f = readoutBulb_->frame();
    if (horizontal_) {
        lowest_ = f.width() - 58;
        highest_ = frame().width() - lowest_;
    } else {
        lowest_ = f.height();
        highest_ = frame().height() - lowest_;
    }
    range_ = highest_ - lowest_;
}

// Puts the handle in its unfocused state, which also gives a horizontal pill its turn, so the
// ring, the pill and the text must exist by now.
void VLMVerticalSlider::fadeInHandle() {
    kit::Transaction::run([this] { setHighlit(false); }, std::nullopt, true);
}

void VLMVerticalSlider::addShadowToLayer(kit::Layer& l) {
    l.setShadowColor(kit::Color::white(0, 1));
    l.setShadowOpacity(0.2);
    l.setShadowRadius(4);
    l.setShadowOffset({0, 0});
    l.setMasksToBounds(false);
}

void VLMVerticalSlider::moveToValueAnimate(double p, bool animate) {
    kit::Transaction::begin();
    // The first placement jumps without animation, so a new slider does not slide in from the
    // middle. Later moves take 0.1 s, or 0.02 s while following a drag.
    if (setOnce_) {
        kit::Transaction::setAnimationDuration(animate ? 0.1 : 0.02);
    } else {
        setOnce_ = true;
        kit::Transaction::setDisableActions(true);
    }
    const kit::Point cur = readoutBulb_->position();
    // Only the coordinate along the track changes. Positions made from values are already whole,
    // so the floor leaves them equal to what updatePositionFloatValueAnimateSendAction compares
    // with.
    readoutBulb_->setPosition(horizontal_ ? kit::Point{std::floor(p), std::floor(cur.y)}
                                          : kit::Point{std::floor(cur.x), std::floor(p)});
    if (horizontal_ && parameter().range.isDictionary())
        keepFlatPillInside(std::floor(p));
    kit::Transaction::commit();
}

// The pill of a range's slider lies flat (it never turns) and is wider than
// the travel leaves room for at its ends, which were made for the turned pill:
// at the minimum or the maximum it would reach past its parameter control
// (Smearline's Low Cut at 20 Hz: past the editor's left edge, its rounded end
// and shadow cut off). There the pill, its text and its focus ring stop short,
// their shadow's width inside, by shifting the handle's bounds; the handle's
// position, which the value and the presses go by, is left as it is.
void VLMVerticalSlider::keepFlatPillInside(double x) {
    const Rect area = superview() ? convertRectFromView(superview()->bounds(), superview()) : bounds();
    const Rect pill = readoutBg_->frame();  // in the handle's unshifted bounds
    // Where the pill's left edge would be with unshifted bounds. With the handle at 14, bounds 92
    // wide starting at 4 and a pill starting at 20, left is 14 - 46 + 16 = -16; in an area that
    // starts at 0 the shift becomes 4 + 16 = 20.
    const double left = x - handleBounds_.width() / 2 + (pill.minX() - handleBounds_.minX());
    const double right = left + pill.width();
    double shift = 0;
    if (right > area.maxX() - kFlatPillMargin)
        shift = area.maxX() - kFlatPillMargin - right;
    if (left + shift < area.minX() + kFlatPillMargin)  // a pill wider than the area keeps its left end
        shift = area.minX() + kFlatPillMargin - left;
    // Lowering the bounds' origin moves the content right, hence the minus sign. The bounds are
    // also set when the shift is 0, which centres the pill again once it leaves an end.
    readoutBulb_->setBounds(handleBounds_.offsetBy(-shift, 0));
}

void VLMVerticalSlider::handleMetaActionWithEvent(int action, const VLMEvent& e) {
    switch (action) {
    case VLMMetaMouseDown:
        // The distance from the event to the handle is kept for the whole gesture, so it moves the
        // handle relatively. With the handle at 80 and a press at 10 the offset is 70, and a drag
        // to 15 acts at 85.
        simDiff_ = idealHandleValue() - e.point.x;
        handleMouseDownEvent(e.adjustedToPoint({e.point.x + simDiff_, e.point.y}));
        break;
    case VLMMetaMouseDragged:
        handleMouseDraggedEvent(e.adjustedToPoint({e.point.x + simDiff_, e.point.y}));
        break;
    case VLMMetaMouseUp:
        handleMouseUpEvent(e.adjustedToPoint({e.point.x + simDiff_, e.point.y}));
        break;
    case VLMMetaReset:
        resetToInitialValue();
        break;
    default:
        break;
    }
}

void VLMVerticalSlider::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    dragging_ = false;
    // Tested in the pill's own coordinates, so that its turn and any shift of the handle's bounds
    // count.
    const kit::Point inPill = layer()->convertPointToLayer(e.point, readoutBg_.get());
    const bool onHandle = readoutBg_->containsPoint(inPill);
    // The pill wins over a cue beneath it, and among overlapping cues the first recorded one wins.
    // There are no cue areas until the track has been drawn once.
    if (!onHandle && cueRects_) {
        const std::vector<VLMCueRect>& cues = *cueRects_;
        for (std::size_t i = 0; i < cues.size(); ++i) {
            if (!cues[i].rect.contains(e.point))
                continue;
            clickOffset_ = 0;
            float value = cues[i].value;
            if (cues[i].indexed) {
                // An indexed cue has no value of its own and stands for its place in the list: the
                // middle one of three gives 0.5. The check on the count avoids dividing by zero
                // for a single cue.
                const double fraction = cues.size() > 1 ? double(i) / double(cues.size() - 1) : 0.0;
                value = limitFloat(parameter().normalizedFloatValueFromPercentGranularity(
                    float(fraction), VLMGranularityType::Fine));
            }
            setFloatValueFromInteraction(value, true);
            reportInterfaceInitiatedValueChange();
            // Returns before the lock is set, so the handle is free to travel to the cue.
            return;
        }
    }
    if (onHandle) {
        // Remembers how far from the handle's centre it was grabbed, so it does not jump to the
        // pointer when the drag starts.
        clickOffset_ = relevantFromPoint(e.point) - idealHandleValue();
    } else {
        clickOffset_ = 0;
        normalizeAndMoveToPositionAnimateSendActionGranularity(relevantFromPoint(e.point), true, true, 0);
    }
    // The starting point for a fine drag, which adds up differences from here.
    percentageWas_ = naivePercentageWas_ = percentageFromPositionValue(idealHandleValue());
    // Set last, after the jump above. Until release, interaction values arriving between press and
    // drag are kept for a retry instead of moving the handle.
    writeLocked_ = true;
}

void VLMVerticalSlider::handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) {
    dragging_ = true;
    const double p = positionValueFromPointWithOffset(e.point, true);
    // Outside the fine mode the handle follows the pointer directly, in steps of the current
    // granularity.
    if (g.is != 1) {
        normalizeAndMoveToPositionAnimateSendActionGranularity(p, false, true, g.is);
        return;
    }
    // Entering the fine mode starts again from the current value, so the distance covered at
    // normal speed is not counted twice.
    if (g.changed)
        percentageWas_ = naivePercentageWas_ = percentageFromPositionValue(idealHandleValue());
    const double q = percentageFromPositionValue(p);
    const double m = diffMultForGranularityFloatValue(1, floatValue());
    // Scales only the pointer's latest step. With a factor of 1/6, a move from 0.50 to 0.62 takes
    // the running fraction from 0.50 to 0.52. The running fraction is neither rounded nor limited,
    // so small moves add up, and a pointer dragged past an end has to come back before the value
    // changes.
    const double n = m * (q - percentageWas_) + naivePercentageWas_;
    const float v = limitFloat(
        parameter().normalizedFloatValueFromPercentGranularity(float(n), VLMGranularityType::Fine));
    moveToExactFloatValue(v);
    percentageWas_ = q;
    naivePercentageWas_ = n;
}

// Writes no value, as the drag has already done so. Clearing the flags lets later writes and a
// waiting retry move the handle again.
void VLMVerticalSlider::handleMouseUpWithEventGranularities(const VLMEvent&, VLMGranularities) {
    dragging_ = false;
    writeLocked_ = false;
}

// Ends the gesture like a release and keeps the value reached so far.
void VLMVerticalSlider::abandonGesture(const VLMEvent&) {
    dragging_ = false;
    writeLocked_ = false;
}

void VLMVerticalSlider::setPreventInteraction(bool p) {
    VLMFloatControl::setPreventInteraction(p);
    readoutBg_->setBackgroundColor(p ? kit::Color::white(0.7, 1) : VLMKitColor(parameter().color));
}

// Gives the speed of a fine drag relative to the pointer, aiming at one fine step for every six
// points of travel. On a linear range of 0 to 100 with a step of 0.1 and 200 points there are 1000
// steps, so the factor is 200 / 1000 / 6 = 0.033; six points are 0.03 of the travel and change the
// value by 0.1.
double VLMVerticalSlider::diffMultForGranularityFloatValue(int g, double v) const {
    if (g != 1)
        return 1;
    const VLMParameter& p = parameter();
    const double lo = p.minValue, hi = p.maxValue;
    const double f = p.granularityValueForTypeValue(VLMGranularityType::Fine, float(v));
    double m = 1;
    // The value moves linearly in its unit under the pointer; a range or value
    // that has no logarithm keeps the plain factor.
    if (p.logarithmic && lo > 0 && hi > lo && v > 0)
        m = (hi - lo) / ((std::log(hi) - std::log(lo)) * v);
    if (!(f > 0) || !(hi > lo))
        return m / 6;  // no fine step to count: a sixth of the normal speed
    // Frequencies move by at least 10 Hz per counted step, or 100 Hz from 10000 up, even where the
    // fine step is smaller.
    if (p.unit == VLMUnit::Hertz)
        m = m * std::max(f, v >= 10000 ? 100.0 : 10.0) / f;
    // The cap at 1 matters when there are fewer steps than points: the drag then never runs faster
    // than a sixth of the factor so far.
    return m * std::min(range_ / ((hi - lo) / f), 1.0) / 6;
}

void VLMVerticalSlider::moveToExactFloatValue(float v) {
    // The handle goes to the nearest whole point, but the value itself is stored. Reading it back
    // from the position would lose fine steps smaller than a point.
    updatePositionFloatValueAnimateSendAction(positionValueFromFloatValue(v), v, false, true);
}

void VLMVerticalSlider::normalizeAndMoveToPositionAnimateSendActionGranularity(double p, bool a, bool s,
                                                                               int g) {
    // The limits are put in order first because std::clamp requires it, and a very small slider
    // can have them reversed.
    const double clamped = std::clamp(p, std::min(lowest_, highest_), std::max(lowest_, highest_));
    const float v = floatValueFromPositionValueGranularity(float(clamped), g);
    // The handle is placed from the normalised value and not from the pointer, so it visibly snaps
    // to the steps.
    updatePositionFloatValueAnimateSendAction(positionValueFromFloatValue(v), v, a, s);
    // Counts as the first placement even when the handle already stood there, so the next move is
    // animated.
    setOnce_ = true;
}

// Shared last step of drags, presses and outside writes. With s set the value is stored and
// reported; without it only the handle and the text change. This is what stops the recursion, as
// setFloatValueFromInteraction calls back in here with s false.
void VLMVerticalSlider::updatePositionFloatValueAnimateSendAction(double q, float v, bool a, bool s) {
    if (handleValue() != q)
        moveToValueAnimate(q, a);
    setDisplayValue(v);
    if (s) {
        setFloatValueFromInteraction(v, true);
        reportInterfaceInitiatedValueChange();
    }
}

// Where the handle layer has been placed. It can differ from idealHandleValue, which is computed
// from the stored value and not rounded, while a write is being held back.
double VLMVerticalSlider::handleValue() const { return relevantFromPoint(readoutBulb_->position()); }

double VLMVerticalSlider::idealHandleValue() const {
    return positionValueFromPercentage(parameter().percentageFromFloatValue(floatValue()));
}

float VLMVerticalSlider::floatValueFromPositionValueGranularity(float position, int g) const {
    return limitFloat(parameter().normalizedFloatValueFromPercentGranularity(
        float(percentageFromPositionValue(position)), VLMGranularityType(g)));
}

// A fraction, not a number out of 100: with a travel from 14 to 86, position 50 gives 0.5. It is
// not limited to 0..1, so a fine drag can measure pointer moves beyond the ends.
double VLMVerticalSlider::percentageFromPositionValue(double p) const {
    // A slider with no travel has only one position.
    if (highest_ == lowest_)
        return 0;
    return (p - lowest_) / (highest_ - lowest_);
}

double VLMVerticalSlider::positionValueFromFloatValue(float v) const {
    // Rounded to whole points so that an unchanged value compares equal to the handle's position
    // and starts no new animation.
    return std::round(positionValueFromPercentage(parameter().percentageFromFloatValue(v)));
}

double VLMVerticalSlider::positionValueFromPointWithOffset(kit::Point p, bool offset) const {
    return relevantFromPoint(p) - (offset ? clickOffset_ : 0);
}

void VLMVerticalSlider::retrySettingLatentValue() { setFloatValueFromInteraction(latentValue_, true); }

void VLMVerticalSlider::resetToInitialValue() {
    // Cleared before the reset, so that neither a drag nor the lock holds the handle back from a
    // value written by it.
    dragging_ = false;
    writeLocked_ = false;
    VLMFloatControl::resetToInitialValue();
}

// Stores the value at once but moves the handle only when it is free. During a drag the gesture
// places the handle itself. An interaction value that arrives while the lock is on or the handle
// is still animating is kept in latentValue_ and tried again 0.1 s later, going through the same
// checks.
void VLMVerticalSlider::setFloatValueFromInteraction(float v, bool fromInteraction) {
    VLMFloatControl::setFloatValue(v);
    if (dragging_)
        return;
    if (fromInteraction) {
        latentValue_ = v;
        // The position on screen differs from the one set for as long as an animation runs.
        const bool animating = relevantFromPoint(readoutBulb_->presentationPosition()) != handleValue();
        if (writeLocked_ || animating) {
            auto& loop = kit::RunLoop::main();
            // At most one retry is queued, and latentValue_ holds the newest value for it.
            loop.cancelPreviousPerformRequests(this, RetrySelector);
            loop.performAfterDelay(this, RetrySelector, 0.1, [this] { retrySettingLatentValue(); });
            return;
        }
    }
    clickOffset_ = 0;
    // The fifth argument's counterpart here is s = false: the value is stored already, and sending
    // it would call this method again.
    normalizeAndMoveToPositionAnimateSendActionGranularity(positionValueFromFloatValue(v), true, false, 1);
    // The move above shows a value read back from a whole-point position. On a linear 0 to 100
    // over 72 points, 33 would read back as about 33.3, so the true value is shown last.
    setDisplayValue(v);
}

void VLMVerticalSlider::setDisplayValueIgnoringMemoized(float v, bool ignore) {
    // Skips building the text again for an unchanged number; ignore forces it when the same number
    // has to be shown differently.
    if (!ignore && memoizedDisplayValue_ && *memoizedDisplayValue_ == v)
        return;
    memoizedDisplayValue_ = v;
    setReadoutString(attributedStringForDisplayValue(v));
}

void VLMVerticalSlider::setReadoutString(const kit::AttributedString& s) {
    kit::Transaction::run(
        [&] {
            readout_->setAlignment(kit::TextAlignment::Center);
            // Switches off the layer's own animation of its contents, so a new text replaces the
            // old one without a fade.
            readout_->setActions({{"contents", false}});
            readout_->setString(s);
        },
        std::nullopt, true);
}

void VLMVerticalSlider::setHighlit(bool h) {
    VLMFloatControl::setHighlit(h);
    readoutBorder_->setOpacityAndAnimate(h ? 1 : 0);
    if (!horizontal_)
        return;
    // The turn is applied whether or not the slider is focused. Pill, text and ring share it so
    // that they stay aligned; focus changes only the ring, which is half size and transparent
    // without it.
    const double angle = parameter().range.isDictionary() ? 0 : kHorizontalPillRotation;
    const kit::Transform3D turn = kit::Transform3D::rotation(angle, 0, 0, 1);
    readoutBg_->setTransform(turn);
    readout_->setTransform(turn);
    readoutBorder_->setTransform(turn.scaled(h ? 1 : 0.5, h ? 1 : 0.5, 1));
}

// ---- track and readout drawing

Rect VLMVerticalSlider::trackRail() const {
    // The ends come from the least and greatest value through the same rounding as the tick marks,
    // so marks at the ends meet the rail's ends.
    const Rect t = trackContainingRect();
    const double pMin = positionValueFromFloatValue(parameter().minValue);
    const double pMax = positionValueFromFloatValue(parameter().maxValue);
    if (horizontal_)
        return {pMin, std::floor(t.midY()) - 14, pMax - pMin, 28};
    return {std::floor(t.midX()) - 14.5, pMin, 28, pMax - pMin};
}

// Draws the rail and its marks, and rebuilds the press areas as it goes. The glyphs come before
// the tick marks because each glyph clears its box, which would erase marks drawn earlier. Glyph
// areas are also recorded first, so they win where they overlap a mark's area.
void VLMVerticalSlider::drawLayerInContext(kit::Layer& l, kit::Canvas& c) {
    if (&l != background_.get()) {
        VLMFloatControl::drawLayerInContext(l, c);
        return;
    }
    const VLMParameter& p = parameter();
    const VLMUITheme& theme = VLMUITheme::theme();
    const Rect rail = trackRail();
    c.save();
    c.setFillColor(theme.symbolColor());
    if (horizontal_) {
        const Rect r = rail.insetBy(0, 8);
        lineFromTo(c, r.minX(), r.minY(), r.minX(), r.maxY());
        lineFromTo(c, r.maxX(), r.minY(), r.maxX(), r.maxY());
        lineFromTo(c, r.minX(), r.midY(), r.maxX(), r.midY());
    } else {
        Rect r = rail.insetBy(8, 0);
        r.size.width += 1;
        lineFromTo(c, r.minX(), r.minY(), r.maxX(), r.minY());
        lineFromTo(c, r.minX(), r.maxY(), r.maxX(), r.maxY());
        lineFromTo(c, r.midX() - 0.5, r.minY(), r.midX() - 0.5, r.maxY());
    }
    std::vector<VLMCueRect> hits;
    auto append = [&hits](std::vector<VLMCueRect> more) {
        hits.insert(hits.end(), more.begin(), more.end());
    };
    if (!p.cueSymbols.empty() && p.cueSymbolDisplay != 2)
        append(cueRectsDrawnAdjacentToTrack(rail, c, p.cueSymbolDisplay));
    if (!p.tickmarks.empty()) {
        append(rectsFromTickmarks(p.tickmarks, c, horizontal_, 0));
        if (!p.minorTickmarks.empty())
            append(rectsFromTickmarks(p.minorTickmarks, c, horizontal_, 1));
    }
    c.setFillColor(theme.symbolColor().withAlpha(0.6));
    // These marks are only drawn: the returned areas are dropped, so a press there is handled as a
    // press on the bare track.
    if (!p.displayTickmarks.empty())
        rectsFromTickmarks(p.displayTickmarks, c, horizontal_, 2);
    c.restore();
    cueRects_ = std::move(hits);
}

// Types 0, 1 and 2 are main, minor and display-only marks and differ in length and in their place
// beside the centre line.
std::vector<VLMCueRect> VLMVerticalSlider::rectsFromTickmarks(const std::vector<float>& ticks, kit::Canvas& c,
                                                              bool horizontal, int type) const {
    const double len = type == 1 ? 5 : type == 2 ? 3 : horizontal ? 8 : 10;
    const Rect b = bounds();
    std::vector<VLMCueRect> out;
    for (float v : ticks) {
        const double p = positionValueFromFloatValue(v);
        Rect box;
        if (horizontal) {
            const double y0 = type == 1 ? b.midY() - len : b.midY() - len / 2;
            box = {p, y0, 1, len};
            if (type == 2)
                box = box.offsetBy(0, 4);
            lineFromTo(c, box.minX(), box.minY(), box.minX(), box.maxY());
        } else {
            const double x0 = type == 1 ? b.midX() - len : b.midX() - len / 2 - 0.5;
            box = {x0, p - 1, len, 1};
            if (type == 2)
                box = box.offsetBy(4, 0);
            lineFromTo(c, box.minX(), box.maxY(), box.maxX(), box.maxY());
        }
        // The press area reaches 16 points beyond the mark on each side, so a mark one point wide
        // can be hit across 33 points.
        out.push_back({box.insetBy(-16, -16), v, false});
    }
    return out;
}

std::vector<VLMCueRect> VLMVerticalSlider::cueRectsDrawnAdjacentToTrack(Rect rail, kit::Canvas& c,
                                                                        int) const {
    const VLMParameter& p = parameter();
    const VLMUITheme& theme = VLMUITheme::theme();
    const std::size_t n = p.cueSymbols.size();
    const kit::RectEdge minEdge = horizontal_ ? kit::RectEdge::MinX : kit::RectEdge::MinY;
    const kit::RectEdge maxEdge = horizontal_ ? kit::RectEdge::MaxX : kit::RectEdge::MaxY;
    std::vector<Rect> cells;
    Rect rest = rail;
    // Each cell takes its share of what is left, so the rounding never adds up: a length of 100
    // for three glyphs gives 33, 33 and 34.
    for (std::size_t k = n; k >= 2; --k) {
        const double length = horizontal_ ? rest.width() : rest.height();
        auto [cell, remainder] = rest.divide(std::floor(length / double(k)), minEdge);
        cells.push_back(cell);
        rest = remainder;
    }
    cells.push_back(rest);

    kit::TextAttributes attributes = VLMCentredAttributes(theme.iconFontOfSize(14), theme.symbolColor());
    attributes.strokeWidth = -1;
    attributes.strokeColor = theme.symbolColor();
    const double along = horizontal_ ? rail.width() : rail.height();
    std::vector<VLMCueRect> out;
    for (std::size_t i = 0; i < n; ++i) {
        const bool indexed = p.cueSymbolValues.empty();
        const float v = !indexed && i < p.cueSymbolValues.size() ? p.cueSymbolValues[i] : 0.0f;
        Rect box;
        // The outer glyphs are centred on the rail's ends whatever their values: on a rail from 14
        // to 86 the first box spans 0 to 28 and the last 72 to 100.
        if (i == 0 || i == n - 1) {
            const double shift = i == 0 ? -14 : 14;
            box = rail.divide(std::min(28.0, along), i == 0 ? minEdge : maxEdge).first;
            box = horizontal_ ? box.offsetBy(shift, 0) : box.offsetBy(0, shift);
        } else {
            const Rect cell = cells[i];
            const double w = std::min(28.0, cell.width()), h = std::min(28.0, cell.height());
            box = Rect{cell.midX() - w / 2, cell.midY() - h / 2, w, h}.integral();
            // Glyphs with values sit at their value; indexed ones keep their cell.
            if (!indexed) {
                const double centre = positionValueFromFloatValue(v);
                box =
                    horizontal_ ? box.offsetBy(centre - box.midX(), 0) : box.offsetBy(0, centre - box.midY());
            }
        }
        const std::string& glyph = p.cueSymbols[i];
        // An underscore is a blank place: nothing is drawn and the rail under it stays, but its
        // area can still be pressed.
        if (glyph != "_") {
            c.save();
            c.clearRect(box);
            c.restore();
            c.drawString(kit::AttributedString(glyph, attributes), box);
        }
        out.push_back({box.insetBy(-6, 0), v, indexed});
    }
    return out;
}

kit::AttributedString VLMVerticalSlider::attributedStringForDisplayValue(float v) const {
    std::string text;
    std::optional<std::string> suffix;
    parameter().valueStringSuffixFromValue(&text, &suffix, v);
    kit::AttributedString s =
        formattedReadoutStringForValueSuffixFontSize(text, suffix ? &*suffix : nullptr, 16);
    if (parameter().meteringOnly)
        s.setForeground(*kit::Color::fromHex("#333333"));
    return s;
}

// Matches the suffix exactly, including case. 0 means there is no glyph and the caller writes the
// suffix as plain text. The code points lie in Unicode's private use area, so they show properly
// only in the icon font.
char32_t VLMVerticalSlider::unitGlyphForSuffix(const std::string& suffix) {
    static const std::map<std::string, char32_t> glyphs{
        {"dB/Oct", 0xE800}, {"kHz", 0xE801}, {"Hz", 0xE802}, {"dB", 0xE803}, {"%", 0xE804}};
    auto it = glyphs.find(suffix);
    return it == glyphs.end() ? 0 : it->second;
}

kit::AttributedString VLMVerticalSlider::formattedReadoutStringForValueSuffixFontSize(
    const std::string& text, const std::string* suffix, double size) {
    // Built once per process; the suffix attributes follow the theme of their first use.
    static std::map<std::string, kit::AttributedString> memoizedSuffices;
    const VLMUITheme& theme = VLMUITheme::theme();
    static const kit::TextAttributes suffixAttributes =
        VLMCentredAttributes(theme.unitFontOfSize(12), kit::Color::white(1, 0.85));
    // The "1" merely stands for an ASCII text, to pick the 16 pt text font. ASCII readings use
    // these attributes whatever size is passed; size matters only for other texts.
    static const kit::TextAttributes helvetica16Attributes =
        VLMCentredAttributes(theme.appropriateFontForValueSizeIconSize("1", 16, 0), kit::Color::white(1, 1));

    // A null suffix and an empty one share a single memo entry, which has no text.
    const std::string unit = suffix ? *suffix : std::string();
    auto memo = memoizedSuffices.find(unit);
    if (memo == memoizedSuffices.end()) {
        kit::AttributedString part;
        if (char32_t glyph = unitGlyphForSuffix(unit)) {
            const std::string g = kit::utf8(glyph);
            // The glyph is not ASCII, so the icon size of 16 applies and not the 13.
            part.append(g, VLMCentredAttributes(theme.appropriateFontForValueSizeIconSize(g, 13, 16),
                                                kit::Color::white(1, 0.85)));
        } else if (!unit.empty()) {
            part.append(unit, suffixAttributes);
        }
        memo = memoizedSuffices.emplace(unit, std::move(part)).first;
    }
    kit::AttributedString out;
    if (kit::isASCII(text))
        out.append(text, helvetica16Attributes);
    else
        out.append(text, VLMCentredAttributes(theme.appropriateFontForValueSizeIconSize(text, size, 0),
                                              kit::Color::white(1, 1)));
    for (const auto& run : memo->second.runs())
        out.append(run.text, run.attributes);
    return out;
}
