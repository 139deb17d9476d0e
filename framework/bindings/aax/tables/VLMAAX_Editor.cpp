// The editor the description registers. Compiled into each deliverable beside
// the product's tables, which the editor reads.
#include "framework/bindings/aax/VLMAAX_GUI.h"
#include "framework/bindings/aax/VLMAAX_ProductEditor.h"

vlm::aax::AAX_CCreateEffectGUIProc VLMAAXEditorFactory() { return &VLMAAX_GUI::Create; }
