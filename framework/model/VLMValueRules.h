#pragma once
// Constant per-pid rules that a product's generated tables hand to the
// framework: how a value becomes text, how it travels along a control, how it
// is cast. Plain constant data (no lazily built objects), so the text and
// mapping functions are safe from any thread.

#include <cstddef>
#include <optional>
#include <string>

#include "framework/model/VLMDescription.h"
#include "framework/audio/VLMEngineTable.h"

struct VLMTextSubstitute {
    float value;  // the text applies within 0.01 of this value
    const char* text;
};

struct VLMValueTextRule {
    VLMUnit unit;
    float minValue;
    // Index texts (glyphs where glyphs replace texts), entry i for value
    // minValue + i; null for numeric parameters. A single text is the
    // parameter's caption and stands for every value (a channel switch
    // showing "MID" whether on or off).
    const char* const* texts;
    std::size_t textCount;
    const char* format;  // printf format of a numeric value
    const VLMTextSubstitute* substitutes;
    std::size_t substituteCount;
    const char* suffix;  // unit text; null: none
};

std::string VLMValueText(const VLMValueTextRule& rule, float value);
std::optional<std::string> VLMValueSuffix(const VLMValueTextRule& rule, float value);

enum class VLMCurveKind {
    Linear,       // (v - min) / span
    Logarithmic,  // log(v / min) / log(max / min)
    Power,        // ((v - min) / span) ^ exponent, the base clamped at 0
    Custom,       // hand-written functions beside the product's data
    // The gain sliders' taper over -96..+12 dB: the position is a power of the
    // amplitude relative to +12 dB, offset so that -96 dB sits at 0.
    DecibelPowerTaper,
};

struct VLMValueCurve {
    VLMCurveKind kind;
    float minValue;
    float maxValue;
    float span;                        // max - min as the tables state it
    float exponent;                    // Power: position = base ^ exponent
    float inverseExponent;             // Power: base = position ^ inverseExponent
    float (*percentFromValue)(float);  // Custom
    float (*valueFromPercent)(float);  // Custom
};

float VLMCurvePercent(const VLMValueCurve& curve, float value);
float VLMCurveValue(const VLMValueCurve& curve, float position);

// The generic cast of a value by unit: on/off gives 1 for anything but 0
// (NaN included), indexed values truncate toward zero, others pass.
float VLMCastByUnit(VLMUnit unit, float value);
