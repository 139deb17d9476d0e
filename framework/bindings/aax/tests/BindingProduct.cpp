#include "BindingProduct.h"

#include "framework/bindings/aax/VLMAAX_Product.h"

const VLMAAXProductInfo& VLMAAXProduct() { return Product::kAAX; }

// The binding's processing side is tested without an editor (the editor's
// tests open the fixture product's).
vlm::aax::AAX_CCreateEffectGUIProc VLMAAXEditorFactory() { return nullptr; }
std::shared_ptr<VLMEditorSketchFactory> VLMAAXSketchFactory() { return nullptr; }

namespace {
[[maybe_unused]] const bool kGainApplied = (VLMAAXRecordingEngine::gainPid = Product::kGain, true);
}  // namespace
