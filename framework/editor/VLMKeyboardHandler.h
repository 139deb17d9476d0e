#pragma once
// The editor's keyboard: a number typed into the focused control (committed
// with Return or Enter), Return flipping an on/off control, Delete and
// Escape, Tab and the grave-accent key moving the focus along the product's
// tab order, arrow steps (Shift coarse over Command fine), tap-tempo keys,
// undo and redo, and the settings URL (copy, paste). The editor creates one
// handler and forwards every key-down and key-equivalent event to it; an
// event the handler does not handle goes on to the editor's superclass.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "framework/model/VLMConfig.h"
#include "platform/kit/Event.h"

class VLMParameterControl;

// What the handler sends to the focused control (a parameter control, the
// A/B control, the preset selector).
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

// What the handler needs of its editor.
class VLMKeyboardHandlerUI {
public:
    virtual ~VLMKeyboardHandlerUI() = default;
    virtual VLMKeyboardableControlInterface* focusedKeyboardControl() const = 0;
    // Null clears the focus.
    virtual void focusKeyboardControl(VLMKeyboardableControlInterface* control) = 0;
    // Whether the master switch (pid 0) is on.
    virtual bool isProcessing() const = 0;
    virtual VLMParameterControl* parameterControlWithCodename(const std::string& name) const = 0;
    // In the editor's order: main and advanced clumps, then the master switch.
    virtual const std::vector<std::shared_ptr<VLMParameterControl>>& parameterControls() const = 0;
    // The editor's single exit of values (to the host, then memoized).
    virtual void notifyParameterUpdatedTo(const VLMParameter& p, float value) = 0;
    virtual bool undo() = 0;
    virtual bool redo() = 0;
};

class VLMKeyboardHandler {
public:
    // Neither is owned; the editor that creates the handler outlives it.
    VLMKeyboardHandler(const VLMConfig* config, VLMKeyboardHandlerUI* ui);

    bool handleKeyDownEvent(const vlm::kit::Event& e);
    // Arrow keys (with the numeric-keypad flag); every other key equivalent,
    // Command combinations included, is not handled.
    bool handlePerformKeyEquivalent(const vlm::kit::Event& e);

    // The number buffer. A "." or "," once each, nothing after "k".
    bool appendToNumberBuffer(const std::string& text);
    bool deleteLastCharacterInNumberBuffer();
    bool sendCompletedNumberBuffer();
    bool resetNumberBuffer();
    // Sent by the editor whenever a control's interaction state changes.
    void clearNumberBuffer() { resetNumberBuffer(); }
    const std::string& numberBuffer() const { return buffer_; }

    // Focus. Shift reverses Tab; while the plug-in is switched off the focus
    // is cleared.
    bool tabToNextControlWithEvent(const vlm::kit::Event& e);
    bool tabToNextControlWithDirection(int direction);
    VLMKeyboardableControlInterface* adjacentParameterControl(VLMKeyboardableControlInterface* current,
                                                              int direction) const;
    bool escapeFocusedControl();
    bool keyboardShortcutAttemptTap();
    // Also the actions of the preset bar's undo and redo buttons.
    bool keyboardShortcutUndo();
    bool keyboardShortcutRedo();

    // Settings URL.
    std::string baseURLForPluginVersion() const;
    std::string currentParametersURLEncoded() const;
    // Replaces the general pasteboard's content with the settings URL.
    bool keyboardShortcutHandleCopy();
    // False (nothing changes) unless the text is an absolute URL with scheme
    // and host; otherwise every parameter gets one final value (see
    // VLMSettingsURLFinalValues) through the editor's value flow.
    bool applyURLEncodedPreset(const std::string& text);

    const VLMConfig* config() const { return config_; }
    void setConfig(const VLMConfig* c) { config_ = c; }
    VLMKeyboardHandlerUI* ui() const { return ui_; }
    void setUi(VLMKeyboardHandlerUI* ui) { ui_ = ui; }

private:
    const VLMConfig* config_;
    VLMKeyboardHandlerUI* ui_;
    std::string buffer_;
};
