// Linked into every deliverable as an object (a static library's member would
// not be pulled in: nothing inside the deliverable calls it).
#include "platform/aax/AAX_Entry.h"

extern "C" __attribute__((visibility("default"))) vlm::aax::AAX_Result AAXEntry_DescribeEffects(
    vlm::aax::AAX_ICollection* collection) {
    if (!collection)
        return vlm::aax::AAX_ERROR_NULL_OBJECT;
    return GetEffectDescriptions(collection);
}
