// What a product supplies to the AAX binding, under fixed names: one product per
// deliverable, so these resolve to that product's generated tables.
#pragma once

#include "framework/audio/VLMProductDescription.h"
#include "platform/aax/AAX_CParameter.h"

#include <cstdint>
#include <span>

// VLMAAXProductInfo, VLMAAXTransportUse and VLMAAXSpecialValue: the
// registration data of the product's generated description (kAAX).
// The product kit defines it as <Code>Description::kAAX.
const VLMAAXProductInfo& VLMAAXProduct();

// Registers the P product parameters in pid order, then "Preset".
void AddAllAAXParameters(vlm::aax::AAX_CParameterManager& manager);
// Cast, round to the pid's fine granularity, clamp to its range; 0 for an unknown pid.
float CoerceValue(uint32_t pid, float value);
// The product's travel curve before granularity (generated with its tables).
float PercentageToParameterFloatValue(uint32_t pid, float position);
float ParameterFloatValueToPercentage(uint32_t pid, float value);
