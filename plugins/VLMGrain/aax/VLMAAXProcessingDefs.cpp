// Grain Floor as an AAX plug-in: what its registration adds to its tables.
#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/audio/VLMEngineTable.h"

namespace {
constexpr uint32_t kCategories[] = {256};  // dither
} // namespace

const VLMAAXProductInfo& VLMAAXProduct() {
    static const VLMAAXProductInfo info{
        .displayName = "Grain Floor",
        .identifier = "GF2X",
        .categories = kCategories,
        .monoToMono = true,
        .monoToStereo = false,
        .stereoToStereo = true,
        .parameterCount = GetEngineTable().parameterCount,
        .transport = VLMAAXTransportUse::none,
        .tempoSyncPid = -1,
        .tempoPid = -1,
        .tempoSyncParameterName = nullptr,
        .tempoParameterName = nullptr,
        .sideChain = false,
        .specialValues = {},
    };
    return info;
}
