#pragma once
// The editor's keyboard: a number typed into the focused control (committed
// with Return or Enter), Return flipping an on/off control, Delete and
// Escape, Tab and the grave-accent key moving the focus along the product's
// tab order, arrow steps (Shift coarse over Command fine), tap-tempo keys,
// and the settings URL (written for copying, read when pasted). The editor creates one
// handler and forwards every key-down and key-equivalent event to it; an
// event the handler does not handle goes on to the editor's superclass.
//
// The focused control is the editor's: a parameter control (the preset
// selector is one) or the A/B control. Main thread only.
#include <string>

#include "framework/editor/VLMEditorKeyboard.h"
#include "platform/kit/Event.h"

class VLMGenericUI;
class VLMParameterControl;
namespace vlm::kit {
class Control;
}

// What the handler sends to a focused parameter control (the preset
// selector is one); the A/B control offers the same operations.
class VLMKeyboardableControlInterface {
public:
    virtual ~VLMKeyboardableControlInterface() = default;
    // Shows the number being typed in place of the value.
    virtual void setTransientStringValue(const std::string& text) = 0;
    virtual bool acceptsTransientStringBuffers() const = 0;
    // key: 0xF700 up, 0xF701 down, 0xF702 left, 0xF703 right; granularity 0
    // normal, 1 fine, 2 coarse.
    virtual bool incrementWithArrowGranularity(char32_t key, int granularity) = 0;
    virtual bool toggleBooleanControl() = 0;
    virtual bool tap() = 0;
    // Commits typed text.
    virtual void setStringValue(const std::string& text) = 0;
    // The parameter control behind the focus; null for other controls.
    virtual VLMParameterControl* keyboardParameterControl() { return nullptr; }
};

class VLMKeyboardHandler : public VLMEditorKeyboard {
public:
    // The editor owns the handler and outlives it.
    explicit VLMKeyboardHandler(VLMGenericUI& ui);

    bool handleKeyDownEvent(const vlm::kit::Event& e) override;
    // Arrow keys (with the numeric-keypad flag); every other key equivalent,
    // Command combinations included, is not handled.
    bool handlePerformKeyEquivalent(const vlm::kit::Event& e) override;
    void handleFlagsChangedWindow(const vlm::kit::Event&, vlm::kit::Window*) override {}

    // The number buffer: "-" only first, "." and "," once each, nothing after "k".
    bool appendToNumberBuffer(const std::string& text);
    bool deleteLastCharacterInNumberBuffer();
    bool sendCompletedNumberBuffer();
    bool resetNumberBuffer();
    // Sent by the editor whenever a control's interaction state changes.
    void clearNumberBuffer() override { resetNumberBuffer(); }
    const std::string& numberBuffer() const { return buffer_; }

    // Focus. Shift reverses Tab; while the plug-in is switched off the focus
    // is cleared.
    bool tabToNextControlWithEvent(const vlm::kit::Event& e);
    bool tabToNextControlWithDirection(int direction);
    // The control after (direction > 0) or before `current` in the tab order,
    // wrapping and passing over disabled controls; from a control outside the
    // order the order's first control; null when switched off or when no
    // other control is enabled.
    vlm::kit::Control* adjacentParameterControl(vlm::kit::Control* current, int direction) const;
    bool escapeFocusedControl();
    bool keyboardShortcutAttemptTap();

    // Settings URL.
    std::string currentParametersURLEncoded() override;
    // False (nothing changes) unless the text is an absolute URL with scheme
    // and host; otherwise every parameter gets one final value (see
    // VLMSettingsURLFinalValues) through the editor's value flow.
    bool applyURLEncodedPreset(const std::string& text) override;
    // An absolute URL on this product's page: the site address, "/", the
    // slug, then the end, "/", "?" or "#".
    bool isSettingsURLForProduct(const std::string& text) override;

private:
    VLMGenericUI& ui_;
    std::string buffer_;
};
