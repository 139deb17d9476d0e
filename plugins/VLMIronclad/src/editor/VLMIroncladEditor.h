#pragma once
// Ironclad Limiter's editor hooks: a stored preset name that names no preset
// leaves the preset selector where it is.
#include "framework/editor/VLMProductEditor.h"

class VLMIroncladEditor : public VLMGenericUI {
public:
    using VLMGenericUI::VLMGenericUI;

protected:
    bool unknownPresetNameDeselects() const override { return false; }
};
