// Sumdiff Grid as an AAX plug-in: what its registration adds to its tables.
#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/audio/VLMEngineTable.h"

namespace {
constexpr uint32_t kCategories[] = {512};  // sound field
constexpr VLMAAXSpecialValue kSpecialValues[] = {{5, -96.0f, "-Inf"}, {7, -96.0f, "-Inf"}};  // Mid, Side Gain
} // namespace

const VLMAAXProductInfo& VLMAAXProduct() {
    static const VLMAAXProductInfo info{
        .displayName = "Sumdiff Grid",
        .identifier = "SG2X",
        .categories = kCategories,
        .monoToMono = false,
        .monoToStereo = false,
        .stereoToStereo = true,
        .parameterCount = GetEngineTable().parameterCount,
        .transport = VLMAAXTransportUse::none,
        .tempoSyncPid = -1,
        .tempoPid = -1,
        .tempoSyncParameterName = nullptr,
        .tempoParameterName = nullptr,
        .sideChain = false,
        .specialValues = kSpecialValues,
    };
    return info;
}
