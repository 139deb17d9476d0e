// Earbridge Studio as an AAX plug-in: what its registration adds to its tables.
#include "framework/bindings/aax/VLMAAX_Product.h"
#include "framework/audio/VLMEngineTable.h"

namespace {
constexpr uint32_t kCategories[] = {512};  // sound field
// Soft Start Time 0 reads "Off ms": the host's unit follows the text.
constexpr VLMAAXSpecialValue kSpecialValues[] = {{14, 0.0f, "Off"}};
} // namespace

const VLMAAXProductInfo& VLMAAXProduct() {
    static const VLMAAXProductInfo info{
        .displayName = "Earbridge Studio",
        .identifier = "EB2X",
        .categories = kCategories,
        .monoToMono = false,
        .monoToStereo = false,
        .stereoToStereo = true,
        .parameterCount = GetEngineTable().parameterCount,
        .transport = VLMAAXTransportUse::playingOnly,
        .tempoSyncPid = -1,
        .tempoPid = -1,
        .tempoSyncParameterName = nullptr,
        .tempoParameterName = nullptr,
        .sideChain = false,
        .specialValues = kSpecialValues,
    };
    return info;
}
