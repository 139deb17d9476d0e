// Compiled into every deliverable (not into a static library, where nothing
// would pull it in).
#include "platform/aax/AAX_Entry.h"

extern "C" __attribute__((visibility("default"))) vlm::aax::AAX_Result AAXEntry_DescribeEffects(
    vlm::aax::AAX_ICollection* collection) {
    if (!collection)
        return vlm::aax::AAX_ERROR_NULL_OBJECT;
    return GetEffectDescriptions(collection);
}
