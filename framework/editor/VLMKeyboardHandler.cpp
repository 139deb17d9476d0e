/*
 * Turns key events into operations on whichever control has the focus, and settings URLs into
 * parameter values. Typed characters collect in buffer_, which is shown in the focused control
 * after each change and committed by Return, Enter or Tab. The buffer belongs to the handler and
 * not to a control, so moving or dropping the focus has to empty it. The handlers return false for
 * keys they don't use, which lets the caller pass the event on.
 */
#include "framework/editor/VLMKeyboardHandler.h"

#include <algorithm>

#include "framework/controls/VLMFloatControl.h"
#include "framework/editor/VLMEditorSite.h"
#include "framework/editor/VLMGenericUI.h"
#include "framework/editor/VLMSettingsURL.h"
#include "platform/kit/Text.h"

using vlm::kit::Event;

namespace {

// The keyboard operations of the focused control: a parameter control, or
// the A/B control (which answers every one of them with a slot switch).
struct Focused {
    VLMKeyboardableControlInterface* keyed = nullptr;
    VLMABControl* ab = nullptr;

    explicit Focused(vlm::kit::Control* c)
        : keyed(dynamic_cast<VLMKeyboardableControlInterface*>(c)), ab(dynamic_cast<VLMABControl*>(c)) {}
    explicit operator bool() const { return keyed || ab; }
    VLMParameterControl* parameter() const { return keyed ? keyed->keyboardParameterControl() : nullptr; }

    void setTransientStringValue(const std::string& text) const {
        if (keyed)
            keyed->setTransientStringValue(text);
        else if (ab)
            ab->setTransientStringValue(text);
    }
    bool acceptsTransientStringBuffers() const { return keyed && keyed->acceptsTransientStringBuffers(); }
    bool incrementWithArrowGranularity(char32_t key, int granularity) const {
        return keyed ? keyed->incrementWithArrowGranularity(key, granularity)
                     : ab && ab->incrementWithArrowGranularity(key, granularity);
    }
    bool toggleBooleanControl() const {
        return keyed ? keyed->toggleBooleanControl() : ab && ab->toggleBooleanControl();
    }
    bool tap() const { return keyed ? keyed->tap() : ab && ab->tap(); }
};

}  // namespace

VLMKeyboardHandler::VLMKeyboardHandler(VLMGenericUI& ui) : ui_(ui) {}

bool VLMKeyboardHandler::handleKeyDownEvent(const Event& e) {
    Focused focused(ui_.focusedControl());
    if (!focused)
        return false;
    const std::string& c = e.charactersIgnoringModifiers;
    // A minus sign can only start a number. Later in the buffer it matches none of the cases below
    // and the event goes unhandled.
    if (c == "-" && buffer_.empty())
        return appendToNumberBuffer(c);
    if (c == "k")
        return appendToNumberBuffer(c);
    // These letters count as taps only if the focused parameter has a tap constant. For other
    // parameters they fall through and end up unhandled.
    if ((c == "j" || c == "f") && focused.parameter() && !focused.parameter()->parameter().tap.empty())
        return keyboardShortcutAttemptTap();
    // The size test comes first because a key may yield no character or a multibyte one, and c[0]
    // alone would misjudge both.
    if (c.size() == 1 && std::string_view(",.0123456789").find(c[0]) != std::string_view::npos)
        return appendToNumberBuffer(c);
    switch (e.keyCode) {
    case vlm::kit::KeyCode::Return:
    case vlm::kit::KeyCode::KeypadEnter:
        return sendCompletedNumberBuffer();
    case vlm::kit::KeyCode::Tab:
        return tabToNextControlWithEvent(e);
    case vlm::kit::KeyCode::Grave:
        return tabToNextControlWithDirection(-1);
    case vlm::kit::KeyCode::Delete:
        return deleteLastCharacterInNumberBuffer();
    case vlm::kit::KeyCode::Escape:
        return escapeFocusedControl();
    default:
        return false;
    }
}

// Keypad digits can carry the same flag as the arrows, so the range test on the character decides.
// The text is decoded first because the arrow code points, from U+F700, take three bytes in UTF-8.
bool VLMKeyboardHandler::handlePerformKeyEquivalent(const Event& e) {
    if (!e.has(vlm::kit::Modifier::NumericPad))
        return false;
    const std::u32string keys = vlm::kit::decodeUTF8(e.charactersIgnoringModifiers);
    if (keys.empty() || keys[0] < vlm::kit::FunctionKey::UpArrow ||
        keys[0] > vlm::kit::FunctionKey::RightArrow)
        return false;
    Focused focused(ui_.focusedControl());
    return focused &&
           focused.incrementWithArrowGranularity(keys[0], VLMFloatControl::arrowGranularityFromEvent(e));
}

bool VLMKeyboardHandler::appendToNumberBuffer(const std::string& text) {
    // A "k" ends the number: after "2k" a further "5" is refused and the buffer stays "2k".
    if (!buffer_.empty() && buffer_.back() == 'k')
        return false;
    if ((text == "." || text == ",") && buffer_.find(text) != std::string::npos)
        return false;
    buffer_ += text;
    Focused(ui_.focusedControl()).setTransientStringValue(buffer_);
    return true;
}

bool VLMKeyboardHandler::deleteLastCharacterInNumberBuffer() {
    if (buffer_.empty())
        return false;
    buffer_.pop_back();
    Focused(ui_.focusedControl()).setTransientStringValue(buffer_);
    return true;
}

// Flipping an on/off control comes before any commit, so Return works there with an empty buffer.
// The A/B control takes part only in that step, because typed text can be committed only through
// keyed.
bool VLMKeyboardHandler::sendCompletedNumberBuffer() {
    Focused focused(ui_.focusedControl());
    if (!focused)
        return false;
    if (focused.toggleBooleanControl())
        return true;
    if (buffer_.empty() || !focused.keyed)
        return false;
    // Emptied before the commit, whose interaction report clears it too.
    const std::string typed = std::move(buffer_);
    // A moved-from string has an unspecified value, so the explicit clear is what guarantees an
    // empty buffer.
    buffer_.clear();
    focused.keyed->setStringValue(typed);
    return true;
}

bool VLMKeyboardHandler::resetNumberBuffer() {
    buffer_.clear();
    return true;
}

bool VLMKeyboardHandler::tabToNextControlWithEvent(const Event& e) {
    return tabToNextControlWithDirection(e.has(vlm::kit::Modifier::Shift) ? -1 : 1);
}

bool VLMKeyboardHandler::tabToNextControlWithDirection(int direction) {
    // A pending number belongs to the control being left, so it is committed before the focus
    // moves. The test also keeps Tab from switching the A/B slot, since sendCompletedNumberBuffer
    // tries the toggle first.
    if (Focused(ui_.focusedControl()).acceptsTransientStringBuffers())
        sendCompletedNumberBuffer();
    ui_.bringParameterControlIntoFocus(adjacentParameterControl(ui_.focusedControl(), direction));
    buffer_.clear();
    return true;
}

// Null is a valid answer and makes the caller clear the focus. If the current control is missing
// from the tab order, the search starts at the front of the list, whatever the direction.
vlm::kit::Control* VLMKeyboardHandler::adjacentParameterControl(vlm::kit::Control* current,
                                                                int direction) const {
    const VLMMetadata* metadata = ui_.config().metadata;
    if (!ui_.isProcessing() || !metadata || metadata->tabOrder.empty())
        return nullptr;
    const std::vector<std::string>& order = metadata->tabOrder;
    auto* keyed = dynamic_cast<VLMKeyboardableControlInterface*>(current);
    VLMParameterControl* control = keyed ? keyed->keyboardParameterControl() : nullptr;
    auto here =
        control ? std::find(order.begin(), order.end(), control->parameter().codesafeName) : order.end();
    // Entries of the order that name a parameter without a control are passed over.
    if (here == order.end()) {
        for (const std::string& name : order)
            if (VLMParameterControl* first = ui_.parameterControlWithCodename(name))
                return first;
        return nullptr;
    }

    const auto n = static_cast<std::ptrdiff_t>(order.size());
    const std::ptrdiff_t step = direction > 0 ? 1 : -1;
    std::ptrdiff_t i = here - order.begin();
    for (;;) {
        // Adding n keeps the index from going negative: with four entries, stepping back from 0
        // gives (0 - 1 + 4) % 4 = 3.
        i = (i + step + n) % n;
        // Coming back to the starting name ends the loop, which would otherwise run forever when
        // no other entry qualifies.
        if (order[i] == *here)
            return nullptr;  // every other control is disabled
        VLMParameterControl* next = ui_.parameterControlWithCodename(order[i]);
        if (next && !(next->primaryControl() && next->primaryControl()->isDisabled()))
            return next;
    }
}

// Typed text is discarded here without being committed, unlike with Tab.
bool VLMKeyboardHandler::escapeFocusedControl() {
    buffer_.clear();
    ui_.bringParameterControlIntoFocus(nullptr);
    return true;
}

bool VLMKeyboardHandler::keyboardShortcutAttemptTap() { return Focused(ui_.focusedControl()).tap(); }

// Reads the values from the controls, so the URL describes what the editor currently shows.
// Without metadata the result is empty.
std::string VLMKeyboardHandler::currentParametersURLEncoded() {
    if (!ui_.config().metadata)
        return {};
    std::vector<std::pair<const VLMParameter*, float>> values;
    for (const auto& control : ui_.parameterControls())
        values.emplace_back(&control->parameter(), control->floatValue());
    return VLMSettingsURLForValues(*ui_.config().metadata, values);
}

// Only parameters that have a control in the editor are offered to VLMSettingsURLFinalValues. The
// final values are worked out from that list and then sent one by one through the editor.
bool VLMKeyboardHandler::applyURLEncodedPreset(const std::string& text) {
    const std::optional<VLMSettingsURLParts> parts = VLMParseAbsoluteURL(text);
    if (!parts)
        return false;
    std::vector<const VLMParameter*> controlled;
    for (const auto& control : ui_.parameterControls())
        controlled.push_back(&control->parameter());
    for (const auto& [p, value] : VLMSettingsURLFinalValues(
             ui_.config(), controlled, VLMSettingsURLItemsFromParts(*parts, ui_.config().metadata)))
        ui_.notifyParameterUpdatedTo(*p, value);
    return true;
}

bool VLMKeyboardHandler::isSettingsURLForProduct(const std::string& text) {
    if (!ui_.config().metadata || !VLMParseAbsoluteURL(text))
        return false;
    const std::string page = VLMProductPageAddress(*ui_.config().metadata);
    if (text.compare(0, page.size(), page) != 0)
        return false;
    // A matching prefix is not enough: for a page ending in "/abc", the text may end there or go
    // on with "/", "?" or "#", but "/abcd" is another page. The index is valid because the text is
    // longer than the page at this point.
    return text.size() == page.size() ||
           std::string_view("/?#").find(text[page.size()]) != std::string_view::npos;
}
