/*
 * Defines by hand, under the fixed names the binding calls, what a product's generated tables
 * would otherwise supply. The registration data names the layouts and the tempo pids, and a
 * compile-time switch turns it into the side-chain variant. kRanges drives both the linear travel
 * curve and the coercion, and the taper delegates of the registered parameters call these
 * functions, so host values and the tests' expectations come from the same rows.
 */
#include "TestProduct.h"

#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/bindings/aax/VLMAAX_TaperDelegate.h"
#include "framework/bindings/aax/VLMAAX_UnitDisplayDelegateDecorator.h"

#include <algorithm>
#include <cmath>

using namespace vlm::aax;

namespace {

struct Range {
    float min, max, granularity;
};
// Indexed by pid, so the rows follow the order of testproduct::Pid. The step counts registered
// below come from these rows: 48 / 0.1 + 1 = 481 for the gain and 280 / 0.1 + 1 = 2801 for the
// tempo.
constexpr Range kRanges[testproduct::kCount] = {{0, 1, 1}, {-24, 24, 0.1f}, {0, 1, 1}, {20, 300, 0.1f}};
constexpr uint32_t kCategories[] = {32, 8192};
constexpr VLMAAXSpecialValue kSpecial[] = {{testproduct::kGain, -24.0f, "Off"}};
// The assignment runs during static initialisation, before a test can create an engine; the bool
// exists only to carry it.
[[maybe_unused]] const bool kGainOnPid1 = (VLMAAXRecordingEngine::gainPid = testproduct::kGain, true);

}  // namespace

const VLMAAXProductInfo& VLMAAXProduct() {
    static const VLMAAXProductInfo info{
#ifdef VLM_TEST_PRODUCT_SIDECHAIN
        // The side-chain variant: playing state only, one extra input.
        .displayName = "Test Keyed",
        .identifier = "TK2X",
#else
        .displayName = "Test Engine",
        .identifier = "TE2X",
#endif
        .categories = kCategories,
        .monoToMono = true,
        .monoToStereo = true,
        .stereoToStereo = true,
        .parameterCount = testproduct::kCount,
#ifdef VLM_TEST_PRODUCT_SIDECHAIN
        .transport = VLMAAXTransportUse::playingOnly,
#else
        .transport = VLMAAXTransportUse::tempoSync,
#endif
        .tempoSyncPid = testproduct::kTempoSync,
        .tempoPid = testproduct::kTempo,
        .tempoSyncParameterName = "Tempo Sync",
        .tempoParameterName = "Tempo",
#ifdef VLM_TEST_PRODUCT_SIDECHAIN
        .sideChain = true,
#else
        .sideChain = false,
#endif
        .specialValues = kSpecial,
    };
    return info;
}

float CoerceValue(uint32_t pid, float value) {
    if (pid >= testproduct::kCount)
        return 0.0f;
    // Done before the rounding, which would otherwise turn 0.3 into 0: any value other than zero
    // means on.
    if (pid == testproduct::kOnOff)
        value = value != 0.0f ? 1.0f : 0.0f;
    // Cuts the fraction off, so 0.9 stays 0 where rounding would give 1.
    if (pid == testproduct::kTempoSync)
        value = std::trunc(value);
    const Range& r = kRanges[pid];
    // Snaps to the grid: a gain of 6.26 becomes 63 steps, about 6.3. Adding 0.0f turns a negative
    // zero, as -0.04 would leave, into plain zero.
    value = std::round(value / r.granularity) * r.granularity + 0.0f;
    // The argument order matters: with r.min first, a comparison against NaN is false and r.min is
    // kept.
    return std::min(std::max(r.min, value), r.max);  // NaN gives the minimum
}

// Linear, with neither pid nor position checked here; the taper delegate tests the pid first and
// coerces the result. For the gain, 0.75 gives -24 + 0.75 * 48 = 12.
float PercentageToParameterFloatValue(uint32_t pid, float position) {
    const Range& r = kRanges[pid];
    return r.min + position * (r.max - r.min);
}

// The inverse of the travel curve: a tempo of 120 gives 100 / 280, about 0.357.
float ParameterFloatValueToPercentage(uint32_t pid, float value) {
    const Range& r = kRanges[pid];
    return (value - r.min) / (r.max - r.min);
}

// Parameters are added in pid order with Preset last. The number given to each taper and unit
// display is the pid, and must agree with testproduct::Pid.
void AddAllAAXParameters(AAX_CParameterManager& manager) {
    auto add = [&](AAX_IParameter* parameter, uint32_t steps, AAX_EParameterType type) {
        parameter->SetNumberOfSteps(steps);
        parameter->SetType(type);
        manager.AddParameter(parameter);
    };
    add(new AAX_CParameter<float>("On/Off", "On/Off", 1.0f, VLMAAX_TaperDelegate<float, 0>(0, 0, 1),
                                  AAX_CStringDisplayDelegate<float>({{0.0f, "Off"}, {1.0f, "On"}}), true),
        2, AAX_eParameterType_Discrete);
    add(new AAX_CParameter<float>(
            "Gain", "Gain", 0.0f, VLMAAX_TaperDelegate<float, 1>(1, -24, 24),
            VLMAAX_UnitDisplayDelegateDecorator<float>(AAX_CNumberDisplayDelegate<float, 1, 1>(), 1, "dB"),
            true),
        481, AAX_eParameterType_Continuous);
    add(new AAX_CParameter<float>("Tempo Sync", "Tempo Sync", 0.0f, VLMAAX_TaperDelegate<float, 0>(2, 0, 1),
                                  AAX_CStringDisplayDelegate<float>({{0.0f, "Manual"}, {1.0f, "Synced"}}),
                                  true),
        2, AAX_eParameterType_Discrete);
    add(new AAX_CParameter<float>(
            "Tempo", "Tempo", 120.0f, VLMAAX_TaperDelegate<float, 1>(3, 20, 300),
            VLMAAX_UnitDisplayDelegateDecorator<float>(AAX_CNumberDisplayDelegate<float, 1, 1>(), 3, "BPM"),
            true),
        2801, AAX_eParameterType_Continuous);
    // Preset has no pid, so it takes a plain linear taper instead of the product's: 0 to 9 in 10
    // steps, not automatable.
    auto* preset =
        new AAX_CParameter<float>("Preset", "Preset", 0.0f, AAX_CLinearTaperDelegate<float, 1>(0, 9),
                                  AAX_CNumberDisplayDelegate<float, 1>(), false);
    preset->SetNumberOfSteps(10);
    manager.AddParameter(preset);
}

// The test product has no factory presets.
std::vector<std::string> VLMAAXPresetNames() { return {}; }
// The binding's processing side is tested without an editor.
AAX_CCreateEffectGUIProc VLMAAXEditorFactory() { return nullptr; }
std::vector<std::pair<uint32_t, float>> VLMAAXPresetValues(int32_t) { return {}; }
