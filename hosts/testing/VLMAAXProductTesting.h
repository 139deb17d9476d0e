#pragma once
// Test support for a product's own AAX tests: the product the test program
// links, described through its entry on the stand-in host (no file loaded),
// and its parameters' values and texts as a host sees them, against tables
// of cases.
#include "framework/bindings/aax/VLMAAX_Describe.h"
#include "framework/model/VLMProductTables.h"
#include "hosts/VLMAAXHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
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

// A value a host sets on parameter `id`, and the text it then shows.
struct HostTextCase {
    const char* id;
    float value;
    const char* text;
};
inline void expectHostTexts(vlm::host::AAXInstance& instance, std::initializer_list<HostTextCase> cases) {
    for (const HostTextCase& c : cases)
        EXPECT_EQ(ParameterText(instance, c.id, c.value), c.text) << c.id << " " << c.value;
}

// A value the product's coercion of `pid` turns into `coerced`, bit for bit.
struct CoercionCase {
    std::uint32_t pid;
    float value, coerced;
};
inline void expectCoercion(std::initializer_list<CoercionCase> cases) {
    for (const CoercionCase& c : cases)
        EXPECT_EQ(CoerceValue(c.pid, c.value), c.coerced) << c.pid << " " << c.value;
}

// A normalised position a host sets on parameter `id`, and the value the
// parameter then holds in its own unit.
struct PositionCase {
    const char* id;
    double position;
    float value;
};
inline void expectPositions(vlm::host::AAXInstance& instance, std::initializer_list<PositionCase> cases) {
    for (const PositionCase& c : cases) {
        instance.parameter(c.id).SetNormalizedValue(c.position);
        EXPECT_EQ(ParameterValue(instance, c.id), c.value) << c.id << " at " << c.position;
    }
}

// One parameter as the host lists it: identifier, steps, whether it is
// discrete and, when given, its value in a new instance.
struct HostParameterRow {
    const char* id;
    std::uint32_t steps;
    bool discrete;
    std::optional<float> initial = std::nullopt;
};

// The instance lists exactly `rows`, in order; every parameter but the last
// (the preset) is automatable.
inline void expectHostParameters(vlm::host::AAXInstance& instance, std::span<const HostParameterRow> rows) {
    const vlm::aax::AAX_IEffectParameters& parameters = instance.parameters();
    const auto count = static_cast<std::int32_t>(rows.size());
    ASSERT_EQ(parameters.GetNumberOfParameters(), count);
    for (std::int32_t i = 0; i < count; ++i) {
        const HostParameterRow& row = rows[i];
        const vlm::aax::AAX_IParameter& p = *parameters.GetParameterByIndex(i);
        SCOPED_TRACE(row.id);
        EXPECT_STREQ(p.Identifier(), row.id);
        EXPECT_EQ(p.GetNumberOfSteps(), row.steps);
        EXPECT_EQ(p.GetType() == vlm::aax::AAX_eParameterType_Discrete, row.discrete);
        EXPECT_EQ(p.Automatable(), i < count - 1);
        if (row.initial) {
            EXPECT_EQ(ParameterValue(instance, row.id), *row.initial);
        }
    }
}

}  // namespace vlm::hosttesting
