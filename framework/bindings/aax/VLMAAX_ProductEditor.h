// What the binding's editor side needs of the product, under fixed names:
// its presets, its value coercion and the editor factory. Apart from the
// registration data (VLMAAX_Product.h) so that editor code need not see it.
#pragma once

#include "platform/aax/AAX_Interfaces.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The factory presets for a host that lists and applies them itself (the
// stand-in host's command line): their names in index order, and the values
// preset `index` sets as (pid, value) pairs in the parameters' own units
// (parameters the preset leaves unchanged are absent); empty for an index
// outside the presets. Main thread.
std::vector<std::string> VLMAAXPresetNames();
std::vector<std::pair<uint32_t, float>> VLMAAXPresetValues(int32_t index);
// Cast, round to the pid's fine granularity, clamp to its range; 0 for an unknown pid.
float CoerceValue(uint32_t pid, float value);
// The editor factory the description registers (VLMAAX_GUI::Create, from
// tables/VLMAAX_Editor.cpp); null registers no editor.
vlm::aax::AAX_CCreateEffectGUIProc VLMAAXEditorFactory();
