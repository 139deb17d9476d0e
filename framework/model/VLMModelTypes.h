#pragma once
// Plain value types of the description model.

#include <cstdint>
#include <optional>
#include <string_view>

// Rectangles and sizes in points of an unflipped view (origin lower left).
struct VLMPoint {
    double x = 0, y = 0;
    bool operator==(const VLMPoint&) const = default;
};
struct VLMSize {
    double width = 0, height = 0;
    bool operator==(const VLMSize&) const = default;
};
struct VLMRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const VLMRect&) const = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};
// A divider line: two points.
struct VLMLine {
    VLMPoint from, to;
    bool operator==(const VLMLine&) const = default;
};

// An opaque device-RGB colour, components 0..1.
struct VLMColor {
    double red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const VLMColor&) const = default;
};

// A colour text of the tables: an optional "#" and hexadecimal digits for
// red, green and blue. Text that does not scan gives opaque black.
VLMColor VLMColorFromHexText(std::string_view text);

// The host channel layout of one editor or instance. The description objects
// are shared by every instance in the process, so the layout is passed to the
// operations that depend on it instead of being stored on the shared objects.
struct VLMChannelLayout {
    unsigned chanIn = 0;
    unsigned chanOut = 0;
    bool operator==(const VLMChannelLayout&) const = default;
};

enum class VLMUnit : int {
    Indexed = 0,
    Percent = 1,
    OnOff = 2,
    Degrees = 3,
    Decibels = 4,
    Hertz = 5,
    BeatsPerMinute = 6,
    Pan = 7,
    Milliseconds = 8,
    TimeConstant = 9,
    NoteValue = 10,
    DecibelsPerOctave = 11,
};

enum class VLMControlType : int {
    VerticalSlider = 0,
    Boolean = 1,
    Cycle = 2,
    Itemized = 3,
    Number = 4,
    Toggle = 5,
    NoteSlider = 6,
    Grid = 7,
    Preset = 8,
};

enum class VLMClumpType : int {
    Main = 0,
    Advanced = 1,
    Master = 2,
};

enum class VLMGranularityType : int {
    Normal = 0,
    Fine = 1,
    Coarse = 2,
};

// The one checked float-to-index conversion of the model: the value truncated
// toward zero, for finite values above -1 (so -0.5 counts as index 0) that fit
// an int; nothing for NaN, infinities, values of -1 and below, or huge values.
std::optional<unsigned> VLMTruncatedIndex(float value);
