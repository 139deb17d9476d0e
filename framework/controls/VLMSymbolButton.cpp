/*
 * Builds buttons from two layers, a spotlight behind a text glyph, and assembles larger controls
 * from them. The meter button reshapes the spotlight and appends a suffix, the HUD pairs each
 * table entry with a button, and the A/B control sets three buttons side by side. A press runs the
 * button's action, which the HUD and the A/B control turn into a delegate call. Neither changes
 * its own display on a tap; that happens when the owner calls updateWithParamsChanges() or
 * updatePositionAnimated().
 */
#include "framework/controls/VLMSymbolButton.h"

#include <algorithm>
#include <cmath>

#include "framework/controls/VLMCycleControl.h"
#include "framework/controls/VLMUITheme.h"

using namespace vlm;
using kit::Rect;

// ---- symbol button

VLMSymbolButton::VLMSymbolButton(const Rect& frame, std::string glyph, double size, kit::Color color)
    : Control(frame), color_(color), size_(size), text_(std::move(glyph)) {}

void VLMSymbolButton::create() {
    setWantsLayer(true);
    layer()->setMasksToBounds(false);
    buttonEnabled_ = true;
    // The font has to be set before resetGlyphColor() below, which measures and builds the string
    // with it. defaultFont() is virtual, so a subclass supplies its own here.
    font_ = defaultFont();
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    spotlight_ = kit::Layer::make();
    spotlight_->setBackgroundColor(kit::Color::white(0, 0.4));
    const Rect inset = bounds().insetBy(2, 2);
    // Finds the largest centred square for the round spotlight. A 54 by 40 button gives an inset
    // of 50 by 36 at (2, 2), so the side is 36 and x moves to 9; after the shift up by 1 the
    // circle sits at (9, 3) with radius 18.
    double w = std::floor(inset.width()), h = std::floor(inset.height());
    double x = std::floor(inset.minX()), y = std::floor(inset.minY()), side;
    if (w > h) {
        side = h;
        x = std::floor(x + (w - h) / 2);
    } else {
        side = w;
        y = std::floor((h - w) / 2 + y);
    }
    spotlight_->setFrame(Rect{x, y, side, side}.offsetBy(0, 1).integral());
    spotlight_->setCornerRadius(std::floor(side / 2));
    spotlight_->setOpacity(0);
    glyph_ = kit::TextLayer::make();
    resetGlyphColor(text_, &color_);
    glyph_->setBackgroundColor(kit::Color::clear());
    glyph_->setAlignment(kit::TextAlignment::Center);
    glyph_->setContentsScale(backingScaleFactor());
    layer()->addSublayer(spotlight_);
    layer()->addSublayer(glyph_);
    kit::Transaction::commit();
}

std::shared_ptr<kit::Font> VLMSymbolButton::defaultFont() const {
    return VLMUITheme::theme().iconFontOfSize(size_);
}

kit::AttributedString VLMSymbolButton::attributedStringForGlyphColor(const std::string& text,
                                                                     const kit::Color* color) const {
    if (text.empty())
        return {};
    // Letters such as the A/B buttons' have no glyph in our icon font: they
    // are set in the text font of the same size.
    std::shared_ptr<kit::Font> font = font_;
    // One missing glyph switches the whole string to the text font, so a string never mixes the
    // two.
    for (char32_t cp : kit::decodeUTF8(text))
        if (font && !font->hasGlyph(cp)) {
            font = VLMUITheme::safeFontWithNameSize("HelveticaNeue-Medium", font_->pointSize());
            break;
        }
    return kit::AttributedString(text, VLMCentredAttributes(font, color ? *color : color_));
}

// A null colour means the button's own color_. A colour passed in applies to this string only and
// is not stored, so a later call with null goes back to color_.
void VLMSymbolButton::resetGlyphColor(const std::string& text, const kit::Color* color) {
    text_ = text;
    const kit::AttributedString s = attributedStringForGlyphColor(text, color);
    const Rect b = bounds();
    // The layer is made only as high as the text and then centred, capped at the button's height.
    // Text 26 high in a button 40 high starts at y 7.
    const double h = std::min(s.size().height, b.height());
    kit::Transaction::run(
        [&] {
            glyph_->setFrame(Rect{b.minX(), b.minY() + (b.height() - h) / 2, b.width(), h}.integral());
            glyph_->setString(s);
        },
        std::nullopt, true);
}

void VLMSymbolButton::setButtonEnabled(bool e) {
    buttonEnabled_ = e;
    glyph_->setOpacity(e ? 1.0 : 0.2);
}

void VLMSymbolButton::setSelected(bool s) {
    selected_ = s;
    spotlight_->setOpacity(s ? 1 : 0);
}

// Removing the running animation first makes a quick second flash start over. The layer's stored
// opacity is not touched, so the selected state set by setSelected() survives a flash.
void VLMSymbolButton::flash() {
    spotlight_->removeAnimation("flash");
    kit::BasicAnimation a;
    a.keyPath = "opacity";
    a.from = 0.0;
    a.to = 1.0;
    a.duration = 0.125;
    a.timing = kit::TimingFunction::EaseOut;
    a.autoreverses = true;
    spotlight_->addAnimation(a, "flash");
}

// The action runs on the press, not on the release, and the event then goes on to the next
// responder so that the surrounding view sees it too. A disabled button swallows the press:
// neither happens.
void VLMSymbolButton::mouseDown(const kit::Event& e) {
    if (!buttonEnabled_)
        return;
    glyph_->addAnimation(VLMCycleControl::standardPulse(), "pulse");
    sendAction();
    if (auto* next = nextResponder())
        next->mouseDown(e);
}

// ---- meter button

void VLMMeterButton::create() {
    // The base class must run first, since the pill is cut from the round spotlight's frame. From
    // a spotlight of 36 by 36 at (9, 3), the height is capped at 22 and the width loses 6 on each
    // side, giving 24 by 22 at (15, 12).
    VLMSymbolButton::create();
    const Rect f = spotlight_->frame();
    const double c = std::min(f.height(), 22.0);
    kit::Transaction::run(
        [&] {
            spotlight_->setFrame(Rect{f.minX(), f.midY() - c / 2, f.width(), c}.insetBy(6, 0).offsetBy(0, 2));
            spotlight_->setCornerRadius(4);
            spotlight_->setBackgroundColor(kit::Color::white(1, 0.3));
            spotlight_->setBorderColor(kit::Color::white(1, 0.7));
            spotlight_->setBorderWidth(0.5);
            spotlight_->setOpacity(0);
        },
        std::nullopt, true);
}

std::shared_ptr<kit::Font> VLMMeterButton::defaultFont() const {
    return VLMUITheme::theme().appropriateFontForValueSizeIconSize("0", size_, size_);
}

// Only prepares the styled suffix. It shows up the next time resetGlyphColor() builds the string,
// and it keeps color_ even when that call passes another colour.
void VLMMeterButton::setSuffix(std::string suffix) {
    suffix_ = std::move(suffix);
    attributedSuffix_ = kit::AttributedString(
        suffix_, kit::TextAttributes{VLMUITheme::theme().unitFontOfSize(suffixSize_), color_});
}

kit::AttributedString VLMMeterButton::attributedStringForGlyphColor(const std::string& text,
                                                                    const kit::Color* color) const {
    kit::AttributedString s = VLMSymbolButton::attributedStringForGlyphColor(text, color);
    if (!suffix_.empty())
        for (const auto& run : attributedSuffix_.runs())
            s.append(run.text, run.attributes);
    return s;
}

// ---- HUD

VLMHUDDisplay::VLMHUDDisplay(const Rect& frame, std::span<const VLMHUDIndicator> indicators,
                             const std::vector<float>& values)
    : View(frame), table_(indicators) {
    // Buttons are added in table order, so indicators_[i] belongs to table_[i];
    // updateWithParamsChanges() relies on this. A pid beyond the values counts as 0.
    for (const VLMHUDIndicator& indicator : table_) {
        const auto pid = static_cast<std::size_t>(indicator.pid);
        const float v = pid < values.size() ? values[pid] : 0.0f;
        const VLMHUDState* state = indicator.stateFor(v);
        // An indicator whose value shows no state at construction keeps an
        // empty frame.
        const Rect frame0 =
            state ? Rect{indicator.frame[0], indicator.frame[1], indicator.frame[2], indicator.frame[3]}
                  : Rect{};
        auto button =
            VLMSymbolButton::make<VLMSymbolButton>(frame0, state ? state->glyph : "", indicator.glyphSize,
                                                   kit::Color::white(1, state ? state->alpha : 0));
        button->setNid(indicator.pid);
        button->setToolTip(state ? state->tooltip : "");
        // The action holds a bare pointer because a shared one, stored inside the button itself,
        // would keep the button alive forever.
        VLMSymbolButton* raw = button.get();
        button->setAction([this, raw](kit::Control&) { indicatorTapped(*raw); });
        addSubview(button);
        indicators_.push_back(button);
    }
}

// A value with no matching state blanks the button: empty glyph, alpha 0, no tooltip. The frame
// stays as the constructor set it.
void VLMHUDDisplay::render(VLMSymbolButton& button, const VLMHUDIndicator& indicator, float value) {
    const VLMHUDState* state = indicator.stateFor(value);
    const kit::Color colour = kit::Color::white(1, state ? state->alpha : 0);
    button.resetGlyphColor(state ? state->glyph : "", &colour);
    button.setToolTip(state ? state->tooltip : "");
}

void VLMHUDDisplay::updateWithParamsChanges(const std::vector<float>& values,
                                            const std::vector<bool>& changes) {
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const auto pid = static_cast<std::size_t>(table_[i].pid);
        // A pid outside either vector is skipped, so its button keeps what it last showed.
        if (pid < changes.size() && changes[pid] && pid < values.size())
            render(*indicators_[i], table_[i], values[pid]);
    }
}

// The button's nid is the pid stored by the constructor, which lets one handler serve the whole
// table.
void VLMHUDDisplay::indicatorTapped(VLMSymbolButton& sender) {
    if (delegate_)
        delegate_->hudWantsToUpdatePid(*this, sender.nid());
}

void VLMInsetShadowBox::draw(kit::Canvas& c, const Rect&) {
    const Rect b{0, 0, bounds().width(), bounds().height()};
    c.setFillColor(colour_);
    c.setStrokeColor(colour_);
    kit::Path path;
    // Starts past the first corner and goes round once; each arc rounds the corner named by its
    // first point, with radius 4, and heads for the second.
    path.moveTo({4, 0});
    path.addArcToPoint({b.maxX(), 0}, {b.maxX(), b.maxY()}, 4);
    path.addArcToPoint({b.maxX(), b.maxY()}, {0, b.maxY()}, 4);
    path.addArcToPoint({0, b.maxY()}, {0, 0}, 4);
    path.addArcToPoint({0, 0}, {b.maxX(), 0}, 4);
    path.close();
    c.save();
    c.setShadow(kit::Shadow{{0, 0}, 4, kit::Color::white(0, 0.2)});
    c.strokePath(path);
    c.restore();
}

// ---- A/B control

VLMABControl::VLMABControl(const Rect& frame) : Control(frame) {}

std::shared_ptr<VLMABControl> VLMABControl::make(const Rect& frame) {
    auto c = std::make_shared<VLMABControl>(frame);
    c->create();
    return c;
}

void VLMABControl::create() {
    setWantsLayer(true);
    const Rect area = bounds().insetBy(4, 0).offsetBy(-2, 0);
    // A control 54 wide leaves an area of 46: 15 for A, 15 for the arrow and the remaining 16 for
    // B, so the rounding loses no width.
    auto [aArea, rest] = area.divide(std::floor(area.width() / 3), kit::RectEdge::MinX);
    auto [arrowArea, bArea] = rest.divide(std::floor(rest.width() / 2), kit::RectEdge::MinX);
    a_ = VLMSymbolButton::make<VLMSymbolButton>(aArea.offsetBy(0, -1), "A", 15,
                                                VLMUITheme::theme().symbolColor());
    b_ = VLMSymbolButton::make<VLMSymbolButton>(bArea.offsetBy(0, -1), "B", 15,
                                                VLMUITheme::theme().symbolColor());
    arrow_ = VLMSymbolButton::make<VLMSymbolButton>(arrowArea.offsetBy(0, -2), kit::utf8(0xE207), 18,
                                                    VLMUITheme::theme().symbolColor());
    for (const auto& button : {a_, arrow_, b_}) {
        VLMSymbolButton* raw = button.get();
        button->setAction([this, raw](kit::Control&) { handleTap(*raw); });
    }
    // Matches state 0, in which A is the active side: B dimmed, the arrow on its first glyph, the
    // box untransformed.
    b_->setAlphaValue(0.3);
    addSubview(a_);
    addSubview(arrow_);
    addSubview(b_);

    box_ = kit::Layer::make();
    box_->setBackgroundColor(kit::Color::clear());
    box_->setBorderWidth(1);
    box_->setBorderColor(kit::Color::white(0, 0.1));
    box_->setCornerRadius(2);
    // The box is a square centred in the left third. For a control of 54 by 30 that part is 17 by
    // 22 at (0, 4), so the side is 17, y becomes 6 and the final shift puts x at 1.
    const Rect f = frame();
    const Rect inner = Rect{0, 0, f.width(), f.height()}.insetBy(0, 4);
    const Rect part = inner.divide(std::floor(0.33 * inner.width()), kit::RectEdge::MinX).first;
    double x = part.minX(), y = part.minY(), side;
    if (part.width() > part.height()) {
        side = part.height();
        x = std::floor(x + (part.width() - side) / 2);
    } else {
        side = part.width();
        y = std::floor((part.height() - side) / 2 + y);
    }
    kit::Transaction::run([&] { box_->setFrame(Rect{x, y, side, side}.offsetBy(1, 0)); }, std::nullopt, true);
    layer()->addSublayer(box_);
}

void VLMABControl::updatePositionAnimated(int state, bool animated) {
    arrow_->resetGlyphColor(kit::utf8(state == 0 ? 0xE207 : 0xE208), nullptr);
    a_->setAlphaValue(state == 0 ? 1.0 : 0.3);
    b_->setAlphaValue(state == 1 ? 1.0 : 0.3);
    kit::Transaction::run(
        [&] {
            // The box's frame stays at A and only the transform moves it. The 36 points are fixed,
            // not worked out from the frame, so a change to the layout in create() has to change
            // them too.
            box_->setTransform(state == 1 ? kit::Transform3D::translation(36, 0, 0)
                                          : kit::Transform3D::identity());
        },
        animated ? 0.2 : 0.0, !animated);
}

// Codes for the delegate: 0 for A, 1 for B, 2 for the arrow.
void VLMABControl::handleTap(VLMSymbolButton& sender) {
    report(&sender == b_.get() ? 1 : &sender == arrow_.get() ? 2 : 0);
}

void VLMABControl::report(int button) {
    if (delegate_)
        delegate_->abControlChangeTriggeredByButton(*this, button);
}
