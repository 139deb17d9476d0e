#pragma once
// The power box's HUD: a row of indicator buttons, each over one parameter,
// showing a glyph and tooltip for the parameter's current value. A product's
// rows come from its description ([[hudIndicator]]) as constexpr data; the
// editor and the controls read the same rows.
#include <cmath>
#include <span>

// One state of a HUD indicator: shown while its parameter's whole part (the
// value cut toward zero) is `value`; an `otherwise` state is shown for every
// value no other state lists (NaN and infinities included).
struct VLMHUDState {
    int value;
    const char* glyph;  // UTF-8, a glyph of the icon font
    float alpha;        // drawn in white at this alpha
    const char* tooltip;
    bool otherwise = false;
    // The value a tap sets while this state is shown; NaN: the next listed
    // state's value.
    float tap = NAN;
};

// One indicator button of the HUD, over parameter `pid`: its frame in the
// HUD (x, y, w, h), its glyph size and its states.
struct VLMHUDIndicator {
    int pid;
    float frame[4];
    float glyphSize;
    std::span<const VLMHUDState> states;

    // The state shown for a value, or null: a value no state lists shows the
    // `otherwise` state, or nothing without one.
    constexpr const VLMHUDState* stateFor(float value) const noexcept {
        const VLMHUDState* fallback = nullptr;
        const bool whole = value > -2147483648.0f && value < 2147483648.0f;
        for (const VLMHUDState& s : states) {
            if (s.otherwise)
                fallback = &s;
            else if (whole && s.value == static_cast<int>(value))
                return &s;
        }
        return fallback;
    }
    // The value a tap sets: the shown state's own tap value when it has one,
    // else the value of the next listed state after it (after the last, the
    // first); the first listed state's value when nothing is shown.
    constexpr float valueAfterTap(float value) const noexcept {
        const VLMHUDState* shown = stateFor(value);
        if (shown != nullptr && shown->tap == shown->tap)
            return shown->tap;
        const VLMHUDState* first = nullptr;
        bool passed = shown == nullptr;
        for (const VLMHUDState& s : states) {
            if (s.otherwise)
                continue;
            if (first == nullptr)
                first = &s;
            if (passed)
                return static_cast<float>(s.value);
            passed = &s == shown;
        }
        return first ? static_cast<float>(first->value) : value;
    }
};
