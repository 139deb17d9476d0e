// Drift Engine as an AAX plug-in: what its registration adds to its tables.
#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/audio/VLMEngineTable.h"

namespace {
constexpr uint32_t kCategories[] = {32, 64, 8192};  // modulation, harmonic, effect
constexpr VLMAAXSpecialValue kSpecialValues[] = {{19, -96.0f, "Off"}};  // Analog Noise Gain
} // namespace

const VLMAAXProductInfo& VLMAAXProduct() {
    static const VLMAAXProductInfo info{
        .displayName = "Drift Engine",
        .identifier = "DE2X",
        .categories = kCategories,
        .monoToMono = true,
        .monoToStereo = true,
        .stereoToStereo = true,
        .parameterCount = GetEngineTable().parameterCount,
        .transport = VLMAAXTransportUse::tempoSync,
        .tempoSyncPid = 5,
        .tempoPid = 4,
        .tempoSyncParameterName = "Tempo Sync",
        .tempoParameterName = "BPM",
        .sideChain = false,
        .specialValues = kSpecialValues,
    };
    return info;
}
