/*
 * Turns a HUD request on the AnalogNoiseGain parameter into an on/off switch of its level, and
 * builds the product's editor.
 */
#include "src/editor/VLMDriftEditor.h"

void VLMDriftEditor::hudWantsToUpdatePid(VLMHUDDisplay&, unsigned pid) {
    const VLMParameter* noise = config().parameterForCodename("AnalogNoiseGain");
    if (!noise || pid != noise->pid)
        return;
    constexpr float off = -96, on = -6;
    // Exact comparison holds because -96 is representable; -95.9 still counts as on.
    notifyParameterUpdatedTo(*noise, getMemoizedPValueDirectly(pid) == off ? on : off);
}

std::shared_ptr<VLMGenericUI> VLMMakeProductEditor(const vlm::kit::Rect& frame, VLMConfig config,
                                                   unsigned chanIn, unsigned chanOut) {
    return std::make_shared<VLMDriftEditor>(frame, std::move(config), chanIn, chanOut);
}
