// The host registration of a product, made from its generated tables:
// AddAllAAXParameters and the value mapping the tapers use. Compiled into each
// deliverable beside the product's tables (it calls their fixed names).
#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/bindings/aax/VLMAAX_TaperDelegate.h"
#include "framework/bindings/aax/VLMAAX_UnitDisplayDelegateDecorator.h"
#include "framework/model/VLMProductTables.h"
#include "framework/model/VLMValueRules.h"

#include <map>

using namespace vlm::aax;

namespace {

template <int N>
AAX_IParameter* MakeParameter(const VLMAAXParameterRow& row, const VLMParameter& parameter) {
    const VLMAAX_TaperDelegate<float, N> taper(row.pid, parameter.minValue, parameter.maxValue);
    if (row.discrete) {
        std::map<float, AAX_CString> texts;
        for (std::size_t i = 0; i < parameter.stringValues.size(); ++i)
            texts.emplace(parameter.minValue + float(i), AAX_CString(parameter.stringValues[i]));
        return new AAX_CParameter<float>(row.name, row.name, parameter.initialValue, taper,
                                         AAX_CStringDisplayDelegate<float>(std::move(texts)), row.automatable);
    }
    const VLMAAX_UnitDisplayDelegateDecorator<float> display(AAX_CNumberDisplayDelegate<float, N, 1>(), row.pid,
                                                             row.unit ? row.unit : "");
    return new AAX_CParameter<float>(row.name, row.name, parameter.initialValue, taper, display, row.automatable);
}

} // namespace

void AddAllAAXParameters(AAX_CParameterManager& manager) {
    for (const VLMAAXParameterRow& row : GetAAXParameterRows()) {
        const VLMParameter* parameter = GetParameter(row.pid);
        if (!parameter) continue;
        AAX_IParameter* made = row.decimals >= 2 ? MakeParameter<2>(row, *parameter)
                               : row.decimals == 1 ? MakeParameter<1>(row, *parameter)
                                                   : MakeParameter<0>(row, *parameter);
        made->SetNumberOfSteps(row.steps);
        made->SetType(row.discrete ? AAX_eParameterType_Discrete : AAX_eParameterType_Continuous);
        manager.AddParameter(made);
    }
    const VLMAAXPresetRow preset = GetAAXPresetRow();
    const float last = preset.steps > 0 ? float(preset.steps - 1) : 0.0f;
    auto* presetParameter = new AAX_CParameter<float>(preset.name, preset.name, 0.0f,
                                                      AAX_CLinearTaperDelegate<float, 1>(0.0f, last),
                                                      AAX_CNumberDisplayDelegate<float, 1>(), false);
    presetParameter->SetNumberOfSteps(preset.steps);
    manager.AddParameter(presetParameter);
}

// The value at a position before any rounding, which CoerceValue then casts,
// rounds and clamps. The tables give the curve only together with a rounding
// to a granularity: indices and on/off values travel linearly and would be
// rounded where CoerceValue truncates, so they take the bare line; every other
// unit takes the curve rounded to its fine grid, the grid CoerceValue rounds
// to again (a logarithmic hertz parameter widens that grid above 1 kHz, where
// the result is the widened step).
float PercentageToParameterFloatValue(uint32_t pid, float position) {
    const VLMParameter* parameter = GetParameter(pid);
    if (!parameter) return 0.0f;
    if (parameter->unit == VLMUnit::Indexed || parameter->unit == VLMUnit::OnOff) {
        const VLMValueCurve line{VLMCurveKind::Linear, parameter->minValue, parameter->maxValue,
                                 parameter->maxValue - parameter->minValue, 0, 0, nullptr, nullptr};
        return VLMCurveValue(line, position);
    }
    return parameter->normalizedFloatValueFromPercentGranularity(position, VLMGranularityType::Fine);
}

float ParameterFloatValueToPercentage(uint32_t pid, float value) {
    const VLMParameter* parameter = GetParameter(pid);
    return parameter ? parameter->percentageFromFloatValue(value) : 0.0f;
}
