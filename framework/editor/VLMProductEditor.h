#pragma once
// The editor of the product linked into the binary: the framework's editor,
// or the product's own subclass carrying its editor hooks (a HUD's taps,
// coupled or linked parameters). Every product supplies this function
// through its editor library, vlm_editor_<Code> (cmake/VLMProduct.cmake):
// from src/editor/ when it has hooks, else the framework's editor as it is.
#include <memory>

#include "framework/editor/VLMGenericUI.h"

std::shared_ptr<VLMGenericUI> VLMMakeProductEditor(const vlm::kit::Rect& frame, VLMConfig config,
                                                   unsigned chanIn, unsigned chanOut);
