// What a product supplies to the AAX binding, under fixed names: one product per
// deliverable, so these resolve to that product's generated tables.
#pragma once

#include "framework/audio/VLMProductDescription.h"
#include "framework/bindings/aax/VLMAAX_ProductEditor.h"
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
// The product's travel curve before granularity (generated with its tables).
float PercentageToParameterFloatValue(uint32_t pid, float position);
float ParameterFloatValueToPercentage(uint32_t pid, float value);
