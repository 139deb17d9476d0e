// What a product supplies to the Audio Unit effect class, under a fixed name
// (one product per deliverable): its component identity, channel pairs,
// parameters as the host sees them (with the rules of their value texts) and
// clump names.
#pragma once

#include <cstdint>
#include <span>

#include "framework/audio/VLMEngineSupport.h"
#include "platform/au/AudioUnit.h"

struct VLMAUParameterRow {
    const char* name;          // host name, at most 51 bytes of UTF-8
    const char* codesafeName;  // key of the saved named parameters
    AudioUnitParameterUnit unit;
    const char* unitName;  // custom units only ("dB/Oct"), else null
    float minValue;        // range in display units (a warp maps its range onto itself)
    float maxValue;
    float displayDefault;
    std::uint32_t clumpID;
    bool hasClump;  // the clump flag; an id may be written without it
    // Published on a logarithmic scale: the host's value is warp->apply(display)
    // (linear in the logarithm of a frequency); null: published as it is.
    const VLMLogWarp* warp;
    std::span<const char* const> valueStrings;  // on/off and indexed texts; empty: none
    // The text of a number (property 33): the display value rounded to
    // `textStep` (halves away from zero; 0: not rounded), clamped to the range
    // and printed with `textFormat`; `floorText` (or null) stands for a result
    // within 0.01 of the minimum.
    float textStep;
    const char* textFormat;
    const char* floorText;
};

struct VLMAUProductInfo {
    const char* code;              // "VLMFixture": the view factory is <code>_CocoaViewFactory2
    const char* bundleName;        // "vlm2-Fixture-FX2X"
    const char* bundleIdentifier;  // reverse-domain, last component the bundle name
    std::uint32_t version;         // framework version, 131073 for 2.0.1
    std::span<const AUChannelInfo> channels;
    std::span<const VLMAUParameterRow> parameters;  // pid order
    std::span<const char* const> clumpNames;        // by clump id
};

const VLMAUProductInfo& VLMAUProduct();
