// The value arithmetic of VLMParameter that is the same in every product.
// Main thread (controls, editor); values in the parameter's own unit.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/model/VLMCLocale.h"
#include "framework/model/VLMDescription.h"
#include "framework/model/VLMProductTables.h"

// Logarithmic frequencies get a coarser floor as they rise: at least 10 Hz from 1000 Hz and 100 Hz
// from 10000 Hz. This matches the kilohertz digits that VLMValueText prints, so with a table step
// of 1 the value 1234 rounds to 1230 and reads "1.23".
float VLMParameter::granularityValueForTypeValue(VLMGranularityType type, float v) const {
    float g = 0;
    switch (type) {
    case VLMGranularityType::Normal:
        g = granularity;
        break;
    case VLMGranularityType::Fine:
        g = fineGranularity;
        break;
    case VLMGranularityType::Coarse:
        g = coarseGranularity;
        break;
    }
    if (unit == VLMUnit::Hertz && logarithmic && v >= 1000.0f)
        return std::max(g, v < 10000.0f ? 10.0f : 100.0f);
    return g;
}

// The strict comparison keeps the earlier option on a tie, and NaN leaves entry 0 chosen. With no
// options the result is 0 and the index is still written as 0, so a caller has to check the list
// before using either.
float VLMParameter::closestCoarseGranularityOptionToValueAtIndex(float v, std::size_t* index) const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < coarseGranularityOptions.size(); ++i)
        if (std::fabs(coarseGranularityOptions[i] - v) < std::fabs(coarseGranularityOptions[best] - v))
            best = i;
    if (index)
        *index = best;
    return coarseGranularityOptions.empty() ? 0.0f : coarseGranularityOptions[best];
}

// Steps count from zero, not from minValue, and halves go away from zero: with a step of 5, 7
// gives 5 and 7.5 gives 10. Indexed and on/off values ignore the granularities and go to the
// nearest whole number.
float VLMParameter::roundFloatValueGranularity(float v, VLMGranularityType type) const {
    if (unit == VLMUnit::Indexed || unit == VLMUnit::OnOff)
        return std::round(v);
    float g = granularityValueForTypeValue(type, v);
    // A zero step would divide into infinity and come back as NaN.
    if (!(g != 0.0f) || !std::isfinite(g))
        return v;
    return std::round(v / g) * g;
}

// Clamping comes last, so a range end that is no multiple of the step can still be reached and
// rounding can't leave the range.
float VLMParameter::normalizeFloatValueGranularity(float v, VLMGranularityType type) const {
    if (type == VLMGranularityType::Coarse && !coarseGranularityOptions.empty())
        v = closestCoarseGranularityOptionToValueAtIndex(v, nullptr);
    v = roundFloatValueGranularity(v, type);
    if (!(v >= minValue))
        v = minValue;  // NaN fails the comparison too
    if (v > maxValue)
        v = maxValue;
    return v;
}

// The cast has to precede the rounding, which on its own would move an index to the nearest whole
// number. Nothing is clamped to minValue and maxValue here.
float VLMParameter::coerceValue(float v, VLMChannelLayout layout) const {
    return roundFloatValueGranularity(castValue(v, layout), VLMGranularityType::Fine);
}

bool VLMParameter::fitsChannelRestrictions(float v, VLMChannelLayout layout) const {
    if (channelRestrictions.count() == 0)
        return true;
    const std::optional<unsigned> index = VLMTruncatedIndex(v);
    if (!index)
        return true;
    const VLMPlist& layouts = channelRestrictions.objectForKey(std::to_string(*index));
    if (layouts.isNull())
        return true;
    for (const VLMPlist& pair : layouts.arrayValue())
        if (pair[0].doubleValue() == layout.chanIn && pair[1].doubleValue() == layout.chanOut)
            return true;
    return false;
}

// Steps on until a candidate passes both the layout and restrictValue, and returns the original
// value, even a NaN, when none does. The rejected list ends the loop: a zero step, or a unit that
// doesn't move, repeats its candidate on the second pass.
float VLMParameter::floatValueAfterCyclingForward(float v, bool forward, VLMChannelLayout layout) const {
    const float start = v;
    if (std::isnan(v))
        v = minValue;
    std::vector<float> rejected;
    for (;;) {
        // Indexed and percent values step with wrap-around, on/off toggles, any
        // other unit stays where it is.
        float candidate = v;
        // Overshooting jumps to the opposite end without carrying the remainder: for 0 to 100 in
        // steps of 30, forward from 90 gives 0 and backward from 0 gives 100.
        if (unit == VLMUnit::Indexed || unit == VLMUnit::Percent) {
            if (forward)
                candidate = v + granularity > maxValue ? minValue : v + granularity;
            else
                candidate = v - granularity < minValue ? maxValue : v - granularity;
        } else if (unit == VLMUnit::OnOff) {
            candidate = std::trunc(v) != 0.0f ? 0.0f : 1.0f;
        }
        // A candidate seen before means the whole cycle was rejected.
        if (std::isnan(candidate) || std::find(rejected.begin(), rejected.end(), candidate) != rejected.end())
            return start;

        if (fitsChannelRestrictions(candidate, layout) && restrictValue(candidate, layout) == candidate)
            return candidate;
        rejected.push_back(candidate);
        v = candidate;
    }
}

std::string VLMParameter::C_codename() const {
    // The unsigned type matters: where char is signed, bytes above 127 would read as negative and
    // pass the test.
    for (unsigned char c : name)
        if (c > 127)
            return {};
    return name;
}

std::string VLMParameter::stringForValue(float v) const { return ParameterValueToString(pid, v); }

std::optional<std::string> VLMParameter::suffixForValue(float v) const {
    return ParameterValueToSuffix(pid, v);
}

void VLMParameter::valueStringSuffixFromValue(std::string* text, std::optional<std::string>* suffix,
                                              float v) const {
    if (v == 0.0f)
        v = 0.0f;  // no "-0"
    if (text)
        *text = ParameterValueToString(pid, v);
    if (suffix)
        *suffix = ParameterValueToSuffix(pid, v);
    // Glyphs replace the text just when there is one for each value text; the suffix stays as set
    // above.
    const std::size_t n = stringValues.size();
    if (text && n > 0 && cueSymbols.size() == n) {
        // Clamped to the list: NaN and values below the range give the first
        // glyph, values past it (infinity included) the last.
        const float offset = v - minValue;
        const std::optional<unsigned> index = VLMTruncatedIndex(offset);
        *text = cueSymbols[index ? std::min<std::size_t>(*index, n - 1) : (offset > 0 ? n - 1 : 0)];
    }
}

std::string VLMParameter::displayStringFromCueValue(float c) const {
    if (unit == VLMUnit::Hertz) {
        // Only the whole part is shown, in kilohertz from 1000 up, so 2500 gives "2".
        const unsigned whole = VLMTruncatedIndex(c < 1000.0f ? c : c / 1000.0f).value_or(0);
        return std::to_string(whole);
    }
    // Shortest text that reads back as the same float, as a number's
    // description prints it.
    std::string text;
    // Nine significant digits identify any float, so a finite value always leaves the loop with
    // text that reads back exactly.
    for (int precision = 1; precision <= 9; ++precision) {
        text = VLMFormatNumberC(("%." + std::to_string(precision) + "g").c_str(), static_cast<double>(c));
        if (static_cast<float>(VLMParseNumberC(text)) == c)
            break;
    }
    return (minValue < 0 && c > 0 ? "+" : "") + text;
}

// Two kinds of miss are kept apart: no result when the name is not a text, -1 when it is a text
// that matches no preset. Of duplicate names the first wins.
std::optional<std::int64_t> VLMPresetIndexForName(const VLMParameter& presets, const VLMPlist& name) {
    if (!name.isString())
        return std::nullopt;
    const auto& names = presets.stringValues;
    const auto found = std::find(names.begin(), names.end(), name.stringValue());
    return found == names.end() ? -1 : static_cast<std::int64_t>(found - names.begin());
}
