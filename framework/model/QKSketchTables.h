#pragma once
// The two constant sketch tables every product supplies: its drawing areas
// (`QK_Sketches`, row 0 the main area) and one row of 17 four-byte fields per
// parameter (`QK_Parameters`). Generated from the product's description file.
// The sketch layer reads them; these types are the one definition of the
// rows (a translation unit must not see a second one).

#include <cstdint>

struct VLMRGBColor {
    float r, g, b;
};

struct QKRect {
    float x, y, w, h;
};

struct QKSketch {
    std::uint32_t sid;
    std::int32_t pid;  // -1: no parameter
    QKRect outer;
    bool parameterSketch;
    VLMRGBColor color;
    bool advanced;
};

struct QKParameterRow {
    float defaultValue;
    float minimum;
    float maximum;
    std::uint8_t flags[4];  // [0] horizontal, [1] advanced panel, [2] and [3] 0
    float granularity;
    float r, g, b;
    float frameX, frameY, frameW, frameH;
    float indicatorX, indicatorY, indicatorW, indicatorH;
    std::int32_t controlType;
};
static_assert(sizeof(QKParameterRow) == 68, "a QK_Parameters row is 17 four-byte fields");

extern const QKSketch QK_Sketches[];
extern const unsigned QK_SketchCount;
extern const QKParameterRow QK_Parameters[];
extern const unsigned QK_ParameterCount;
// Per pid: the row's control frame is stated by the description
// (`sketchFrame`) rather than the parameter's frame flipped into the window.
extern const bool QK_ParameterFrameStated[];
