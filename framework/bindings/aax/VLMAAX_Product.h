// What a product supplies to the AAX binding, under fixed names: one product per
// deliverable, so these resolve to that product's generated tables.
#pragma once

#include "platform/aax/AAX_CParameter.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// How the algorithm uses the host transport.
enum class VLMAAXTransportUse {
    none,
    playingOnly,  // only the playing state
    tempoSync,    // playing state, and beat and tempo while tempo sync is on
};

// A value the host shows as a text of its own (for example "Off" at -96 dB).
struct VLMAAXSpecialValue {
    uint32_t pid;
    float value;
    const char* text;
};

struct VLMAAXProductInfo {
    const char* displayName;  // "Drift Engine"
    const char* identifier;   // four characters, "DE2X"
    std::span<const uint32_t> categories;  // AAX category bits, in registration order
    bool monoToMono;
    bool monoToStereo;
    bool stereoToStereo;
    uint32_t parameterCount;  // P: pids 0 .. P-1
    VLMAAXTransportUse transport;
    int32_t tempoSyncPid;                // tempoSync only
    int32_t tempoPid;                    // tempoSync only
    const char* tempoSyncParameterName;  // tempoSync only: "Tempo Sync"
    const char* tempoParameterName;      // tempoSync only: "BPM"
    bool sideChain;
    // Checked in order; the first match wins.
    std::span<const VLMAAXSpecialValue> specialValues;
};

const VLMAAXProductInfo& VLMAAXProduct();

// Registers the P product parameters in pid order, then "Preset".
void AddAllAAXParameters(vlm::aax::AAX_CParameterManager& manager);
// The factory presets for a host that lists and applies them itself (the
// stand-in host's command line): their names in index order, and the values
// preset `index` sets as (pid, value) pairs in the parameters' own units
// (parameters the preset leaves unchanged are absent); empty for an index
// outside the presets. Main thread.
std::vector<std::string> VLMAAXPresetNames();
std::vector<std::pair<uint32_t, float>> VLMAAXPresetValues(int32_t index);
// Cast, round to the pid's fine granularity, clamp to its range; 0 for an unknown pid.
float CoerceValue(uint32_t pid, float value);
// The product's travel curve before granularity (generated with its tables).
float PercentageToParameterFloatValue(uint32_t pid, float position);
float ParameterFloatValueToPercentage(uint32_t pid, float value);
