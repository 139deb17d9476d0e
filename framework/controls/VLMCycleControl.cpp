/*
 * Shows a parameter as text on a rounded pill, with optional step glyphs beside it, and cycles it
 * to the next value on a click or an arrow key. create() builds the layers and measures the texts,
 * and until it has run a refresh does nothing. Afterwards value, hold and dim changes go to the
 * base class first and then through refreshAppearance(), which turns the current value into
 * coloured text and lays out the pill, highlight and glyphs again. The boolean controls reuse this
 * path, supplying their own colours by on and off state and adjusting the layers once the base has
 * made them.
 */
#include "framework/controls/VLMCycleControl.h"

#include <algorithm>
#include <cmath>

#include "framework/controls/VLMUITheme.h"

using namespace vlm;
using kit::Rect;

namespace {

// The band keeps the centre of r and never exceeds its height: in a rectangle 30 high starting at
// y 0, a height of 10 starts at y 10, while a height of 40 is cut to 30.
Rect bandOfHeightCentred(const Rect& r, double e) {
    e = std::min(e, r.height());
    return {r.minX(), r.midY() - e / 2, r.width(), e};
}

Rect bandOfWidthCentred(const Rect& r, double e) {
    e = std::min(e, r.width());
    return {r.midX() - e / 2, r.minY(), e, r.height()};
}

// A first byte below 0x80 is an ASCII character in UTF-8. Icon glyphs such as 0xE112 encode to
// bytes above that, so this tells written text from icons; an empty string counts as neither and
// gives false.
bool startsWithASCII(const kit::AttributedString& s) {
    const std::string t = s.string();
    return !t.empty() && static_cast<unsigned char>(t[0]) < 0x80;
}

// Value loops over a parameter's range step by at least 1 and stop after this many values.
constexpr int kMaxSteppedValues = 4096;

}  // namespace

// ---- class helpers

kit::AttributedString VLMCycleControl::attributedStringForTriangleColorSize(const std::string& glyph,
                                                                            const kit::Color& c,
                                                                            double size) {
    return kit::AttributedString(
        glyph, VLMCentredAttributes(VLMUITheme::theme().iconFontOfSize(size), c.withAlpha(1)));
}

std::shared_ptr<kit::TextLayer> VLMCycleControl::triangleForSymbolColorSize(const std::string& glyph,
                                                                            const kit::Color& c,
                                                                            double size) {
    auto t = kit::TextLayer::make();
    t->setAlignment(kit::TextAlignment::Center);
    t->setString(attributedStringForTriangleColorSize(glyph, c, size));
    return t;
}

// Grows the layer by a fifth in 0.09 seconds and back in the same time. The animation is removed
// when done, so the layer's own scale stays as it was.
kit::BasicAnimation VLMCycleControl::standardPulse() {
    kit::BasicAnimation a;
    a.keyPath = "transform.scale";
    a.from = 1.0;
    a.to = 1.2;
    a.duration = 0.09;
    a.timing = kit::TimingFunction::EaseOut;
    a.autoreverses = true;
    a.removedOnCompletion = true;
    return a;
}

kit::BasicAnimation VLMCycleControl::standardColorPulse() {
    kit::BasicAnimation a = standardPulse();
    // Only the key path and range differ from the scale pulse. It starts and ends at 0.3, the
    // resting opacity create() gives the step glyphs, so the flash joins without a jump.
    a.keyPath = "opacity";
    a.from = 0.3;
    a.to = 1.0;
    return a;
}

// ---- creation

void VLMCycleControl::create() {
    VLMFloatControl::create();
    const VLMParameter& p = parameter();
    const kit::Color colour = VLMKitColor(p.color);
    const int style = p.controlStyle;
    canHighlight_ = true;
    kit::Transaction::begin();
    // Without this the new layers would fade or slide into place through implicit animations.
    kit::Transaction::setDisableActions(true);

    // The text of the minimum value sets the height for the text frame and the pill; the other
    // values are not measured for height here.
    const kit::AttributedString first = attributedStringForFloatValue(p.minValue);
    const double h = first.size().height;
    Rect textFrame = bandOfHeightCentred(bounds(), h).integral();
    if (startsWithASCII(first))
        textFrame = textFrame.offsetBy(0, -2);

    // The widest ASCII text plus 14 becomes a fixed pill width, so the pill does not change size
    // while cycling: a widest text of 40 gives 54. If only icons are found, or there are no value
    // strings, it stays 0 and the pill is fitted to each text as it is shown.
    maxWidth_ = 0;
    if (!p.stringValues.empty()) {
        // A granularity below 1 would visit the same texts many times, and 0 would not advance at
        // all. With a range of 0 to 3 and a granularity of 0.01, the loop visits 0, 1, 2 and 3.
        const float step = std::max(p.coarseGranularity, 1.0f);
        int count = 0;
        for (float v = p.minValue; v <= p.maxValue && count < kMaxSteppedValues; v += step, ++count) {
            const kit::AttributedString s =
                potentiallyShrunkenVersionOfString(attributedStringForFloatValue(v));
            if (kit::isASCII(s.string()))
                maxWidth_ = std::max(maxWidth_, s.size().width + 14);
        }
    }

    bg_ = kit::Layer::make();
    // Later code reads this opacity to decide whether a pill is visible. Style 0 keeps it at 0,
    // and style 3 is switched on further down.
    bg_->setOpacity(style == 1 || style == 2 || style == 4 ? 1 : 0);
    bg_->setBorderColor(colour.withAlpha(0.5));
    bg_->setBorderWidth(1);
    bg_->setBackgroundColor(backgroundColorForFloatValue(p.minValue));
    bgFrame_ = bandOfHeightCentred(bounds(), h + 4).insetBy(4, 0).integral();
    bg_->setFrame(bgFrame_);
    // Half the height as radius gives the pill round ends.
    bg_->setCornerRadius(std::floor(bgFrame_.height() / 2));
    if (style == 3)
        bg_->setOpacity(1);

    highlight()->setBounds(bg_->bounds());
    highlight()->setPosition(bg_->position());

    value_ = kit::TextLayer::make();
    value_->setFrame(textFrame);
    value_->setBackgroundColor(kit::Color::clear());
    value_->setContentsScale(backingScaleFactor());

    // Sublayers added later lie in front: the highlight is behind the pill, and the text is on
    // top.
    layer()->addSublayer(highlight());
    layer()->addSublayer(bg_);
    layer()->addSublayer(value_);

    if (includeCrementers()) {
        const bool across = p.horizontal;
        inc_ = triangleForSymbolColorSize(kit::utf8(across ? 0xE114 : 0xE112), colour, 8);
        dec_ = triangleForSymbolColorSize(kit::utf8(across ? 0xE115 : 0xE113), colour, 8);
        inc_->setOpacity(0.3);
        dec_->setOpacity(0.3);
        layer()->addSublayer(inc_);
        layer()->addSublayer(dec_);
    }
    kit::Transaction::commit();
}

// ---- hooks

kit::Color VLMCycleControl::colorForFloatValue(float) const {
    // Style 2 fills the pill with the parameter's colour, so its text is near white instead of
    // that same colour.
    if (parameter().controlStyle == 2)
        return kit::Color::white(1.0, 0.9);
    return VLMUITheme::theme().foregroundGivenSpecified(VLMKitColor(parameter().color));
}

kit::Color VLMCycleControl::backgroundColorForFloatValue(float) const {
    const int style = parameter().controlStyle;
    if (style == 2 || style == 4)
        return VLMKitColor(parameter().color);
    return VLMUITheme::theme().backgroundPattern();
}

kit::AttributedString VLMCycleControl::attributedStringForFloatValue(float v) const {
    std::string text;
    parameter().valueStringSuffixFromValue(&text, nullptr, v);
    return attributedStringForStringValueColor(text, colorForFloatValue(v));
}

kit::AttributedString VLMCycleControl::attributedStringForStringValueColor(const std::string& text,
                                                                           const kit::Color& c) const {
    auto font = VLMUITheme::theme().appropriateFontForValueSizeIconSize(text, defaultTextFontSize(),
                                                                        defaultIconFontSize());
    return kit::AttributedString(text, kit::TextAttributes{font, c});
}

// Horizontal step glyphs take 22 from each side: a control 100 wide leaves 56 for text. Texts
// wider than this are shrunk.
Rect VLMCycleControl::rectAvailableForTextDisplay() const {
    if (includeCrementers() && parameter().horizontal)
        return bounds().insetBy(22, 0);
    return bounds();
}

void VLMCycleControl::typesetAttributedStringValueBackgroundColor(kit::AttributedString s,
                                                                  const kit::Color& c) {
    const VLMParameter& p = parameter();
    const kit::Color colour = VLMKitColor(p.color);
    const int style = p.controlStyle;
    // The italic font is set before anything is measured, so the shrinking below works with the
    // widths that are drawn.
    if (inaccurate_)
        s.setFont(VLMUITheme::theme().italicFontOfSize(defaultTextFontSize()));
    // A held control's text turns white to stand on its grey pill; without a
    // pill (style 0) it keeps its colour, or it would vanish on a light panel,
    // and the dim shows that it is held.
    if (preventInteraction() && bg_->opacity() > 0)
        s.setForeground(style == 1 ? kit::Color::white(0.7, 1) : kit::Color::white(1, 1));
    const double h0 = s.size().height;
    const kit::AttributedString shown = potentiallyShrunkenVersionOfString(s);
    const double hShown = shown.size().height;
    kit::Transaction::run(
        [&] {
            value_->setAlignment(kit::TextAlignment::Center);
            value_->setActionEnabled("contents", false);
            value_->setString(shown);
            // Shrunken text is shorter, so it is shifted by half the lost height to stay centred:
            // from 16 down to 12 gives a shift of 2.
            value_->setTransform(kit::Transform3D::translation(0, -std::floor((h0 - hShown) / 2), 0));
        },
        std::nullopt, true);

    // Without a fixed width the pill is 18 wider than the text but never narrower than it is high,
    // so an empty text on a pill 20 high still gives 20.
    const double w =
        maxWidth_ != 0 ? maxWidth_ : std::floor(std::max(shown.size().width + 18, bg_->bounds().height()));
    bg_->setBounds(Rect{0, 0, w, bg_->bounds().height()}.integral());

    if (bg_->opacity() > 0) {
        if (style == 3) {
            // Style 3 limits the pill to 40 by 40 about its centre: 60 by 24 becomes 40 by 24. The
            // width was set afresh above, so repeated calls do not shrink it further.
            const Rect f = bg_->frame();
            const Rect band = bandOfHeightCentred(f, std::min(f.height(), 40.0));
            bg_->setFrame(bandOfWidthCentred(band, std::min(f.width(), 40.0)).integral());
            bg_->setCornerRadius(20);
            kit::Transaction::run(
                [&] {
                    bg_->setBackgroundColor(colour.withAlpha(1));
                    bg_->setBorderColor(colour.withAlpha(0.6));
                },
                std::nullopt, true);
        } else if (preventInteraction() && style == 1) {
            // A held style 1 pill keeps its normal background; only the border and the text turn
            // grey.
            bg_->setBackgroundColor(c);
            bg_->setBorderColor(kit::Color::white(0.7, 0.7));
        } else if (preventInteraction()) {
            bg_->setBackgroundColor(kit::Color::white(0.6, 0.7));
            bg_->setBorderColor(kit::Color::white(0.6, 0.7));
        } else {
            bg_->setBackgroundColor(c);
            bg_->setBorderColor(colour.withAlpha(0.5));
        }
    }
    // The highlight follows the pill, so this has to wait until the style 3 branch has settled the
    // frame.
    willUpdateHighlightWithFramePositionRoundingInset(bg_->frame(), bg_->position(), 0.5, true);

    if (inc_ && dec_) {
        // The glyphs sit just outside the pill, at most 8 wide and 10 high. For a pill from x 20
        // to 80 the area runs from 6 to 94; after the shift of 3 the glyphs cover 9 to 17 and 83
        // to 91, leaving a gap of 3 on either side.
        const Rect r = bg_->frame().insetBy(-14, 0);
        const Rect band = bandOfHeightCentred(r, std::min(r.height(), 10.0));
        const double tw = std::min(band.width(), 8.0);
        inc_->setFrame(Rect{band.maxX() - tw, band.minY(), tw, band.height()}.integral().offsetBy(-3, 0));
        dec_->setFrame(Rect{band.minX(), band.minY(), tw, band.height()}.integral().offsetBy(3, 0));
    }
}

kit::AttributedString VLMCycleControl::potentiallyShrunkenVersionOfString(
    const kit::AttributedString& s) const {
    const double available = rectAvailableForTextDisplay().width();
    kit::AttributedString out = s;
    // Takes one point off at a time until the text fits. The empty check must precede the look at
    // the first run. Text that is not ASCII keeps its size, so icons are not shrunk, and a text
    // that reaches the smallest size is returned even if it is still too wide.
    while (out.size().width > available && kit::isASCII(out.string()) && !out.empty() &&
           out.runs().front().attributes.font) {
        const double size = out.runs().front().attributes.font->pointSize() - 1;
        if (size < kSmallestShrunkenFontSize)
            break;
        out.setFont(out.runs().front().attributes.font->withSize(size));
    }
    return out;
}

// ---- values and interaction

void VLMCycleControl::setFloatValue(float v) {
    // The base stores the value first, because the refresh reads it back through floatValue().
    VLMFloatControl::setFloatValue(v);
    refreshAppearance();
}

void VLMCycleControl::setPreventInteraction(bool p) {
    VLMFloatControl::setPreventInteraction(p);
    refreshAppearance();
}

void VLMCycleControl::setDimmed(bool d) {
    VLMFloatControl::setDimmed(d);
    refreshAppearance();
}

void VLMCycleControl::setHighlit(bool h) {
    // The request is turned off before the base sees it, so the stored state and the visible
    // highlight agree.
    if (!canHighlight_)
        h = false;
    VLMFloatControl::setHighlit(h);
    highlight()->setOpacityAndAnimate(h ? 1 : 0);
}

void VLMCycleControl::handleMouseDownWithEventGranularities(const VLMEvent&, VLMGranularities) {
    if (incrementOnMouseUp())
        cycleValueForward(true);
}

bool VLMCycleControl::incrementWithArrowGranularity(char32_t key, int granularity) {
    if (!cycleArrows())
        return VLMFloatControl::incrementWithArrowGranularity(key, granularity);
    // Up and right step forward, and a different key steps backward. The granularity is not used
    // here, since a step is one move of the cycle.
    cycleValueForward(key == kit::FunctionKey::UpArrow || key == kit::FunctionKey::RightArrow);
    return true;
}

kit::Size VLMCycleControl::intrinsicContentSize() const {
    const VLMParameter& p = parameter();
    double w = 0, h = 0;
    // The written step (int(v + granularity)) never moves for granularities
    // below 1: step by at least one whole value and stop after a bounded count.
    const float step = std::max(p.granularity, 1.0f);
    int count = 0;
    // Only whole values are measured: a minimum of 0.5 with a step of 1 visits 0, 1, 2 and so on.
    // The largest width and height are kept separately and may come from different texts.
    for (float v = std::trunc(p.minValue); v <= p.maxValue && count < kMaxSteppedValues;
         v = std::trunc(v + step), ++count) {
        const kit::Size s = attributedStringForFloatValue(v).size();
        w = std::max(w, std::floor(s.width));
        h = std::max(h, std::floor(s.height));
    }
    return {w, h};
}

void VLMCycleControl::pulse(bool forward) {
    value_->addAnimation(standardPulse(), "pulse");
    bg_->addAnimation(standardPulse(), "pulse");
    // Only the glyph of the direction taken flashes.
    if (inc_ && dec_)
        (forward ? inc_ : dec_)->addAnimation(standardColorPulse(), "pulse");
}

void VLMCycleControl::cycleValueForward(bool forward) {
    const float next = parameter().floatValueAfterCyclingForward(floatValue(), forward, channelLayout());
    // The new value is in place before the two reports, so a receiver that reads the control back
    // finds it there.
    setFloatValue(next);
    reportInterfaceInitiatedValueChange();
    reportDiscreteInteraction();
    pulse(forward);
}

void VLMCycleControl::refreshAppearance() {
    if (!value_)
        return;  // not created yet
    typesetAttributedStringValueBackgroundColor(attributedStringForFloatValue(floatValue()),
                                                backgroundColorForFloatValue(floatValue()));
}

void VLMCycleControl::setInaccurate(bool i) {
    inaccurate_ = i;
    // Setting the same value again typesets the text anew, which is where the flag selects the
    // italic font.
    setFloatValue(floatValue());
}

// ---- boolean controls

void VLMBooleanControl::create() {
    VLMCycleControl::create();
    if (parameter().controlStyle == 4)
        bg_->setBorderWidth(0);
}

double VLMBooleanControl::defaultIconFontSize() const {
    // The product is narrowed to float before rounding down, which absorbs tiny shortfalls: a
    // scale of 0.7 held as a float gives 13.9999998, which narrows to 14 and stays 14, where
    // flooring the double would give 13.
    return std::floor(static_cast<float>(20.0 * double(parameter().controlScale)));
}

kit::Color VLMBooleanControl::colorForFloatValue(float v) const {
    const kit::Color colour = VLMKitColor(parameter().color);
    const bool on = v >= 0.5f;
    switch (parameter().controlStyle) {
    case 0:
        // The value itself serves as opacity, with a floor so that the off state stays readable: 0
        // gives 0.35 and 1 gives 1.
        return colour.withAlpha(std::max(double(v), 0.35));
    case 1:
        // When on, the pill is filled with the parameter's colour, so the text turns white; when
        // off, it is the dimmed theme foreground.
        return on ? kit::Color::white(1.0, 0.9)
                  : VLMUITheme::theme().foregroundGivenSpecified(colour).withAlpha(0.4);
    case 2:
    case 3:
        return kit::Color::white(1, std::max(double(v), 0.5));
    case 4:
        return on ? kit::Color::white(1, std::max(double(v), 0.5)) : colour.withAlpha(0.4);
    default:
        return VLMCycleControl::colorForFloatValue(v);
    }
}

kit::Color VLMBooleanControl::backgroundColorForFloatValue(float v) const {
    // On fills the pill with the full colour whatever the style.
    if (v >= 0.5f)
        return VLMKitColor(parameter().color).withAlpha(1);
    const int style = parameter().controlStyle;
    // The base fills styles 2 and 4 with the parameter's colour for any value, which would make
    // off look like on, so off is clear here.
    if (style == 2 || style == 4)
        return kit::Color::clear();
    return VLMCycleControl::backgroundColorForFloatValue(v);
}

void VLMGlowingBooleanControl::create() {
    VLMCycleControl::create();
    value_->setShadowColor(kit::Color::white(0, 0.15));
    value_->setShadowOffset({0, 0});
    value_->setShadowRadius(2);
    // The glow is fully prepared but invisible; setFloatValue() then needs to switch only this
    // opacity.
    value_->setShadowOpacity(0);
    // Hiding the pill also makes the typesetting skip the pill's colours and the recolouring of
    // held text.
    bg_->setOpacity(0);
}

void VLMGlowingBooleanControl::setFloatValue(float v) {
    VLMCycleControl::setFloatValue(v);
    // Any value other than 0 lights the glow, while the text becomes fully white only from 1: at
    // 0.5 the glow is on and the text is at half opacity.
    value_->setShadowOpacity(v != 0 ? 1 : 0);
}

kit::Color VLMGlowingBooleanControl::colorForFloatValue(float v) const {
    return kit::Color::white(1, v < 1 ? 0.5 : 1.0);
}
