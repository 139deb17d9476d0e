// The host registration of a product, made from its generated tables:
// AddAllAAXParameters and the factory presets a host may list and apply. It calls the
// tables' fixed names only, so one object serves every deliverable and product test.
#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/bindings/aax/VLMAAX_TaperDelegate.h"
#include "framework/bindings/aax/VLMAAX_UnitDisplayDelegateDecorator.h"
#include "framework/model/VLMProductTables.h"

#include <algorithm>
#include <map>

using namespace vlm::aax;

namespace {

template <int N>
AAX_IParameter* MakeParameter(const VLMAAXParameterRow& row, const VLMParameter& parameter) {
    const VLMAAX_TaperDelegate<float, N> taper(row.pid, parameter.minValue, parameter.maxValue);
    if (row.discrete) {
        // One text per value index; a single text is the parameter's caption
        // and stands for every whole value of its range. Host texts of the
        // row replace them.
        const std::vector<std::string>& names =
            row.hostTexts.empty() ? parameter.stringValues : row.hostTexts;
        const std::size_t count =
            names.size() == 1 ? std::size_t(parameter.maxValue - parameter.minValue) + 1 : names.size();
        std::map<float, AAX_CString> texts;
        for (std::size_t i = 0; i < count; ++i)
            texts.emplace(parameter.minValue + float(i), AAX_CString(names[std::min(i, names.size() - 1)]));
        return new AAX_CParameter<float>(row.name, row.name, parameter.initialValue, taper,
                                         AAX_CStringDisplayDelegate<float>(std::move(texts)),
                                         row.automatable);
    }
    const VLMAAX_UnitDisplayDelegateDecorator<float> display(AAX_CNumberDisplayDelegate<float, N, 1>(),
                                                             row.pid, row.unit ? row.unit : "");
    return new AAX_CParameter<float>(row.name, row.name, parameter.initialValue, taper, display,
                                     row.automatable);
}

}  // namespace

void AddAllAAXParameters(AAX_CParameterManager& manager) {
    for (const VLMAAXParameterRow& row : GetAAXParameterRows()) {
        const VLMParameter* parameter = GetParameter(row.pid);
        if (!parameter)
            continue;
        AAX_IParameter* made = row.decimals >= 2   ? MakeParameter<2>(row, *parameter)
                               : row.decimals == 1 ? MakeParameter<1>(row, *parameter)
                                                   : MakeParameter<0>(row, *parameter);
        made->SetNumberOfSteps(row.steps);
        made->SetType(row.discreteType ? AAX_eParameterType_Discrete : AAX_eParameterType_Continuous);
        manager.AddParameter(made);
    }
    const VLMAAXPresetRow preset = GetAAXPresetRow();
    const float last = preset.count > 0 ? float(preset.count - 1) : 0.0f;
    auto* presetParameter = new AAX_CParameter<float>(preset.name, preset.name, 0.0f,
                                                      AAX_CLinearTaperDelegate<float, 1>(0.0f, last),
                                                      AAX_CNumberDisplayDelegate<float, 1>(), false);
    presetParameter->SetNumberOfSteps(preset.steps);
    manager.AddParameter(presetParameter);
}

std::vector<std::string> VLMAAXPresetNames() {
    const VLMParameter* presets = GetPresets();
    return presets ? presets->stringValues : std::vector<std::string>{};
}

std::vector<std::pair<uint32_t, float>> VLMAAXPresetValues(int32_t index) {
    std::vector<std::pair<uint32_t, float>> values;
    const VLMPlist row = PresetIndexToPresetValues(index);
    // One entry per parameter that is no preset wildcard, in pid order; a
    // text ("x") leaves its parameter as it is.
    std::size_t entry = 0;
    for (uint32_t pid = 0; pid < VLMAAXProduct().parameterCount && entry < row.count(); ++pid) {
        const VLMParameter* parameter = GetParameter(pid);
        if (!parameter || parameter->presetWildcard)
            continue;
        const VLMPlist& value = row[entry++];
        if (value.isNumber())
            values.emplace_back(pid, value.floatValue());
    }
    return values;
}
