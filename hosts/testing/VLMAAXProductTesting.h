#pragma once
// Test support for a product's own AAX tests: the product the test program
// links, described through its entry on the stand-in host (no file loaded),
// and its parameters' values and texts as a host sees them.
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "hosts/VLMAAXHost.h"

#include <cmath>
#include <memory>
#include <string>

namespace vlm::hosttesting {

// The product linked into this test program, described once.
inline std::shared_ptr<vlm::host::AAXPlugin> LinkedProduct() {
    static const auto plugin = vlm::host::AAXPlugin::FromEntry(&GetEffectDescriptions);
    return plugin;
}

// The host's text for `value` after setting it on parameter `id`.
inline std::string ParameterText(vlm::host::AAXInstance& instance, const char* id, float value) {
    vlm::aax::AAX_IParameter& parameter = instance.parameter(id);
    parameter.SetValueWithFloat(value);
    vlm::aax::AAX_CString text;
    parameter.GetValueString(&text);
    return text.str();
}

// Parameter `id`'s value in its own unit (NaN when it has none).
inline float ParameterValue(vlm::host::AAXInstance& instance, const char* id) {
    float value = NAN;
    instance.parameter(id).GetValueAsFloat(&value);
    return value;
}

}  // namespace vlm::hosttesting
