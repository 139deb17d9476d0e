// What a product supplies to the AAX binding, under fixed names: one product per
// deliverable, so these resolve to that product's generated tables.
#pragma once

#include "framework/audio/VLMProductDescription.h"
#include "platform/aax/AAX_CParameter.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// VLMAAXProductInfo, VLMAAXTransportUse and VLMAAXSpecialValue: the
// registration data of the product's generated description (kAAX).
// The product kit defines it as <Code>Description::kAAX.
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
