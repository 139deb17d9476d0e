#pragma once
// Drift Engine's editor hooks: the HUD's noise indicator in the power box,
// which switches the noise level off at -96 dB and back to -6 dB. Preset
// names and indices come from the presets parameter like every product's.
#include "framework/editor/VLMProductEditor.h"

class VLMDriftEditor : public VLMGenericUI {
public:
    using VLMGenericUI::VLMGenericUI;
    // The noise indicator: -96 from any level but -96, -6 from -96.
    void hudWantsToUpdatePid(VLMHUDDisplay& hud, unsigned pid) override;

protected:
    std::string hudProductCode() const override { return "VLMDrift"; }
};
