#pragma once
// The types of a product's generated header (<Code>Description.h, written by
// tools/product_tables from the product's description file): the coercion
// rules that are data and the AAX registration. Header-only and free of the
// description model's objects, so a product DSP reads its own description at
// compile time without linking anything.

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/model/VLMHUD.h"

// The HQ pid of a product without an HQ mode.
inline constexpr int kVLMNoHQ = -1;

// ---------------------------------------------------------------- coercion

// How an incoming value is cast before it is rounded: on/off parameters are
// switches (any value but 0 is 1), indexed ones whole numbers (cut toward 0);
// unsignedIndex reads an index as an unsigned 32-bit number does
// (VLMUnsignedIndex), so a negative value ends at the highest choice.
enum class VLMCoerceCast : std::uint8_t { none, onOff, wholeNumber, unsignedIndex };

// The value cut toward zero and its low 32 bits read as an unsigned number,
// back as a float: 3.7 gives 3, -0.7 gives 0, -1 gives 4294967295 (above any
// range, so a clamp takes it to the top), NaN gives 0. Values beyond the
// 64-bit range are held at its ends first, so no conversion is undefined.
inline float VLMUnsignedIndex(float value) noexcept {
    if (std::isnan(value))
        return 0.0f;
    constexpr float kLimit = 9223372036854775808.0f;  // 2^63
    std::int64_t whole;
    if (value >= kLimit)
        whole = INT64_MAX;
    else if (value < -kLimit)
        whole = INT64_MIN;
    else
        whole = static_cast<std::int64_t>(value);
    return static_cast<float>(static_cast<std::uint32_t>(whole));
}

// What a stored value becomes: cast, rounded to the fine granularity (halves
// away from zero; 0 leaves it unrounded), clamped to [minValue, maxValue]; a
// NaN becomes nanValue (1 for a switch, else the minimum).
struct VLMCoercionRule {
    VLMCoerceCast cast;
    float granularity;
    float minValue;
    float maxValue;
    float nanValue;
};

// The cast step alone, shared with the AAX side's CoerceValue. The whole
// number is cut in float (std::trunc), never through an integer type, so NaN,
// infinities and huge values stay defined. A switch takes NaN as on.
inline float VLMCoerceCastValue(VLMCoerceCast cast, float value) noexcept {
    switch (cast) {
    case VLMCoerceCast::onOff:
        return value != 0.0f ? 1.0f : 0.0f;
    case VLMCoerceCast::wholeNumber:
        return std::trunc(value);
    case VLMCoerceCast::unsignedIndex:
        return VLMUnsignedIndex(value);
    case VLMCoerceCast::none:
        break;
    }
    return value;
}

// The rule applied to one value, in single precision; a negative zero comes
// out as zero. Real-time safe; any thread.
inline float VLMCoerce(const VLMCoercionRule& rule, float value) noexcept {
    if (std::isnan(value))
        return rule.nanValue;
    value = VLMCoerceCastValue(rule.cast, value);
    if (rule.granularity > 0.0f)
        value = std::round(value / rule.granularity) * rule.granularity;
    value += 0.0f;
    if (!(value >= rule.minValue))
        value = rule.minValue;
    if (value > rule.maxValue)
        value = rule.maxValue;
    return value;
}

// The rule of `pid` in a product description (<Code>Description); 0 for a pid
// outside 0 .. kParameterCount - 1.
template <class Description>
float VLMCoerceParameter(int pid, float value) noexcept {
    if (pid < 0 || static_cast<unsigned>(pid) >= Description::kParameterCount)
        return 0.0f;
    return VLMCoerce(Description::kCoercion[pid], value);
}

// ---------------------------------------------------------------- Audio Unit warp

// How an Audio Unit host holds a frequency of range [min, max]: on a linear
// scale from min to max that is linear in the logarithm of the frequency,
// host = factor x ln(scale x hz) + offset with factor = (max - min) / ln(max /
// min), scale = 1 / min, offset = min, in single precision. Both ends map
// onto themselves. The engine of an Audio Unit build applies it when it hands
// stored hertz to a new instance (the inverse of that product's coercion).
struct VLMLogWarp {
    int pid;
    float factor;
    float scale;
    float offset;

    float apply(float v) const noexcept { return factor * std::log(scale * v) + offset; }
    // The value a warped one came from: exp((w - offset) / factor) / scale.
    float invert(float w) const noexcept { return std::exp((w - offset) / factor - std::log(scale)); }
};

// The warp of `pid` among a product's Audio Unit warps, or null.
inline const VLMLogWarp* VLMFindLogWarp(std::span<const VLMLogWarp> warps, int pid) noexcept {
    for (const VLMLogWarp& warp : warps)
        if (warp.pid == pid)
            return &warp;
    return nullptr;
}

// The value that a product's engine stores for an incoming one. A product
// that ships only as an Audio Unit effect receives the host's values as they
// are, so the pids the host holds warped are unwarped first (then cast,
// rounded and clamped by the rule, like every pid); every other product's
// engine receives display values and applies the rule alone.
template <class Description>
float VLMCoerceIncoming(int pid, float value) noexcept {
    if constexpr (Description::kHasAudioUnitEffect && !Description::kHasAAX) {
        if (const VLMLogWarp* warp = VLMFindLogWarp(Description::kAudioUnitWarps, pid))
            value = warp->invert(value);
    }
    return VLMCoerceParameter<Description>(pid, value);
}

// The value a product's engine takes for a display value: for a host-warped
// pid of a product that ships only as an Audio Unit effect the host's warped
// number, else the display value itself. Tests, benchmarks and presets speak
// display units and hand the engine this.
template <class Description>
float VLMEngineValue(int pid, float display) noexcept {
    if constexpr (Description::kHasAudioUnitEffect && !Description::kHasAAX) {
        if (const VLMLogWarp* warp = VLMFindLogWarp(Description::kAudioUnitWarps, pid))
            return warp->apply(display);
    }
    return display;
}

// ---------------------------------------------------------------- presets

// The index of the factory preset called `name` in a product description, or
// -1; usable at compile time (static_assert(VLMPresetIndex<D>("Grungy") >= 0)).
template <class Description>
constexpr int VLMPresetIndex(std::string_view name) noexcept {
    for (unsigned i = 0; i < Description::kPresetCount; ++i)
        if (name == Description::kPresetNames[i])
            return static_cast<int>(i);
    return -1;
}

// Calls set(pid, value) for every value preset `index` sets (in pid order;
// parameters it leaves unchanged are skipped). An index outside the presets
// sets nothing.
template <class Description, class Set>
constexpr void VLMForEachPresetValue(int index, Set&& set) {
    if (index < 0 || static_cast<unsigned>(index) >= Description::kPresetCount)
        return;
    for (unsigned i = 0; i < Description::kPresetValueCount; ++i) {
        const float value = Description::kPresetValues[index][i];
        if (value == value)
            set(Description::kPresetPids[i], value);
    }
}

// ---------------------------------------------------------------- AAX registration

// How the AAX algorithm uses the host transport.
enum class VLMAAXTransportUse {
    none,
    playingOnly,  // only the playing state
    tempoSync,    // playing state, and beat and tempo while tempo sync is on
};

// A value the host shows as a text of its own (for example "Off" at -96 dB).
struct VLMAAXSpecialValue {
    std::uint32_t pid;
    float value;
    const char* text;
};

struct VLMAAXProductInfo {
    const char* displayName;                    // the product name (metadata.pluginName)
    const char* identifier;                     // four characters (the package name's last part)
    std::span<const std::uint32_t> categories;  // AAX category bits, in registration order
    bool monoToMono;
    bool monoToStereo;
    bool stereoToStereo;
    std::uint32_t parameterCount;  // P: pids 0 .. P-1
    VLMAAXTransportUse transport;
    std::int32_t tempoSyncPid;           // tempoSync only
    std::int32_t tempoPid;               // tempoSync only
    const char* tempoSyncParameterName;  // tempoSync only: that parameter's name
    const char* tempoParameterName;      // tempoSync only: that parameter's name
    bool sideChain;
    // Checked in order; the first match wins.
    std::span<const VLMAAXSpecialValue> specialValues;
};

// ---------------------------------------------------------------- HUD

// The power box's HUD rows (kHUD): framework/model/VLMHUD.h.
