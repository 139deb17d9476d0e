#include "framework/editor/VLMKeyboardHandler.h"

#include <algorithm>

#include "framework/controls/VLMFloatControl.h"
#include "framework/editor/VLMParameterControl.h"
#include "framework/editor/VLMSettingsURL.h"
#include "platform/kit/Pasteboard.h"
#include "platform/kit/Text.h"

using vlm::kit::Event;

VLMKeyboardHandler::VLMKeyboardHandler(const VLMConfig* config, VLMKeyboardHandlerUI* ui)
    : config_(config), ui_(ui) {}

bool VLMKeyboardHandler::handleKeyDownEvent(const Event& e) {
    VLMKeyboardableControlInterface* focused = ui_ ? ui_->focusedKeyboardControl() : nullptr;
    if (!focused)
        return false;
    const std::string& c = e.charactersIgnoringModifiers;
    if (c == "-" && buffer_.empty())
        return appendToNumberBuffer(c);
    if (c == "k")
        return appendToNumberBuffer(c);
    if (c == "j" || c == "f") {
        VLMParameterControl* control = focused->keyboardParameterControl();
        if (control && !control->parameter().tap.empty())
            return keyboardShortcutAttemptTap();
    }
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

bool VLMKeyboardHandler::handlePerformKeyEquivalent(const Event& e) {
    if (!e.has(vlm::kit::Modifier::NumericPad))
        return false;
    std::u32string keys = vlm::kit::decodeUTF8(e.charactersIgnoringModifiers);
    if (keys.empty() || keys[0] < vlm::kit::FunctionKey::UpArrow ||
        keys[0] > vlm::kit::FunctionKey::RightArrow)
        return false;
    VLMKeyboardableControlInterface* focused = ui_ ? ui_->focusedKeyboardControl() : nullptr;
    if (!focused)
        return false;
    return focused->incrementWithArrowGranularity(keys[0], VLMFloatControl::arrowGranularityFromEvent(e));
}

bool VLMKeyboardHandler::appendToNumberBuffer(const std::string& text) {
    if (!buffer_.empty() && buffer_.back() == 'k')
        return false;
    if ((text == "." || text == ",") && buffer_.find(text) != std::string::npos)
        return false;
    buffer_ += text;
    if (VLMKeyboardableControlInterface* focused = ui_ ? ui_->focusedKeyboardControl() : nullptr)
        focused->setTransientStringValue(buffer_);
    return true;
}

bool VLMKeyboardHandler::deleteLastCharacterInNumberBuffer() {
    if (buffer_.empty())
        return false;
    buffer_.pop_back();
    if (VLMKeyboardableControlInterface* focused = ui_ ? ui_->focusedKeyboardControl() : nullptr)
        focused->setTransientStringValue(buffer_);
    return true;
}

bool VLMKeyboardHandler::sendCompletedNumberBuffer() {
    VLMKeyboardableControlInterface* focused = ui_ ? ui_->focusedKeyboardControl() : nullptr;
    if (!focused)
        return false;
    if (focused->toggleBooleanControl())
        return true;
    if (buffer_.empty())
        return false;
    // Emptied first: the commit's own interaction report clears it again.
    std::string typed = std::move(buffer_);
    buffer_.clear();
    focused->setStringValue(typed);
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
    if (!ui_)
        return false;
    VLMKeyboardableControlInterface* focused = ui_->focusedKeyboardControl();
    if (focused && focused->acceptsTransientStringBuffers())
        sendCompletedNumberBuffer();
    ui_->focusKeyboardControl(adjacentParameterControl(ui_->focusedKeyboardControl(), direction));
    buffer_.clear();
    return true;
}

VLMKeyboardableControlInterface* VLMKeyboardHandler::adjacentParameterControl(
    VLMKeyboardableControlInterface* current, int direction) const {
    if (!ui_ || !config_ || !config_->metadata || !ui_->isProcessing())
        return nullptr;
    const std::vector<std::string>& order = config_->metadata->tabOrder;
    if (order.empty())
        return nullptr;
    VLMParameterControl* control = current ? current->keyboardParameterControl() : nullptr;
    auto here =
        control ? std::find(order.begin(), order.end(), control->parameter().codesafeName) : order.end();
    if (here == order.end())
        return ui_->parameterControlWithCodename(order.front());

    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(order.size());
    const std::ptrdiff_t step = direction > 0 ? 1 : -1;
    std::ptrdiff_t i = here - order.begin();
    for (;;) {
        i = (i + step + n) % n;
        if (order[i] == *here)
            return nullptr;  // every other control is disabled
        VLMParameterControl* next = ui_->parameterControlWithCodename(order[i]);
        if (!next)
            return nullptr;
        if (next->primaryControl() && next->primaryControl()->isDisabled())
            continue;
        return next;
    }
}

bool VLMKeyboardHandler::escapeFocusedControl() {
    buffer_.clear();
    if (ui_)
        ui_->focusKeyboardControl(nullptr);
    return true;
}

bool VLMKeyboardHandler::keyboardShortcutAttemptTap() {
    VLMKeyboardableControlInterface* focused = ui_ ? ui_->focusedKeyboardControl() : nullptr;
    return focused && focused->tap();
}

bool VLMKeyboardHandler::keyboardShortcutUndo() {
    if (ui_)
        ui_->undo();
    return true;
}

bool VLMKeyboardHandler::keyboardShortcutRedo() {
    if (ui_)
        ui_->redo();
    return true;
}

std::string VLMKeyboardHandler::baseURLForPluginVersion() const {
    return config_ && config_->metadata ? VLMSettingsURLBase(*config_->metadata) : std::string();
}

std::string VLMKeyboardHandler::currentParametersURLEncoded() const {
    if (!config_ || !config_->metadata || !ui_)
        return {};
    std::vector<std::pair<const VLMParameter*, float>> values;
    for (const auto& control : ui_->parameterControls())
        values.emplace_back(&control->parameter(), control->floatValue());
    return VLMSettingsURLForValues(*config_->metadata, values);
}

bool VLMKeyboardHandler::keyboardShortcutHandleCopy() {
    vlm::kit::Pasteboard& board = vlm::kit::Pasteboard::general();
    board.clearContents();
    board.setString(currentParametersURLEncoded());
    return true;
}

bool VLMKeyboardHandler::applyURLEncodedPreset(const std::string& text) {
    std::optional<VLMSettingsURLParts> parts = VLMParseAbsoluteURL(text);
    if (!parts || !config_ || !ui_)
        return false;
    std::vector<const VLMParameter*> controlled;
    for (const auto& control : ui_->parameterControls())
        controlled.push_back(&control->parameter());
    for (const auto& [p, value] :
         VLMSettingsURLFinalValues(*config_, controlled, VLMSettingsURLItemsFromParts(*parts)))
        ui_->notifyParameterUpdatedTo(*p, value);
    return true;
}
