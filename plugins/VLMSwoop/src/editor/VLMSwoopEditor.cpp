/*
 * Creates the product's editor as a shared VLMGenericUI, moving the config into it.
 */
#include "src/editor/VLMSwoopEditor.h"

std::shared_ptr<VLMGenericUI> VLMMakeProductEditor(const vlm::kit::Rect& frame, VLMConfig config,
                                                   unsigned chanIn, unsigned chanOut) {
    return std::make_shared<VLMSwoopEditor>(frame, std::move(config), chanIn, chanOut);
}
