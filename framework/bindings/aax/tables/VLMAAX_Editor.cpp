// The editor the description registers. One object serves every deliverable:
// the editor reads the product's tables through their fixed names.
#include "framework/bindings/aax/VLMAAX_GUI.h"
#include "framework/bindings/aax/VLMAAX_ProductEditor.h"

vlm::aax::AAX_CCreateEffectGUIProc VLMAAXEditorFactory() { return &VLMAAX_GUI::Create; }
