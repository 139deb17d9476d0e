/*
 * Builds the preset strip and runs its selector. A press goes to one of the two triangles, which
 * cycles the parameter, reports the new value and pulses, or otherwise to the delegate as a
 * meaningless tap. The bar creates its child views once in its constructor and later only passes
 * the dirty state on to the selector. The triangles' frames serve both as drawing positions and as
 * the basis for hit areas and dividers.
 */
#include "framework/editor/VLMPresetBar.h"

#include <algorithm>
#include <cmath>

#include "framework/controls/VLMUITheme.h"
#include "platform/kit/Canvas.h"
#include "platform/kit/Path.h"

using namespace vlm;
using kit::Rect;

namespace {
constexpr double kCrementerStripWidth = 44, kSelectorWidth = 240, kBarHeight = 30;
}  // namespace

// ---- preset control

void VLMPresetControl::create() {
    VLMCycleControl::create();
    decrementer_ = addCrementerWithGlyphEdge(kit::utf8(0xE115), 0);
    incrementer_ = addCrementerWithGlyphEdge(kit::utf8(0xE114), 2);
    // The dividers take their x from the triangles' frames, so both triangles must exist first. In
    // a selector 240 points wide they land at x 44 and 196.
    leftDivider_ = addDividerWithX(decrementer_->frame().maxX());
    rightDivider_ = addDividerWithX(incrementer_->frame().minX());
}

std::shared_ptr<kit::TextLayer> VLMPresetControl::addCrementerWithGlyphEdge(const std::string& glyph,
                                                                            int edge) {
    const Rect b = bounds();
    // The minimums keep the strip inside a control that is narrower than 44 or lower than 12
    // points.
    const double w = std::min(kCrementerStripWidth, b.width());
    const double h = std::min(12.0, b.height());
    const double x = edge == 2 ? b.maxX() - w : b.minX();
    auto triangle = triangleForSymbolColorSize(glyph, VLMUITheme::theme().symbolColor(), 10);
    triangle->setFrame({x, b.midY() - h / 2, w, h});
    layer()->addSublayer(triangle);
    return triangle;
}

std::shared_ptr<kit::Layer> VLMPresetControl::addDividerWithX(double x) {
    auto divider = kit::Layer::make();
    divider->setFrame({x, 6, 0.5, bounds().height() - 12});
    divider->setBackgroundColor(kit::Color::white(0.7, 1));
    layer()->addSublayer(divider);
    return divider;
}

kit::AttributedString VLMPresetControl::attributedStringForFloatValue(float v) const {
    const std::vector<std::string>& names = parameter().stringValues;
    // An empty index and one past the last name both end in an empty string, so the names are
    // never read out of range.
    std::optional<unsigned> index = VLMTruncatedIndex(v);
    std::string name = index && *index < names.size() ? names[*index] : std::string();
    return kit::AttributedString(
        name,
        kit::TextAttributes{VLMUITheme::safeFontWithNameSize("HelveticaNeue", 13), colorForFloatValue(v)});
}

void VLMPresetControl::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    auto hit = [&](const std::shared_ptr<kit::TextLayer>& triangle) {
        // The negative inset grows the 12-point strip to 52 points, so in a 30-point bar the whole
        // height over a triangle reacts.
        return triangle && triangle->frame().insetBy(0, -20).contains(e.point);
    };
    if (hit(incrementer_))
        step(true);
    else if (hit(decrementer_))
        step(false);
    else if (delegate())
        delegate()->floatControlDidTapMeaninglessly(*this);
}

void VLMPresetControl::step(bool forward) {
    // The value is set before it is reported, so whoever handles the report reads the new preset.
    setFloatValue(parameter().floatValueAfterCyclingForward(floatValue(), forward, channelLayout()));
    reportInterfaceInitiatedValueChange();
    pulse(forward);
}

void VLMPresetControl::pulse(bool forward) {
    VLMCycleControl::pulse(forward);
    kit::BasicAnimation a = standardPulse();
    // Only the triangle that was used swells, on top of the base class's own pulse.
    a.to = 1.1;
    (forward ? incrementer_ : decrementer_)->addAnimation(a, "pulse");
}

// ---- preset bar

VLMPresetBar::VLMPresetBar(const Rect& frame, const VLMParameter* presets, VLMChannelLayout layout)
    : View(frame) {
    // Rounding up puts the selector on a whole point: a width of 601 gives 180.5, hence x 181.
    const double w = frame.width();
    if (presets) {
        presetControl_ = std::make_shared<VLMParameterControl>(
            Rect{std::ceil((w - kSelectorWidth) / 2), 0, kSelectorWidth, kBarHeight}, presets, 0.0f, layout);
        addSubview(presetControl_);
    }
    ab_ = VLMABControl::make({w - 59, 0, 62, kBarHeight});
    addSubview(ab_);
    const kit::Color grey = VLMUITheme::theme().symbolColor();
    undo_ = VLMSymbolButton::make<VLMSymbolButton>(Rect{0, 0, 27, kBarHeight}, kit::utf8(0xE110), 15.0, grey);
    redo_ =
        VLMSymbolButton::make<VLMSymbolButton>(Rect{27, 0, 27, kBarHeight}, kit::utf8(0xE111), 15.0, grey);
    addSubview(undo_);
    addSubview(redo_);
}

// The primary control is chosen by the parameter's control type, so it may be null or of another
// class; both give null here.
VLMPresetControl* VLMPresetBar::presetCycleControl() const {
    return presetControl_ ? dynamic_cast<VLMPresetControl*>(presetControl_->primaryControl().get()) : nullptr;
}

void VLMPresetBar::setDirty(bool dirty) {
    if (dirty == dirty_)
        return;
    // The state is kept even when there is no selector to show it.
    dirty_ = dirty;
    if (VLMPresetControl* control = presetCycleControl())
        control->setInaccurate(dirty);
}

void VLMPresetBar::draw(kit::Canvas& c, const Rect&) {
    const Rect b = bounds();
    kit::Path line;
    line.moveTo({b.minX(), b.maxY()});
    line.lineTo({b.maxX(), b.maxY()});
    c.save();
    c.setStrokeColor(kit::Color::white(0.7, 1));
    c.setLineDash(0, {4, 1});
    c.strokePath(line);
    c.restore();
}
