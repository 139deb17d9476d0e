/*
 * Adds a menu of options to the cycle control. create fills the menu and fixes which options the
 * channel layout permits; a click on the pill or a vertical arrow key opens it, and the chosen
 * item's action leads back through setFloatValue, which moves the check mark, and on to the
 * reports and the pulse. Menu items stand in the order of the parameter's texts, so an item's
 * index is its value.
 */
#include "framework/controls/VLMItemizedControl.h"

#include <algorithm>
#include <cstdio>

#include "framework/controls/VLMUITheme.h"

using namespace vlm;
using kit::Rect;

// The delayed popup captures this, so a pending one must be cancelled before the control goes
// away.
VLMItemizedControl::~VLMItemizedControl() { kit::RunLoop::main().cancelPreviousPerformRequests(this); }

// An option without an entry is allowed everywhere. Otherwise one [in, out] pair must match: [[1,
// 2], [2, 2]] admits 1 in and 2 out but not 1 in and 1 out. An empty list admits nothing, and
// entries that are not pairs are skipped.
bool VLMItemizedControl::optionAllowed(std::size_t i) const {
    const VLMPlist& layouts = parameter().channelRestrictions.objectForKey(std::to_string(i));
    if (layouts.isNull())
        return true;
    const VLMChannelLayout l = channelLayout();
    for (const VLMPlist& pair : layouts.arrayValue())
        if (pair.count() == 2 && pair[0].doubleValue() == l.chanIn && pair[1].doubleValue() == l.chanOut)
            return true;
    return false;
}

void VLMItemizedControl::create() {
    VLMCycleControl::create();
    const VLMParameter& p = parameter();
    shifted_ = false;
    menu_.setAutoenablesItems(true);
    for (std::size_t i = 0; i < p.stringValues.size(); ++i) {
        kit::MenuItem& item = menu_.addItem(p.stringValues[i]);
        if (optionAllowed(i)) {
            item.setEnabled(true);
            // The action may capture this because the menu is a member and its items go with the
            // control.
            item.setAction([this](kit::MenuItem& chosen) { handleClickOnMenuItem(chosen); });
        } else {
            item.setEnabled(false);  // no action: automatic enabling keeps it disabled
        }
    }
    const kit::Color glyphColour = p.controlStyle == 2 ? kit::Color::white(1, 0.8) : VLMKitColor(p.color);
    dropdown_ = triangleForSymbolColorSize(kit::utf8(0xE11A), glyphColour, 12);
    dropdown_->setOpacity(0.3);
    layer()->addSublayer(dropdown_);
    maxWidth_ += 10;
}

void VLMItemizedControl::typesetAttributedStringValueBackgroundColor(kit::AttributedString s,
                                                                     const kit::Color& c) {
    VLMCycleControl::typesetAttributedStringValueBackgroundColor(std::move(s), c);
    // The triangle is made only after the base create has returned, so any typesetting before that
    // stops here.
    if (!dropdown_)
        return;
    const Rect pill = bg_->frame();
    const double w = std::min(pill.width(), 22.0);
    dropdown_->setFrame(Rect{pill.maxX() - w, pill.minY(), w, pill.height()}.offsetBy(0, -4));
    // The shift is relative to the current frame, so it is applied once per create rather than
    // with each new text.
    if (!shifted_) {
        shifted_ = true;
        value_->setFrame(value_->frame().offsetBy(-5, 0));
    }
}

void VLMItemizedControl::setFloatValue(float v) {
    VLMCycleControl::setFloatValue(v);
    currentItem_ = nullptr;
    for (std::size_t i = 0; i < menu_.numberOfItems(); ++i) {
        kit::MenuItem& item = menu_.itemAt(i);
        // The loop goes on after a match because the other items must be switched off. A
        // fractional value checks no item and leaves currentItem_ null.
        const bool on = float(i) == v;
        item.setState(on ? kit::MenuItem::State::On : kit::MenuItem::State::Off);
        if (on)
            currentItem_ = &item;
    }
}

void VLMItemizedControl::handleClickOnMenuItem(kit::MenuItem& item) {
    const auto& texts = parameter().stringValues;
    // Maps the title back to its index. The first equal text wins, so titles should be distinct;
    // an unknown title selects 0.
    const auto found = std::find(texts.begin(), texts.end(), item.title());
    const float next = found == texts.end() ? 0.0f : float(found - texts.begin());
    // Read before setFloatValue overwrites it, since the direction of the pulse depends on it.
    const float old = floatValue();
    setFloatValue(next);
    reportInterfaceInitiatedValueChange();
    reportDiscreteInteraction();
    pulse(next > old);
}

void VLMItemizedControl::popupItemizedOptions() {
    const Rect b = bounds();
    menu_.popUpPositioningItem(nullptr, {b.midX() - 34, b.midY() - 40}, this);
}

bool VLMItemizedControl::incrementWithArrowGranularity(char32_t key, int granularity) {
    if (key == kit::FunctionKey::UpArrow || key == kit::FunctionKey::DownArrow) {
        popupItemizedOptions();
        return true;
    }
    return VLMCycleControl::incrementWithArrowGranularity(key, granularity);
}

void VLMItemizedControl::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) {
    if (!includeCrementers()) {
        VLMCycleControl::handleMouseDownWithEventGranularities(e, g);
        return;
    }
    const Rect pill = bg_->frame().insetBy(-2, -6);
    if (pill.contains(e.point)) {
        // Opens the menu from the run loop, after this mouse-down handler has returned.
        kit::RunLoop::main().performAfterDelay(this, PopupSelector, 0.01, [this] { popupItemizedOptions(); });
    } else {
        cycleValueForward(e.point.x >= bounds().midX());
    }
}

void VLMItemizedControl::pulse(bool forward) {
    VLMCycleControl::pulse(forward);
    kit::BasicAnimation a;
    a.keyPath = "transform.translation.x";
    a.from = 0.0;
    a.to = 4.0;
    a.duration = 0.09;
    a.timing = kit::TimingFunction::EaseOut;
    a.autoreverses = true;
    dropdown_->addAnimation(a, "pulse");
}
