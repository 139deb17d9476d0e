#pragma once
// Input events as the views receive them. Locations are in window coordinates
// (points, origin lower left).
#include <cstdint>
#include <string>

#include "platform/kit/Geometry.h"

namespace vlm::kit {

class Window;

enum class EventType {
    LeftMouseDown,
    LeftMouseUp,
    LeftMouseDragged,
    RightMouseDown,
    RightMouseUp,
    RightMouseDragged,
    MouseMoved,
    ScrollWheel,
    KeyDown,
    KeyUp,
    FlagsChanged,
};

namespace Modifier {
constexpr uint32_t Shift = 1u << 17;
constexpr uint32_t Control = 1u << 18;
constexpr uint32_t Option = 1u << 19;
constexpr uint32_t Command = 1u << 20;
constexpr uint32_t NumericPad = 1u << 21;
constexpr uint32_t Function = 1u << 23;
}  // namespace Modifier

// Phases of a precise (trackpad) scroll gesture; a bit set.
namespace ScrollPhase {
constexpr uint32_t None = 0;
constexpr uint32_t Began = 1;
constexpr uint32_t Stationary = 2;
constexpr uint32_t Changed = 4;
constexpr uint32_t Ended = 8;
constexpr uint32_t Cancelled = 16;
constexpr uint32_t MayBegin = 32;
}  // namespace ScrollPhase

// Characters of the function keys, in the private-use area.
namespace FunctionKey {
constexpr char32_t UpArrow = 0xF700;
constexpr char32_t DownArrow = 0xF701;
constexpr char32_t LeftArrow = 0xF702;
constexpr char32_t RightArrow = 0xF703;
}  // namespace FunctionKey

// Hardware-independent key codes of the keys the editor tells apart.
namespace KeyCode {
constexpr uint16_t A = 0;
constexpr uint16_t Return = 36;
constexpr uint16_t Tab = 48;
constexpr uint16_t Space = 49;
constexpr uint16_t Grave = 50;
constexpr uint16_t Delete = 51;
constexpr uint16_t Escape = 53;
constexpr uint16_t KeypadEnter = 76;
constexpr uint16_t LeftArrow = 123;
constexpr uint16_t RightArrow = 124;
constexpr uint16_t DownArrow = 125;
constexpr uint16_t UpArrow = 126;
constexpr uint16_t Unknown = 0xFFFF;
}  // namespace KeyCode

struct Event {
    EventType type = EventType::MouseMoved;
    double timestamp = 0;
    Point locationInWindow;
    uint32_t modifierFlags = 0;
    int clickCount = 0;  // filled by the window for mouse downs and ups
    int buttonNumber = 0;
    // Key events (UTF-8).
    std::string characters;
    std::string charactersIgnoringModifiers;
    uint16_t keyCode = KeyCode::Unknown;
    bool isARepeat = false;
    // Scroll events, in points (precise) or lines (wheel).
    double scrollingDeltaX = 0, scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    uint32_t phase = ScrollPhase::None;
    bool directionInvertedFromDevice = false;
    Window* window = nullptr;

    bool has(uint32_t modifier) const { return (modifierFlags & modifier) != 0; }

    static Event mouse(EventType type, Point location, uint32_t modifiers = 0) {
        Event e;
        e.type = type;
        e.locationInWindow = location;
        e.modifierFlags = modifiers;
        e.buttonNumber = type == EventType::RightMouseDown || type == EventType::RightMouseUp ||
                                 type == EventType::RightMouseDragged
                             ? 1
                             : 0;
        return e;
    }
    // A key press; `characters` UTF-8, the same text ignoring modifiers unless given.
    static Event key(EventType type, std::string characters, uint16_t keyCode, uint32_t modifiers = 0) {
        Event e;
        e.type = type;
        e.characters = characters;
        e.charactersIgnoringModifiers = std::move(characters);
        e.keyCode = keyCode;
        e.modifierFlags = modifiers;
        return e;
    }
    static Event scroll(Point location, double dx, double dy, bool precise,
                        uint32_t phase = ScrollPhase::None) {
        Event e;
        e.type = EventType::ScrollWheel;
        e.locationInWindow = location;
        e.scrollingDeltaX = dx;
        e.scrollingDeltaY = dy;
        e.hasPreciseScrollingDeltas = precise;
        e.phase = phase;
        return e;
    }
};

}  // namespace vlm::kit
