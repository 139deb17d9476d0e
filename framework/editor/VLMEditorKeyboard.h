#pragma once
// What the editor asks of its keyboard handler: the keys it is offered first,
// the typed-number buffer that any mouse interaction clears, and the settings
// URL that the context menu copies and pastes. The handler drives the editor
// back through its public operations (focus, values, undo and redo). Main
// thread only.
#include <string>

namespace vlm::kit {
struct Event;
class Window;
}  // namespace vlm::kit

class VLMEditorKeyboard {
public:
    virtual ~VLMEditorKeyboard() = default;
    // True when the key was handled; the editor passes the others on.
    virtual bool handleKeyDownEvent(const vlm::kit::Event& event) = 0;
    virtual bool handlePerformKeyEquivalent(const vlm::kit::Event& event) = 0;
    virtual void handleFlagsChangedWindow(const vlm::kit::Event& event, vlm::kit::Window* window) = 0;
    virtual void clearNumberBuffer() = 0;
    // The settings URL of the current values.
    virtual std::string currentParametersURLEncoded() = 0;
    // Applies a pasted settings URL; false (and nothing changed) for text
    // that is not one.
    virtual bool applyURLEncodedPreset(const std::string& text) = 0;
    // Whether the text reads as a settings URL of this product's page (the
    // paste item is enabled only then).
    virtual bool isSettingsURLForProduct(const std::string& text) = 0;
};
