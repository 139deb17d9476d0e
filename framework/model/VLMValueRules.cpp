/*
 * Turns a parameter value into display text and unit, and maps it to and from a control position,
 * all driven by the constant rule or curve passed in. No state is kept between calls. Text and
 * suffix are asked for separately, so both rely on the same substitute and kilohertz tests;
 * changing one side alone would pair a number with the wrong unit. The percent and value functions
 * are inverses by curve kind and must be changed together.
 */
#include "framework/model/VLMValueRules.h"

#include "framework/model/VLMCLocale.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

namespace {
// The first match in table order wins, and NaN matches nothing because its comparison is false.
const VLMTextSubstitute* substituteFor(const VLMValueTextRule& rule, float value) {
    for (std::size_t i = 0; i < rule.substituteCount; ++i)
        if (std::fabs(value - rule.substitutes[i].value) < 0.01f)
            return &rule.substitutes[i];
    return nullptr;
}

// The decibel power taper: position = ((gain / gain at +12 dB) ^ 10^(-12/20)
// - floor) / (1 - floor), the floor being that power term at -96 dB, so -96 dB
// sits at 0 and +12 dB at 1. Single precision, as the sliders always had it;
// the inverse forms its base in double.
constexpr float kTaperTopGain = 3.9810717f;  // 10^(12/20)
constexpr float kTaperExponent = 0.25118864f;
constexpr float kTaperInverseExponent = 3.9810717f;
constexpr float kTaperFloor = 0.044013035f;
constexpr float kTaperSpan = 0.955987f;
constexpr double kTaperFloorOverSpan = 0.046039366793798865;
constexpr double kTaperSpanDouble = 0.9559869654476643;

// At +12 dB the gain ratio is 1, which leaves (1 - floor) / span, or 1.
float taperPercent(float db) {
    const float gain = expf(db * 0.115129254649702f);
    return (powf(gain / kTaperTopGain, kTaperExponent) - kTaperFloor) / kTaperSpan;
}

// Undoes taperPercent step by step: position 1 gives a base of 1 and so +12 dB, position 0 gives
// the floor and so -96 dB.
float taperValue(float position) {
    const auto base = static_cast<float>((position + kTaperFloorOverSpan) * kTaperSpanDouble);
    return 20.0f * log10f(kTaperTopGain * powf(base, kTaperInverseExponent));
}

bool inKilohertz(const VLMValueTextRule& rule, float value) {
    return rule.unit == VLMUnit::Hertz && rule.texts == nullptr && value >= 1000.0f;
}
}  // namespace

std::string VLMValueText(const VLMValueTextRule& rule, float value) {
    if (rule.texts != nullptr) {
        if (rule.textCount == 1)
            return rule.texts[0];
        std::optional<unsigned> index = VLMTruncatedIndex(value - rule.minValue);
        if (!index || *index >= rule.textCount)
            return {};
        return rule.texts[*index];
    }
    if (const VLMTextSubstitute* s = substituteFor(rule, value))
        return s->text;
    if (inKilohertz(rule, value))
        return VLMFormatNumberC(value < 10000.0f ? "%0.2f" : "%0.1f", static_cast<double>(value / 1000.0f));
    return VLMFormatNumberC(rule.format ? rule.format : "%1.0f", static_cast<double>(value));
}

std::optional<std::string> VLMValueSuffix(const VLMValueTextRule& rule, float value) {
    if (rule.suffix == nullptr)
        return std::nullopt;
    if (rule.texts == nullptr && substituteFor(rule, value))
        return std::string();
    // This must follow the substitute test, as in VLMValueText, or a replaced number would still
    // carry a unit.
    if (inKilohertz(rule, value))
        return std::string("kHz");
    return std::string(rule.suffix);
}

float VLMCurvePercent(const VLMValueCurve& curve, float value) {
    switch (curve.kind) {
    case VLMCurveKind::Linear:
        return (value - curve.minValue) / curve.span;
    case VLMCurveKind::Logarithmic:
        // Needs a positive value and positive limits. For 20 to 20000, the value 200 gives log 10
        // / log 1000, a third of the travel.
        return logf(value / curve.minValue) / logf(curve.maxValue / curve.minValue);
    case VLMCurveKind::Power: {
        // Below the minimum the base would be negative and the power NaN.
        float base = std::fmax((value - curve.minValue) / curve.span, 0.0f);
        return powf(base, curve.exponent);
    }
    case VLMCurveKind::Custom:
        return curve.percentFromValue(value);
    case VLMCurveKind::DecibelPowerTaper:
        return taperPercent(value);
    }
    return 0.0f;
}

float VLMCurveValue(const VLMValueCurve& curve, float position) {
    switch (curve.kind) {
    case VLMCurveKind::Linear:
        return position * curve.span + curve.minValue;
    case VLMCurveKind::Logarithmic:
        return curve.minValue * powf(curve.maxValue / curve.minValue, position);
    case VLMCurveKind::Power:
        // The same clamp as in VLMCurvePercent keeps a negative position from becoming NaN.
        return powf(std::fmax(position, 0.0f), curve.inverseExponent) * curve.span + curve.minValue;
    case VLMCurveKind::Custom:
        return curve.valueFromPercent(position);
    case VLMCurveKind::DecibelPowerTaper:
        return taperValue(position);
    }
    return 0.0f;
}

float VLMCastByUnit(VLMUnit unit, float value) {
    switch (unit) {
    case VLMUnit::OnOff:
        return value != 0.0f ? 1.0f : 0.0f;  // NaN != 0 holds
    case VLMUnit::Indexed:
        return std::trunc(value);
    case VLMUnit::Percent:
    case VLMUnit::Degrees:
    case VLMUnit::Decibels:
    case VLMUnit::Hertz:
    case VLMUnit::BeatsPerMinute:
    case VLMUnit::Pan:
    case VLMUnit::Milliseconds:
    case VLMUnit::TimeConstant:
    case VLMUnit::NoteValue:
    case VLMUnit::DecibelsPerOctave:
        return value;
    }
    return value;
}
