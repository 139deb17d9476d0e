/*
 * Supplies the framework's editor factory, so the generic UI it returns follows this product's
 * preset-name rule.
 */
#include "src/editor/VLMIroncladEditor.h"

std::shared_ptr<VLMGenericUI> VLMMakeProductEditor(const vlm::kit::Rect& frame, VLMConfig config,
                                                   unsigned chanIn, unsigned chanOut) {
    return std::make_shared<VLMIroncladEditor>(frame, std::move(config), chanIn, chanOut);
}
